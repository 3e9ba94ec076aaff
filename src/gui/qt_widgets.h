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
// its parent's layout puts it).
QPushButton* make_button(QWidget* parent, const char16_t* name, const char16_t* caption,
                         std::optional<QRect> place = std::nullopt);
// A radio button, the same way.
QRadioButton* make_radio(QWidget* parent, const char16_t* name, const char16_t* caption,
                         std::optional<QRect> place = std::nullopt);

}  // namespace tavrilo::gui
