#pragma once

namespace korvanta::gui {

// Runs the window until the user quits; demo mode when the one argument is "--demo". Any other
// argument, or no display to open the window on, is said on standard error and returns 2.
int runWindow(int argc, char** argv);

} // namespace korvanta::gui
