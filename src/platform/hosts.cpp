/*
 * Holds the table of every host role with its default, and turns the hosts file's text into a
 * Hosts object. load reads the file and hands its text to parse, which splits it into lines and
 * sorts each into a connect-to entry, the CA file or a role value, reporting the rest. get answers
 * from the file's values first and the table second. to_text writes the object back in the same
 * line format that parse reads.
 */
#include "platform/hosts.h"

#include "platform/program_folder.h"

#include <algorithm>
#include <array>

namespace tavrilo::platform {
namespace {

// The marketplace's and the source sites' public host names, and the maker's service.
// The maker's service has no public host of its own yet: its defaults use the reserved
// ".invalid" domain so that nothing is sent anywhere until the hosts file names it.
constexpr std::array kRoles = {
    HostRole{"market.backend", "xiaodian.meilishuo.com", "the marketplace's seller back-end"},
    HostRole{"market.shop", "shop.meilishuo.com", "the marketplace's shop management (https)"},
    HostRole{"market.account", "account.meilishuo.com", "the marketplace's account and login host"},
    HostRole{"market.main", "www.meilishuo.com", "the marketplace's main site"},
    HostRole{"market.media", "media.meilishuo.com", "the marketplace's picture upload"},
    HostRole{"market.shop_page", "shop.meilishuo.com", "the marketplace's public shop pages"},
    HostRole{"market.item_page", "item.meilishuo.com", "the marketplace's public item pages"},
    HostRole{"market.picture1", "d01.res.meilishuo.net", "marketplace picture server 1"},
    HostRole{"market.picture2", "d02.res.meilishuo.net", "marketplace picture server 2"},
    HostRole{"market.picture3", "d03.res.meilishuo.net", "marketplace picture server 3"},
    HostRole{"market.picture4", "d04.res.meilishuo.net", "marketplace picture server 4"},
    HostRole{"market.picture5", "d05.res.meilishuo.net", "marketplace picture server 5"},
    HostRole{"market.picture6", "d06.res.meilishuo.net", "marketplace picture server 6"},
    HostRole{"market.colour_picture_fallback", market_defaults::kColourPictureFallback,
             "address of the picture that stands in for a missing colour picture"},
    HostRole{"maker.service", "service.tavrilo.invalid", "the maker's web service (version, notices, relay)"},
    HostRole{"maker.site", "www.tavrilo.invalid", "the maker's web site"},
    HostRole{"maker.version_fallback", "http://blog.tavrilo.invalid/version.html",
             "address of the version page's fallback copy"},
    HostRole{"maker.notice_fallback", "http://blog.tavrilo.invalid/notice.html",
             "address of the notice page's fallback copy"},
    HostRole{"maker.request_key", maker_defaults::kRequestKey, "key of the requests to the maker's service"},
    HostRole{"maker.answer_key", maker_defaults::kAnswerKey, "key of the maker's service's answers"},
    HostRole{"maker.frame_prefix", maker_defaults::kFramePrefix, "two hex digits put before a request"},
    HostRole{"maker.frame_suffix", maker_defaults::kFrameSuffix, "two hex digits put after a request"},
    HostRole{"maker.category_key", maker_defaults::kCategoryKey, "key of the category file's lines"},
    HostRole{"taobao.item", "item.taobao.com", "Taobao item pages"},
    HostRole{"taobao.desc", "dsc.taobaocdn.com", "Taobao description pages"},
    HostRole{"taobao.detail_skip", "detailskip.taobao.com", "Taobao price service"},
    HostRole{"taobao.login", "login.taobao.com", "Taobao login page"},
    HostRole{"tmall.item", "detail.tmall.com", "Tmall item pages"},
    HostRole{"tmall.mobile", "detail.m.tmall.com", "Tmall mobile item pages"},
    HostRole{"tmall.mdskip", "mdskip.taobao.com", "Tmall price service"},
    HostRole{"tmall.market", "chaoshi.detail.tmall.com", "Tmall supermarket item pages"},
    HostRole{"tmall.login", "login.tmall.com", "Tmall login page"},
    HostRole{"1688.item", "detail.1688.com", "1688 item pages"},
    HostRole{"1688.mobile", "m.1688.com", "1688 mobile item pages"},
    HostRole{"1688.login", "login.1688.com", "1688 login page"},
    HostRole{"jd.item", "item.jd.com", "JD item pages"},
    HostRole{"jd.price", "p.3.cn", "JD price service"},
    HostRole{"mogujie.main", "www.mogujie.com", "the Mogujie marketplace"},
    HostRole{"mogujie.shop", "shop.mogujie.com", "Mogujie shop pages and detail service"},
    HostRole{"jd.device_id", "86012345678901234567890", "the device id of JD price queries (23 digits)"},
    HostRole{"jd.description", "dx.3.cn", "JD description service, beside JD's own domains"},
    HostRole{"3e3e.site", "www.3e3e.cn", "3e3e item pages; its service is on the host without \"www.\""},
    HostRole{"wbss.site", "www.wbss.cn", "wbss.cn picture host"},
    HostRole{"juanpi.mobile", "m.juanpi.com", "Juanpi SKU service"},
    HostRole{"suning.price", "pas.suning.com", "Suning price service"},
};

// The two names that are not roles. parse checks them before it looks in the role table.
constexpr std::string_view kConnectTo = "connect-to";
constexpr std::string_view kCaFile = "ca-file";

// CR counts as a blank because lines are split at '\n' only: a file with CRLF endings would
// otherwise leave '\r' on the end of every value.
std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A linear search over the static table. The pointer it returns stays valid for the program's
// life; it is nullptr for a name that is no role.
const HostRole* find_role(std::string_view key) {
  const auto found = std::find_if(kRoles.begin(), kRoles.end(), [&](const HostRole& r) { return r.key == key; });
  return found == kRoles.end() ? nullptr : &*found;
}

// HOST:PORT:ADDRESS:PORT with numeric (or empty) ports and no blanks.
bool connect_to_well_formed(std::string_view entry) {
  // Blanks are refused first, so "a: 1" fails even though its colons are in place.
  if (entry.find_first_of(" \t") != std::string_view::npos) return false;
  std::array<std::string_view, 4> parts;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto colon = entry.find(':');
    if (i < 3 && colon == std::string_view::npos) return false;
    parts[i] = entry.substr(0, colon);
    entry = colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 1);
  }
  if (!entry.empty()) return false;  // a fifth part
  // Both ports must be digits only, at most five of them. An empty source port passes, which
  // matches any port.
  for (std::size_t port : {1u, 3u}) {
    if (!std::all_of(parts[port].begin(), parts[port].end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        parts[port].size() > 5) {
      return false;
    }
  }
  // The destination port alone must be given.
  return !parts[3].empty();
}

}  // namespace

std::span<const HostRole> host_roles() { return kRoles; }

// A missing file, or one whose existence cannot be checked, gives the defaults without a
// complaint. Only a file that exists but cannot be read is reported.
Hosts Hosts::load(const std::filesystem::path& file, std::vector<std::string>* problems) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return Hosts();
  const auto text = read_file(file);
  if (!text) {
    if (problems != nullptr) problems->push_back("the hosts file cannot be read: " + file.string());
    return Hosts();
  }
  // The file's own folder is the one a relative ca-file is taken from.
  return parse(*text, file.parent_path(), problems);
}

Hosts Hosts::parse(std::string_view text, const std::filesystem::path& folder, std::vector<std::string>* problems) {
  Hosts hosts;
  // Counts every line, skipped ones included, so the number in a complaint is the line's number in
  // the file.
  int number = 0;
  const auto complain = [&](const std::string& what) {
    if (problems != nullptr) problems->push_back("hosts file line " + std::to_string(number) + ": " + what);
  };
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    const std::string_view line = trim(text.substr(0, end));
    // A last line without '\n' is still read. A text ending in '\n' gives no extra empty line,
    // because the loop stops once the text is empty.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // A comment sign counts only as the line's first non-blank character.
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    // The split is at the first '=', so a value may itself hold '='.
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) {
      complain("no \"=\"");
      continue;
    }
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    if (key == kConnectTo) {
      if (connect_to_well_formed(value)) {
        // Entries pile up in file order and duplicates are kept.
        hosts.connect_to_.emplace_back(value);
      } else {
        complain("connect-to wants HOST:PORT:ADDRESS:PORT");
      }
    } else if (key == kCaFile) {
      // A later ca-file line replaces an earlier one, and an empty value clears it. For example,
      // "certs/x.pem" read from a folder /opt/p becomes /opt/p/certs/x.pem.
      std::filesystem::path path(value);
      if (!value.empty() && path.is_relative()) path = folder / path;
      hosts.ca_file_ = value.empty() ? std::string() : path.string();
    } else if (find_role(key) != nullptr) {
      // A role value must be one token. A role named twice keeps its last value.
      if (value.empty() || value.find_first_of(" \t") != std::string_view::npos) {
        complain("the value of " + std::string(key) + " is empty or holds a blank");
      } else {
        hosts.values_[std::string(key)] = std::string(value);
      }
    } else {
      complain("unknown name " + std::string(key));
    }
  }
  return hosts;
}

std::string Hosts::get(std::string_view role) const {
  // values_ compares with std::less<>, so the string_view is looked up without building a string.
  if (const auto found = values_.find(role); found != values_.end()) return found->second;
  const HostRole* known = find_role(role);
  return known == nullptr ? std::string() : std::string(known->default_value);
}

std::string Hosts::picture_server(int n) const {
  // Numbers outside 1..6 give empty at once. n = 3 looks up "market.picture3".
  if (n < 1 || n > 6) return {};
  return get(std::string(host_role::kMarketPicturePrefix) + std::to_string(n));
}

void Hosts::set(std::string_view role, std::string value) {
  // A name that is no role is dropped without a word. Unlike parse, set checks neither emptiness
  // nor blanks.
  if (find_role(role) != nullptr) values_[std::string(role)] = std::move(value);
}

// Only the connect-to entries and the CA file come from here; the last field is left empty.
TransportSettings Hosts::transport_settings() const { return TransportSettings{connect_to_, ca_file_, {}}; }

std::string Hosts::to_text() const {
  std::string text =
      "# Tavrilo hosts file: role = host (or address for the fallback pages),\n"
      "# connect-to = HOST:PORT:ADDRESS:PORT (may repeat), ca-file = PEM file of extra trusted CAs.\n";
  // Roles are written in table order, each under its description. They go through get, so a role
  // the file never named is written with its default.
  for (const auto& role : kRoles) {
    text.append("\n# ").append(role.what).append("\n").append(role.key).append(" = ").append(get(role.key)).append("\n");
  }
  // The connect-to and ca-file lines follow the roles only when they are present. The CA path is
  // written as stored, which after parse is already joined to the folder.
  if (!connect_to_.empty()) text += "\n";
  for (const auto& entry : connect_to_) text.append(kConnectTo).append(" = ").append(entry).append("\n");
  if (!ca_file_.empty()) text.append("\n").append(kCaFile).append(" = ").append(ca_file_).append("\n");
  return text;
}

}  // namespace tavrilo::platform
