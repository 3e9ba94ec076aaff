/*
 * Turns an item's pictures into marketplace picture paths. market_picture_upload gets a picture's
 * fitted bytes, either ready from a PicturesAhead or fetched and prepared here. It wraps them in
 * market_upload_body's multipart form, posts them to the media host through the backend and reads
 * the path out of the answer. publish_pictures_upload_list runs it over a list, with a log line
 * and a pause per picture and a cap per group. publish_pictures_upload joins the result with
 * commas.
 */
#include "market/picture_upload.h"

#include "market/market_texts.h"
#include "market/publish_options.h"
#include "picture/market_picture_rules.h"
#include "picture/picture_routines.h"
#include "web/request_routines.h"
#include "web/text_routines.h"

#include <cstdio>

namespace tavrilo::market {
namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The upload answer cleaned of escaped line ends the back-end leaves in its messages: a
// letter n before a double quote goes, and so does every backslash-n pair.
std::string upload_answer_cleaned(std::string text) {
  // For example, an answer holding a\nb (backslash, n) loses the pair and gives ab. The letter
  // pass runs before the pair removal.
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == 'n' && i + 1 < text.size() && text[i + 1] == '"') continue;
    out += text[i];
  }
  return web::text_replace(out, "\\n", "");
}

}  // namespace

std::string publish_log_time_stamp(int flag, const platform::Clock& clock) {
  const platform::DateTime now = clock.local_now();
  char text[48];
  // A time of 9:05:07 gives "[09:05:07]" for flag 0; any other flag puts the date inside the same
  // brackets before the time.
  if (flag == 0) {
    std::snprintf(text, sizeof text, "[%02d:%02d:%02d]", now.hour, now.minute, now.second);
  } else {
    std::snprintf(text, sizeof text, "[%04d-%02d-%02d %02d:%02d:%02d]", now.year, now.month, now.day, now.hour,
                  now.minute, now.second);
  }
  return text;
}

std::string market_upload_body(const picture::Bytes& prepared) {
  std::string body;
  body.reserve(prepared.size() + 256);
  body += "\r\n--";
  body += kUploadBoundary;
  body += "\r\nContent-Disposition: form-data; name=\"image\"; filename=\"200X200.gif\"\r\n";
  body += "Content-Type: image/gif\r\n\r\n";
  body.append(reinterpret_cast<const char*>(prepared.data()), prepared.size());
  body += "\r\n--";
  body += kUploadBoundary;
  body += "--";
  return body;
}

std::string market_picture_upload(PublishServices& services, const std::string& picture, const std::string& group,
                                  std::stop_token stop, PicturesAhead* ahead) {
  MarketBackend& backend = services.backend;
  picture::Bytes prepared;
  std::string fetch_failure;  // why the picture's request failed, when it did
  // The PicturesAhead is asked first. The picture is fetched and fitted here, on this thread, only
  // when no bytes were fitted ahead for this picture and group.
  if (!ahead || !ahead->take(picture, group, prepared)) {
    const picture::PictureFetch fetch = [&](const std::string& address) {
      web::RequestAnswer answer = web::sync_request(backend.services(), address, 0, {}, {}, {}, {},
                                                    web::kConvertNone, nullptr, stop);
      // Only the latest request's failure is kept; it stays empty when the callback is not called.
      fetch_failure = std::move(answer.failure);
      return picture::Bytes(answer.body.begin(), answer.body.end());
    };
    prepared = picture::picture_prepare_for_upload(picture::picture_fetch_bytes(picture, fetch), group,
                                                   web::seller_of(backend.services()));
  }
  // Checked after preparation, which may have made a request, so a stopped publish sends no
  // upload.
  if (stop.stop_requested()) return {};
  if (prepared.empty()) {
    // A picture that is merely unusable is passed over in silence; one whose request
    // failed is said, so that a missing picture of the item has its reason.
    if (!fetch_failure.empty()) {
      services.observer.log_line(std::string(kUploadFetchFailed) + web::failure_suffix(fetch_failure));
    }
    return {};
  }

  BackendRequest request;
  request.method = 1;
  request.url = "http://" + backend.hosts().media + "/image/put?appKey=" + std::string(kUploadAppKey);
  // The Referer names the category chosen in the main window, as the back-end's own
  // publish page does, whichever category the item belongs to.
  request.header_text = "Content-Type: multipart/form-data; boundary=" + std::string(kUploadBoundary) + "\r\n" +
                        "Referer: " + backend.session().base_url() + "/goods/publish/add?cid=" +
                        services.categories.chosen_cid() + "\r\n";
  request.body = market_upload_body(prepared);
  // Automatic second tries are off, so the loop below does all the retrying and each attempt is
  // one request.
  request.second_try = SecondTry::never;

  for (int attempt = 0; attempt < kUploadTries; ++attempt) {
    if (stop.stop_requested()) return {};
    const BackendAnswer answer = backend.request(request, stop);
    if (stop.stop_requested()) return {};
    const std::string cleaned = upload_answer_cleaned(answer.text);
    // Success needs kReplyOk, a "path" key and a non-empty path. Any other answer, unless it says
    // not logged in, is logged and tried again at once, with no pause between tries.
    if (contains(cleaned, kReplyOk) && contains(cleaned, "path")) {
      const std::string path = web::text_between(cleaned, "\"path\":\"", "\"");
      if (!path.empty()) return path;
    }
    // Not logged in ends the attempts at once, with a prompt to log in to the shop.
    if (contains(cleaned, kUploadNotLoggedIn)) {
      services.observer.log_line(std::string(kUploadNotLoggedInLog));
      return {};
    }
    services.observer.log_line(reply_message(cleaned) + web::failure_suffix(answer.request_failure));
  }
  return {};
}

std::size_t publish_pictures_upload_limit(const std::string& group) {
  return group == picture::kGroupMain ? kUploadMostCovers : kUploadMostPictures;
}

std::vector<std::string> publish_pictures_upload_list(PublishServices& services,
                                                      const std::vector<std::string>& pictures,
                                                      const std::string& group, std::stop_token stop,
                                                      PicturesAhead* ahead) {
  std::vector<std::string> uploaded;
  const std::size_t limit = publish_pictures_upload_limit(group);
  const int pause_seconds = picture_upload_interval(services.backend.config());
  const std::string count = std::to_string(pictures.size());
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    if (stop.stop_requested()) break;
    // The counter runs against the whole list: a list of 20 covers logs "/20" even though the cap
    // stops it at 14.
    services.observer.log_line(publish_log_time_stamp(0, services.clock) + " 正在上传" + group +
                               std::to_string(i + 1) + "/" + count);
    std::string path = web::text_trim(market_picture_upload(services, pictures[i], group, stop, ahead));
    if (!path.empty()) uploaded.push_back(std::move(path));
    // The cap is checked after the upload, so the 14th cover is still sent and no pause follows
    // it. A failed picture counts toward the cap. A list shorter than the cap still pauses after
    // its last picture.
    if (i + 1 >= limit) break;
    // A wait that returns false ends the list with the paths gathered so far.
    if (!services.wait(std::chrono::seconds(pause_seconds), stop)) break;
  }
  return uploaded;
}

std::string publish_pictures_upload(PublishServices& services, const std::vector<std::string>& pictures,
                                    const std::string& group, std::stop_token stop) {
  std::string joined;
  // No PicturesAhead is passed, so each picture is fetched and fitted when its turn comes.
  for (const std::string& path : publish_pictures_upload_list(services, pictures, group, stop)) {
    if (!joined.empty()) joined += ',';
    joined += path;
  }
  return web::text_normalise_commas(joined);
}

}  // namespace tavrilo::market
