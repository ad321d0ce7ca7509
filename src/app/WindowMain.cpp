#include "gui/GuiApplication.h"
#include "posix/ProcessHardening.h"

// The window's own program, which `korvanta` starts when no command is given. Only this
// program loads Qt's widgets.
int main(int argc, char** argv) {
    // exec made the process dumpable again: protect it before it can hold a value.
    korvanta::posix::makeNonDumpable();
    return korvanta::gui::runWindow(argc, argv);
}
