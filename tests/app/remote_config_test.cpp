/*
 * Checks the number readers, the name and address checks, and the RemoteConfig accessors built
 * from a list of service items. RemoteConfig numbers its items from one, so vector index 1 is item
 * 2. A checked accessor gives an empty or absent value when its item fails the name or address
 * check.
 */
#include "app/remote_config.h"

#include <gtest/gtest.h>

namespace tavrilo::app {
namespace {

TEST(RemoteConfigNumbers, VersionsAndIntegersReadAsTheProgramAlwaysDid) {
  // version_number drops the dots and reads the digits as one number. So "9.4.6" gives 946,
  // "9.10.0" gives 9100 (larger than 946), and "10.0" gives only 100.
  EXPECT_EQ(version_number("9.4.6"), 946);
  EXPECT_EQ(version_number("9.10.0"), 9100);
  EXPECT_EQ(version_number("10.0"), 100);
  EXPECT_EQ(version_number(""), 0);
  // text_to_int reads a leading number after blanks and a sign, and stops at the first other
  // character. No digits gives 0, and a value past the int range is capped at 2147483647.
  EXPECT_EQ(text_to_int("12abc"), 12);
  EXPECT_EQ(text_to_int(" -3"), -3);
  EXPECT_EQ(text_to_int("abc"), 0);
  EXPECT_EQ(text_to_int("99999999999999"), 2147483647);
}

TEST(RemoteConfigChecks, NamesAndAddressesFromTheMakerAreChecked) {
  // Non-ASCII text and inner dots pass. The refused names are empty, dot-only, or hold a separator
  // of either kind, a drive-style colon or a line break.
  for (const char* name : {"946", "mlscategory", "类目2016", "a.b"}) EXPECT_TRUE(plain_file_name(name)) << name;
  for (const char* name : {"", ".", "..", "../x", "a/b", "a\\b", "C:x", "a\nb"}) {
    EXPECT_FALSE(plain_file_name(name)) << name;
  }
  // The scheme is matched without regard to case, and a port or an IP host is allowed.
  for (const char* address : {"http://a.example/", "HTTPS://a.example:8443/x", "https://127.0.0.1:5/"}) {
    EXPECT_TRUE(http_address(address)) << address;
  }
  // Each refused address lacks an http or https scheme, lacks a host, holds a space, or carries a
  // user part before the host.
  for (const char* address : {"", "ftp://a/", "file:///etc/passwd", "http://", "https:///x", "http://a b/",
                              "javascript:alert(1)", "http://user@evil/"}) {
    EXPECT_FALSE(http_address(address)) << address;
  }
  EXPECT_FALSE(https_address("http://a.example/"));
}

TEST(RemoteConfigItems, ItemsCountFromOneAndCheckedItemsRefuseBadValues) {
  // Twenty-three items, so item(23) is the last one that exists and item(24) is past the end.
  std::vector<std::string> items(23, "0");
  items[1] = "947";
  items[2] = "https://maker.example/";
  items[3] = "zqvapp/";
  items[22] = "mlscategory";
  RemoteConfig config(items);
  // item(2) reads vector index 1.
  EXPECT_EQ(config.item(2), "947");
  EXPECT_EQ(config.item(24), "");
  EXPECT_EQ(config.item(0), "");
  EXPECT_EQ(config.service_address(), "https://maker.example/zqvapp/");
  // package_tag reads item 2 and category_file_stem reads item 23.
  EXPECT_EQ(config.package_tag(), "947");
  EXPECT_EQ(config.category_file_stem(), "mlscategory");

  items[1] = "../../x";
  items[3] = "../other/";
  items[22] = "..\\..\\category";
  config = RemoteConfig(items);
  // A tag that fails the plain-name check gives no value at all, while a climbing folder or stem
  // gives an empty text.
  EXPECT_FALSE(config.package_tag());
  EXPECT_EQ(config.service_address(), "");
  EXPECT_EQ(config.category_file_stem(), "");

  // An empty tag passes and gives an empty string rather than no value, while a file: base fails
  // the address check.
  items[1] = "";
  items[2] = "file:///etc/";
  items[3] = "zqvapp/";
  config = RemoteConfig(items);
  EXPECT_EQ(config.package_tag(), "");  // an empty tag names "m_update.zip"
  EXPECT_EQ(config.service_address(), "");

  // A folder that would lengthen the host of a base without its "/".
  items[2] = "https://maker.example";
  for (const char* folder : {".other.example/", "@other.example/", ":8443/x/"}) {
    items[3] = folder;
    EXPECT_EQ(RemoteConfig(items).service_address(), "") << folder;
  }
  // A folder that begins with "/" supplies the missing separator, so it is accepted.
  items[3] = "/zqvapp/";
  EXPECT_EQ(RemoteConfig(items).service_address(), "https://maker.example/zqvapp/");
}

}  // namespace
}  // namespace tavrilo::app
