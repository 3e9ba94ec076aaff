#include "gui/qt_widgets.h"

#include "gui/qt_text.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace tavrilo::gui {
namespace {

template <class Button>
Button* make_captioned(QWidget* parent, const char16_t* name, const char16_t* caption, std::optional<QRect> place) {
  auto* button = new Button(from_utf16(caption), parent);
  button->setObjectName(from_utf16(name));
  if (place) {
    button->setGeometry(*place);
    fit_to_caption(button);
  }
  return button;
}

// The size the control's caption needs; empty for a control without one.
QSize caption_size(const QWidget* control) {
  if (const auto* button = qobject_cast<const QPushButton*>(control)) return button->sizeHint();
  if (const auto* box = qobject_cast<const QAbstractButton*>(control)) {
    // A check box's or radio button's hint keeps room for a focus frame above and below
    // its text; the text itself needs only its line.
    return {box->sizeHint().width(), box->fontMetrics().size(Qt::TextShowMnemonic, box->text()).height()};
  }
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->wordWrap()) return {label->width(), label->heightForWidth(label->width())};
    return label->sizeHint();
  }
  return {};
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

void fit_to_caption(QWidget* control) {
  const QSize needed = caption_size(control);
  if (needed.isValid()) control->resize(control->size().expandedTo(needed));
}

}  // namespace tavrilo::gui
