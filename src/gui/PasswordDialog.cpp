#include "gui/PasswordDialog.h"

namespace korvanta::gui {

DialogConversation::DialogConversation(QWidget* window) : window_(window) {}

void DialogConversation::setWindow(QWidget* window) {
    window_ = window;
}

void DialogConversation::begin(std::string_view) {}

std::optional<Secret> DialogConversation::promptHidden(std::string_view) {
    return std::nullopt;
}

std::optional<std::string> DialogConversation::promptVisible(std::string_view) {
    return std::nullopt;
}

void DialogConversation::showInfo(std::string_view) {}

void DialogConversation::showError(std::string_view) {}

} // namespace korvanta::gui
