#include "fakes/fake_market.h"
#include "fakes/fake_market_publish.h"
#include "fakes/fake_market_shelf.h"

namespace tavrilo::fakes {

// One line per group of routes; a new group adds its install function here.
void install_market_routes(FakeMarket& market) {
  install_session_routes(market);
  install_catalog_routes(market);
  install_shelf_routes(market);
  install_publish_routes(market);
}

}  // namespace tavrilo::fakes
