// Picture upload against the fake media host: the exact multipart request, retries,
// "未登录", pictures that are never sent, the list limits and pauses, the time stamp.

#include "market/picture_upload.h"

#include "publish_fixture.h"
#include "web/text_routines.h"
#include "picture/market_picture_rules.h"
#include "picture/picture_routines.h"

#include <fstream>

#include <gmock/gmock.h>

namespace tavrilo::market {
namespace {

using fakes::MarketHost;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

class PictureUploadTest : public test::PublishTest {
 protected:
  PictureUploadTest() { choose_category(); }
  std::size_t uploads() const { return market.call_count(MarketHost::media, "/image/put"); }
};

TEST_F(PictureUploadTest, SendsTheMultipartFormAndGivesThePath) {
  PublishServices s = services();
  const std::string path = market_picture_upload(s, picture_file("a.jpg", 700, 910), "主图");
  EXPECT_THAT(path, StartsWith("/p1/"));
  const auto calls = market.calls(MarketHost::media, "/image/put");
  ASSERT_EQ(calls.size(), 1u);
  const fakes::RecordedRequest& request = calls[0].request;
  EXPECT_EQ(request.target, "/image/put?appKey=k4v");
  EXPECT_EQ(request.header("Content-Type"), "multipart/form-data; boundary=---------------------------7e0c35d0d36");
  EXPECT_EQ(request.header("Referer"), "http://" + fakes::FakeMarket::host_name(MarketHost::backend) +
                                           "/goods/publish/add?cid=1002");
  EXPECT_TRUE(calls[0].logged_in());
  EXPECT_THAT(request.body, StartsWith("\r\n-----------------------------7e0c35d0d36\r\nContent-Disposition: "
                                       "form-data; name=\"image\"; filename=\"200X200.gif\"\r\nContent-Type: "
                                       "image/gif\r\n\r\n\xFF\xD8"));
  EXPECT_THAT(request.body, ::testing::EndsWith("\r\n-----------------------------7e0c35d0d36--"));
  // The fake kept the picture, fitted to the cover rules (640 x 832 at least).
  const auto state = publish_state();
  ASSERT_NE(state.picture(path), nullptr);
  EXPECT_GE(state.picture(path)->width, 640);
  EXPECT_GE(state.picture(path)->height, 832);
}

TEST_F(PictureUploadTest, FailedTriesAreRetriedFiveTimesInAll) {
  PublishServices s = services();
  const std::string picture = picture_file("a.jpg", 700, 910);

  market.fail_next(MarketHost::media, "/image/put", fakes::upload_retry_answer(), 4);
  EXPECT_THAT(market_picture_upload(s, picture, "主图"), StartsWith("/p1/"));
  EXPECT_EQ(uploads(), 5u);
  EXPECT_EQ(observer.count_lines("图片上传失败，请重试"), 4u);

  market.forget_calls();
  market.fail_next(MarketHost::media, "/image/put", fakes::upload_retry_answer(), 5);
  EXPECT_EQ(market_picture_upload(s, picture, "主图"), "");
  EXPECT_EQ(uploads(), 5u);

  // An empty answer and an answer with "正常" but an empty path count as failed tries.
  market.forget_calls();
  market.fail_next(MarketHost::media, "/image/put", fakes::empty_answer());
  market.fail_next(MarketHost::media, "/image/put",
                   fakes::json_answer(fakes::backend_json(1001, "正常", "{\"path\":\"\"}")));
  EXPECT_THAT(market_picture_upload(s, picture, "主图"), StartsWith("/p1/"));
  EXPECT_EQ(uploads(), 3u);
  // No pause between tries.
  EXPECT_THAT(wait.copy(), IsEmpty());
}

TEST_F(PictureUploadTest, NotLoggedInEndsThePictureAfterOneRequest) {
  PublishServices s = services();
  market.fail_next(MarketHost::media, "/image/put", fakes::upload_not_logged_in_answer());
  EXPECT_EQ(market_picture_upload(s, picture_file("a.jpg", 700, 910), "主图"), "");
  EXPECT_EQ(uploads(), 1u);
  EXPECT_THAT(observer.log_copy(), ElementsAre("未登录，请登录店铺"));

  // A session the back-end no longer knows gives the same.
  market.close_session(config.read_text("mogujie", "cookie"));
  backend.session().set_cookie(config.read_text("mogujie", "cookie"));
  EXPECT_EQ(market_picture_upload(s, picture_file("b.jpg", 700, 910), "颜色图"), "");
  EXPECT_EQ(uploads(), 2u);
}

TEST_F(PictureUploadTest, PicturesThatCannotBeUploadedSendNothing) {
  PublishServices s = services();
  struct Case {
    std::string picture;
    std::vector<std::string> logged;  // a picture whose request failed says why
  };
  const Case cases[] = {
      {platform::gbk_name(folder.path() / "missing.jpg"), {}},
      {picture_file("narrow.jpg", 40, 300), {}},
      {"http://" + fakes::FakeMarket::host_name(MarketHost::picture) + "/nothing.jpg", {"图片下载失败（HTTP 404）"}},
  };
  for (const Case& c : cases) {
    const std::size_t before = observer.log_copy().size();
    EXPECT_EQ(market_picture_upload(s, c.picture, "主图"), "") << c.picture;
    const std::vector<std::string> log = observer.log_copy();
    EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()), c.logged)
        << c.picture;
  }
  EXPECT_EQ(uploads(), 0u);
}

TEST_F(PictureUploadTest, AFailedUploadTryIsLoggedWithItsReason) {
  PublishServices s = services();
  fakes::FakeAnswer bad_gateway = fakes::text_answer("<html><body><h1>502 Bad Gateway</h1></body></html>");
  bad_gateway.status = 502;
  market.fail_next(MarketHost::media, "/image/put", bad_gateway);
  market.fail_next(MarketHost::media, "/image/put", fakes::upload_retry_answer());
  EXPECT_THAT(market_picture_upload(s, picture_file("a.jpg", 700, 910), "主图"), StartsWith("/p1/"));
  EXPECT_THAT(observer.log_copy(), ElementsAre("（HTTP 502）", "图片上传失败，请重试"));
}

TEST_F(PictureUploadTest, ListsStopAtTheirLimitAndPauseAfterEachUpload) {
  config.write_text("shezhi", "图片上传间隔", "0");
  PublishServices s = services();
  const std::string picture = picture_file("a.jpg", 700, 910);
  const std::vector<std::string> twenty(20, picture);
  const std::string covers = publish_pictures_upload(s, twenty, "主图");
  EXPECT_EQ(web::text_split(covers, ",").size(), 14u);
  EXPECT_EQ(uploads(), 14u);
  EXPECT_EQ(observer.log_copy().front().substr(10), " 正在上传主图1/20");
  EXPECT_EQ(observer.log_copy().back().substr(10), " 正在上传主图14/20");
  // A pause of one second (the stored 0 reads as 1) after each but the 14th.
  EXPECT_EQ(wait.count(std::chrono::seconds(1)), 13u);

  market.forget_calls();
  const std::vector<std::string> sixty(60, picture);
  EXPECT_EQ(publish_pictures_upload_list(s, sixty, "细节图").size(), 58u);
  EXPECT_EQ(uploads(), 58u);

  // A short list pauses after its last picture too; failed pictures are left out.
  config.write_text("shezhi", "图片上传间隔", "3");
  market.forget_calls();
  const std::size_t before = wait.copy().size();
  market.fail_next(MarketHost::media, "/image/put", fakes::upload_not_logged_in_answer());
  EXPECT_EQ(publish_pictures_upload_list(s, {picture, picture}, "细节图").size(), 1u);
  const auto waits = wait.copy();
  EXPECT_EQ(waits.size() - before, 2u);
  EXPECT_EQ(waits.back(), std::chrono::seconds(3));
}

// Pictures fitted ahead on their own thread are the bytes fitting them in turn gives: the
// expected ones come fitted (a broken file fitted to nothing), an address is left to its
// turn, a picture the order does not expect is left to the caller and one passed over
// upsets nothing, and the next record's first picture, fitted while a record ends, is
// taken over only by a record that starts with it.
TEST_F(PictureUploadTest, PicturesFittedAheadAreTheOnesFittedInTurn) {
  const auto fitted_in_turn = [](const std::string& path, const std::string& group) {
    return picture::picture_prepare_for_upload(picture::picture_fetch_bytes(path, {}), group);
  };
  const std::string cover = picture_file("cover.jpg", 700, 910);
  const std::string small = picture_file("small.jpg", 300, 200);
  const std::string detail = picture_file("detail.png", 500, 1200, picture::kFormatPng);
  const std::string broken = platform::gbk_name(folder.path() / "broken.jpg");
  std::ofstream(folder.path() / "broken.jpg", std::ios::binary) << "\xFF\xD8 not a picture";
  const std::string address = "http://" + fakes::FakeMarket::host_name(MarketHost::picture) + "/a.jpg";
  const std::string next_cover = picture_file("next.jpg", 800, 800);
  const std::string main(picture::kGroupMain), colour(picture::kGroupColour), details = "详情图";

  {
    PicturesAhead ahead({{cover, main}, {small, colour}, {address, details}, {detail, details}, {broken, main}},
                        PicturesAhead::Entry{next_cover, main});
    picture::Bytes bytes;
    ASSERT_TRUE(ahead.take(cover, main, bytes));
    EXPECT_EQ(bytes, fitted_in_turn(cover, main));
    EXPECT_FALSE(ahead.take(next_cover, colour, bytes)) << "not in the order";
    ASSERT_TRUE(ahead.take(small, colour, bytes));
    EXPECT_EQ(bytes, fitted_in_turn(small, colour));
    EXPECT_FALSE(ahead.take(address, details, bytes));
    ASSERT_TRUE(ahead.take(detail, details, bytes));
    EXPECT_EQ(bytes, fitted_in_turn(detail, details));
    bytes = {1};
    ASSERT_TRUE(ahead.take(broken, main, bytes));
    EXPECT_TRUE(bytes.empty());
  }
  {
    // A record that starts elsewhere leaves the carried picture alone.
    PicturesAhead ahead({{cover, main}});
    picture::Bytes bytes;
    ASSERT_TRUE(ahead.take(cover, main, bytes));
    EXPECT_EQ(bytes, fitted_in_turn(cover, main));
  }
  {
    // A picture passed over: the ones after it still come fitted.
    PicturesAhead ahead({{next_cover, main}, {small, main}, {cover, main}});
    picture::Bytes bytes;
    ASSERT_TRUE(ahead.take(small, main, bytes));
    EXPECT_EQ(bytes, fitted_in_turn(small, main));
    ASSERT_TRUE(ahead.take(cover, main, bytes));
    EXPECT_EQ(bytes, fitted_in_turn(cover, main));
  }
  {
    PicturesAhead before({{cover, main}}, PicturesAhead::Entry{next_cover, main});
    picture::Bytes bytes;
    ASSERT_TRUE(before.take(cover, main, bytes));
  }
  PicturesAhead next({{next_cover, main}});
  picture::Bytes bytes;
  ASSERT_TRUE(next.take(next_cover, main, bytes));
  EXPECT_EQ(bytes, fitted_in_turn(next_cover, main));
}

TEST(PublishLogTimeStamp, TwoDigitsEach) {
  platform::ManualClock clock(platform::from_local({2017, 3, 4, 9, 5, 3}));
  EXPECT_EQ(publish_log_time_stamp(0, clock), "[09:05:03]");
  EXPECT_EQ(publish_log_time_stamp(1, clock), "[2017-03-04 09:05:03]");
}

}  // namespace
}  // namespace tavrilo::market
