#pragma once
// A label for texts that come from outside the window's own captions: a failure naming a
// long address, a status, a reason with a path. It shows one line, cut with "…" where its
// room ends, and the whole text in its tip; it asks its layout for no more width than the
// "…", so that a long text never widens its window (nor the size the window keeps for
// the next start). The text is plain: markup from outside shows as it was written.
//
// text() is the whole text, as a QLabel's.

#include <QLabel>

namespace tavrilo::gui {

class ElidedLabel : public QLabel {
 public:
  // `cut` is where a text too long loses its characters: at its end, or in its middle for
  // texts whose end matters too (a reason after an address).
  explicit ElidedLabel(QWidget* parent = nullptr, Qt::TextElideMode cut = Qt::ElideRight);

  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;

  // The line shown at the label's present width.
  QString shown_text() const;
  // Whether the text does not fit and shows cut.
  bool cut_short() const { return shown_text() != one_line(); }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  // The text on one line: its line breaks shown as blanks.
  QString one_line() const;
  QRect text_room() const;
  int indent_width() const;
  // The label's size around a line this wide.
  QSize size_for(int line_width) const;

  Qt::TextElideMode cut_;
};

}  // namespace tavrilo::gui
