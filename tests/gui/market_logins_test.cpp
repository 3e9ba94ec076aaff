#include "gui/market/market_logins.h"

#include "app/application.h"
#include "fakes/fake_market_login.h"
#include "gui/gui_fixture.h"
#include "gui/main_window.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "market/market_client.h"
#include "market/market_fixture.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>

#include <thread>

namespace tavrilo::gui {
namespace {

using ::testing::ElementsAre;

// The program folder with a hosts file that sends the marketplace's hosts to the fake.
std::filesystem::path program_folder_for(const tavrilo::test::TempFolder& folder, const fakes::FakeMarket& market) {
  platform::write_file_atomically(folder.path() / std::string(platform::kHostsFileName), market.hosts().to_text());
  return folder.path();
}

// The main window as the program makes it, its marketplace client on the fake.
class MarketLoginsTest : public ::testing::Test {
 protected:
  MarketLoginsTest() {
    fakes::install_login_routes(market);
    // The version first, then the rest: GCC 12 at -O3 takes a literal assigned over the
    // first of 23 strings for a copy of an impossible size (a false -Wstringop-overflow).
    std::vector<std::string> items{"9.4.6"};
    items.resize(23, "0");
    items[21] = "1";  // the captcha switch
    app.version_service().set_remote_config(app::RemoteConfig(items), 946);
    window.end_process = [](int) {};
    window.use_secret_store(std::make_unique<platform::MemorySecretStore>());
    window.embed_item_area();
  }
  ~MarketLoginsTest() override {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->inherits("QDialog")) widget->close();
    }
  }

  market::MarketBackend& backend() { return window.market()->backend(); }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> texts;
    for (const auto& box : hooks.boxes.asked()) texts.push_back(box.text);
    return texts;
  }
  // Runs `answer` on the modal window that opens next; records its name and thread.
  void when_modal_opens(std::function<void(QDialog&)> answer) {
    auto* poll = new QTimer(&window);
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer = std::move(answer)] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return;
      poll->deleteLater();
      poll->stop();
      opened.push_back(to_gbk(dialog->objectName()));
      on_gui_thread = QThread::currentThread() == QCoreApplication::instance()->thread();
      answer(*dialog);
      // A window the answer did not end goes after a while, so that a failing test ends.
      QTimer::singleShot(20000, dialog, [dialog] { dialog->close(); });
    });
    poll->start();
  }

  fakes::FakeMarket market{market::test::shared_certificates()};
  tavrilo::test::ScopedUiHooks hooks;
  tavrilo::test::TempFolder folder;
  platform::ManualClock clock{std::chrono::system_clock::now()};
  app::Application app{program_folder_for(folder, market), &clock, &seller_port()};
  MainWindow window{app};
  std::vector<std::string> opened;
  bool on_gui_thread = false;
};

TEST_F(MarketLoginsTest, AnExpiredSessionOpensTheLoginWhoseLoginTheNextCheckAccepts) {
  window.market()->config().write_text("mogujie", "cookie", "mls_session=expired");
  when_modal_opens([this](QDialog& login) {
    auto box = [&login](const char16_t* name) { return login.findChild<QLineEdit*>(QString::fromUtf16(name)); };
    EXPECT_TRUE(tavrilo::test::process_until([&] { return !backend().session().values().login_captcha_key.empty(); }));
    box(u"编辑框_mgjname")->setText(QStringLiteral("小美"));
    box(u"编辑框_mgjpass")->setText(QString::fromUtf8(fakes::kFakePassword.data(), fakes::kFakePassword.size()));
    box(u"编辑框_验证码")->setText(QString::fromStdString(
        fakes::click_captcha_answer(market, backend().session().values().login_captcha_key)));
    QTest::mouseClick(login.findChild<QPushButton*>(QStringLiteral("按钮_mgjlogin")), Qt::LeftButton);
  });
  // The check tells the seller and opens the login; it gives false even after a login.
  EXPECT_FALSE(window.services().market_session_check());
  EXPECT_THAT(opened, ElementsAre("窗口_登录美丽说"));
  EXPECT_THAT(box_texts(), ElementsAre("请先登录再操作", "登录成功！"));
  EXPECT_NE(window.market()->config().read_text("mogujie", "cookie"), "mls_session=expired");
  EXPECT_TRUE(window.services().market_session_check());
  // What the windows share: the maker's captcha switch, read when asked.
  EXPECT_EQ(window.logins()->services().captcha_switch(), 1);
}

TEST_F(MarketLoginsTest, TheLoginButtonAndAWorkersCheckOpenTheLoginOnTheGuiThread) {
  when_modal_opens([](QDialog& login) { login.close(); });
  QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("按钮_登录店铺")), Qt::LeftButton);
  EXPECT_THAT(opened, ElementsAre("窗口_登录美丽说"));
  // The button's check is quiet.
  EXPECT_TRUE(box_texts().empty());

  // A check on a worker waits while the GUI thread shows the window.
  when_modal_opens([](QDialog& login) { login.close(); });
  std::atomic<bool> done{false};
  std::thread worker([&] {
    market::market_session_check(backend(), true);
    done = true;
  });
  EXPECT_TRUE(tavrilo::test::process_until([&] { return done.load(); }));
  worker.join();
  EXPECT_THAT(opened, ElementsAre("窗口_登录美丽说", "窗口_登录美丽说"));
  EXPECT_TRUE(on_gui_thread);
}

TEST_F(MarketLoginsTest, TheBackendLoginOpensThroughItsOpener) {
  when_modal_opens([](QDialog& login) { login.close(); });
  window.logins()->open_backend_login_window();
  EXPECT_THAT(opened, ElementsAre("窗口_登录后台"));
}

}  // namespace
}  // namespace tavrilo::gui
