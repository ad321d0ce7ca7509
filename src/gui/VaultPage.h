#pragma once

#include "model/AppModel.h"

#include <QWidget>

namespace korvanta::gui {

// The Vault page: the stored variables with their project and environment filters.
class VaultPage : public QWidget {
    Q_OBJECT
public:
    explicit VaultPage(AppModel& model, QWidget* parent = nullptr);
    // Back to no selection and "All projects" / "All environments", as when the page opens.
    void resetView();

private:
    AppModel& model_;
};

} // namespace korvanta::gui
