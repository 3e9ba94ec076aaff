#pragma once
// The fixed texts of the marketplace client: messages, captions, Config.ini keys, header
// lines and the markers read from the back-end's answers. One place, so that a changed
// word is changed once.

#include <string_view>

namespace tavrilo::market {

// ---- message boxes ---------------------------------------------------------------------

inline constexpr std::string_view kBoxTitle = "提示";
// Windows styles: exclamation or information icon, system-modal.
inline constexpr int kBoxWarning = 0x1030;
inline constexpr int kBoxInformation = 0x1040;

// ---- Config.ini ------------------------------------------------------------------------

inline constexpr std::string_view kSectionSettings = "shezhi";
inline constexpr std::string_view kSectionSession = "mogujie";
inline constexpr std::string_view kSectionCategory = "shangpin";
inline constexpr std::string_view kKeyCookie = "cookie";
inline constexpr std::string_view kKeyAppOrdered = "api";
inline constexpr std::string_view kKeyCategoryIndex = "fenlei";
inline constexpr std::string_view kKeyFreightTemplates = "yunfeimoban20160501";
// Stored inverted: "0" or missing means every property is shown.
inline constexpr std::string_view kKeyShowAllProperties = "显示全部属性";

// ---- session -----------------------------------------------------------------------------

inline constexpr std::string_view kMarketExtraHeaders =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/38.0.2125.122 Safari/537.36\r\n";
inline constexpr std::string_view kReplyOk = "正常";
inline constexpr std::string_view kMessageLoginFirst = "请先登录再操作";
inline constexpr std::string_view kMessageAlreadyLoggedIn = "已经登录过了！";
inline constexpr std::string_view kMessageLoggedOut = "已退出店铺登录";
inline constexpr std::string_view kCaptionAccount = "账号:";
// The seller's shop application, ordered once per settings file.
inline constexpr std::string_view kAppOrderBody = "app_id=91";

// ---- categories --------------------------------------------------------------------------

inline constexpr std::string_view kCategoryUpdateDone = "商品分类更新完成！";
// A rebuild that found no category keeps the old file and says so.
inline constexpr std::string_view kCategoryUpdateFailed = "商品分类更新失败，已保留原有的商品分类，请稍后再试";
inline constexpr std::string_view kCategoryUpdateBusy = "正在更新商品分类，请等待更新完后再发布";
inline constexpr std::string_view kCategoryLoadingLabel = "正在加载商品分类，请等待...";
inline constexpr std::string_view kShopCategoryFileName = "mlsshopcategory.txt";
inline constexpr std::string_view kCategoryCrawlAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:47.0) Gecko/20100101 Firefox/47.0";

// ---- category schema ---------------------------------------------------------------------

inline constexpr std::string_view kHintSchemaLoading = "正在加载分类属性";
inline constexpr std::string_view kHintSchemaLoaded = "分类属性已加载";
inline constexpr std::string_view kHintSchemaNotLoaded = "未加载到分类属性";
inline constexpr std::string_view kMessageCategoryNotLoaded = "未加载到商品分类";
inline constexpr std::string_view kDimensionColour = "颜色";
inline constexpr std::string_view kDimensionSize = "尺码";
inline constexpr std::string_view kDimensionSpec = "规格";
// A property value without a code on the back-end.
inline constexpr std::string_view kNoCode = "00000";
inline constexpr std::string_view kDefaultValue = "默认";
// Stands for a comma at the end of a value, which publishing turns back into ",".
inline constexpr std::string_view kValueCommaMarker = "zqvSXzqv";

// ---- freight -----------------------------------------------------------------------------

inline constexpr std::string_view kDefaultFreightTemplate = "全国包邮|174";
inline constexpr std::string_view kDefaultFreightId = "174";
// Fetched when no category is chosen.
inline constexpr std::string_view kFreightFallbackCid = "113m";
inline constexpr std::string_view kFreightLoaded = "加载完成";
inline constexpr std::string_view kFreightDenied = "无权限加载，请设置账号权限后再试";
// A fetch that brought no template keeps the list it had and says so.
inline constexpr std::string_view kFreightFailed = "未加载到运费模板，原有模板未改动，请稍后再试";

}  // namespace tavrilo::market
