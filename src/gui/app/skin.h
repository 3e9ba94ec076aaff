#pragma once
// The window skin: one application style sheet stands in for skin 4 of the closed
// skin kit, and window transparency is the window's opacity.

class QWidget;

namespace tavrilo::gui {

// The skin the program attaches at start-up and uses in the publishing window.
inline constexpr int kProgramSkin = 4;

// Applies skin `number` (1 to 36) to every window of the application. Only skin 4 has a
// stand-in here; any other number does nothing.
void skin_apply(int number);

// Sets a window's transparency: 238 for a transparent window, 255 for an opaque one (any
// alpha from 0 to 255). Gives 1 when set, 0 for no window or an alpha outside 0..255.
int skin_set_window_alpha(QWidget* window, int alpha);

}  // namespace tavrilo::gui
