#include "gui/browser_setup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrilo::gui {
namespace {

// The hosts file's connect-to entries as Chromium's host rules, in their order (the first
// rule that matches wins, as with the program's own requests).
TEST(BrowserHostRules, ConnectToEntriesBecomeMapRulesInOrder) {
  struct Case {
    std::vector<std::string> connect_to;
    const char* rules;
  };
  const Case cases[] = {
      {{}, ""},
      {{"seller.shop.example:443:127.0.0.1:4443"}, "MAP seller.shop.example:443 127.0.0.1:4443"},
      // An empty host or port matches any.
      {{"seller.shop.example:80:127.0.0.1:8080", ":443:127.0.0.1:4443", "www.shop.example::127.0.0.1:81"},
       "MAP seller.shop.example:80 127.0.0.1:8080,MAP *:443 127.0.0.1:4443,MAP www.shop.example 127.0.0.1:81"},
      // An empty target port keeps the asked port; an empty address keeps the host.
      {{"a.example:80:127.0.0.1:", "b.example:80::8080"}, "MAP a.example:80 127.0.0.1,MAP b.example:80 b.example:8080"},
      // IPv6 addresses keep their brackets.
      {{"a.example:443:[::1]:4443"}, "MAP a.example:443 [::1]:4443"},
      // Broken entries, nothing to go to, or text that would change the rule list: left out.
      {{"a.example:80", "::127.0.0.1", ":80::8080", "a.example,MAP *:80 evil:80:127.0.0.1:1", "a b:80:127.0.0.1:1"},
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(browser_host_resolver_rules(c.connect_to).toStdString(), c.rules)
        << (c.connect_to.empty() ? std::string() : c.connect_to.front());
  }
}

}  // namespace
}  // namespace tavrilo::gui
