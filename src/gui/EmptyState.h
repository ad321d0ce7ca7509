#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string_view>

namespace korvanta::gui {

// The centred placeholder of a page that has nothing to show: a symbol, a title, a message and,
// when both a label and an operation are given, one prominent button.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    EmptyState(std::string_view symbol, const QString& title, const QString& message,
               std::optional<QString> action = std::nullopt,
               std::function<void()> perform = nullptr, QWidget* parent = nullptr);
};

} // namespace korvanta::gui
