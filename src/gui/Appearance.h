#pragma once

#include <QString>

namespace korvanta::gui {

// The window's colour scheme: "Light" and "Dark" use the Fusion style with a light or dark
// palette; anything else ("System") gives the platform's own style and palette back. In every
// case secondary text and selected rows are made readable (gui/Contrast.h).
void applyAppearance(const QString& appearance);
// The name of the style the application draws with (Fusion's "fusion", the platform's own),
// looking through the focus ring laid over it.
QString appliedStyleName();

// The appearance in use: the last one applied, "System" before any.
QString appliedAppearance();

// The choice stored under "appearance" in the settings, "System" when none is stored.
QString storedAppearance();

} // namespace korvanta::gui
