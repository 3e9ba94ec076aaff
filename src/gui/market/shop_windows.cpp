/*
 * Builds the services every shop window is made with from the main window's marketplace client and
 * application, and fills the toolbar's open table with four openers. The thumbnail source and the
 * loading flags live in ShopWindows, so every window opened through it shares them. The openers
 * hold ShopWindows by reference; each opening calls services() afresh and runs its window modally
 * on the stack until exec returns.
 */
#include "gui/market/shop_windows.h"

#include "app/application.h"
#include "gui/main_window.h"
#include "gui/market/discount_window.h"
#include "gui/market/duplicates_window.h"
#include "gui/market/market_logins.h"
#include "gui/market/shop_items_window.h"
#include "gui/market/timed_listing_window.h"
#include "market/market_client.h"
#include "web/request_routines.h"

namespace tavrilo::gui {
namespace {

picture::Bytes bytes_of(const std::string& body) { return picture::Bytes(body.begin(), body.end()); }

}  // namespace

ShopWindows::ShopWindows(MainWindow& main_window) : main_(main_window) {
  const web::RequestServices requests = main_.market()->backend().services();
  // One source fetches the thumbnails of every grid through 网页_访问, with the request services taken
  // when ShopWindows is built.
  thumbnails_ = std::make_shared<FetchThumbnailSource>(
      [requests](const std::string& address) { return bytes_of(web::网页_访问(requests, address)); });
}

ShopWindowServices ShopWindows::services() {
  market::MarketClient& market = *main_.market();
  const web::RequestServices requests = market.backend().services();
  MainWindow* main = &main_;
  ShopWindowServices services{market.backend(), market.discounts(), own_flags_, thumbnails_};
  // The lambda holds the marketplace client by reference, so it is only good while the main
  // window's client lives.
  services.session_check = [&market] { return market::market_session_check(market.backend(), false); };
  services.open_login_window = [main] {
    // logins() may return nullptr, and the opener then does nothing.
    if (main->logins() != nullptr) main->logins()->open_login_window();
  };
  services.open_backend_login_window = [main] {
    if (main->logins() != nullptr) main->logins()->open_backend_login_window();
  };
  services.fetch_picture = [requests](const std::string& address) {
    return bytes_of(web::网页_访问(requests, address));
  };
  // Without the program's header lines and without a cookie text.
  services.fetch_picture_plain = [requests](const std::string& address) {
    return bytes_of(web::网页_访问(requests, address, 0, {}, {}, {}, {}));
  };
  services.collect_window = [main]() -> QWidget* { return main->collect_window(); };
  services.main_window = [main]() -> QWidget* { return main; };
  services.support_contact = main_.application().version_service().support_contact_text();
  // clock is left nullptr here, so the publish record's moves are timed by the system clock.
  services.publish_record = &main_.application().publish_record();
  return services;
}

void shop_windows_install(MainWindow& main_window, ShopWindows& windows) {
  auto& open = main_window.services().open;
  MainWindow* main = &main_window;
  open[app::ToolbarWindow::shop_items] = [main, &windows] {
    ShopItemsWindow window(windows.services(), main);
    window.exec();
  };
  open[app::ToolbarWindow::discount] = [main, &windows] {
    DiscountWindow window(windows.services(), main);
    window.exec();
  };
  open[app::ToolbarWindow::timed_listing] = [main, &windows] {
    // This window is given only the support contact, since it loads and sends nothing.
    TimedListingWindow window(windows.services().support_contact, main);
    window.exec();
  };
  open[app::ToolbarWindow::dedupe] = [main, &windows] {
    DuplicatesWindow window(windows.services(), main);
    window.exec();
  };
}

std::unique_ptr<ShopWindows> shop_windows_attach(MainWindow& main_window) {
  // Without a marketplace client no openers are installed and nullptr comes back.
  if (main_window.market() == nullptr) return nullptr;
  auto windows = std::make_unique<ShopWindows>(main_window);
  shop_windows_install(main_window, *windows);
  return windows;
}

}  // namespace tavrilo::gui
