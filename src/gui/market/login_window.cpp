/*
 * Builds the login dialog with the captcha box on the left. Clicks on its strips append digits to
 * the answer field. Beside it are the account, password and answer fields with the login, switch
 * and clear buttons. Captcha fetches and login attempts each run on their own WindowWorker, so the
 * dialog stays responsive and only the newest fetch reaches the box. market::login_outcome turns a
 * login result into one of four next steps: close, new captcha, phone verification, or stay. The
 * remembered login fills the fields on opening, and later edits are written back.
 */
#include "gui/market/login_window.h"

#include "gui/market/login_verify_window.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/login_memory.h"
#include "market/login_texts.h"
#include "market/market_texts.h"
#include "platform/ui_hooks.h"
#include "web/text_routines.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavrilo::gui {

LoginWindow::LoginWindow(LoginServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("窗口_登录美丽说"));
  setModal(true);

  // The strips are children of the box, which is a child of this window, so capturing this in the
  // callback is tied to the window's lifetime.
  captcha_box_ = make_captcha_box(this, [this](int strip) { strip_clicked(strip); });

  account_ = new QLineEdit(this);
  account_->setObjectName(QStringLiteral("编辑框_mgjname"));
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("编辑框_mgjpass"));
  password_->setEchoMode(QLineEdit::Password);
  answer_ = new QLineEdit(this);
  answer_->setObjectName(QStringLiteral("编辑框_验证码"));

  login_button_ = make_button(this, u"按钮_mgjlogin", u"登录");
  auto* switch_button = make_button(this, u"按钮_换验证码", u"切换验证码");
  auto* clear_button = make_button(this, u"按钮_清空", u"清空");
  // Kept for its place in the window; it has no action.
  auto* browser_button = make_button(this, u"按钮_去IE上登录小店后台", u"去IE上登录小店后台");
  auto* help = new QLabel(QStringLiteral("<a href=\"help\">-->>查看验证码点击方法</a>"), this);
  help->setObjectName(QStringLiteral("超级链接框_验证码方法"));

  auto* fields = new QGridLayout;
  fields->addWidget(new QLabel(QStringLiteral("美丽说账号:"), this), 0, 0);
  fields->addWidget(account_, 0, 1);
  fields->addWidget(new QLabel(QStringLiteral("美丽说密码:"), this), 1, 0);
  fields->addWidget(password_, 1, 1);
  fields->addWidget(new QLabel(QStringLiteral("验证码:"), this), 2, 0);
  fields->addWidget(answer_, 2, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(login_button_);
  buttons->addWidget(switch_button);
  buttons->addWidget(clear_button);
  auto* side = new QVBoxLayout;
  side->addLayout(fields);
  side->addLayout(buttons);
  side->addWidget(browser_button);
  side->addWidget(help);
  side->addStretch();
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(captcha_box_, 0, Qt::AlignTop | Qt::AlignLeft);
  layout->addLayout(side);

  connect(login_button_, &QPushButton::clicked, this, &LoginWindow::login_window_submit);
  connect(switch_button, &QPushButton::clicked, this, &LoginWindow::market_captcha_fetch);
  connect(clear_button, &QPushButton::clicked, this, [this] {
    account_->clear();
    password_->clear();
    answer_->clear();
  });
  connect(help, &QLabel::linkActivated, this, [this] {
    // The href of the link is ignored; every activation opens the same address, or nothing when it
    // is empty.
    if (!services_.captcha_help_address.empty()) platform::ui_hooks().open_address(services_.captcha_help_address);
  });

  // The window opens: the other windows step back, the caption is set, the first captcha
  // comes, and the remembered login fills the boxes.
  login_window_opened(this, false);
  setWindowTitle(from_gbk(market::kLoginWindowCaption));
  // This first fetch only starts here; its picture arrives later on this thread through the
  // worker's done callback.
  market_captcha_fetch();
  const market::LoginMemoryKeys keys = market::market_login_keys();
  const market::SavedLogin saved = market::saved_login_read(services_.backend.config(), services_.secrets, keys);
  // Empty saved values leave the field blank.
  if (!saved.account.empty()) account_->setText(from_gbk(saved.account));
  if (!saved.password.empty()) password_->setText(from_gbk(saved.password));
  // These writers are connected after the saved values are filled in, so filling does not write
  // them straight back. From here on, every edit stores the account in the backend config and the
  // password in the secret store.
  connect(account_, &QLineEdit::textChanged, this, [this, keys](const QString& text) {
    market::saved_account_write(services_.backend.config(), keys, to_gbk(text));
  });
  connect(password_, &QLineEdit::textChanged, this, [this, keys](const QString& text) {
    market::saved_password_write(services_.secrets, keys, to_gbk(text));
  });
}

LoginWindow::~LoginWindow() {
  // Both workers are stopped and joined in the destructor body, before the window's controls are
  // torn down.
  captcha_worker_.stop_all();
  login_worker_.stop_all();
}

void LoginWindow::market_captcha_fetch() {
  // Digits typed for the old picture would not match the new one.
  answer_->clear();
  market::MarketBackend& backend = services_.backend;
  captcha_worker_.start<market::ClickCaptcha>(
      this, [&backend](std::stop_token stop) { return market::market_captcha_fetch(backend, stop); },
      [this](market::ClickCaptcha captcha) {
        // The key and its picture are shown together.
        market::market_captcha_show(services_.backend, captcha);
        // Runs on this thread and only for the newest fetch; a fetch superseded by a later click
        // never reaches the box.
        show_captcha_picture(captcha_box_, captcha.picture);
      });
}

// Clicking strip 2 and then strip 0 on an empty answer gives "20".
void LoginWindow::strip_clicked(int strip) { answer_->setText(answer_->text() + QString::number(strip)); }

void LoginWindow::login_window_submit() {
  // A second press while a login is running is ignored, alongside the disabled button.
  if (login_worker_.busy()) return;
  const std::string account = web::text_trim(to_gbk(account_->text()));
  const std::string password = web::text_trim(to_gbk(password_->text()));
  // The trimmed GBK strings are copied into the work lambda, so the worker never reads the
  // widgets.
  const std::string answer = web::text_trim(to_gbk(answer_->text()));
  if (const std::string missing = market::login_missing_field_message(account, password, answer); !missing.empty()) {
    message_box(missing, market::kBoxWarning);
    return;
  }
  login_button_->setEnabled(false);
  market::MarketBackend& backend = services_.backend;
  // The result and why the login request failed, both read on the worker.
  using Attempt = std::pair<std::string, std::string>;
  login_worker_.start<Attempt>(
      this,
      [&backend, account, password, answer](std::stop_token stop) {
        Attempt attempt;
        // market_login fills attempt.second with the reason the request failed, so both strings
        // travel back together.
        attempt.first = market::market_login(backend, account, password, answer, stop, &attempt.second);
        return attempt;
      },
      [this](Attempt attempt) {
        // The button returns only when the attempt's result arrives; a run stopped by the
        // destructor never gets here.
        login_button_->setEnabled(true);
        login_finished(attempt.first, attempt.second);
      });
}

void LoginWindow::login_finished(const std::string& result, const std::string& request_failure) {
  const market::LoginOutcome outcome = market::login_outcome(result, request_failure);
  if (!outcome.message.empty()) message_box(outcome.message, outcome.style);
  switch (outcome.next) {
    case market::LoginNext::close: accept(); break;
    case market::LoginNext::new_captcha: market_captcha_fetch(); break;
    case market::LoginNext::verify: open_verification(); break;
    case market::LoginNext::stay: break;
  }
}

void LoginWindow::open_verification() {
  auto* verify = new LoginVerifyWindow(services_, this);
  // open() is modal but does not block, so login_finished returns at once. The dialog deletes
  // itself when it closes.
  verify->setAttribute(Qt::WA_DeleteOnClose);
  verify->open();
}

}  // namespace tavrilo::gui
