#include "gui/GuiApplication.h"

#include "gui/Appearance.h"
#include "gui/DemoSettings.h"
#include "gui/MainWindow.h"
#include "gui/Panels.h"
#include "gui/PasswordDialog.h"
#include "gui/QuitOnSignal.h"
#include "records/Utf8.h"

#include <QApplication>
#include <QIcon>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace korvanta::gui {
namespace {

bool isSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Qt aborts when it finds no display; a platform chosen in the environment (offscreen, vnc,
// ...) needs none.
bool hasDisplay() {
    return isSet("DISPLAY") || isSet("WAYLAND_DISPLAY") || isSet("QT_QPA_PLATFORM");
}

constexpr const char* kNoDisplay =
    "korvanta: no display to open the window on. Use 'korvanta --help' for the command line.\n";

// While the application starts, Qt's only fatal message is that no platform could be set up:
// a DISPLAY or WAYLAND_DISPLAY that names no reachable server. Qt would abort after it; this
// says so in our words and ends with the usage status instead. The platform's own complaints
// printed before it are held back and passed on only when the start succeeds.
class StartupMessages {
public:
    StartupMessages() { previous_ = qInstallMessageHandler(&StartupMessages::handle); }
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;
    ~StartupMessages() {
        qInstallMessageHandler(previous_);
        for (const auto& held : held_) {
            const QMessageLogContext context(nullptr, 0, nullptr, held.category.c_str());
            previous_(held.type, context, held.text);
        }
        held_.clear();
    }

private:
    struct Held {
        QtMsgType type;
        std::string category;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            // Qt's own reason (which display, which plugin) goes on a line of its own, after
            // ours: it names no value and is what a person needs to mend the set-up. It may quote
            // DISPLAY, which comes from outside, so it is escaped for the terminal.
            std::cerr << kNoDisplay << "korvanta: Qt said: "
                      << utf8::toTerminalText(text.simplified().toStdString()) << '\n'
                      << std::flush;
            std::_Exit(2);
        }
        const std::string_view category = context.category ? context.category : "";
        if (category.starts_with("qt.qpa.")) {
            held_.push_back({type, std::string(category), text});
            return;
        }
        previous_(type, context, text);
    }

    static inline QtMessageHandler previous_ = nullptr;
    static inline std::vector<Held> held_;
};

// `korvanta` checks its command line and hands this program nothing but "--demo". Whether the
// window opens in demo mode; nothing when anything else was given.
std::optional<bool> demoRequested(int argc, char** argv) {
    if (argc <= 1) {
        return false;
    }
    if (argc == 2 && std::string_view(argv[1]) == "--demo") {
        return true;
    }
    return std::nullopt;
}

} // namespace

int runWindow(int argc, char** argv) {
    const std::optional<bool> demo = demoRequested(argc, argv);
    if (!demo) {
        std::cerr << "korvanta-window: this program takes no argument but --demo. Open the "
                     "window with 'korvanta' or 'korvanta --demo'.\n";
        return 2;
    }
    if (!hasDisplay()) {
        std::cerr << kNoDisplay;
        return 2;
    }
    // Qt reads no option from the command line: only the program's name reaches it.
    char name[] = "korvanta";
    char* qtArguments[] = {argc > 0 ? argv[0] : name, nullptr};
    int qtArgumentCount = 1;
    std::optional<StartupMessages> startup(std::in_place);
    QApplication application(qtArgumentCount, qtArguments);
    startup.reset();
    QApplication::setOrganizationName(QStringLiteral("Korvanta"));
    QApplication::setApplicationName(QStringLiteral("Korvanta"));
    QApplication::setApplicationDisplayName(QStringLiteral("Korvanta"));
    QApplication::setDesktopFileName(QStringLiteral("korvanta"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korvanta")));

    AppEnvironment environment;
    environment.demo = *demo;
    std::optional<DemoSettings> demoSettings;
    if (environment.demo) {
        demoSettings.emplace();
    }
    // Demo mode reads no stored setting, the appearance included: it follows the system.
    applyAppearance(environment.demo ? QStringLiteral("System") : storedAppearance());
    DialogConversation conversation;
    DialogSourcePanel sourcePanel;
    DialogExportPanel exportPanel;
    environment.conversation = &conversation;
    environment.sourcePanel = &sourcePanel;
    environment.exportPanel = &exportPanel;
    AppModel model(std::move(environment));
    MainWindow window(model);
    conversation.setWindow(&window);
    sourcePanel.setWindow(&window);
    exportPanel.setWindow(&window);
    const QuitOnSignal quitOnSignal;
    window.show();
    return QApplication::exec();
}

} // namespace korvanta::gui
