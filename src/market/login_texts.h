#pragma once
// The fixed texts of the seller logins: captions, messages, log lines, Config.ini keys,
// header lines and the markers read from the login answers.

#include <string_view>

namespace tavrilo::market {

// ---- shared -------------------------------------------------------------------------------

// A warning box without the system-modal flag.
inline constexpr int kBoxWarningPlain = 0x30;

// The agent of the login requests (both login windows).
inline constexpr std::string_view kLoginAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64; rv:49.0) Gecko/20100101 Firefox/49.0";

// ---- 窗口_登录美丽说 ------------------------------------------------------------------------

inline constexpr std::string_view kLoginWindowCaption = "请登录美丽说(后台)-【登录账号需有商品管理权限】";
inline constexpr std::string_view kKeyMarketAccount = "mgjname";
inline constexpr std::string_view kKeyMarketPassword = "mgjpass";

inline constexpr std::string_view kMessageNeedAccount = "请填写美丽说账号";
inline constexpr std::string_view kMessageNeedPassword = "请填写美丽说密码";
inline constexpr std::string_view kMessageNeedCaptcha = "请点击图片填写验证码";

// The result codes of market_login and what the seller sees for each.
inline constexpr std::string_view kLoginResultWrongPassword = "0";
inline constexpr std::string_view kLoginResultSuccess = "1";
inline constexpr std::string_view kLoginResultNoAccount = "2";
inline constexpr std::string_view kLoginResultLocked = "3";
inline constexpr std::string_view kLoginResultTooFrequent = "4";
inline constexpr std::string_view kLoginResultWrongCaptcha = "5";
inline constexpr std::string_view kLoginResultVerify = "6";

inline constexpr std::string_view kMessageLoginSuccess = "登录成功！";
inline constexpr std::string_view kMessageWrongPassword = "登录名或密码错误，请重试";
inline constexpr std::string_view kMessageNoAccount = "用户名不存在，请重试";
inline constexpr std::string_view kMessageLocked = "账号暂时不允许使用(可能已被封)";
inline constexpr std::string_view kMessageTooFrequent = "账号登录操作太频繁了，请过会再试 或 宽带拨号换IP后再试";
inline constexpr std::string_view kMessageWrongCaptcha = "图形验证码错误，请点击图片旋转到正确方向";
inline constexpr std::string_view kMessageLoginFailed = "登录失败！";

// The words of the login answer, in the order they are tested.
inline constexpr std::string_view kWordSecurityRaised = "\"securityLevel\":3";
inline constexpr std::string_view kWordSecurityNormal = "\"securityLevel\":0";
inline constexpr std::string_view kWordWrongPassword = "用户名或密码错误";
inline constexpr std::string_view kWordNoAccount = "不存在";
inline constexpr std::string_view kWordLocked = "暂时不允许使用";
inline constexpr std::string_view kWordTooFrequent = "频繁";
inline constexpr std::string_view kWordWrongCaptcha = "正确方向";

// ---- 窗口_登录后台 --------------------------------------------------------------------------

inline constexpr std::string_view kBackendLoginCaption = "登录美丽说后台";
inline constexpr std::string_view kBackendLoginLogStart =
    "\r\n请用美丽说账号在此登录\r\n\r\n如无法登录，请直接点软件IE登录或电脑IE登录";
inline constexpr std::string_view kKeyBackendAccount = "mlsname";
inline constexpr std::string_view kKeyBackendPassword = "mlspass";
// The key text under which the account is scrambled in Config.ini. The account is no
// secret; the password is never written there.
inline constexpr std::string_view kBackendAccountKey = "73915046288";

inline constexpr std::string_view kLogCaptchaLoading = "正在切换验证码，请等待...\r\n";
inline constexpr std::string_view kLogCaptchaMissing =
    "请点击切换验证码\r\n如验证码无法显示，请直接点电脑IE登录或软件IE登录\r\n";
inline constexpr std::string_view kLogCaptchaReady =
    "验证码切换完成\r\n如验证码无法显示或总提示验证码错误，请直接点电脑IE登录或软件IE登录\r\n";
inline constexpr std::string_view kLogLoggingIn = "正在登录，请等待...\r\n";
inline constexpr std::string_view kMessageNeedAccountPassword = "账号、密码不能为空，请填写";
inline constexpr std::string_view kMessageNeedRotateAnswer = "验证码不能为空，请点击";
inline constexpr std::string_view kMessageBackendLoginSuccess = "登录成功！！";
// The answer sent when the captcha is switched off.
inline constexpr std::string_view kRotateAnswerOff = "0000";
// The window's width with the captcha off, and how far the controls below the hidden
// answer row move up.
inline constexpr int kBackendLoginNarrowWidth = 258;
inline constexpr int kBackendLoginCaptchaRowHeight = 42;

// The outcome texts of the account host's logon.
inline constexpr std::string_view kLogonWrongCaptcha = "验证码错误";
inline constexpr std::string_view kLogonWrongPassword = "密码错误";
inline constexpr std::string_view kLogonBroken = "美丽说故障无法登录账号";
inline constexpr std::string_view kLogonSuccess = "登录成功";
inline constexpr std::string_view kLogonWrongAccount = "账号错误";
inline constexpr std::string_view kLogonIpLimited = "IP受限，休息一会";
inline constexpr std::string_view kLogonUnderReview = "账号正在审核";
inline constexpr std::string_view kLogonTurnCaptcha = "请点正验证码";
inline constexpr std::string_view kLogonRiskControl = "账号已被风控，请解除";
inline constexpr std::string_view kLogonAbnormal = "登录异常";
inline constexpr std::string_view kLogonFailed = "登录失败";

// ---- 窗口_浏览器登录后台 ---------------------------------------------------------------------

inline constexpr std::string_view kBrowserLoginCaption =
    "登录美丽说后台 - 【登录账号需有商品管理权限】【本窗口仅用于登录，登录成功后请关闭】";
inline constexpr std::string_view kBrowserAgent =
    "Mozilla/5.0 (Windows NT 6.1) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/38.0.2125.122 Safari/537.36";

// ---- 窗口_登录验证 --------------------------------------------------------------------------

inline constexpr std::string_view kVerifyWindowCaption = "登录验证";
inline constexpr std::string_view kVerifyAgent =
    "User-Agent: Mozilla/5.0 (Windows NT 10.0; WOW64; rv:48.0) Gecko/20100101 Firefox/48.0";
inline constexpr std::string_view kWordCodeSent = "输入验证码";
inline constexpr std::string_view kHintCodeSent = "发送成功";
inline constexpr std::string_view kPhoneSuffix = " ，请接收输入验证码";
inline constexpr std::string_view kMessageSendFailed = "发送失败";
inline constexpr std::string_view kMessageNeedPhoneCode = "请输入手机验证码";
inline constexpr std::string_view kMessageVerified = "校验手机号成功";
inline constexpr std::string_view kMessageVerifyFailed = "验证失败";
inline constexpr std::string_view kCaptionSendCode = "发送验证码";
inline constexpr std::string_view kCaptionResendPrefix = "重新发送(";
// The seconds before a new code may be asked for.
inline constexpr int kPhoneCodeWaitSeconds = 60;

}  // namespace tavrilo::market
