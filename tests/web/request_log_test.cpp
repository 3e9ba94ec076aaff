// What the request routines write to the log file when a request fails: the address
// without its query values and the reason, never a cookie, header line or body.
#include "web/request_routines.h"

#include "fakes/fake_server.h"
#include "fakes/fake_site.h"
#include "platform/log_file.h"
#include "platform/program_folder.h"
#include "support/temp_folder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace tavrilo::web {
namespace {

using fakes::FakeAnswer;
using fakes::text_answer;
using ::testing::HasSubstr;
using ::testing::Not;

// Each test gets a fresh log file in its own temporary folder, opened in the constructor and
// closed in the destructor. The server and services the tests use come from FakeSite.
class RequestLog : public ::testing::Test, public fakes::FakeSite {
 protected:
  RequestLog() {
    platform::log_file_open(folder.path());
    // "/login" answers by hanging up, so a request there fails without any HTTP status.
    FakeAnswer gone;
    gone.hang_up = true;
    server.answer("/login", gone);
    // "/broken" fails with status 500 while its body and Set-Cookie line carry marker text, so the
    // test shows the log keeps neither.
    FakeAnswer error = text_answer("error page with PASSWORDSECRET echoed");
    error.status = 500;
    error.header_lines.emplace_back("Set-Cookie: SESSION=ANSWERSECRET; Path=/");
    server.answer("/broken", error);
  }
  ~RequestLog() override { platform::log_file_close(); }

  // A missing log file reads as empty, which ClosedLogTakesNothing depends on.
  std::string log_text() const {
    return platform::read_file(folder.path() / "logs" / "tavrilo.log").value_or("");
  }

  test::TempFolder folder;
};

TEST_F(RequestLog, FailuresAreLoggedWithTheirReasonAndNoSecret) {
  const std::string cookie = "SESSION=COOKIESECRET; token=TOKENSECRET";
  const std::string header = "X-Auth: HEADERSECRET\r\n";
  const std::string body = "user=me&password=PASSWORDSECRET";
  // Query values are cut down to their names and the fragment is dropped:
  // "?sid=QUERYSECRET&next=1#FRAGMENTSECRET" is logged as "?sid=&next=".
  网页_访问(services, "http://shop.example/login?sid=QUERYSECRET&next=1#FRAGMENTSECRET", 1, "", header, body,
            cookie);
  网页_访问(services, "http://shop.example/broken?session=QUERYSECRET", 1, "", header, body, cookie);
  TimedRequest timed;
  timed.address = "http://shop.example/login?ticket=QUERYSECRET";
  timed.method = 1;
  timed.header_text = header;
  timed.body = body;
  timed.cookie_text = cookie;
  EXPECT_TRUE(http_request_timed(services, timed).completed);
  // A request that succeeds writes nothing.
  网页_访问(services, "http://shop.example/fine?sid=QUERYSECRET", 0, "", header, "", cookie);

  const std::string logged = log_text();
  EXPECT_THAT(logged, HasSubstr("http://shop.example/login?sid=&next="));
  EXPECT_THAT(logged, HasSubstr("http://shop.example/broken?session="));
  EXPECT_THAT(logged, HasSubstr("HTTP 500"));
  EXPECT_THAT(logged, HasSubstr("http://shop.example/login?ticket="));
  EXPECT_THAT(logged, Not(HasSubstr("/fine")));
  // Each failed request writes one line: the three failures give three lines and the success gives
  // none.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 3) << logged;
  // Every marker in the cookie, header, body, query, fragment and answer contains "SECRET", so
  // this one check covers them all.
  EXPECT_THAT(logged, Not(HasSubstr("SECRET"))) << logged;
}

TEST_F(RequestLog, ClosedLogTakesNothing) {
  platform::log_file_close();
  // This request fails too, yet nothing lands in the closed log.
  网页_访问(services, "http://shop.example/login", 0);
  EXPECT_EQ(log_text(), "");
}

}  // namespace
}  // namespace tavrilo::web
