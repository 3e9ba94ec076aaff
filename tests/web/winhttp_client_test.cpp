/*
 * Drives WinHttpClient against local fake servers; the fixture maps shop.example port 80 to one
 * whose fallback answers page for any path not registered. Calls go init, open, then optional
 * headers, options and timeouts, send, and finally reading headers, cookies and the body, or
 * downloading to a file. After close those calls give 0 or empty. Failed downloads are expected to
 * leave neither the target nor a .part file behind, and progress arrives on another thread.
 * Further tests cover failure reasons, uploads, proxy sessions and TLS verification.
 */
#include "web/winhttp_client.h"

#include "fakes/fake_server.h"
#include "fakes/test_certificates.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <mutex>
#include <thread>

namespace tavrilo::web {
namespace {

using namespace std::chrono_literals;
using fakes::FakeAnswer;
using fakes::FakeServer;
using fakes::text_answer;
using ::testing::HasSubstr;

// What a progress callback was told, and on which thread.
struct ProgressRecord {
  // One call's arguments, copied out of the pointers the callback receives, plus the thread it ran
  // on.
  struct Report {
    std::intptr_t user_value;
    std::int64_t total, done, elapsed;
    std::thread::id thread;
  };
  // Reports arrive on the transfer thread while the test reads them, so both sides take this lock.
  std::mutex lock;
  std::vector<Report> reports;

  // The returned callback captures this, so the record must outlive the transfer.
  TransferProgressCallback callback() {
    return [this](std::intptr_t user, const std::int64_t* total, const std::int64_t* done,
                  const std::int64_t* elapsed) {
      std::lock_guard guard(lock);
      reports.push_back({user, *total, *done, *elapsed, std::this_thread::get_id()});
    };
  }
};

std::string pattern_body(std::size_t size) {
  std::string body(size, '\0');
  // Bytes cycle through a to w, 23 letters (byte 23 is a again), so a dropped, repeated or shifted
  // piece shows up as a mismatch.
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + i % 23);
  return body;
}

// A download site reached as shop.example, and a folder to download into.
class WinHttpClientTest : public ::testing::Test {
 protected:
  // The transport takes server's address for shop.example:80; server is declared first, so it
  // already exists when this initialiser runs.
  WinHttpClientTest() : transport({{server.connect_to("shop.example", 80)}, {}}) {
    server.fallback([](const fakes::RecordedRequest&) { return text_answer("page"); });
    client.winhttp_client_init();
  }

  // The folder path in the GBK form the client takes for directories.
  std::string folder_text() const { return platform::gbk_name(folder.path()); }
  // Opens and sends a GET for `path` on the site.
  bool fetch(const std::string& path) {
    // True only when both open and send report 1.
    return client.winhttp_client_open("get", "http://shop.example" + path) == 1 && client.winhttp_client_send() == 1;
  }

  FakeServer server;
  test::TempFolder folder;
  platform::HttpTransport transport;
  // Built from transport, which is declared before it and so is ready first.
  WinHttpClient client{transport};
};

TEST_F(WinHttpClientTest, SendsTheRequestAsOpenedWithItsOwnLinesOnly) {
  // Scheme and host are matched in any case, and the target keeps its query with the slash in it.
  ASSERT_EQ(client.winhttp_client_open("get", "HTTP://Shop.Example/dl?x=1&y=/z"), 1);
  EXPECT_EQ(client.winhttp_client_set_header("Accept", "*/*"), 1);
  EXPECT_EQ(client.winhttp_client_set_header("User-Agent", " Agent/1.0"), 1);
  // Setting an existing name again, in any case, replaces the earlier line. It takes the new
  // spelling but keeps the first position, hence the order Host, accept, User-Agent.
  EXPECT_EQ(client.winhttp_client_set_header("accept", "text/html"), 1);  // replaces
  // A value holding CR LF is refused with 0, so it cannot add a line of its own.
  EXPECT_EQ(client.winhttp_client_set_header("X-Bad", "1\r\nX-Injected: 2"), 0);
  ASSERT_EQ(client.winhttp_client_send(), 1);
  const auto sent = server.last_request();
  // The method is sent upper-cased.
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.target, "/dl?x=1&y=/z");
  // Lines are written name:value with no space added; the space after User-Agent: is the value's
  // own.
  EXPECT_THAT(sent.head, HasSubstr("\r\naccept:text/html\r\n"));
  EXPECT_THAT(sent.head, HasSubstr("\r\nUser-Agent: Agent/1.0\r\n"));
  EXPECT_THAT(sent.header_names(), ::testing::ElementsAre("Host", "accept", "User-Agent"));

  // Without an opened request nothing goes.
  client.winhttp_client_close();
  EXPECT_EQ(client.winhttp_client_set_header("Accept", "*/*"), 0);
  EXPECT_EQ(client.winhttp_client_send(), 0);
  // A URL without a host, or a method with spaces, is refused.
  EXPECT_EQ(client.winhttp_client_open("GET", "http:///nohost"), 0);
  EXPECT_EQ(client.winhttp_client_open("G E T", "http://shop.example/"), 0);
}

TEST_F(WinHttpClientTest, ReadsHeadersCookiesAndLocation) {
  FakeAnswer answer = text_answer("body");
  answer.header_lines = {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2; path=/", "Set-Cookie: c=3",
                         "Location: http://shop.example/next", "X-Count: 12"};
  answer.status = 201;
  server.answer("/h", answer);
  ASSERT_TRUE(fetch("/h"));

  EXPECT_EQ(client.winhttp_client_header("X-Count"), "12");
  // An empty or unknown name gives the whole response head, starting with the status line.
  EXPECT_EQ(client.winhttp_client_header(""), client.winhttp_client_header("X-Missing"));
  EXPECT_THAT(client.winhttp_client_header("X-Missing"), ::testing::StartsWith("HTTP/1.1 201 "));
  EXPECT_EQ(client.winhttp_client_location(), "http://shop.example/next");
  // With no name, all cookies are listed as name=value joined by "; ", with their attributes
  // dropped.
  EXPECT_EQ(client.winhttp_client_cookie("", false, 2), "a=1; b=2; c=3");
  // A named cookie comes back with a trailing separator; with true, only its value comes back.
  EXPECT_EQ(client.winhttp_client_cookie("b"), "b=2; ");
  EXPECT_EQ(client.winhttp_client_cookie("b", true), "2");
  EXPECT_EQ(client.winhttp_client_cookie("c", true), "3");
  EXPECT_EQ(client.winhttp_client_cookie("missing", false, 100), "");

  ASSERT_TRUE(fetch("/plain"));
  // A later response without Location leaves it empty.
  EXPECT_EQ(client.winhttp_client_location(), "");
  client.winhttp_client_close();
  // After close nothing is kept.
  EXPECT_EQ(client.winhttp_client_header(""), "");
}

TEST_F(WinHttpClientTest, TheBodyIsReadOnceAndKept) {
  server.answer("/utf8", text_answer("\xE4\xB8\xAD\xE6\x96\x87" + std::string("\0tail", 5)));
  ASSERT_TRUE(fetch("/utf8"));
  // text() ends at the zero byte, while body() keeps every raw byte, the zero and the tail
  // included.
  EXPECT_EQ(client.winhttp_client_text(), "中文");
  EXPECT_EQ(client.winhttp_client_body(), "\xE4\xB8\xAD\xE6\x96\x87" + std::string("\0tail", 5));

  // A body larger than the pieces it arrives in, slowly.
  FakeAnswer slow = text_answer(pattern_body(3000));
  // A pause between pieces makes the body arrive over several reads, which must be joined.
  slow.body_pause = 1ms;
  server.answer("/slow", slow);
  ASSERT_TRUE(fetch("/slow"));
  EXPECT_EQ(client.winhttp_client_body(), pattern_body(3000));
}

TEST_F(WinHttpClientTest, RedirectsAreFollowedUnlessSwitchedOff) {
  server.answer("/moved", fakes::redirect_answer(302, "/target"));
  server.answer("/target", text_answer("target"));
  ASSERT_TRUE(fetch("/moved"));
  EXPECT_EQ(client.winhttp_client_body(), "target");

  ASSERT_EQ(client.winhttp_client_open("GET", "http://shop.example/moved"), 1);
  // Set between open and send, the option keeps the 302 as the answer, with its own Location and
  // body.
  EXPECT_EQ(client.winhttp_client_set_option(kWinHttpOptionDisableFeature, kWinHttpDisableRedirects), 1);
  // Certificate errors are never ignored.
  EXPECT_EQ(client.winhttp_client_set_option(31, 0x3300), 0);
  ASSERT_EQ(client.winhttp_client_send(), 1);
  EXPECT_EQ(client.winhttp_client_location(), "/target");
  EXPECT_EQ(client.winhttp_client_body(), "moved");
}

TEST_F(WinHttpClientTest, DownloadsIntoAFileWithProgressReports) {
  const std::string body = pattern_body(20000);
  FakeAnswer package = text_answer(body, "application/zip");
  package.body_pause = 2ms;  // a few hundred pieces: the monitor sees the transfer grow
  server.answer("/m_update2.zip", package);
  ASSERT_TRUE(fetch("/m_update2.zip"));

  ProgressRecord progress;
  std::string directory = folder_text();
  // directory is in and out and gains a trailing backslash; 123 returns as each report's user
  // value.
  ASSERT_TRUE(client.winhttp_client_download_to_file(directory, "m_update2.zip", progress.callback(), 123));
  EXPECT_EQ(directory, folder_text() + "\\");
  EXPECT_EQ(platform::read_file(folder.path() / "m_update2.zip"), body);
  // No partial file remains once the download has finished.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "m_update2.zip.part"));

  std::lock_guard guard(progress.lock);
  ASSERT_GE(progress.reports.size(), 2u);
  std::int64_t previous = 0;
  for (const auto& report : progress.reports) {
    EXPECT_EQ(report.user_value, 123);
    EXPECT_EQ(report.total, 20000);
    EXPECT_GE(report.done, previous);  // the last report may repeat the full count
    // Reports come from a thread other than the test's.
    EXPECT_NE(report.thread, std::this_thread::get_id());
    previous = report.done;
  }
  EXPECT_EQ(progress.reports.back().done, 20000);

  // The network body went into the file.
  EXPECT_EQ(client.winhttp_client_body(), "");
}

TEST_F(WinHttpClientTest, ABodyCutShortIsNoBody) {
  FakeAnswer cut = text_answer(pattern_body(5000));
  // The head announces 9000 bytes but only 5000 follow, so the read is incomplete.
  cut.announced_length = 9000;
  server.answer("/cut", cut);
  ASSERT_TRUE(fetch("/cut"));
  // An incomplete body is discarded whole rather than returned in part.
  EXPECT_EQ(client.winhttp_client_body(), "");
  EXPECT_EQ(client.winhttp_client_text(), "");
}

TEST_F(WinHttpClientTest, ADownloadCutShortFailsAndLeavesNoFile) {
  FakeAnswer cut = text_answer(pattern_body(5000), "application/zip");
  cut.announced_length = 9000;
  server.answer("/cut.zip", cut);
  // An earlier file with the target name must survive the failed download untouched.
  ASSERT_TRUE(platform::write_file_atomically(folder.path() / "cut.zip", "old package"));
  ASSERT_TRUE(fetch("/cut.zip"));

  ProgressRecord progress;
  std::string directory = folder_text() + "/";
  EXPECT_FALSE(client.winhttp_client_download_to_file(directory, "cut.zip", progress.callback(), 1));
  // A directory that already ends in / is left as it is.
  EXPECT_EQ(directory, folder_text() + "/");
  EXPECT_EQ(platform::read_file(folder.path() / "cut.zip"), "old package");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "cut.zip.part"));
  std::lock_guard guard(progress.lock);
  // No report reaches the announced length, since only 5000 bytes arrived.
  for (const auto& report : progress.reports) EXPECT_LT(report.done, 9000);
}

TEST_F(WinHttpClientTest, DownloadsNeedADirectoryAndAPositiveLength) {
  struct Case {
    const char* name;
    FakeAnswer answer;
  };
  FakeAnswer chunked = text_answer("chunked body");
  chunked.framing = FakeAnswer::Framing::chunked;
  // An empty body and a chunked one both lack a positive Content-Length, and each download is
  // refused.
  const Case cases[] = {{"empty body", text_answer("")}, {"no Content-Length", chunked}};
  for (const auto& c : cases) {
    server.answer("/file", c.answer);
    ASSERT_TRUE(fetch("/file")) << c.name;
    std::string directory = folder_text();
    EXPECT_FALSE(client.winhttp_client_download_to_file(directory, "file.bin")) << c.name;
    // The directory still gains its backslash although the download is refused.
    EXPECT_EQ(directory, folder_text() + "\\") << c.name;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "file.bin")) << c.name;
  }

  server.answer("/file", text_answer("content"));
  // Names that climb out of the folder, hold a separator, are absolute or are empty are all
  // refused.
  for (const char* name : {"../escaped.bin", "sub\\file.bin", "/tmp/absolute.bin", "..", ""}) {
    ASSERT_TRUE(fetch("/file"));
    std::string directory = folder_text() + "/inner";
    // The directory exists, so only the name can make these downloads fail.
    std::filesystem::create_directory(folder.path() / "inner");
    EXPECT_FALSE(client.winhttp_client_download_to_file(directory, name)) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "escaped.bin"));
  EXPECT_FALSE(std::filesystem::exists("/tmp/absolute.bin"));
  // A GBK character whose second byte is "\" is no separator.
  ASSERT_TRUE(fetch("/file"));
  std::string directory = folder_text();
  EXPECT_TRUE(client.winhttp_client_download_to_file(directory, "\x81\x5C.bin"));
  // The file is expected under this UTF-8 name.
  EXPECT_EQ(platform::read_file(folder.path() / u8"乗.bin"), "content");

  ASSERT_TRUE(fetch("/plain"));
  std::string missing = folder_text() + "/missing";
  // A missing directory fails and, unlike the refused downloads above, gains no trailing
  // backslash.
  EXPECT_FALSE(client.winhttp_client_download_to_file(missing, "file.bin"));
  EXPECT_EQ(missing, folder_text() + "/missing");
}

// Lowers the file size limit of the process so that writes beyond it fail, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process.
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    // The old limits are kept for the destructor to restore.
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit lowered = previous_;
    lowered.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    // Restores the limit before the handler, the reverse of the setup.
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit previous_{};
  void (*previous_handler_)(int) = SIG_DFL;
};

TEST_F(WinHttpClientTest, AFailedWriteFailsTheDownloadAndLeavesNoFile) {
  server.answer("/big.zip", text_answer(pattern_body(64 * 1024), "application/zip"));
  ASSERT_TRUE(fetch("/big.zip"));
  std::string directory = folder_text();
  bool downloaded = true;
  {
    // A 4096-byte limit against a 64 KiB body makes the writes fail early; the block lifts the
    // limit before anything else is written.
    FileSizeLimit limit(4096);
    downloaded = client.winhttp_client_download_to_file(directory, "big.zip");
  }
  EXPECT_FALSE(downloaded);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "big.zip"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "big.zip.part"));
}

TEST_F(WinHttpClientTest, AStopEndsADownload) {
  FakeAnswer slow = text_answer(pattern_body(64 * 1024), "application/zip");
  slow.body_pause = 5ms;  // about five seconds in all
  server.answer("/slow.zip", slow);
  ASSERT_TRUE(fetch("/slow.zip"));
  std::stop_source stop;
  const auto callback = [&](std::intptr_t, const std::int64_t*, const std::int64_t*, const std::int64_t*) {
    // Asks to stop at the first report, so the stop lands mid-transfer.
    stop.request_stop();
  };
  std::string directory = folder_text();
  // A stopped download reports failure and removes its files.
  EXPECT_FALSE(client.winhttp_client_download_to_file(directory, "slow.zip", callback, 0, stop.get_token()));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "slow.zip"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "slow.zip.part"));
}

TEST_F(WinHttpClientTest, AFailedExchangeSaysWhyAndATricklingBodyEndsAtTheTransferLimit) {
  FakeServer gone;
  gone.stop();
  // gone is stopped, so connecting to gone.example is refused.
  const platform::HttpTransport with_gone({{server.connect_to("shop.example", 80), gone.connect_to("gone.example", 80)},
                                           {}});
  FakeAnswer trickle = text_answer(pattern_body(64 * 40), "application/zip");
  trickle.body_pause = 50ms;  // two seconds in all, never a stall
  server.answer("/trickle.zip", trickle);
  FakeAnswer cut = text_answer(pattern_body(5000), "application/zip");
  cut.announced_length = 9000;
  server.answer("/cut.zip", cut);
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  server.answer("/whole.zip", text_answer(pattern_body(3000), "application/zip"));
  struct Case {
    const char* name;
    const char* address;
    bool answered;  // the headers came: the body is downloaded
    const char* reason;
  };
  const Case cases[] = {
      {"a body trickling past the transfer limit", "http://shop.example/trickle.zip", true, "请求超时"},
      {"a body cut short", "http://shop.example/cut.zip", true, "连接中断"},
      {"no answer within the wait limit", "http://shop.example/never", false, "请求超时"},
      {"a refused connection", "http://gone.example/package.zip", false, "连接被拒绝"},
      {"a whole package", "http://shop.example/whole.zip", true, ""},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh client with a 400 ms limit on the whole transfer, while
    // set_timeouts(200) limits each wait. The trickle's 50 ms pauses never hit the wait limit, but
    // two seconds overrun the transfer limit.
    WinHttpClient limited(with_gone, 400ms);
    limited.winhttp_client_init();
    ASSERT_EQ(limited.winhttp_client_open("GET", c.address), 1) << c.name;
    limited.winhttp_client_set_timeouts(200);
    // send returns 1 only once the head has come, so the never answer and the refused connection
    // fail here.
    ASSERT_EQ(limited.winhttp_client_send() == 1, c.answered) << c.name;
    if (c.answered) {
      std::string directory = folder_text();
      // Only the whole package downloads; every other case must report its reason through
      // winhttp_client_failure.
      EXPECT_EQ(limited.winhttp_client_download_to_file(directory, "package.zip"), std::string_view(c.reason).empty())
          << c.name;
    }
    // An empty reason means success.
    EXPECT_EQ(limited.winhttp_client_failure(), c.reason) << c.name;
    // Removes the file so that the next case starts without one.
    std::filesystem::remove(folder.path() / "package.zip");
  }
}

TEST_F(WinHttpClientTest, AnUploadSendsItsBodyAndEndsWithAFullReport) {
  ASSERT_EQ(client.winhttp_client_open("POST", "http://shop.example/upload"), 1);
  ProgressRecord progress;
  // send with a body uploads it; 7 returns as each report's user value.
  ASSERT_EQ(client.winhttp_client_send(pattern_body(4096), progress.callback(), 7), 1);
  EXPECT_EQ(server.last_request().body, pattern_body(4096));
  EXPECT_EQ(server.last_request().header("Content-Length"), "4096");
  std::lock_guard guard(progress.lock);
  ASSERT_FALSE(progress.reports.empty());
  // The last report covers the whole body.
  EXPECT_EQ(progress.reports.back().done, 4096);
  EXPECT_EQ(progress.reports.back().total, 4096);
}

TEST_F(WinHttpClientTest, TheWaitLimitAndCredentials) {
  FakeAnswer never;
  never.never = true;
  server.answer("/never", never);
  // The wait limit needs a session, which open creates.
  ASSERT_EQ(client.winhttp_client_set_timeouts(100), 0);  // no session yet
  ASSERT_EQ(client.winhttp_client_open("GET", "http://shop.example/never"), 1);
  ASSERT_EQ(client.winhttp_client_set_timeouts(100), 1);
  // With no answer within 100 ms, send fails.
  EXPECT_EQ(client.winhttp_client_send(), 0);

  client.winhttp_client_set_credentials("user", "secret");
  ASSERT_TRUE(fetch("/private"));
  // The Basic scheme carries the name and password set above.
  EXPECT_EQ(server.last_request().header("Authorization"), "Basic dXNlcjpzZWNyZXQ=");
}

TEST(WinHttpClientProxy, AProxyTakesEffectWithTheNextSession) {
  FakeServer site;
  site.fallback([](const fakes::RecordedRequest&) { return text_answer("direct"); });
  FakeServer proxy;
  proxy.fallback([](const fakes::RecordedRequest&) { return text_answer("via proxy"); });
  // No host mapping here: site.url and the proxy address are reached as they are.
  WinHttpClient client{platform::HttpTransport()};
  client.winhttp_client_init();
  const std::string proxy_address = "127.0.0.1:" + std::to_string(proxy.port());

  ASSERT_EQ(client.winhttp_client_open("GET", site.url("/a")), 1);
  // Set while a session is open, the proxy is not used, and the reopened request still goes
  // direct.
  client.winhttp_client_set_proxy(proxy_address);
  ASSERT_EQ(client.winhttp_client_open("GET", site.url("/a")), 1);
  ASSERT_EQ(client.winhttp_client_send(), 1);
  EXPECT_EQ(client.winhttp_client_body(), "direct");

  client.winhttp_client_close();
  // After close, the next open starts a session that goes through the proxy.
  client.winhttp_client_set_proxy(proxy_address);
  ASSERT_EQ(client.winhttp_client_open("GET", site.url("/a")), 1);
  ASSERT_EQ(client.winhttp_client_send(), 1);
  EXPECT_EQ(client.winhttp_client_body(), "via proxy");
}

TEST(WinHttpClientTls, OpensTheWrittenPortOverVerifiedTls) {
  fakes::TestCertificates certificates;
  ASSERT_TRUE(certificates.ok());
  FakeServer server(certificates);
  server.answer("/pkg", text_answer("package"));
  // Both 8443 and 443 on shop.example lead to the one TLS server.
  const std::vector<std::string> map = {server.connect_to("shop.example", 8443),
                                        server.connect_to("shop.example", 443)};

  // Server certificates are checked against the test CA file.
  WinHttpClient client{platform::HttpTransport({map, certificates.ca_file().string()})};
  client.winhttp_client_init();
  ASSERT_EQ(client.winhttp_client_open("GET", "https://Shop.Example:8443/pkg?v=2"), 1);
  ASSERT_EQ(client.winhttp_client_send(), 1);
  EXPECT_EQ(client.winhttp_client_body(), "package");
  // A non-default port appears in Host, and the host is lower-cased.
  EXPECT_EQ(server.last_request().header("Host"), "shop.example:8443");
  EXPECT_EQ(server.last_request().target, "/pkg?v=2");
  // With the default port and no path, Host carries no port and the target is /.
  ASSERT_EQ(client.winhttp_client_open("GET", "https://shop.example"), 1);
  ASSERT_EQ(client.winhttp_client_send(), 1);
  EXPECT_EQ(server.last_request().header("Host"), "shop.example");
  EXPECT_EQ(server.last_request().target, "/");

  // A client that trusts a different CA must reject the server's certificate, so its send fails.
  WinHttpClient stranger{platform::HttpTransport({map, certificates.stranger_ca_file().string()})};
  stranger.winhttp_client_init();
  ASSERT_EQ(stranger.winhttp_client_open("GET", "https://shop.example/pkg"), 1);
  EXPECT_EQ(stranger.winhttp_client_send(), 0);
}

}  // namespace
}  // namespace tavrilo::web
