/*
 * Builds three marketplace rows for the main window, each a thin view over market::MarketClient.
 * SessionControls and FreightControls register as observers of the backend session and the freight
 * templates in their constructors, and unregister in their destructors. While registered, the
 * market code pushes the account caption, shop name and combo contents into them. ActivityControls
 * keeps its own ActivityCombo state and redraws its combo after each reload. Every combo refill
 * blocks signals, and user choices arrive only through activated, so rebuilding a list never
 * triggers a selection.
 */
#include "gui/market/market_controls.h"

#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/market_client.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

namespace tavrilo::gui {
namespace {

QHBoxLayout* row_layout(QWidget* owner) {
  auto* row = new QHBoxLayout(owner);
  row->setContentsMargins(0, 0, 0, 0);
  // The rows sit flush in their parent, with 4 pixels between widgets.
  row->setSpacing(4);
  return row;
}

}  // namespace

// ---- session --------------------------------------------------------------------------------------

SessionControls::SessionControls(market::MarketClient& client, QWidget* parent) : QWidget(parent), client_(client) {
  setObjectName(QStringLiteral("session_controls"));
  auto* row = row_layout(this);
  account_ = new QLabel(QStringLiteral("店铺:"), this);
  account_->setObjectName(QStringLiteral("标签_当前登录账号"));
  shop_name_ = new QLabel(this);
  shop_name_->setObjectName(QStringLiteral("标签_店名"));
  shop_name_->setMinimumWidth(80);
  // QLabel has no double-click signal, so eventFilter below catches the double click on this
  // label.
  shop_name_->installEventFilter(this);
  auto* login = make_button(this, u"按钮_登录店铺", u"登录店铺");
  auto* logout = make_button(this, u"按钮_退出店铺", u"退出店铺");
  row->addWidget(account_);
  row->addWidget(shop_name_, 1);
  row->addWidget(login);
  row->addWidget(logout);

  connect(login, &QPushButton::clicked, this, [this] { market::market_login_button(client_.backend()); });
  connect(logout, &QPushButton::clicked, this, [this] { market::market_logout(client_.backend()); });
  // From here the backend may call session_shown and open_login_window on this object, until the
  // destructor clears the observer.
  client_.backend().set_session_observer(this);
}

SessionControls::~SessionControls() { client_.backend().set_session_observer(nullptr); }

bool SessionControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched == shop_name_ && event->type() == QEvent::MouseButtonDblClick) {
    market::market_shop_page_open(client_.backend());
    // The double click is consumed; every other event on any watched object goes to the base
    // filter.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SessionControls::open_login_window() {
  // With no opener set, a request to open the login window does nothing.
  if (open_login_) open_login_();
}

platform::SellerPort& SessionControls::seller() { return seller_port(); }

void SessionControls::session_shown(const std::string& account_caption, const std::string& shop_name) {
  account_->setText(from_gbk(account_caption));
  shop_name_->setText(from_gbk(shop_name));
}

// ---- freight templates ---------------------------------------------------------------------------

FreightControls::FreightControls(market::MarketClient& client, QWidget* parent) : QWidget(parent), client_(client) {
  setObjectName(QStringLiteral("freight_controls"));
  auto* row = row_layout(this);
  row->addWidget(new QLabel(QStringLiteral("运费模板:"), this));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("组合框_运费模板"));
  combo_->setMinimumContentsLength(12);
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  row->addWidget(combo_, 1);
  auto* load = make_button(this, u"按钮_加载运费模板", u"加载模板");
  auto* settings = make_button(this, u"按钮_设置运费模板", u"设置模板");
  row->addWidget(load);
  row->addWidget(settings);

  // activated fires only for a user's choice, not for setCurrentIndex during a refill. The index
  // is recorded with combo_select before freight_template_select acts on it.
  connect(combo_, &QComboBox::activated, this, [this](int index) {
    client_.freight().combo_select(index);
    client_.freight().freight_template_select();
  });
  connect(load, &QPushButton::clicked, this, [this] { client_.freight().freight_templates_on_load(); });
  connect(settings, &QPushButton::clicked, this, [this] { client_.freight().freight_settings_open(); });
  client_.freight().set_observer(this);
}

FreightControls::~FreightControls() { client_.freight().set_observer(nullptr); }

platform::SellerPort& FreightControls::seller() { return seller_port(); }

void FreightControls::freight_combo_shown(const std::vector<std::string>& items, int selected) {
  // The blocker stays in effect until the function returns, covering clear, addItem and
  // setCurrentIndex.
  const QSignalBlocker quiet(combo_);
  combo_->clear();
  for (const auto& item : items) combo_->addItem(from_gbk(item));
  // A selected value of -1 leaves the combo with no current item.
  combo_->setCurrentIndex(selected);
}

// ---- discount activities -------------------------------------------------------------------------

ActivityControls::ActivityControls(market::MarketClient& client, QWidget* parent) : QWidget(parent), client_(client) {
  setObjectName(QStringLiteral("activity_controls"));
  auto* row = row_layout(this);
  row->addWidget(new QLabel(QStringLiteral("限时折扣:"), this));
  combo_ = new QComboBox(this);
  combo_->setObjectName(QStringLiteral("组合框_活动名称"));
  combo_->setMinimumContentsLength(12);
  combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  row->addWidget(combo_, 1);
  auto* load = make_button(this, u"按钮_加载优惠活动", u"加载活动");
  create_ = make_button(this, u"按钮_创建活动", u"创建活动");
  row->addWidget(load);
  row->addWidget(create_);

  connect(combo_, &QComboBox::activated, this, [this](int index) {
    // The new index is stored before discount_activity_select, which receives activities_ with
    // that choice in it.
    activities_.current = index;
    market::discount_activity_select(client_.discounts(), activities_);
  });
  connect(load, &QPushButton::clicked, this, &ActivityControls::discount_activities_reload);
}

void ActivityControls::discount_activities_reload() {
  // The reload refills activities_ entries and its current index, and show_combo then mirrors both
  // into the combo.
  market::discount_activities_reload(client_.backend(), client_.discounts(), activities_, seller_port());
  show_combo();
}

void ActivityControls::show_combo() {
  const QSignalBlocker quiet(combo_);
  combo_->clear();
  for (const auto& entry : activities_.entries) combo_->addItem(from_gbk(entry));
  combo_->setCurrentIndex(activities_.current);
}

}  // namespace tavrilo::gui
