#include "gui/GuiApplication.h"

#include "gui/MainWindow.h"
#include "gui/PasswordDialog.h"

#include <QApplication>
#include <string_view>

namespace korvanta::gui {

int runWindow(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Korvanta");
    QApplication::setApplicationName("Korvanta");
    AppEnvironment environment;
    for (int index = 1; index < argc; ++index) {
        environment.demo = environment.demo || std::string_view(argv[index]) == "--demo";
    }
    DialogConversation conversation;
    environment.conversation = &conversation;
    AppModel model(std::move(environment));
    MainWindow window(model);
    conversation.setWindow(&window);
    window.resize(1160, 720);
    window.show();
    return QApplication::exec();
}

} // namespace korvanta::gui
