/*
 * Tests CookieStore. It covers reading Set-Cookie lines with their Domain, Path, Max-Age and
 * Expires attributes, choosing and ordering the cookies a request sends, expiry, listeners, use
 * from several threads, and the cookie file that keeps dated cookies across runs. Time comes only
 * from a ManualClock set to a fixed instant, so a cookie ages only when a test calls
 * clock.advance.
 */
#include "platform/cookie_store.h"

#include "platform/program_folder.h"
#include "platform/write_failures.h"
#include "support/concat.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <thread>

namespace tavrilo::platform {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// Builds an exact UTC instant from calendar fields through sys_days plus durations; the cast
// brings the result to the system clock's own tick.
std::chrono::system_clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
  using namespace std::chrono;
  return time_point_cast<system_clock::duration>(
      sys_days(std::chrono::year{year} / month / day) + hours{hour} + minutes{minute} + seconds{second});
}

// The fixture's store is declared after the clock because it is built from it; stores made inside
// a test share the same clock.
class CookieStoreTest : public ::testing::Test {
 protected:
  ManualClock clock{utc(2024, 3, 1, 12, 0, 0)};
  CookieStore store{clock};
};

TEST_F(CookieStoreTest, ReadsSetCookieLinesWithTheirAttributes) {
  struct Case {
    const char* name;
    const char* address;
    const char* line;
    bool stored;
    const char* domain;
    bool host_only;
    const char* path;
  };
  // The default path is the address path up to its last slash, without the query, so
  // /dir/page?x=/y gives /dir. A Domain attribute is lowercased and loses its leading dot. It is
  // accepted only for the host itself or a domain that contains the host, and never for a
  // top-level domain. A relative path falls back to the default path.
  const Case cases[] = {
      {"path given", "http://shop.example/a/b", "sid=abc; path=/", true, "shop.example", true, "/"},
      {"default path is the folder", "http://shop.example/dir/page?x=/y", "a=1", true, "shop.example", true, "/dir"},
      {"top-level page", "http://shop.example/page", "a=1", true, "shop.example", true, "/"},
      {"bare host", "http://shop.example", "a=1", true, "shop.example", true, "/"},
      {"domain cookie", "http://img.shop.example/", "a=1; Domain=.Shop.Example", true, "shop.example", false, "/"},
      {"domain of the host itself", "https://shop.example:8443/", "a=1; domain=shop.example", true, "shop.example",
       false, "/"},
      {"another site's domain", "http://shop.example/", "a=1; domain=other.example", false, "", false, ""},
      {"a sub-domain of the host", "http://shop.example/", "a=1; domain=img.shop.example", false, "", false, ""},
      {"a top-level domain", "http://shop.example/", "a=1; domain=example", false, "", false, ""},
      {"relative path ignored", "http://shop.example/d/p", "a=1; path=x", true, "shop.example", true, "/d"},
      {"no equals sign", "http://shop.example/", "justtext", false, "", false, ""},
      {"empty name", "http://shop.example/", "=value", false, "", false, ""},
      {"control character", "http://shop.example/", "a=1\x01", false, "", false, ""},
  };
  for (const auto& c : cases) {
    CookieStore fresh(clock);
    EXPECT_EQ(fresh.set_from_header(c.address, c.line), c.stored) << c.name;
    const auto all = fresh.all();
    ASSERT_EQ(all.size(), c.stored ? 1u : 0u) << c.name;
    if (!c.stored) continue;
    EXPECT_EQ(all[0].domain, c.domain) << c.name;
    EXPECT_EQ(all[0].host_only, c.host_only) << c.name;
    EXPECT_EQ(all[0].path, c.path) << c.name;
  }
  // A line carrying 4100 data bytes is refused, so the store bounds the size of a cookie.
  EXPECT_FALSE(store.set_from_header("http://shop.example/", "big=" + std::string(4100, 'x')));
}

TEST_F(CookieStoreTest, KeepsTheSystemFormOfNameAndData) {
  // set gets the name apart from a data string that still carries attributes; value and flags are
  // split from it as from a header line.
  EXPECT_TRUE(store.set("http://shop.example", "sid", "abc; path=/; HttpOnly; secure"));
  const auto all = store.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "sid");
  EXPECT_EQ(all[0].value, "abc");
  EXPECT_TRUE(all[0].http_only);
  EXPECT_TRUE(all[0].secure);
}

TEST_F(CookieStoreTest, SendsEachCookieOnlyWhereItBelongs) {
  store.set_from_headers("http://shop.example/", {"root=1; path=/", "deep=2; path=/a/b", "ab=3; path=/ab",
                                                   "wide=4; domain=shop.example", "safe=5; secure"});
  store.set_from_header("http://img.shop.example/", "img=6");
  store.set_from_header("http://other.example/", "other=7");

  // Secure cookies go only over https, a cookie with path /ab does not match /abc, and
  // img.shop.example gets the domain cookie but none of shop.example's host-only ones.
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "root=1; wide=4");
  // Longer paths come first, and equal paths keep the order in which they were set, which puts
  // deep first and safe after wide.
  EXPECT_EQ(store.cookie_header("https://shop.example/a/b/c"), "deep=2; root=1; wide=4; safe=5");
  EXPECT_EQ(store.cookie_header("http://shop.example/ab"), "ab=3; root=1; wide=4");
  EXPECT_EQ(store.cookie_header("http://shop.example/abc"), "root=1; wide=4");
  EXPECT_EQ(store.cookie_header("http://img.shop.example/x"), "wide=4; img=6");
  // evilshop.example ends in shop.example but is not a sub-domain of it, so nothing matches.
  EXPECT_EQ(store.cookie_header("http://evilshop.example/"), "");
  EXPECT_EQ(store.cookie_header("http://other.example:8080/"), "other=7");
}

TEST_F(CookieStoreTest, ANewValueReplacesTheOldInItsPlace) {
  store.set_from_header("http://shop.example/", "a=1");
  // The clock moves between sets so each cookie has a distinct creation time; the replaced a still
  // comes before b.
  clock.advance(1s);
  store.set_from_header("http://shop.example/", "b=2");
  clock.advance(1s);
  store.set_from_header("http://shop.example/", "a=3");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "a=3; b=2");
}

TEST_F(CookieStoreTest, CookiesEndByTheirDatesAndByTheValueDeleted) {
  // When both are given, Max-Age wins over Expires, so wins is still sent although its date has
  // long passed.
  store.set_from_headers("http://shop.example/",
                         {"minute=1; Max-Age=60", "dated=2; expires=Fri, 01 Mar 2024 13:00:00 GMT",
                          "session=3", "wins=4; Max-Age=3600; Expires=Wed, 7-Jul-2010 10:16:39 GMT"});
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "minute=1; dated=2; session=3; wins=4");

  clock.advance(61s);
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "dated=2; session=3; wins=4");

  // The program's own way of deleting a cookie, and a server's.
  store.set("http://shop.example", "session", "deleted; expires=Wed, 7-Jul-2010 10:16:39 GMT; path=/");
  // A bare value of deleted removes a cookie, as do a past expiry and a Max-Age of 0, so all()
  // ends empty rather than merely unsent.
  store.set_from_header("http://shop.example/", "wins=deleted");
  store.set_from_header("http://shop.example/", "dated=x; Max-Age=0");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "");
  EXPECT_TRUE(store.all().empty());
}

TEST_F(CookieStoreTest, ADateBeforeTheClocksRangeRemovesTheCookie) {
  // Each date is at or before the start of the clock's range, so it is read as time_point::min()
  // and the cookie set just before it is removed.
  for (const char* date : {"Mon, 01 Jan 1601 00:00:00 GMT", "Sat, 15 Jun 1650 12:00:00 GMT",
                           "Tue, 21 Sep 1677 00:12:43 GMT"}) {
    store.set_from_header("http://shop.example/", "sid=1");
    store.set_from_header("http://shop.example/", std::string("sid=2; expires=") + date);
    EXPECT_EQ(store.cookie_header("http://shop.example/"), "") << date;
    EXPECT_TRUE(store.all().empty()) << date;
  }
}

TEST(CookieDate, ReadsTheFormsServersWrite) {
  struct Case {
    const char* text;
    std::optional<std::chrono::system_clock::time_point> expected;
  };
  // Two-digit years, the asctime form and full weekday names are read. Far-future years are held
  // at one fixed upper instant, and dates before the clock's range become min(). Impossible days
  // or hours, free text, the empty string and a date before the earliest accepted one give
  // nullopt.
  const Case cases[] = {
      {"Wed, 7-Jul-2010 10:16:39 GMT", utc(2010, 7, 7, 10, 16, 39)},
      {"Sun, 06 Nov 1994 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
      {"Sunday, 06-Nov-94 08:49:37 GMT", utc(1994, 11, 6, 8, 49, 37)},
      {"Sun Nov  6 08:49:37 1994", utc(1994, 11, 6, 8, 49, 37)},
      {"Thu, 01-Jan-1970 00:00:01 GMT", utc(1970, 1, 1, 0, 0, 1)},
      {"Tue, 19 Jan 2038 03:14:08 GMT", utc(2038, 1, 19, 3, 14, 8)},
      {"Fri, 31 Dec 9999 23:59:59 GMT", utc(2200, 1, 1, 0, 0, 0)},
      // The clock's range begins on 21 Sep 1677 at 00:12:43.15; earlier dates are long past.
      {"Mon, 01 Jan 1601 00:00:00 GMT", std::chrono::system_clock::time_point::min()},
      {"Sat, 15 Jun 1650 12:00:00 GMT", std::chrono::system_clock::time_point::min()},
      {"Tue, 21 Sep 1677 00:12:43 GMT", std::chrono::system_clock::time_point::min()},
      {"Tue, 21 Sep 1677 00:12:44 GMT", utc(1677, 9, 21, 0, 12, 44)},
      {"Sun, 31 Dec 1600 23:59:59 GMT", std::nullopt},
      {"Sat, 30 Feb 2010 10:00:00 GMT", std::nullopt},
      {"Wed, 7-Jul-2010 25:16:39 GMT", std::nullopt},
      {"tomorrow", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_cookie_date(c.text), c.expected) << c.text;
}

TEST_F(CookieStoreTest, RemovesEveryCookieOfAHostWhateverItsPath) {
  // Removal counts cookies whose domain is the host, whatever their path or host-only flag, so
  // both a cookies and b make 3. Cookies of other.example and img.shop.example stay.
  store.set_from_headers("http://shop.example/", {"a=1; path=/", "a=2; path=/deep", "b=3; domain=shop.example"});
  store.set_from_header("http://other.example/", "c=4");
  store.set_from_header("http://img.shop.example/", "d=5");
  EXPECT_EQ(store.remove_for_host("shop.example"), 3u);
  EXPECT_EQ(store.all().size(), 2u);
  EXPECT_EQ(store.cookie_header("http://img.shop.example/"), "d=5");
}

TEST_F(CookieStoreTest, ListenersHearEveryChangeAndMayCallTheStore) {
  std::vector<std::string> heard;
  // The listener calls store.all() during the notification, so the store must accept a call back
  // into itself while it tells listeners. The count shows the change already applied.
  const auto id = store.add_listener([&](const CookieChange& change) {
    heard.push_back(std::string(change.kind == CookieChange::Kind::added ? "+" : "-") + change.cookie.name +
                    "=" + change.cookie.value + " " + std::to_string(store.all().size()));
  });
  store.set_from_header("http://shop.example/", "a=1");
  store.set_from_header("http://shop.example/", "a=2");
  // Replacing a=1 with a=2 is heard as one addition and no removal; deleting a is heard as a
  // removal with the count already at 0.
  store.set_from_header("http://shop.example/", "a=deleted");
  Cookie browser;
  browser.name = "b";
  browser.value = "9";
  browser.domain = ".Shop.Example";
  browser.host_only = false;
  store.insert(browser);
  store.remove_listener(id);
  store.clear();
  EXPECT_THAT(heard, ElementsAre("+a=1 1", "+a=2 1", "-a=2 0", "+b=9 1"));
  EXPECT_TRUE(store.all().empty());
}

TEST(CookieStoreFile, KeepsDatedCookiesAcrossRunsInAPrivateFile) {
  test::TempFolder folder;
  const auto file = folder.path() / std::string(kCookieFileName);
  ManualClock clock(utc(2024, 3, 1, 12, 0, 0));
  {
    CookieStore store(clock, file);
    ASSERT_TRUE(store.load());
    store.set_from_headers("https://shop.example/a/", {"kept=1; Max-Age=3600; Secure; HttpOnly",
                                                        "wide=2; domain=shop.example; path=/; Max-Age=60",
                                                        "session=3"});
  }
  // The file holds session data, so only its owner may read or write it.
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600);
  {
    // Adds a line with too few fields, an empty line and a line whose expiry is not a number; each
    // must be skipped without losing the good lines before it.
    std::ofstream broken(file, std::ios::app);
    broken << "half\tline\n\nshop.example\tFALSE\t/\tFALSE\tnot-a-number\tx\ty\tFALSE\t0\n";
  }

  clock.advance(120s);
  CookieStore again(clock, file);
  ASSERT_TRUE(again.load());
  const auto all = again.all();
  ASSERT_EQ(all.size(), 1u);  // the session cookie ended with its run, "wide" expired since
  EXPECT_EQ(all[0].name, "kept");
  EXPECT_EQ(all[0].path, "/a");
  EXPECT_TRUE(all[0].secure);
  EXPECT_TRUE(all[0].http_only);
  EXPECT_EQ(again.cookie_header("https://shop.example/a/x"), "kept=1");

  CookieStore unreadable(clock, folder.path());  // a folder is not a readable file
  EXPECT_FALSE(unreadable.load());
}

TEST(CookieStoreFile, AFileThatCouldNotBeReadIsNeverOverwrittenAndThatIsSaidOnce) {
  test::TempFolder folder;
  const auto file = folder.path() / std::string(kCookieFileName);
  // A file the store cannot read: a pipe (a plain file without read permission does the
  // same for anyone but root).
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  std::vector<std::string> told;
  // The failure report is global, so it is reset before and after the test, and its teller is
  // replaced to capture the text.
  write_failure_report().reset();
  write_failure_report().set_teller([&](const std::string& text) { told.push_back(text); });
  ManualClock clock(utc(2024, 3, 1, 12, 0, 0));
  CookieStore store(clock, file);
  EXPECT_FALSE(store.load());
  // Three changes that cannot be written give a single report.
  for (int i = 0; i < 3; ++i) store.set_from_header("http://shop.example/", "sid=" + std::to_string(i) + "; Max-Age=60");
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "sid=2");  // the run goes on in memory
  EXPECT_TRUE(std::filesystem::is_fifo(file));                      // the file was left alone
  EXPECT_EQ(told.size(), 1u);
  if (!told.empty()) {
    EXPECT_EQ(told[0], write_failure_text(file, kUnreadableOriginal));
  }
  write_failure_report().reset();
}

TEST(CookieStoreFile, LinesASetCookieCouldNotHaveMadeAreSkippedAndFarTimesHeld) {
  test::TempFolder folder;
  const auto file = folder.path() / std::string(kCookieFileName);
  ManualClock clock(utc(2024, 3, 1, 12, 0, 0));
  // A seconds count this large must be clamped rather than overflow. It fills both the expiry
  // field and the last field of the good line.
  const std::string far = "99999999999999999";  // far beyond the clock's range
  // Each line after the first breaks a rule a Set-Cookie line would keep: a CR in the value, a
  // control character in the name, a semicolon in the value, a space in the domain, or an expiry
  // far in the past.
  ASSERT_TRUE(write_file_atomically(file,
                                    "shop.example\tFALSE\t/\tFALSE\t" + far + "\tgood\t1\tFALSE\t" + far + "\n"
                                    "shop.example\tFALSE\t/\tFALSE\t" + far + "\tcr\tx\ry\tFALSE\t0\n"
                                    "shop.example\tFALSE\t/\tFALSE\t" + far + "\tctl\x01\t1\tFALSE\t0\n"
                                    "shop.example\tFALSE\t/\tFALSE\t" + far + "\tsemi\ta;b=c\tFALSE\t0\n"
                                    "shop example\tFALSE\t/\tFALSE\t" + far + "\tblank\t1\tFALSE\t0\n"
                                    "shop.example\tFALSE\t/\tFALSE\t-" + far + "\tpast\t1\tFALSE\t0\n"));
  CookieStore store(clock, file);
  ASSERT_TRUE(store.load());
  const auto all = store.all();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "good");
  ASSERT_TRUE(all[0].expires.has_value());
  EXPECT_GT(*all[0].expires, utc(2199, 1, 1, 0, 0, 0));
  EXPECT_LE(*all[0].expires, utc(2200, 1, 1, 0, 0, 0));
  EXPECT_LE(all[0].created, clock.now());  // a creation time ahead of the clock is held at now
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "good=1");
}

// A file whose lines end in CR LF (saved by an editor of another system) keeps its
// session: the CR before the LF ends the line; a CR inside a line is still refused.
TEST(CookieStoreFile, LinesEndingInCrLfAreRead) {
  test::TempFolder folder;
  const auto file = folder.path() / std::string(kCookieFileName);
  ManualClock clock(utc(2024, 3, 1, 12, 0, 0));
  const std::string later = "1900000000";
  // The lines are a comment, a CR LF line, a line with a CR inside its value, and a last line
  // ending in a lone CR; only sid and last are read.
  ASSERT_TRUE(write_file_atomically(file,
                                    "# Netscape HTTP Cookie File\r\n"
                                    "shop.example\tFALSE\t/\tFALSE\t" + later + "\tsid\tabc\tFALSE\t0\r\n"
                                    "shop.example\tFALSE\t/\tFALSE\t" + later + "\tinner\tx\ry\tFALSE\t0\r\n"
                                    "shop.example\tFALSE\t/\tFALSE\t" + later + "\tlast\t1\tFALSE\t0\r"));
  CookieStore store(clock, file);
  ASSERT_TRUE(store.load());
  EXPECT_EQ(store.cookie_header("http://shop.example/"), "sid=abc; last=1");
}

// Four threads each set 100 distinct cookies on one domain while reading, 400 in all, so the final
// count shows the per-domain bound held under concurrent use.
TEST_F(CookieStoreTest, ManyThreadsMaySetAndReadAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        store.set_from_header("http://shop.example/", test::concat("t", t, "_", i, "=v"));
        store.cookie_header("http://shop.example/");
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // The per-domain bound keeps the newest 180.
  EXPECT_EQ(store.all().size(), 180u);
}

}  // namespace
}  // namespace tavrilo::platform
