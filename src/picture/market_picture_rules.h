#pragma once
// The marketplaces accept item pictures only within certain proportions and sizes. These
// routines bring a picture into bounds by cutting equal margins off two opposite edges
// and stretching it up to a least size. Ratios are width / height in double precision;
// every computed length becomes whole pixels by truncation toward zero; every ratio test
// has a tolerance of 1e-7.

#include <string>

#include "picture/picture_format.h"
#include "picture/picture_routines.h"

namespace tavrilo::picture {

// The marketplace's rules for uploaded pictures.
struct UploadPictureRules {
  int recompress_from_kb = 1000;  // byte count / 1024, truncated
  int recompress_quality = 90;
  int least_side = 50;
  double widest_ratio = 0.7692307692307692;  // 10/13, main and colour pictures
  double wide_cut_ratio = 0.76;              // a too wide picture is cut to this
  double narrowest_ratio = 0.625;
  double tall_cut_ratio = 0.63;              // a too tall picture is cut to this
  double tolerance = 0.0000001;
  int least_width = 640;
  int least_height = 832;                    // main and colour pictures
  int cut_quality = 100;                     // JPEG quality after a cut
};
inline constexpr UploadPictureRules upload_picture_rules{};

// The other marketplace's rules, used by the picture-fixing window.
struct OtherMarketplacePictureRules {
  double main_ratio = 0.6666666666666666;  // 2:3
  int main_width = 640;
  int main_height = 960;
  double narrowest_ratio = 0.5625;          // 9:16, SKU and detail pictures
  double widest_ratio = 1.7777777777777777;  // 16:9
  double tolerance = 0.0000001;
  int least_width = 640;
  int ratio_quality = 100;                  // JPEG quality after the ratio step
};
inline constexpr OtherMarketplacePictureRules other_marketplace_picture_rules{};

// Group names of the main and colour pictures; every other group is a detail picture.
inline constexpr char kGroupMain[] = "主图";
inline constexpr char kGroupColour[] = "颜色图";

// The kind of picture the fixing window works on.
enum class PictureKind { Main, Sku, Detail };
// "主图", "SKU图" or "详情图": the kind as the other marketplace's file names carry it.
std::string picture_kind_name(PictureKind kind);

struct PictureSize {
  int width = 0;
  int height = 0;
};

// Width and height of encoded picture bytes; 0 x 0 when they cannot be decoded.
PictureSize picture_size(const Bytes& bytes);

// The bytes to upload for a picture of the group, or empty bytes when it may not be
// uploaded (undecodable, a side below 50 pixels, or a step that fails).
Bytes picture_prepare_for_upload(const Bytes& bytes, const std::string& group,
                                 platform::SellerPort& seller = platform::quiet_port());

// The fixing window's two rule sets on picture bytes: the fitted JPEG, or empty bytes for
// a picture that cannot be decoded (it never reaches a step that divides by its size).
// Stretching pumps the seller's windows between rows.
Bytes picture_fit_for_marketplace(const Bytes& bytes, PictureKind kind, platform::SellerPort& seller);
Bytes picture_fit_for_other_marketplace(const Bytes& bytes, PictureKind kind, platform::SellerPort& seller);

// Fetch the picture, fit it and, when index >= 0, write it into the save folder (GBK) as
// index + ".jpg", or index + "(" + kind name + ").jpg" for the other marketplace,
// replacing a file of that name. A picture that cannot be fitted writes no file.
void picture_fix_for_marketplace(const std::string& path_or_address, int index,
                                 PictureKind kind, const std::string& save_folder,
                                 const PictureFetch& fetch, platform::SellerPort& seller);
void picture_fix_for_other_marketplace(const std::string& path_or_address, int index,
                                       PictureKind kind, const std::string& save_folder,
                                       const PictureFetch& fetch, platform::SellerPort& seller);

}  // namespace tavrilo::picture
