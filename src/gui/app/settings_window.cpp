#include "gui/app/settings_window.h"

#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "market/publish_options.h"
#include "platform/ui_hooks.h"
#include "web/text_routines.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace tavrilo::gui {
namespace {

// Beside each setting that the load step reads at the start only.
constexpr auto kNextStartNote = u"（下次打开软件时生效）";

// The most digits the listing-lag box holds: more than any setting needs (a day is 86400).
constexpr int kLagDigits = 9;

// Seconds in digits only, typed or pasted alike: what is no digit never enters the box, so
// neither the box nor Config.ini holds a letter given by mistake. A key that is no digit is
// refused (a selection it would replace stays); a pasted text keeps its digits ("12abc"
// gives 12), where before the whole paste was dropped without a trace; a text that brings
// no digit, or more digits than the box holds, is refused as a key is.
class DigitsOnly final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& position) const override {
    QString digits;
    int kept_before = 0;  // digits before the caret
    for (int i = 0; i < input.size(); ++i) {
      const QChar c = input.at(i);
      if (c < u'0' || c > u'9') continue;
      digits += c;
      if (i < position) ++kept_before;
    }
    if (digits.size() > kLagDigits) return Invalid;
    if (digits.size() != input.size()) {
      // What the change put in: the input less what it kept of the text before it.
      qsizetype same_start = 0;
      while (same_start < input.size() && same_start < shown_.size() && input[same_start] == shown_[same_start]) {
        ++same_start;
      }
      qsizetype same_end = 0;
      while (same_end < input.size() - same_start && same_end < shown_.size() - same_start &&
             input[input.size() - 1 - same_end] == shown_[shown_.size() - 1 - same_end]) {
        ++same_end;
      }
      const QStringView put = QStringView(input).mid(same_start, input.size() - same_start - same_end);
      if (std::none_of(put.begin(), put.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) return Invalid;
      input = digits;
      position = kept_before;
    }
    shown_ = input;
    return Acceptable;
  }

 private:
  // The text the box shows: every text it takes passes here first.
  mutable QString shown_;
};

}  // namespace

SettingsWindow::SettingsWindow(app::Settings& settings, std::string maker_site_address, QWidget* collect_window,
                               QWidget* parent)
    : QDialog(parent), settings_(settings), maker_site_address_(std::move(maker_site_address)) {
  setObjectName(QStringLiteral("窗口_其他设置"));
  setWindowTitle(QStringLiteral("其他设置"));
  resize(401, 222);
  collect_window_hide_while_open(this, collect_window);

  // What is saved, read now: a box the seller ticked earlier in this run shows ticked.
  const app::ShellSettings saved = settings_.read_shell();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(16, 12, 16, 12);
  add_box(u"选择框_边缘隐藏", u"当软件靠近屏幕边缘时自动挂在边上", saved.edge_hide_on, app::keys::kEdgeHide, true);
  add_box(u"选择框_主窗口透明化", u"软件主界面自动透明化", saved.main_window_transparent,
          app::keys::kMainWindowTransparent, true);
  add_box(u"选择框_主窗口不允许右下角", u"当软件最小化时自动挂在屏幕右下角", saved.tray_on_minimise,
          app::keys::kTrayOnMinimise, true);
  QCheckBox* only_download = add_box(u"选择框_仅下载图片", u"不登录店铺仅下载图片", saved.only_download_pictures,
                                     app::keys::kOnlyDownloadPictures, false);
  add_box(u"选择框_自动导入上次的数据", u"打开软件后自动导入上次的数据", saved.auto_import_last_backup,
          app::keys::kAutoImportLastBackup, true);
  connect(only_download, &QCheckBox::clicked, this, [this](bool ticked) {
    if (only_download_changed_) only_download_changed_(ticked);
  });

  // How long publishing waits for a listing the goods list does not show yet: read at every
  // look, so a change acts on the next press of 开始发布 (a wait a row has named keeps its end).
  auto* lag_row = new QHBoxLayout;
  auto* lag_caption = new QLabel(QStringLiteral("新商品显示延迟"), this);
  lag_caption->setObjectName(QStringLiteral("标签_新商品显示延迟"));
  listing_lag_ = new QLineEdit(this);
  listing_lag_->setObjectName(QStringLiteral("编辑框_新商品显示延迟"));
  listing_lag_->setFixedWidth(64);
  listing_lag_->setValidator(new DigitsOnly(listing_lag_));
  const QString lag_tip = QStringLiteral(
      "刚发布的商品在店铺的商品列表中出现前，发布时最多等待这么久；之后店铺中仍没有它，就重新发布");
  lag_caption->setToolTip(lag_tip);
  listing_lag_->setToolTip(lag_tip);
  lag_row->addWidget(lag_caption);
  lag_row->addWidget(listing_lag_);
  lag_row->addWidget(new QLabel(QStringLiteral("秒"), this));
  lag_row->addStretch(1);
  layout->addLayout(lag_row);
  // What the wait is for and what a short one costs, in the window: a seller who shortens
  // it to publish sooner should know that a slower list then gets the item twice. Broken at
  // its clauses, so that the window grows to show it whole.
  auto* lag_note = new QLabel(QStringLiteral("刚发布的商品要过一会儿才会出现在店铺的商品列表中，\n"
                                             "再次发布前最多等它这么多秒。\n"
                                             "设得太短，列表还没显示它时，同一商品会再发布一次；\n"
                                             "填0或不填即按默认的1800秒（半小时），最多86400秒（一天）；\n"
                                             "已在等待的商品仍按开始等待时的设置。"),
                              this);
  lag_note->setObjectName(QStringLiteral("标签_新商品显示延迟说明"));
  layout->addWidget(lag_note);
  listing_lag_show();
  // A paste whose letters the box leaves out changes the text as typing does: it counts as
  // the seller's change (the box does not mark a text its validator cut as modified).
  connect(listing_lag_, &QLineEdit::textEdited, this, [this] { listing_lag_->setModified(true); });
  connect(listing_lag_, &QLineEdit::editingFinished, this, [this] { listing_lag_store(); });

  auto* link = new QLabel(QStringLiteral("<a href=\"site\">IE上打开官网</a>"), this);
  link->setObjectName(QStringLiteral("超级链接框1"));
  link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  connect(link, &QLabel::linkActivated, this, [this] { settings_open_site_link(); });
  layout->addStretch(1);
  layout->addWidget(link, 0, Qt::AlignRight);
}

QCheckBox* SettingsWindow::add_box(const char16_t* name, const char16_t* caption, bool ticked,
                                   const app::FlagKey& key, bool next_start) {
  auto* box = new QCheckBox(QString::fromUtf16(caption), this);
  box->setObjectName(QString::fromUtf16(name));
  box->setChecked(ticked);
  // Written at the click, with the key's polarity (guazaibianyuan keeps "0" for ticked).
  connect(box, &QCheckBox::clicked, this, [this, key](bool now) { settings_.set_flag(key, now); });
  auto* row = new QHBoxLayout;
  row->addWidget(box);
  if (next_start) {
    // The load step reads these once, at the start: a click now changes the file, not the
    // running program, and the seller should not wonder why nothing happened.
    auto* note = new QLabel(QString::fromUtf16(kNextStartNote), this);
    note->setObjectName(QStringLiteral("标签_下次启动生效_") + box->objectName().section(u'_', 1));
    row->addWidget(note);
  }
  row->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
  return box;
}

void SettingsWindow::listing_lag_store() {
  // Only what the seller typed is stored: a box left as it was shown (keys it refused, a
  // click through) changes nothing in the file.
  if (listing_lag_->isModified()) {
    settings_.write_text(app::kSectionSettings, market::kKeyListingLag, web::text_trim(to_gbk(listing_lag_->text())));
    listing_lag_->setModified(false);
  }
  listing_lag_show();
}

void SettingsWindow::listing_lag_show() {
  const auto in_force = market::listing_lag_in_force(settings_.read_int(app::kSectionSettings, market::kKeyListingLag));
  const QString text = QString::number(in_force.count());
  // An unchanged text is left alone, so the caret stays where the seller types.
  if (listing_lag_->text() != text) listing_lag_->setText(text);
}

void SettingsWindow::settings_open_site_link() {
  // No Internet Explorer here: the site opens in the default browser.
  platform::ui_hooks().open_address(maker_site_address_);
}

}  // namespace tavrilo::gui
