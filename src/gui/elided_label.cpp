#include "gui/elided_label.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace tavrilo::gui {

ElidedLabel::ElidedLabel(QWidget* parent, Qt::TextElideMode cut) : QLabel(parent), cut_(cut) {
  // A text from outside that looks like markup is shown as written, never rendered.
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
}

QString ElidedLabel::one_line() const {
  QString line = text();
  line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  line.replace(QLatin1Char('\r'), QLatin1Char(' '));
  return line;
}

int ElidedLabel::indent_width() const {
  // An indent of -1 is the style's own: half the width of an "x" where a frame is drawn.
  if (indent() >= 0) return indent();
  return frameWidth() > 0 ? fontMetrics().horizontalAdvance(QLatin1Char('x')) / 2 : 0;
}

QRect ElidedLabel::text_room() const {
  QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
  const int shift = indent_width();
  if (alignment() & Qt::AlignLeft) room.setLeft(room.left() + shift);
  if (alignment() & Qt::AlignRight) room.setRight(room.right() - shift);
  return room;
}

QSize ElidedLabel::minimumSizeHint() const { return size_for(fontMetrics().horizontalAdvance(QStringLiteral("…"))); }

QSize ElidedLabel::sizeHint() const {
  // The whole line where there is room for it: its exact width rounded up, as the cut
  // measures it (a width rounded to the nearest pixel may fall short of the text by a
  // fraction and cut a text that would fit).
  const int line = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(one_line())));
  return size_for(std::max(line, fontMetrics().horizontalAdvance(QStringLiteral("…"))));
}

QSize ElidedLabel::size_for(int line_width) const {
  // One line high, whatever breaks the text holds.
  const QMargins around = contentsMargins();
  const int shift = indent_width();
  return {line_width + around.left() + around.right() + 2 * margin() + shift,
          fontMetrics().height() + around.top() + around.bottom() + 2 * margin()};
}

QString ElidedLabel::shown_text() const {
  return fontMetrics().elidedText(one_line(), cut_, std::max(0, text_room().width()));
}

bool ElidedLabel::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && !text().isEmpty() && cut_short()) {
    // The whole text, as plain as the label shows it.
    const QString whole = Qt::mightBeRichText(text()) ? QStringLiteral("<p style='white-space:pre-wrap'>") +
                                                            text().toHtmlEscaped() + QStringLiteral("</p>")
                                                      : text();
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), whole, this);
    return true;
  }
  return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  const int align = QStyle::visualAlignment(layoutDirection(), alignment());
  style()->drawItemText(&painter, text_room(), align, palette(), isEnabled(), shown_text(), foregroundRole());
}

}  // namespace tavrilo::gui
