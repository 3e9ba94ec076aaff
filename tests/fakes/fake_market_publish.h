#pragma once
// The fake marketplace's publishing routes: the picture upload of the media host and the
// item save of the back-end, with the pictures and items they keep.
//
// The upload reads its body raw (the program's multipart body has no line end after the
// closing delimiter) and keeps a picture only when the part decodes as one. The item save
// parses its body with a strict JSON parser and refuses anything else as the back-end
// does ("请求数据出错"); a title holding a forbidden word gets "存在违禁词"; a saved item
// names only pictures this shop uploaded and joins the shop's goods. Failures to retry and other answers are injected
// with FakeMarket::fail_next and the answer builders below.

#include "fakes/fake_json.h"
#include "fakes/fake_market.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tavrilo::fakes {

inline constexpr std::string_view kUploadPath = "/image/put";
inline constexpr std::string_view kSavePath = "/pcnew/item/save";
// Where the upload puts pictures: their paths begin so, and the picture server serves them
// there.
inline constexpr std::string_view kUploadedPicturePrefix = "/p1/";

struct FakeUploadedPicture {
  std::string path;
  std::string bytes;
  int width = 0;
  int height = 0;
};

struct FakeSavedItem {
  std::string item_id;
  std::string cid;
  std::string body;        // the last body saved (UTF-8)
  JsonValue json;          // the same, parsed
  std::vector<std::string> cids;  // the cid of every save, in order
  bool on_sale = false;    // saleType 1
};

struct FakePublishState {
  std::vector<FakeUploadedPicture> pictures;
  std::map<std::string, FakeSavedItem> items;  // by item id
  std::vector<std::string> refused_bodies;     // bodies refused as no valid JSON
  std::vector<std::string> forbidden_words;    // UTF-8
  int next_item = 880001;
  int next_picture = 1;
  // The next `late_saves` saves are made at once but answered only after `late_delay`, as
  // a back-end that is slower than the program's time-out.
  int late_saves = 0;
  std::chrono::milliseconds late_delay{0};
  // The next `bad_gateway_saves` saves are made too, but their answers are lost behind a
  // proxy that answers with an error page of its own (502, no message).
  int bad_gateway_saves = 0;

  const FakeUploadedPicture* picture(std::string_view path) const;
};

// The stand-in colour picture the market's hosts() name for the hosts file's
// market.colour_picture_fallback, on the picture host.
inline constexpr std::string_view kStandInColourPath = "/p2/161026/stand_in_640x960.jpg";
inline constexpr int kStandInColourWidth = 640;
inline constexpr int kStandInColourHeight = 960;
std::string stand_in_colour_address();

// The address of an uploaded picture's path on the picture server, as the goods list
// gives it; empty for an empty path.
std::string uploaded_picture_address(std::string_view path);

// Installs the upload and save routes, the uploaded pictures and the stand-in colour
// picture on the market.
// A saved item joins the shop's goods (FakeShelfState): on sale when saved with sale
// type 1, else in the warehouse.
void install_publish_routes(FakeMarket& market);

// Answers as the back-end writes them, for fail_next.
FakeAnswer upload_retry_answer();                                         // a failed upload to try again
FakeAnswer upload_not_logged_in_answer();                                 // "未登录"
FakeAnswer save_forbidden_answer(std::string_view gbk_word);              // "存在违禁词"
FakeAnswer save_failure_list_answer(const std::vector<std::string>& gbk_reasons);  // "商品信息提交失败"
FakeAnswer save_without_id_answer();                                      // "保存成功" naming no item

}  // namespace tavrilo::fakes
