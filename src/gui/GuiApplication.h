#pragma once

namespace korvanta::gui {

// Runs the window until the user quits; demo mode when an argument equals "--demo". Without
// any display to open the window on, says so on standard error and returns 2.
int runWindow(int argc, char** argv);

} // namespace korvanta::gui
