#pragma once
// Makers of the controls the windows build, named as the tests and the seller's settings
// find them.

#include <QRect>

#include <optional>

class QPushButton;
class QRadioButton;
class QWidget;

namespace tavrilo::gui {

// A push button with its object name and caption, at `place` when one is given (else where
// its parent's layout puts it). A placed button grows to its caption (fit_to_caption).
QPushButton* make_button(QWidget* parent, const char16_t* name, const char16_t* caption,
                         std::optional<QRect> place = std::nullopt);
// A radio button, the same way.
QRadioButton* make_radio(QWidget* parent, const char16_t* name, const char16_t* caption,
                         std::optional<QRect> place = std::nullopt);

// Grows a control placed at a fixed size (a button, check box, radio button or label) so
// that its caption shows whole in the font and skin in force, keeping its top-left corner.
// The windows' pixel sizes were made for narrower fonts than a Linux desktop's; a control
// is never made smaller than its place.
void fit_to_caption(QWidget* control);

}  // namespace tavrilo::gui
