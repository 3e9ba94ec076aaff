#pragma once
// The request routine of the seller's shop pages that keep their own session: one GET or POST
// on the calling thread whose answer cookies are merged into the caller's cookie text, so
// that a session kept by the caller stays current from request to request. Also the address
// parts it connects by and the charset conversion of its answers.

#include "web/request_routines.h"

#include <cstddef>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tavrilo::web {

// The agent http_request_wininet announces when the header text names none.
inline constexpr std::string_view kAgentWinInetRequest =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; 125LA; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";
// The lines it adds when the header text lacks them.
inline constexpr std::string_view kWinInetAccept = "*/*";

// Sends one request: method 1 is a POST, anything else a GET, and every method but 0 sends
// the body (`body_bytes` when not empty, else `body_text`). The header text is completed with
// "Accept: */*" and "Accept-Language: zh-cn" when it lacks those texts (letter case counts)
// and with the form Content-Type when it has no Content-Type line (letter case ignored).
// The agent is the header text's User-Agent value, else kAgentWinInetRequest. Redirects
// are followed unless refused.
//
// With `cookie_text` given (even empty) the request carries that text alone, the cookie store
// is neither read nor written, and the cookies of every answer, redirects included, are
// merged into the text (cookie_text_merge). Without it the request carries the store's
// cookies for the address and the answers' cookies go into the store.
//
// Once the request went out, `received_cookies` gets the final answer's cookies
// ("a=1; b=2"), `location` its Location value (empty when none) and `raw_headers` its status
// and header lines, each ended by CR LF, whatever their size. A body that mentions "utf-8"
// near its start, or whose headers do, is converted to GBK; the answer ends at its first
// zero byte. Refused requests (CR or LF inside the header or cookie text, no address) and
// stopped ones give the empty answer and write nothing.
std::string http_request_wininet(const RequestServices& services, std::string_view address, int method = 0,
                                 std::string_view body_text = {}, std::string* cookie_text = nullptr,
                                 std::string* received_cookies = nullptr, std::string_view header_text = {},
                                 std::string* location = nullptr, bool refuse_redirects = false,
                                 std::string_view body_bytes = {}, std::string_view proxy = {},
                                 std::string* raw_headers = nullptr, std::stop_token stop = {});
// The same request with the reason of a failure beside the answer.
RequestAnswer wininet_request(const RequestServices& services, std::string_view address, int method = 0,
                              std::string_view body_text = {}, std::string* cookie_text = nullptr,
                              std::string* received_cookies = nullptr, std::string_view header_text = {},
                              std::string* location = nullptr, bool refuse_redirects = false,
                              std::string_view body_bytes = {}, std::string_view proxy = {},
                              std::string* raw_headers = nullptr, std::stop_token stop = {});

// Host of an address in lower case; with `root_domain` only its last two labels, with
// `keep_port` followed by the written port.
std::string url_host_part(std::string_view address, bool root_domain = false, bool keep_port = false);
// The written port; without one 443 for an address beginning with "https" (any case), else
// 80; 0 when the written port is no port number.
int url_port_number(std::string_view address);
// The address from the first "/" after its host to its end, query included; "/" at least.
std::string url_path_part(std::string_view address);

// Converts bytes from one charset to another as a text stream would: "UTF-8" (the default
// source), "GBK" (the default target; "GB2312", "GB18030" and "CP936" name it too), "Big5"
// and "Unicode" (UTF-16LE). A UTF-8 or Unicode target begins with its byte-order mark, which
// a read position of 3 or 2 skips; the result starts at the read position. An unknown
// charset gives empty bytes.
std::string charset_convert_adodb(std::string_view bytes, std::string_view source_charset = {},
                                  std::string_view target_charset = {},
                                  std::optional<std::size_t> read_position = std::nullopt);

}  // namespace tavrilo::web
