/*
 * Lays out 窗口_批量定时上架 as a fixed-size dialog of named widgets at absolute places: the load and stop
 * buttons, a date with hour and minute boxes, the batch button, a log box, one radio button, a
 * progress bar and an empty grid frame. No signal is connected anywhere, so the widgets only show.
 */
#include "gui/market/timed_listing_window.h"

#include "gui/qt_text.h"
#include "gui/qt_widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

namespace tavrilo::gui {
namespace {

template <class Widget>
Widget* make(QWidget* parent, const char16_t* name, QRect place) {
  auto* widget = new Widget(parent);
  widget->setObjectName(QString::fromUtf16(name));
  widget->setGeometry(place);
  return widget;
}

}  // namespace

TimedListingWindow::TimedListingWindow(const std::string& support_contact, QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("窗口_批量定时上架"));
  setWindowTitle(QStringLiteral("批量定时上架商品  [提示：鼠标右键可全选反选商品]  ") + from_gbk(support_contact));
  // Closing this dialog does not count when Qt decides whether to quit after the last window
  // closes.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(900, 680);

  auto* group = make<QGroupBox>(this, u"分组框1", {4, 1, 886, 639});
  make_button(group, u"按钮_定时上架_加载商品", u"加载商品", QRect{97, 15, 73, 40});
  make_button(group, u"按钮_停止加载图片", u"停止加载", QRect{196, 15, 73, 40});

  auto* time_canvas = make<QWidget>(group, u"画板3", {272, 11, 325, 48});
  auto* time_label = make<QLabel>(time_canvas, u"标签1", {14, 0, 300, 18});
  time_label->setText(QStringLiteral("选择上架时间  ↓ （年 月 日 时 分）"));
  make<QDateEdit>(time_canvas, u"日期框_z", {14, 22, 159, 22});
  make<QComboBox>(time_canvas, u"组合框_时", {183, 23, 60, 22});
  auto* colon = make<QLabel>(time_canvas, u"标签5", {244, 25, 10, 18});
  colon->setText(QStringLiteral("："));
  fit_to_caption(colon);
  make<QComboBox>(time_canvas, u"组合框_分", {256, 23, 60, 22});

  make_button(group, u"按钮_下载选中图片", u"批量设置", QRect{606, 15, 73, 40});
  make<QPlainTextEdit>(group, u"编辑框_批量管理商品显示", {691, 12, 180, 44});
  auto* warehouse = make<QRadioButton>(group, u"单选框_仓库中的", {15, 30, 76, 16});
  warehouse->setText(QStringLiteral("仓库中的"));
  // It is the only radio button, so nothing can take its check away.
  warehouse->setChecked(true);
  make<QProgressBar>(group, u"进度条1", {16, 613, 855, 12})->setTextVisible(false);

  // The grid's frame, empty: the template cell stays hidden and nothing is ever built.
  auto* frame = make<QFrame>(group, u"外形框1", {16, 64, 855, 545});
  frame->setFrameShape(QFrame::Box);
  auto* viewport = make<QFrame>(frame, u"外形框2", {2, 2, 835, 541});
  auto* container = make<QFrame>(viewport, u"外形框3", {0, 0, 835, 541});
  container->setStyleSheet(QStringLiteral("background: white;"));
  make<QFrame>(container, u"画板1", {8, 13, 150, 126})->hide();
  make<QCheckBox>(container, u"选择框1", {8, 143, 150, 36})->hide();
  make<QPushButton>(container, u"图形按钮1", {166, 8, 162, 175})->hide();
  // With nothing in the container there is nothing to scroll, so the bar stays disabled.
  auto* scroll = make<QScrollBar>(frame, u"纵向滚动条1", {837, 2, 16, 541});
  scroll->setOrientation(Qt::Vertical);
  scroll->setEnabled(false);
}

}  // namespace tavrilo::gui
