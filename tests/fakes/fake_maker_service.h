#pragma once
// The maker's web service, faked: the exchange scripts speaking the maker codec (with the
// keys given as shared settings), the version and notice pages with their fallback
// copies, the category file and the update package. It keeps its tokens across requests,
// records what it received, and can be told to answer badly.
//
// Routes (folder defaults to "/zqvapp/", so base "http://host/" + path "zqvapp/" reaches it):
//   POST folder + "formhash.php"        handshake: DataStart== enc("1|token|formhash") ==DataEnd
//   POST folder + "baobei.php"          relay: the page of the address, raw; "0" for a bad token
//   POST folder + "md5.php", "getmd5.php", and scripts given by set_script_answer
//   GET  folder + "banben.php"          version page (GBK), "/blog/banben.htm" its UTF-8 copy
//   GET  folder + "tongzhi.php"         notice page (GBK), "/blog/tongzhi.htm" its UTF-8 copy
//   GET  folder + "zujian/<stem>.php"   "Start===" scrambled category lines "===End"
//   GET  folder + "zujian/<file>"       the update package bytes

#include "fakes/fake_server.h"
#include "web/maker_codec.h"

#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrilo::fakes {

struct FakeMakerRequest {
  std::string method;
  std::string path;
  std::string body;
};

class FakeMakerService {
 public:
  static constexpr std::string_view kProductId = "tavriloapp";
  static constexpr std::string_view kDefaultFolder = "/zqvapp/";
  static constexpr std::string_view kVersionFallbackPath = "/blog/banben.htm";
  static constexpr std::string_view kNoticeFallbackPath = "/blog/tongzhi.htm";
  // The phrases the digest scripts expect and acknowledge with.
  static constexpr std::string_view kDigestLead = "请求摘要";
  static constexpr std::string_view kDigestAck = "已收到";
  static constexpr std::string_view kDigestResultLead = "取回摘要";
  static constexpr std::string_view kDigestResultAck = "已完成";

  enum class Handshake {
    normal,        // a framed, encoded "1|token|formhash"
    unframed,      // the encoded text without its markers
    single_field,  // decodes to "token|": one field after splitting
    no_separator,  // decodes to a text without "|"
    blank,         // an empty body
  };

  explicit FakeMakerService(web::MakerServiceSettings settings = {},
                            std::string folder = std::string(kDefaultFolder));

  // A remote configuration of 23 items pointing the service address at `base` (scheme,
  // host and port, ending in "/") and this fake's folder.
  std::vector<std::string> default_version_items(const std::string& base) const;

  void set_handshake(Handshake mode);
  // The page baobei.php answers for an item address (raw, as given).
  void set_relay_page(const std::string& address, const std::string& page);
  // The decoded answer of any other exchange script; it is encoded and framed.
  void set_script_answer(const std::string& script, const std::string& plain);
  // An exact body for a path (folder-relative for scripts), overriding everything else.
  void set_raw_answer(const std::string& path, const std::string& body);

  void set_version_items(std::vector<std::string> items);
  void set_notice(const std::string& id, const std::string& key, const std::string& text);
  // false: the GBK pages lack their blocks, so only the UTF-8 fallback copies hold them.
  void set_blocks_on_main_pages(bool present);
  // Plain category entries, served scrambled under the category file key.
  void set_category_entries(const std::string& stem, std::vector<std::string> entries);
  // The package is served with its Content-Length; `truncated` announces the full length
  // but sends only the first half and closes the connection.
  void set_update_package(const std::string& file_name, std::string bytes, bool truncated = false);

  // Answers one request; `path` without its query.
  FakeAnswer handle(std::string_view method, std::string_view path, std::string_view body);
  // Makes `server` answer every request it has no route for through handle(). The service
  // must outlive the server (declare it first).
  void attach(FakeServer& server);

  std::vector<FakeMakerRequest> requests() const;
  // The decoded "data" texts of the requests proper, in order of arrival.
  std::vector<std::string> received_payloads() const;
  std::size_t handshake_count() const;
  const std::string& folder() const { return folder_; }
  const web::MakerServiceSettings& settings() const { return settings_; }

 private:
  // These run with the lock held.
  std::string version_page(bool utf8_copy) const;
  std::string notice_page(bool utf8_copy) const;
  FakeAnswer answer_handshake(std::string_view body);
  FakeAnswer answer_script(const std::string& script, std::string_view body);
  std::string framed(const std::string& plain) const;

  const web::MakerServiceSettings settings_;
  const web::MakerCodec codec_;  // the service's end: answers under the answer key
  const std::string folder_;

  mutable std::mutex lock_;
  Handshake handshake_ = Handshake::normal;
  std::size_t token_count_ = 0;
  std::set<std::string> open_tokens_;
  std::map<std::string, std::string> relay_pages_;
  std::map<std::string, std::string> script_answers_;
  std::map<std::string, std::string> raw_answers_;
  std::map<std::string, std::string> digests_;
  std::vector<std::string> version_items_;
  std::map<std::pair<std::string, std::string>, std::string> notices_;  // (id, key) → text
  bool blocks_on_main_pages_ = true;
  std::map<std::string, std::vector<std::string>> categories_;
  std::map<std::string, std::pair<std::string, bool>> packages_;  // bytes, truncated
  std::vector<FakeMakerRequest> requests_;
  std::vector<std::string> payloads_;
};

}  // namespace tavrilo::fakes
