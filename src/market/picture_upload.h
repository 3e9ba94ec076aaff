#pragma once
// Picture upload: every picture of an item goes to the marketplace's picture store before
// the item is saved, because the item JSON names pictures by the paths the store gives.
// A picture (source address or file path) is fetched, fitted to the marketplace's rules
// and posted as a multipart form to the media host; up to five tries, none after a
// not-logged-in answer.

#include "market/pictures_ahead.h"
#include "market/publish_context.h"
#include "picture/picture_format.h"

#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace tavrilo::market {

inline constexpr std::string_view kUploadAppKey = "k4v";
inline constexpr std::string_view kUploadBoundary = "---------------------------7e0c35d0d36";
inline constexpr int kUploadTries = 5;
inline constexpr std::size_t kUploadMostCovers = 14;
inline constexpr std::size_t kUploadMostPictures = 58;
inline constexpr std::string_view kUploadNotLoggedIn = "未登录";
inline constexpr std::string_view kUploadNotLoggedInLog = "未登录，请登录店铺";
// Logged, with the reason after it, when a picture's address could not be fetched.
inline constexpr std::string_view kUploadFetchFailed = "图片下载失败";

// "[" + hour + ":" + minute + ":" + second + "]" (two digits each) for flag 0; any other
// flag puts the date ("YYYY-MM-DD ") before the time.
std::string publish_log_time_stamp(int flag, const platform::Clock& clock);

// The multipart body of one upload: the picture bytes framed as the field "image", file
// "200X200.gif", whatever their real format; nothing follows the closing delimiter.
std::string market_upload_body(const picture::Bytes& prepared);

// Uploads one picture in group `group`: the marketplace's path, or "" (undecodable or too
// small picture, not logged in, five failed tries, stop requested). With `ahead`, the
// picture is taken fitted from it when it was fitted ahead, and the next one is started.
std::string market_picture_upload(PublishServices& services, const std::string& picture, const std::string& group,
                                  std::stop_token stop = {}, PicturesAhead* ahead = nullptr);

// Uploads a list in order, logging each picture, pausing picture_upload_interval seconds
// after each; at most 14 pictures of group "主图", 58 of any other. The uploaded paths in
// list order, failed pictures left out.
std::vector<std::string> publish_pictures_upload_list(PublishServices& services,
                                                      const std::vector<std::string>& pictures,
                                                      const std::string& group, std::stop_token stop = {},
                                                      PicturesAhead* ahead = nullptr);

// How many of a list's pictures `publish_pictures_upload_list` uploads at most.
std::size_t publish_pictures_upload_limit(const std::string& group);

// The same joined by "," (text_normalise_commas).
std::string publish_pictures_upload(PublishServices& services, const std::vector<std::string>& pictures,
                                    const std::string& group, std::stop_token stop = {});

}  // namespace tavrilo::market
