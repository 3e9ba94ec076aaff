#include "gui/qt_widgets.h"

#include "gui/qt_text.h"

#include <QPushButton>
#include <QRadioButton>

namespace tavrilo::gui {
namespace {

template <class Button>
Button* make_captioned(QWidget* parent, const char16_t* name, const char16_t* caption, std::optional<QRect> place) {
  auto* button = new Button(from_utf16(caption), parent);
  button->setObjectName(from_utf16(name));
  if (place) button->setGeometry(*place);
  return button;
}

}  // namespace

QPushButton* make_button(QWidget* parent, const char16_t* name, const char16_t* caption,
                         std::optional<QRect> place) {
  return make_captioned<QPushButton>(parent, name, caption, place);
}

QRadioButton* make_radio(QWidget* parent, const char16_t* name, const char16_t* caption,
                         std::optional<QRect> place) {
  return make_captioned<QRadioButton>(parent, name, caption, place);
}

}  // namespace tavrilo::gui
