/*
 * Plays the maker's web service for tests. handle() records each request and then picks an answer
 * by path in a fixed order: raw overrides first, then the two UTF-8 fallback pages, then names
 * inside folder_ (the version and notice pages, category lists and packages, and for POST the
 * handshake and the exchange scripts). A normal-mode handshake hands out a token that
 * answer_script accepts exactly once, so each script call needs a fresh handshake. Every setter
 * and read-back accessor takes lock_, and the private helpers run under it from handle().
 */
#include "fakes/fake_maker_service.h"

#include "platform/md5.h"
#include "web/encoding.h"
#include "web/maker_service.h"
#include "web/record_scrambler.h"
#include "web/text_routines.h"

#include <utility>

namespace tavrilo::fakes {
namespace {

// The value of one field of a form body "a=1&b=2" (not URL-decoded: the exchange sends
// only letters and digits).
std::string form_field(std::string_view body, std::string_view name) {
  // Walks the '&'-separated pairs. A pair must be longer than the name and have '=' right after
  // it, so "datax=1" does not match "data" and a bare "data" yields nothing.
  std::size_t start = 0;
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    if (pair.size() > name.size() && pair.substr(0, name.size()) == name && pair[name.size()] == '=') {
      return std::string(pair.substr(name.size() + 1));
    }
    // Past the last pair, end equals body.size(), so start becomes size()+1 and the loop stops; an
    // empty body is checked once as an empty pair.
    start = end + 1;
  }
  return {};
}

// Text answers default to text/html; only the status differs from text_answer's defaults.
FakeAnswer answer(int status, std::string body, std::string content_type = "text/html") {
  FakeAnswer reply = text_answer(std::move(body), std::move(content_type));
  reply.status = status;
  return reply;
}

// An empty list gives "", so version_page writes an empty block body when no items were set.
std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (n > 0) text += separator;
    text += items[n];
  }
  return text;
}

}  // namespace

// codec_ is built from settings_, which is declared before it and so is already initialized here.
FakeMakerService::FakeMakerService(web::MakerServiceSettings settings, std::string folder)
    : settings_(std::move(settings)),
      codec_(web::MakerCodec(settings_).service_side()),
      folder_(std::move(folder)) {}

std::vector<std::string> FakeMakerService::default_version_items(const std::string& base) const {
  // All 23 items start as "0"; only the indices set below carry real values.
  std::vector<std::string> items(23, "0");
  items[0] = "9.4.6";          // newest version
  items[1] = "946";            // update package tag
  items[2] = base;             // service base address
  // Drops the leading '/', e.g. "/zqvapp/" becomes "zqvapp/", so base + this item reaches folder_.
  items[3] = folder_.substr(1);  // service folder, "zqvapp/"
  items[4] = "tavrilo";        // download package stem
  items[5] = "visit";          // visit page
  items[20] = "";              // tutorial address
  items[22] = "mlscategory";   // category file stem
  return items;
}

void FakeMakerService::set_handshake(Handshake mode) {
  std::lock_guard guard(lock_);
  handshake_ = mode;
}

void FakeMakerService::set_relay_page(const std::string& address, const std::string& page) {
  std::lock_guard guard(lock_);
  relay_pages_[address] = page;
}

void FakeMakerService::set_script_answer(const std::string& script, const std::string& plain) {
  std::lock_guard guard(lock_);
  script_answers_[script] = plain;
}

void FakeMakerService::set_raw_answer(const std::string& path, const std::string& body) {
  std::lock_guard guard(lock_);
  raw_answers_[path] = body;
}

void FakeMakerService::set_version_items(std::vector<std::string> items) {
  std::lock_guard guard(lock_);
  version_items_ = std::move(items);
}

void FakeMakerService::set_notice(const std::string& id, const std::string& key, const std::string& text) {
  std::lock_guard guard(lock_);
  notices_[{id, key}] = text;
}

void FakeMakerService::set_blocks_on_main_pages(bool present) {
  std::lock_guard guard(lock_);
  blocks_on_main_pages_ = present;
}

void FakeMakerService::set_category_entries(const std::string& stem, std::vector<std::string> entries) {
  std::lock_guard guard(lock_);
  categories_[stem] = std::move(entries);
}

void FakeMakerService::set_update_package(const std::string& file_name, std::string bytes, bool truncated) {
  std::lock_guard guard(lock_);
  packages_[file_name] = {std::move(bytes), truncated};
}

std::vector<FakeMakerRequest> FakeMakerService::requests() const {
  std::lock_guard guard(lock_);
  return requests_;
}

std::vector<std::string> FakeMakerService::received_payloads() const {
  std::lock_guard guard(lock_);
  return payloads_;
}

std::size_t FakeMakerService::handshake_count() const {
  std::lock_guard guard(lock_);
  std::size_t count = 0;
  for (const auto& request : requests_) {
    // Counts every recorded request to the handshake path, whatever its method or outcome.
    if (request.path == folder_ + std::string(web::kMakerHandshakeScript)) ++count;
  }
  return count;
}

std::string FakeMakerService::framed(const std::string& plain) const {
  return "<html><body>" + std::string(web::kMakerFrameLeft) + codec_.encode(plain) +
         std::string(web::kMakerFrameRight) + "</body></html>";
}

std::string FakeMakerService::version_page(bool utf8_copy) const {
  std::string page = "<html><head><title>banben</title></head><body>\r\n";
  // The UTF-8 copy always carries the blocks; the GBK page carries them only while
  // blocks_on_main_pages_ is set.
  if (utf8_copy || blocks_on_main_pages_) {
    // Appended piece by piece: GCC 12 warns of a copy out of bounds on a chain of + over
    // temporaries (a false positive).
    page += "otherappStart===1.0|x|y===Endotherapp\r\n";
    page += kProductId;
    page += "Start===";
    page += join(version_items_, "|");
    page += "===End";
    page += kProductId;
    page += "\r\n";
  }
  page += "</body></html>";
  // The page is assembled as GBK text and converted only for the fallback copy.
  return utf8_copy ? web::utf8_from_gbk(page) : page;
}

std::string FakeMakerService::notice_page(bool utf8_copy) const {
  std::string page = "<html><body>\r\n";
  if (utf8_copy || blocks_on_main_pages_) {
    // notices_ is ordered by (id, key), so blocks appear in that order, not in the order they were
    // set.
    for (const auto& [id_key, text] : notices_) {
      const auto& [id, key] = id_key;
      // Each block is wrapped as id+key "Start===" text "===End" key+id; for id "a", key "b" and
      // text "t" that gives "abStart===t===Endba".
      page += id + key + "Start===" + text + "===End" + key + id + "\r\n";
    }
  }
  page += "</body></html>";
  return utf8_copy ? web::utf8_from_gbk(page) : page;
}

FakeAnswer FakeMakerService::answer_handshake(std::string_view body) {
  const std::string form_hash = form_field(body, "formhash");
  // The counter makes tokens distinct across handshakes: the third handshake with formhash "ab12"
  // yields "tk3ab12".
  const std::string token = "tk" + std::to_string(++token_count_) + form_hash;
  switch (handshake_) {
    case Handshake::normal:
      // Only the normal mode registers the token, so tokens handed out in the faulty modes are
      // refused by later script calls.
      open_tokens_.insert(token);
      return answer(200, framed("1|" + token + "|" + form_hash));
    case Handshake::unframed:
      return answer(200, codec_.encode("1|" + token + "|" + form_hash));
    case Handshake::single_field:
      return answer(200, framed(token + "|"));
    case Handshake::no_separator:
      return answer(200, framed(token));
    case Handshake::blank:
      break;
  }
  return answer(200, "");
}

FakeAnswer FakeMakerService::answer_script(const std::string& script, std::string_view body) {
  const std::string plain = codec_.decode(form_field(body, "data"));
  // The payload is recorded before the token check, so refused calls still show up in
  // received_payloads().
  payloads_.push_back(plain);
  std::vector<std::string> fields = web::text_split(plain, web::kMakerFieldSeparator);
  // Every token serves one request.
  const bool token_ok = !fields.empty() && open_tokens_.erase(fields[0]) == 1;
  // The relay script answers unframed, every other script answers framed, including the refusal
  // "0".
  if (!token_ok) return answer(200, script == web::kMakerRelayScript ? "0" : framed("0"));
  // Drops the token so the field comments below count from the first field after it.
  fields.erase(fields.begin());

  if (script == web::kMakerRelayScript) {
    // phrase, address
    if (fields.size() < 2 || fields[0] != web::kMakerRelayPhrase) return answer(200, "0");
    const auto page = relay_pages_.find(fields[1]);
    return answer(200, page == relay_pages_.end() ? std::string() : page->second);
  }
  if (script == "md5.php") {
    // lead, request id, text, flag
    if (fields.size() < 4 || fields[0] != kDigestLead) return answer(200, framed("0"));
    // Keeps the lower-hex MD5 of the text under the request id, for getmd5.php to return later; a
    // repeated id replaces the earlier digest.
    digests_[fields[1]] = platform::md5_hex_lower(fields[2]);
    return answer(200, framed(std::string(kDigestAck) + std::string(web::kMakerFieldSeparator)));
  }
  if (script == "getmd5.php") {
    // lead, request id
    if (fields.size() < 2 || fields[0] != kDigestResultLead) return answer(200, framed("0"));
    const auto digest = digests_.find(fields[1]);
    if (digest == digests_.end()) return answer(200, framed("0"));
    // The result is the acknowledgement, the field separator and the stored digest, encoded and
    // framed.
    return answer(200, framed(std::string(kDigestResultAck) + std::string(web::kMakerFieldSeparator) +
                        digest->second));
  }
  const auto plain_answer = script_answers_.find(script);
  // Unknown scripts get a 404 rather than a framed "0".
  if (plain_answer == script_answers_.end()) return answer(404, "no such script");
  return answer(200, framed(plain_answer->second));
}

FakeAnswer FakeMakerService::handle(std::string_view method, std::string_view path, std::string_view body) {
  std::lock_guard guard(lock_);
  // Every request is recorded before routing, so even 404s and refusals appear in requests().
  requests_.push_back({std::string(method), std::string(path), std::string(body)});

  // Raw overrides match the whole path exactly and win over every other route.
  const auto raw = raw_answers_.find(std::string(path));
  if (raw != raw_answers_.end()) return answer(200, raw->second);

  // The fallback copies sit outside folder_, so they are tested before the folder check.
  if (path == kVersionFallbackPath) return answer(200, version_page(true), "text/html; charset=utf-8");
  if (path == kNoticeFallbackPath) return answer(200, notice_page(true), "text/html; charset=utf-8");
  if (path.substr(0, folder_.size()) != folder_) return answer(404, "not found");
  const std::string name(path.substr(folder_.size()));

  if (name == "banben.php") return answer(200, version_page(false));
  if (name == "tongzhi.php") return answer(200, notice_page(false));
  if (name.rfind("zujian/", 0) == 0) {
    // Skips the seven characters of "zujian/".
    const std::string file = name.substr(7);
    if (file.size() > 4 && file.substr(file.size() - 4) == ".php") {
      // "<stem>.php" serves the category list for <stem>; any other name is looked up as a package
      // file.
      const auto entries = categories_.find(file.substr(0, file.size() - 4));
      if (entries == categories_.end()) return answer(200, "<html>no such list</html>");
      std::vector<std::string> lines;
      for (const auto& entry : entries->second) {
        lines.push_back(web::encipher_text(entry, settings_.category_file_key));
      }
      return answer(200, "<html><body>Start===" + join(lines, "\r\n") + "===End</body></html>");
    }
    const auto package = packages_.find(file);
    if (package == packages_.end()) return answer(404, "not found");
    const auto& [bytes, truncated] = package->second;
    FakeAnswer reply = answer(200, bytes, "application/zip");
    if (truncated) {
      // Announces the full length but keeps only the first half of the body, e.g. 1000 bytes
      // announce 1000 and send 500.
      reply.announced_length = bytes.size();
      reply.body.resize(bytes.size() / 2);
    }
    return reply;
  }
  // The pages above accept any method; only the handshake and the exchange scripts demand POST.
  if (method != "POST") return answer(405, "method not allowed");
  if (name == web::kMakerHandshakeScript) return answer_handshake(body);
  return answer_script(name, body);
}

void FakeMakerService::attach(FakeServer& server) {
  // The lambda captures this, which is why the service must outlive the server.
  server.fallback([this](const RecordedRequest& request) {
    return handle(request.method, request.path, request.body);
  });
}

}  // namespace tavrilo::fakes
