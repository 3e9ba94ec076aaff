/*
 * Builds the backend login dialog, logs in on a background worker, and applies the results back in
 * the window. The constructor lays out the boxes, fills them from the saved login, and decides
 * whether the captcha part is used. With the captcha on, the window stays disabled until a 10 ms
 * single-shot timer starts the first captcha fetch. With it off, the captcha widgets are hidden
 * and the window shrinks. A failed logon logs the outcome and fetches a new captcha; a successful
 * one accepts the dialog.
 */
#include "gui/market/backend_login_window.h"

#include "gui/market/browser_login_window.h"
#include "gui/qt_text.h"
#include "gui/qt_widgets.h"
#include "market/login_memory.h"
#include "market/login_texts.h"
#include "market/market_texts.h"
#include "platform/ui_hooks.h"
#include "web/text_routines.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace tavrilo::gui {
namespace {

// Size with the captcha part. The narrow form subtracts market::kBackendLoginCaptchaRowHeight from
// the height.
constexpr int kWideWidth = 566;
constexpr int kHeight = 340;

// The href is a fixed "go" and is never read: each link acts only through its linkActivated
// handler.
QLabel* make_link(QWidget* parent, const QString& name, const QString& caption) {
  auto* link = new QLabel(QStringLiteral("<a href=\"go\">") + caption + QStringLiteral("</a>"), parent);
  link->setObjectName(name);
  return link;
}

}  // namespace

BackendLoginWindow::BackendLoginWindow(LoginServices& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("窗口_登录后台"));
  setWindowTitle(from_gbk(market::kBackendLoginCaption));
  setModal(true);
  // The wide size is fixed here and replaced by the narrow one when the captcha is off.
  setFixedSize(kWideWidth, kHeight);

  log_ = new QPlainTextEdit(this);
  log_->setObjectName(QStringLiteral("编辑框_显示"));
  log_->setReadOnly(true);
  log_->setGeometry(8, 8, 242, 120);
  log_set(market::kBackendLoginLogStart);

  auto* account_label = new QLabel(QStringLiteral("美丽说账号:"), this);
  account_label->setGeometry(8, 140, 70, 24);
  account_ = new QLineEdit(this);
  account_->setObjectName(QStringLiteral("编辑框_mlsname"));
  account_->setGeometry(80, 140, 170, 24);
  auto* password_label = new QLabel(QStringLiteral("美丽说密码:"), this);
  password_label->setGeometry(8, 172, 70, 24);
  password_ = new QLineEdit(this);
  password_->setObjectName(QStringLiteral("编辑框_mlspass"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setGeometry(80, 172, 170, 24);

  auto* answer_label = new QLabel(QStringLiteral("验证码:"), this);
  answer_label->setObjectName(QStringLiteral("标签5"));
  answer_label->setGeometry(8, 204, 70, 24);
  answer_ = new QLineEdit(this);
  answer_->setObjectName(QStringLiteral("编辑框_验证码"));
  answer_->setGeometry(80, 204, 80, 24);
  auto* switch_button = make_button(this, u"按钮_切换验证码", u"切换验证码", QRect{166, 204, 84, 24});

  login_button_ = make_button(this, u"按钮_登录", u"登录", QRect{8, 244, 116, 30});
  auto* clear_button = make_button(this, u"按钮_清空", u"清空", QRect{134, 244, 116, 30});
  auto* in_app = make_link(this, QStringLiteral("超级链接框1"), QStringLiteral("软件IE登录"));
  in_app->setGeometry(8, 284, 120, 22);

  // The captcha box reports a clicked strip's number, which is appended as text to the answer.
  // Clicking strips 2 then 4 gives "24".
  captcha_box_ = make_captcha_box(this, [this](int strip) { answer_->setText(answer_->text() + QString::number(strip)); });
  captcha_box_->move(258, 8);
  auto* system_browser = make_link(this, QStringLiteral("超级链接框3"), QStringLiteral("电脑IE登录"));
  system_browser->setGeometry(266, 314, 100, 22);
  auto* help = make_link(this, QStringLiteral("超级链接框2"), QStringLiteral("-->>查看验证码点击方法"));
  help->setGeometry(380, 314, 180, 22);

  // Single-shot and started with 10 ms at the end of the constructor, so the first fetch runs
  // after construction has returned.
  start_timer_ = new QTimer(this);
  start_timer_->setObjectName(QStringLiteral("时钟_切换验证码"));
  start_timer_->setSingleShot(true);

  connect(switch_button, &QPushButton::clicked, this, &BackendLoginWindow::rotate_captcha_restart);
  connect(login_button_, &QPushButton::clicked, this, &BackendLoginWindow::market_account_logon);
  // Clears only the three input boxes; the log keeps its text.
  connect(clear_button, &QPushButton::clicked, this, [this] {
    account_->clear();
    password_->clear();
    answer_->clear();
  });
  connect(in_app, &QLabel::linkActivated, this, [this] { open_browser_login(false); });
  connect(system_browser, &QLabel::linkActivated, this, [this] { open_browser_login(true); });
  // An empty help address makes the link do nothing.
  connect(help, &QLabel::linkActivated, this, [this] {
    if (!services_.captcha_help_address.empty()) platform::ui_hooks().open_address(services_.captcha_help_address);
  });
  // Restarts the captcha, then re-enables the window that the constructor disabled while the
  // captcha was on.
  connect(start_timer_, &QTimer::timeout, this, [this] {
    rotate_captcha_restart();
    setEnabled(true);
  });

  // The window opens: the other windows step back, a browser login gives way, the
  // remembered login fills the boxes, and the captcha comes or its part hides.
  login_window_opened(this, true);
  // Only one login window stays open: a browser login window found by name is closed.
  if (QWidget* browser = find_window(QStringLiteral("窗口_浏览器登录后台"))) browser->close();
  // The saved account and password are read from the backend's config with the secret store, under
  // the backend login keys.
  const market::SavedLogin saved =
      market::saved_login_read(services_.backend.config(), services_.secrets, market::backend_login_keys());
  account_->setText(from_gbk(saved.account));
  password_->setText(from_gbk(saved.password));
  // Recorded once for layout. Later calls ask captcha_on() again, so a changed switch takes effect
  // in them.
  captcha_on_ = captcha_on();
  if (captcha_on_) {
    setEnabled(false);
    start_timer_->start(10);
  } else {
    // The narrow window leaves out the captcha's part: its picture and the two links
    // under it.
    answer_label->hide();
    answer_->hide();
    switch_button->hide();
    system_browser->hide();
    help->hide();
    // The remaining buttons and link move up by one captcha row to close the gap.
    for (QWidget* moved : std::initializer_list<QWidget*>{login_button_, clear_button, in_app}) {
      moved->move(moved->x(), moved->y() - market::kBackendLoginCaptchaRowHeight);
    }
    // Narrow width, and height reduced by the same row.
    setFixedSize(market::kBackendLoginNarrowWidth, kHeight - market::kBackendLoginCaptchaRowHeight);
  }
}

// The workers are stopped first, while the widgets their result callbacks use still exist.
BackendLoginWindow::~BackendLoginWindow() {
  captcha_worker_.stop_all();
  logon_worker_.stop_all();
}

bool BackendLoginWindow::captcha_on() const {
  // Without a switch service, 0 is passed to the check.
  return market::rotate_captcha_on(services_.captcha_switch ? services_.captcha_switch() : 0);
}

namespace {
// The log's texts end their lines with CR LF; the box wants LF alone.
QString log_text(std::string_view text) { return from_gbk(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
}  // namespace

void BackendLoginWindow::log_set(std::string_view text) { log_->setPlainText(log_text(text)); }

// The cursor moves to the end first, so the text is added at the end wherever the user left the
// cursor.
void BackendLoginWindow::log_append(std::string_view text) {
  log_->moveCursor(QTextCursor::End);
  log_->insertPlainText(log_text(text));
}

// market::append_log_line forms the line from an empty string, and the result is appended as is.
void BackendLoginWindow::log_append_line(std::string_view text) {
  std::string line;
  market::append_log_line(line, text);
  log_append(line);
}

// Returned in GBK, like the other texts this window hands to the market code.
std::string BackendLoginWindow::log_contents() const { return to_gbk(log_->toPlainText()); }

// Does nothing while the captcha is off. Otherwise the answer is cleared and the log shows the
// loading text.
void BackendLoginWindow::rotate_captcha_restart() {
  if (!captcha_on()) return;
  answer_->clear();
  log_set(market::kLogCaptchaLoading);
  // Forgets the session and clears the marketplace's cookies before the new fetch starts,
  // so that a fetch still running is the only thing that could bring old cookies back,
  // and its result is dropped.
  market::rotate_captcha_begin(services_.backend);
  const market::MarketBackend& backend = services_.backend;
  // The fetch runs on the worker with a stop token. Its result is applied to the backend on the
  // window side, the picture is shown only when `shown` is set, and its log text is appended.
  captcha_worker_.start<market::RotateCaptcha>(
      this, [&backend](std::stop_token stop) { return market::market_rotate_captcha_fetch(backend, stop); },
      [this](market::RotateCaptcha captcha) {
        market::rotate_captcha_apply(services_.backend, captcha);
        if (captcha.shown) show_captcha_picture(captcha_box_, captcha.sheet);
        log_append(captcha.log_append);
      });
}

void BackendLoginWindow::market_account_logon() {
  // Only one logon runs at a time; a click during one is ignored.
  if (logon_worker_.busy()) return;
  const std::string account = web::text_trim(to_gbk(account_->text()));
  const std::string password = web::text_trim(to_gbk(password_->text()));
  // A non-empty warning is shown and stops the logon before anything is sent.
  if (const std::string warning = market::logon_input_warning(account, password); !warning.empty()) {
    message_box(warning, market::kBoxWarning);
    return;
  }
  log_set(market::kLogLoggingIn);
  // An empty result means there is no usable answer for the current captcha state.
  const std::string answer = market::rotate_answer_for(captcha_on(), to_gbk(answer_->text()));
  if (answer.empty()) {
    message_box(market::kMessageNeedRotateAnswer, market::kBoxWarning);
    return;
  }
  // Stays disabled until the result callback turns it back on.
  login_button_->setEnabled(false);
  market::MarketBackend& backend = services_.backend;
  platform::SecretStore& secrets = services_.secrets;
  // Account, password and answer are captured by value, so the background call never reads the
  // widgets.
  logon_worker_.start<market::LogonResult>(
      this,
      [&backend, &secrets, account, password, answer](std::stop_token stop) {
        return market::market_account_logon_send(backend, secrets, account, password, answer, stop);
      },
      [this](market::LogonResult result) {
        login_button_->setEnabled(true);
        logon_finished(result);
      });
}

void BackendLoginWindow::logon_finished(const market::LogonResult& result) {
  log_append_line(result.outcome);
  // On failure: the outcome is logged and shown, the answer is logged, and a new captcha is
  // fetched because the old one was used.
  if (!result.success) {
    message_box(result.outcome, market::kBoxWarning);
    log_append_line(result.answer);
    rotate_captcha_restart();
    return;
  }
  message_box(market::kMessageBackendLoginSuccess, market::kBoxInformation);
  // The success box comes first, then the dialog closes as accepted.
  accept();
}

void BackendLoginWindow::open_browser_login(bool then_close) {
  // Made a child of this window and deleted when it closes. open() shows it window-modal without
  // blocking.
  auto* browser = new BrowserLoginWindow(services_, this);
  browser->setAttribute(Qt::WA_DeleteOnClose);
  // When `then_close` is set, any finish of the browser window also closes this dialog.
  if (then_close) connect(browser, &QDialog::finished, this, &QDialog::close);
  browser->open();
}

}  // namespace tavrilo::gui
