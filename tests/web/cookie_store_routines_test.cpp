/*
 * Tests the routines over platform::CookieStore: reading a host's cookies as one header text or as
 * a single value, clearing every cookie of a site, and the root-domain and expiry texts. The store
 * runs on a manual clock set to a fixed day.
 */
#include "web/cookie_store_routines.h"

#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

class CookieStoreRoutines : public ::testing::Test {
 protected:
  platform::ManualClock clock{std::chrono::sys_days(std::chrono::year{2024} / 3 / 1)};
  platform::CookieStore store{clock};
};

TEST_F(CookieStoreRoutines, ReadGivesTheHostsTextOrOneWholeName) {
  store.set("http://shop.example", "x", "1");
  store.set("http://shop.example", "sid", "abc");
  // Its path /deep keeps this cookie out of the host reads below.
  store.set("http://shop.example", "deep", "2; path=/deep");
  EXPECT_EQ(cookie_store_read(store, "shop.example"), "x=1; sid=abc");
  // Host and name match regardless of case, and the scheme and path of a URL are set aside.
  EXPECT_EQ(cookie_store_read(store, "https://Shop.Example/any/path", "SID"), "abc");
  // A name has to match whole, so id does not find sid.
  EXPECT_EQ(cookie_store_read(store, "shop.example", "id"), "");
  EXPECT_EQ(cookie_store_read(store, "shop.example", "absent"), "");
  EXPECT_EQ(cookie_store_read(store, "other.example"), "");
}

TEST_F(CookieStoreRoutines, ClearSiteRemovesEveryCookieOfTheHost) {
  store.set("http://shop.example", "a", "1");
  store.set("http://shop.example", "b", "2; path=/x");
  store.set("http://www.shop.example", "c", "3; domain=www.shop.example");
  store.set("http://www.shop.example", "d", "4; domain=shop.example");
  store.set("http://other.example", "e", "5");
  EXPECT_TRUE(cookie_store_clear_site(store, "www.shop.example"));
  EXPECT_EQ(cookie_store_read(store, "shop.example"), "a=1");
  EXPECT_TRUE(cookie_store_clear_site(store, cookie_root_domain("www.shop.example")));
  EXPECT_EQ(store.all().size(), 1u);
  EXPECT_EQ(cookie_store_read(store, "other.example"), "e=5");
}

TEST(CookieTexts, RootDomainAndExpiryText) {
  EXPECT_EQ(cookie_root_domain("shop.example"), "shop.example");
  EXPECT_EQ(cookie_root_domain("img.cdn.shop.example"), "shop.example");
  // A name with a single label is its own root.
  EXPECT_EQ(cookie_root_domain("localhost"), "localhost");
  EXPECT_EQ(cookie_expiry_text({2010, 7, 7, 10, 16, 39}), "Wed, 7-Jul-2010 10:16:39 GMT");
  // Hours, minutes and seconds are not zero-padded: 9:5:3.
  EXPECT_EQ(cookie_expiry_text({2024, 3, 1, 9, 5, 3}), "Fri, 1-Mar-2024 9:5:3 GMT");
}

}  // namespace
}  // namespace tavrilo::web
