#pragma once

namespace korvanta::gui {

// Runs the window until the user quits; demo mode when an argument equals "--demo".
int runWindow(int argc, char** argv);

} // namespace korvanta::gui
