#pragma once
// The main window's marketplace controls beside the editor: the shop login with the shop
// name, the freight template choice and the discount activity choice.

#include "market/discount_activities.h"
#include "market/freight_templates.h"
#include "market/market_session.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace tavrilo::market {
class MarketClient;
}

namespace tavrilo::gui {

// 按钮_登录店铺, 按钮_退出店铺, 标签_当前登录账号 and 标签_店名 (double click: the shop's page).
class SessionControls final : public QWidget, private market::SessionObserver {
  Q_OBJECT

 public:
  explicit SessionControls(market::MarketClient& client, QWidget* parent = nullptr);
  ~SessionControls() override;

  // Opens 窗口_登录美丽说 modally; the session check calls it when there is no session.
  void set_login_window_opener(std::function<void()> opener) { open_login_ = std::move(opener); }

  QLabel* shop_name_label() const { return shop_name_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void open_login_window() override;
  void session_shown(const std::string& account_caption, const std::string& shop_name) override;
  platform::SellerPort& seller() override;

  market::MarketClient& client_;
  std::function<void()> open_login_;
  QLabel* account_ = nullptr;
  QLabel* shop_name_ = nullptr;
};

// 组合框_运费模板 with 按钮_加载运费模板 and 按钮_设置运费模板.
class FreightControls final : public QWidget, private market::FreightObserver {
  Q_OBJECT

 public:
  explicit FreightControls(market::MarketClient& client, QWidget* parent = nullptr);
  ~FreightControls() override;

  QComboBox* combo() const { return combo_; }

 private:
  void freight_combo_shown(const std::vector<std::string>& items, int selected) override;
  platform::SellerPort& seller() override;

  market::MarketClient& client_;
  QComboBox* combo_ = nullptr;
};

// 组合框_活动名称 ("限时折扣:") with 按钮_加载优惠活动 and 按钮_创建活动.
class ActivityControls final : public QWidget {
  Q_OBJECT

 public:
  explicit ActivityControls(market::MarketClient& client, QWidget* parent = nullptr);

  QComboBox* combo() const { return combo_; }
  QPushButton* create_button() const { return create_; }

  // 按钮_加载优惠活动.
  void discount_activities_reload();

 private:
  void show_combo();

  market::MarketClient& client_;
  market::ActivityCombo activities_;
  QComboBox* combo_ = nullptr;
  QPushButton* create_ = nullptr;
};

}  // namespace tavrilo::gui
