/*
 * Checks how Hosts resolves server names for each role: built-in defaults, text parsed line by
 * line with overrides, connect-to entries and a CA file, and a save-then-load round trip through a
 * file. Hosts::parse reports each bad line as a text into an optional problem list, while the good
 * lines still take effect. The loaded settings feed transport_settings(), which is what an
 * HttpTransport is built from.
 */
#include "platform/hosts.h"

#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

namespace tavrilo::platform {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

TEST(Hosts, EveryRoleHasADefaultAndUnknownNamesHaveNone) {
  const Hosts hosts;
  // The role key is streamed into the failure message so a failing run names the role with no
  // default.
  for (const auto& role : host_roles()) EXPECT_FALSE(hosts.get(role.key).empty()) << role.key;
  EXPECT_EQ(hosts.get(host_role::kMarketBackend), "xiaodian.meilishuo.com");
  EXPECT_EQ(hosts.picture_server(6), "d06.res.meilishuo.net");
  // A picture server index with no default gives an empty name rather than failing.
  EXPECT_EQ(hosts.picture_server(7), "");
  EXPECT_EQ(hosts.get("no.such.role"), "");
  EXPECT_TRUE(hosts.transport_settings().connect_to.empty());
}

TEST(Hosts, TheFileOverridesRolesAndAddsTheMapAndTheCa) {
  std::vector<std::string> problems;
  const Hosts hosts = Hosts::parse(
      "# test run\r\n"
      "market.backend = seller.test:8080\r\n"
      "; another comment\n"
      "\n"
      "connect-to = seller.test:8080:127.0.0.1:40000\n"
      "connect-to = ::127.0.0.1:40001\n"
      "connect-to = seller.test:80:127.0.0.1\n"
      "ca-file = certs/ca.pem\n"
      "market.main =\n"
      "nonsense line\n"
      "market.unknown = x\n",
      "/program", &problems);

  EXPECT_EQ(hosts.get(host_role::kMarketBackend), "seller.test:8080");
  EXPECT_EQ(hosts.get(host_role::kMarketMain), "www.meilishuo.com");
  EXPECT_THAT(hosts.connect_to(), ElementsAre("seller.test:8080:127.0.0.1:40000", "::127.0.0.1:40001"));
  // A relative ca-file is resolved against the folder passed to parse, here "/program".
  EXPECT_EQ(hosts.ca_file(), "/program/certs/ca.pem");
  EXPECT_EQ(hosts.transport_settings().extra_ca_file, "/program/certs/ca.pem");
  ASSERT_THAT(problems, SizeIs(4));
  EXPECT_EQ(problems[0], "hosts file line 7: connect-to wants HOST:PORT:ADDRESS:PORT");
}

TEST(Hosts, WrittenTextReadsBackTheSameAndAMissingFileGivesDefaults) {
  test::TempFolder folder;
  Hosts hosts;
  hosts.set(host_role::kMakerService, "maker.test");
  hosts.add_connect_to("maker.test:80:127.0.0.1:41000");
  hosts.set_ca_file("/tmp/ca.pem");
  const auto file = folder.path() / std::string(kHostsFileName);
  // The file does not exist yet at this point, so load falls back to the defaults.
  EXPECT_EQ(Hosts::load(file).get(host_role::kMakerService), "service.tavrilo.invalid");
  std::ofstream(file) << hosts.to_text();

  std::vector<std::string> problems;
  const Hosts again = Hosts::load(file, &problems);
  EXPECT_TRUE(problems.empty());
  // Comparing the two texts proves that nothing is lost or reordered when the text is written and
  // read back.
  EXPECT_EQ(again.to_text(), hosts.to_text());
  EXPECT_EQ(again.get(host_role::kMakerService), "maker.test");
}

}  // namespace
}  // namespace tavrilo::platform
