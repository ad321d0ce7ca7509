#pragma once

#include "model/AppModel.h"

#include <QScrollArea>

class QPushButton;
class QVBoxLayout;

namespace korvanta::gui {

class FileManager;
class WrappingText;

// The side pane of the inventory: one observation of the current scan, where it stands,
// which other assignments hold the same value, each risk with its guidance, and the way to
// save a copy of its value to the vault. It never shows the value. The inventory builds a new
// pane whenever the selection or the report changes.
class ObservationDetail : public QScrollArea {
    Q_OBJECT
public:
    ObservationDetail(AppModel& model, FileManager& files, Observation item,
                      QWidget* parent = nullptr);

    const Observation& item() const { return item_; }

private:
    void addName(QVBoxLayout* column);
    void addLocation(QVBoxLayout* column);
    void addSameValue(QVBoxLayout* column);
    void addNameVariants(QVBoxLayout* column);
    void addRisks(QVBoxLayout* column);
    void addSaveCopy(QVBoxLayout* column);
    QWidget* occurrence(const Observation& observation, bool current, QWidget* parent) const;
    void updateSaveCopy();

    AppModel& model_;
    FileManager& files_;
    const Observation item_;
    QPushButton* saveCopy_ = nullptr;
    WrappingText* fileManagerFailure_ = nullptr;
    // Set from a click on "Show in File Manager" until the file manager reports back.
    bool awaitingFiles_ = false;
};

} // namespace korvanta::gui
