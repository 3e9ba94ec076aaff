/*
 * Fakes the source sites: one HTTP and one HTTPS fake server answer through a single route table
 * keyed by lowercased host and exact path, and every request is first recorded as an arrival so
 * tests can ask which hosts and paths were reached. The constructor makes a short-lived CA and a
 * server certificate naming the source-site domains plus any extra names, and swaps them into the
 * HTTPS server's files before that server is built. transport_settings then aims the client's
 * ports 80 and 443 at the two local servers and trusts the CA. Below that come generated test
 * pictures and the Taobao page fixtures, which install_taobao routes.
 */
#include "fakes/fake_source_sites.h"

#include "picture/picture_codec.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

namespace tavrilo::fakes {
namespace {

// The domains of the source sites, for the HTTPS certificate.
constexpr std::string_view kSourceSiteNames[] = {
    "taobao.com", "*.taobao.com", "*.taobaocdn.com", "*.alicdn.com", "tmall.com", "*.tmall.com",
    "1688.com",   "*.1688.com",   "*.jd.com",        "*.3.cn",       "*.vvic.com", "*.ppkoo.com",
    "*.59pi.com", "*.mogujie.com",
};

// Wraps the path in single quotes so that spaces in the temporary folder's path survive the
// shell's word splitting.
std::string quoted(const std::filesystem::path& path) { return std::string("'").append(path.string()).append("'"); }

// Silences openssl's output. It reports success only when std::system returns 0.
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return out;
}

// The Host line without its port.
std::string host_of(const RecordedRequest& request) {
  // Lowered before the port is cut, e.g. "Item.JD.com:443" becomes "item.jd.com".
  std::string host = lower(request.header("Host"));
  const auto colon = host.find(':');
  if (colon != std::string::npos) host.resize(colon);
  return host;
}

using Certificates = FakeSourceSites::Certificates;

// Runs three openssl steps chained by &&: a self-signed EC P-256 CA valid two days, then a server
// key with its signing request, then the CA-signed server certificate. A failing step stops the
// chain and leaves ok false. The three paths are filled in either way, so callers must check ok
// before using them.
Certificates make_certificates(const std::filesystem::path& dir, const std::vector<std::string>& extra) {
  Certificates out;
  const auto ca_key = dir / "ca.key";
  const auto ca = dir / "ca.pem";
  const auto key = dir / "server.key";
  const auto csr = dir / "server.csr";
  const auto cert = dir / "server.pem";
  const auto ext = dir / "server.ext";
  {
    std::ofstream file(ext);
    file << "subjectAltName=DNS:localhost,IP:127.0.0.1";
    // A wildcard covers a single label only, so bare domains such as taobao.com are listed beside
    // their "*." forms.
    for (const std::string_view name : kSourceSiteNames) file << ",DNS:" << name;
    for (const std::string& name : extra) file << ",DNS:" << name;
    // Marks the certificate as a non-CA server certificate, so it is accepted only for serving
    // TLS.
    file << "\nbasicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature,keyEncipherment\n"
            "extendedKeyUsage=serverAuth\n";
  }
  // -CAcreateserial writes a serial file beside the CA in the same folder.
  out.ok = run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " +
               quoted(ca_key) + " -out " + quoted(ca) +
               " -days 2 -subj '/CN=Tavrilo Source Sites CA' -addext basicConstraints=critical,CA:TRUE"
               " -addext keyUsage=critical,keyCertSign,cRLSign") &&
           run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout " + quoted(key) +
               " -out " + quoted(csr) + " -subj '/CN=source-sites'") &&
           run("openssl x509 -req -in " + quoted(csr) + " -CA " + quoted(ca) + " -CAkey " + quoted(ca_key) +
               " -CAcreateserial -out " + quoted(cert) + " -days 2 -extfile " + quoted(ext));
  out.ca = ca.string();
  out.cert = cert.string();
  out.key = key.string();
  return out;
}

// The server certificate and key of `certificates` replaced by ours: FakeServer reads the
// two files when it is made, so the HTTPS server then shows the source sites' names.
void serve_as_source_sites(const TestCertificates& certificates, const Certificates& ours) {
  // If either set of files is missing, the HTTPS server keeps its stock certificate and the
  // source-site names will not verify.
  if (!certificates.ok() || !ours.ok) return;
  std::filesystem::copy_file(ours.cert, certificates.cert_file(), std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(ours.key, certificates.key_file(), std::filesystem::copy_options::overwrite_existing);
}

}  // namespace

FakeSourceSites::FakeSourceSites(std::vector<std::string> extra_names)
    : certificates_(make_certificates(folder_.path(), extra_names)),
      https_((serve_as_source_sites(server_files_, certificates_), server_files_)) {
  // ok_ reflects only whether openssl succeeded.
  ok_ = certificates_.ok;
  // Both servers share answer_for, so one route answers a path on either scheme.
  http_.fallback([this](const RecordedRequest& request) { return answer_for(request); });
  https_.fallback([this](const RecordedRequest& request) { return answer_for(request); });
}

platform::TransportSettings FakeSourceSites::transport_settings() const {
  platform::TransportSettings settings;
  // Sends connections for port 80 and port 443 to the local HTTP and HTTPS servers whatever the
  // host name, so real site addresses reach the fakes.
  settings.connect_to = {":80:127.0.0.1:" + std::to_string(http_.port()),
                         ":443:127.0.0.1:" + std::to_string(https_.port())};
  settings.extra_ca_file = certificates_.ca;
  return settings;
}

void FakeSourceSites::route(std::string_view host, std::string_view path, FakeServer::Handler handler) {
  std::lock_guard guard(lock_);
  // A second route for the same host and path replaces the first. Only the host is lowercased; the
  // path must match exactly.
  routes_[{lower(host), std::string(path)}] = std::move(handler);
}

void FakeSourceSites::answer(std::string_view host, std::string_view path, FakeAnswer answer) {
  // The fixed answer is captured once and returned as a copy on every request.
  route(host, path, [answer = std::move(answer)](const RecordedRequest&) { return answer; });
}

void FakeSourceSites::answer_in_turn(std::string_view host, std::string_view path, std::vector<FakeAnswer> answers) {
  // An empty list adds no route, so the path keeps answering 404.
  if (answers.empty()) return;
  // The counter and its mutex live in shared_ptrs because answer_for copies the handler out of the
  // map before calling it. Without them each copy would restart at the first answer.
  auto next = std::make_shared<std::size_t>(0);
  auto lock = std::make_shared<std::mutex>();
  route(host, path, [answers = std::move(answers), next, lock](const RecordedRequest&) {
    std::lock_guard guard(*lock);
    // Past the end the last answer repeats: with {A, B} the calls give A, B, B, B.
    const FakeAnswer& answer = answers[std::min(*next, answers.size() - 1)];
    ++*next;
    return answer;
  });
}

std::vector<RecordedRequest> FakeSourceSites::requests(std::string_view host, std::string_view path) const {
  // An empty path matches every path recorded for the host.
  const std::string wanted = lower(host);
  std::vector<RecordedRequest> out;
  std::lock_guard guard(lock_);
  for (const Arrival& arrival : arrivals_) {
    if (arrival.host == wanted && (path.empty() || arrival.request.path == path)) out.push_back(arrival.request);
  }
  return out;
}

std::size_t FakeSourceSites::request_count(std::string_view host, std::string_view path) const {
  return requests(host, path).size();
}

std::set<std::string> FakeSourceSites::hosts_reached() const {
  std::set<std::string> hosts;
  std::lock_guard guard(lock_);
  // Unrouted hosts are included as well, since answer_for records each arrival before looking for
  // a route.
  for (const Arrival& arrival : arrivals_) hosts.insert(arrival.host);
  return hosts;
}

FakeAnswer FakeSourceSites::answer_for(const RecordedRequest& request) {
  const std::string host = host_of(request);
  FakeServer::Handler handler;
  {
    std::lock_guard guard(lock_);
    // Recorded before the lookup, so requests that end in 404 still show up in requests() and
    // hosts_reached().
    arrivals_.push_back({host, request});
    const auto found = routes_.find({host, request.path});
    if (found != routes_.end()) handler = found->second;
  }
  // The handler is called after lock_ is released, so a slow handler does not hold up other
  // arrivals or the query methods.
  if (handler) return handler(request);
  FakeAnswer missing = text_answer("no such page", "text/plain");
  missing.status = 404;
  return missing;
}

}  // namespace tavrilo::fakes

// ---- pictures ----------------------------------------------------------------------------

namespace tavrilo::fakes {
namespace {

// Mid colours: R + 256 G + 65536 B lies in the splitter's content range.
void fill_block(picture::DecodedPicture& picture, int top, int bottom, int shade) {
  // Steps four bytes per pixel, in blue, green, red, alpha order. With x=0, y=0 and shade 1 the
  // pixel gets blue 103, green 129, red 110. The channels stay within 90–149, 100–159 and 110–169.
  for (int y = top; y < bottom; ++y) {
    std::uint8_t* row = picture.row(y);
    for (int x = 0; x < picture.width; ++x, row += 4) {
      row[0] = static_cast<std::uint8_t>(90 + (x * 7 + shade * 13) % 60);   // blue
      row[1] = static_cast<std::uint8_t>(100 + (y * 5 + shade * 29) % 60);  // green
      row[2] = static_cast<std::uint8_t>(110 + ((x + y) * 3) % 60);          // red
      row[3] = 255;
    }
  }
}

void fill_white(picture::DecodedPicture& picture, int top, int bottom) {
  // Sets every byte of the row to 255, alpha included.
  for (int y = top; y < bottom; ++y) std::fill_n(picture.row(y), picture.row_bytes(), std::uint8_t{255});
}

}  // namespace

// Returns empty Bytes if allocation fails. The format chooses the encoder, and every call encodes
// at quality 90.
picture::Bytes fixture_picture(int width, int height, int format, int shade) {
  picture::DecodedPicture picture;
  if (!picture.allocate(width, height)) return {};
  picture.pixel_format = picture::PixelFormat24bppRGB;
  fill_block(picture, 0, height, shade);
  return picture::encode_picture(picture, format, 90);
}

picture::Bytes fixture_long_picture() {
  constexpr int kWidth = 400;
  constexpr int kHeight = 2000;
  picture::DecodedPicture picture;
  if (!picture.allocate(kWidth, kHeight)) return {};
  picture.pixel_format = picture::PixelFormat24bppRGB;
  // White bands of 100 rows around three photo blocks of 500 rows.
  fill_white(picture, 0, kHeight);
  for (int block = 0; block < kLongPictureBlocks; ++block) {
    // Block b covers rows 100+600b up to 600+600b. Block 2, for example, covers rows 1300–1800,
    // which leaves 200 white rows at the bottom when there are three blocks.
    const int top = 100 + block * 600;
    fill_block(picture, top, top + 500, block);
  }
  return picture::encode_picture(picture, picture::kFormatJpeg, 90);
}

// ---- Taobao ------------------------------------------------------------------------------

namespace {

std::string description_path(const TaobaoItem& item, std::string_view suffix) {
  // For id "42" with ".js" this gives "/i1/42/desc.js".
  return "/i1/" + item.id + "/desc" + std::string(suffix);
}

std::string picture_address(std::string_view path) {
  // Protocol-relative ("//host/path"), like the site's own markup, so the parser has to supply the
  // scheme.
  return std::string("//").append(kTaobaoPictureHost).append(path);
}

// Builds the g_config line through which the item page points to its description, in one of three
// markups. The none form adds no line at all. Each line ends in CR LF.
std::string description_script(const TaobaoItem& item) {
  switch (item.description_form) {
    case TaobaoDescriptionForm::dynamic_script:
      return "  desc: config.dynamicScript(\"desc\", \"//" + std::string(kTaobaoDescHost) +
             description_path(item, ".js") + "\", \"gbk\"),\r\n";
    case TaobaoDescriptionForm::api_item_desc:
      return "  var api = {\"apiItemDesc\":\"//" + std::string(kTaobaoDescApiHost) + description_path(item, ".htm") +
             "\",\"apiRelateMarket\":\"//tui.taobao.com/recommend\"};\r\n";
    case TaobaoDescriptionForm::protocol_test:
      // Under http the script picks the description host. taobao_description_address gives that
      // same address for this form.
      return "  descUrl : location.protocol==='http:' ? '//" + std::string(kTaobaoDescHost) +
             description_path(item, ".htm") + "' : '//" + std::string(kTaobaoDescApiHost) +
             description_path(item, ".htm") + "',\r\n";
    case TaobaoDescriptionForm::none:
      break;
  }
  return {};
}

}  // namespace

std::string taobao_item_address(const TaobaoItem& item) {
  return std::string("http://").append(kTaobaoItemHost).append("/item.htm?id=").append(item.id);
}

std::string taobao_item_page(const TaobaoItem& item) {
  // auctionImages lists cover1 twice, and the price input has a space after "value=", so the
  // parser must cope with both.
  std::string page =
      "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"gbk\" />\r\n"
      "<title>" + item.title + "-淘宝网</title>\r\n"
      "</head>\r\n<body>\r\n<script>\r\n var g_config = {\r\n"
      "  itemId           : '" + item.id + "',\r\n"
      "  sellerId         : '1234567',\r\n"
      "  idata: { item: { auctionImages    : [\"" + picture_address("/bao/uploaded/i1/cover1.jpg") + "\",\"" +
      picture_address("/bao/uploaded/i2/cover2.jpg") + "\",\"" + picture_address("/bao/uploaded/i1/cover1.jpg") +
      "\"] } },\r\n" + description_script(item) +
      " };\r\n</script>\r\n"
      "<div class=\"tb-meta\"><input type=\"hidden\" name=\"current_price\" value= \"" + item.price + "\"/></div>\r\n";
  // The colour list repeats its first colour and gives another a local file path as its picture,
  // and the size list repeats M. Each swatch address carries a "_30x30.jpg" suffix after the real
  // picture name.
  if (item.choice_lists) {
    page +=
        "<div class=\"tb-skin\">\r\n"
        "<dl class=\"J_Prop tb-prop\"><dt class=\"tb-property-type\">" + item.colour_list_name + "</dt><dd>\r\n"
        "<ul data-property=\"" + item.colour_list_name + "\" class=\"J_TSaleProp tb-img tb-clearfix\">\r\n"
        "<li data-value=\"1627207:28341\"><a href=\"#\" style=\"background:url(" +
        picture_address("/bao/uploaded/i3/red.jpg") + "_30x30.jpg) center no-repeat;\"><span>酒红色</span></a></li>\r\n"
        "<li data-value=\"1627207:28320\"><a href=\"#\" style=\"background:url(" +
        picture_address("/bao/uploaded/i4/black.jpg") + "_30x30.jpg) center no-repeat;\"><span>黑色</span></a></li>\r\n"
        // A picture that names a file of the seller's machine: never to be read.
        "<li data-value=\"1627207:28321\"><a href=\"#\" style=\"background:url(/etc/passwd_30x30.jpg) center "
        "no-repeat;\"><span>白色</span></a></li>\r\n"
        "<li data-value=\"1627207:28341\"><a href=\"#\" style=\"background:url(" +
        picture_address("/bao/uploaded/i3/red.jpg") + "_30x30.jpg) center no-repeat;\"><span>酒红色</span></a></li>\r\n"
        "</ul></dd></dl>\r\n"
        "<dl class=\"J_Prop tb-prop\"><dt class=\"tb-property-type\">" + item.size_list_name + "</dt><dd>\r\n"
        "<ul data-property=\"" + item.size_list_name + "\" class=\"J_TSaleProp tb-clearfix\">\r\n"
        "<li data-value=\"20509:28314\"><a href=\"#\"><span>S</span></a></li>\r\n"
        "<li data-value=\"20509:28315\"><a href=\"#\"><span>M</span></a></li>\r\n"
        "<li data-value=\"20509:28316\"><a href=\"#\"><span>L</span></a></li>\r\n"
        "<li data-value=\"20509:28315\"><a href=\"#\"><span>M</span></a></li>\r\n"
        "</ul></dd></dl>\r\n"
        "<dl class=\"tb-amount tb-clearfix\"><dt>数量</dt></dl>\r\n"
        "</div>\r\n";
  }
  page +=
      "<div id=\"attributes\">\r\n<ul class=\"attributes-list\">\r\n"
      "<li title=\"其它/other\">品牌：&nbsp;其它/other</li>\r\n";
  // The item-number property appears only when the item asks for it.
  if (item.item_number_property) page += "<li title=\"A-2016-01\">货号: A-2016-01</li>\r\n";
  // Includes one property with an empty title and value and one value preceded by extra spaces.
  page +=
      "<li title=\"\">风格:</li>\r\n"
      "<li title=\"棉\">面料:  棉</li>\r\n"
      "</ul>\r\n</div>\r\n</body>\r\n</html>\r\n";
  return page;
}

std::string taobao_description_address(const TaobaoItem& item) {
  // Always gives the http address. It matches the host and suffix that each form's markup points
  // to, and the none form gives an empty string.
  switch (item.description_form) {
    case TaobaoDescriptionForm::dynamic_script:
      return "http://" + std::string(kTaobaoDescHost) + description_path(item, ".js");
    case TaobaoDescriptionForm::api_item_desc:
      return "http://" + std::string(kTaobaoDescApiHost) + description_path(item, ".htm");
    case TaobaoDescriptionForm::protocol_test:
      return "http://" + std::string(kTaobaoDescHost) + description_path(item, ".htm");
    case TaobaoDescriptionForm::none:
      break;
  }
  return {};
}

std::string taobao_description_page(const TaobaoItem&) {
  // Ignores the item. d1 appears twice (https and http), one address holds a space, and another is
  // protocol-relative.
  return "var desc='<p>商品详情</p>"
         "<p><img src=\"https://img.alicdn.com/imgextra/i1/d1.jpg\" /></p>"
         "<p><img src=\"//img.alicdn.com/imgextra/i2/long.jpg\" /></p>"
         "<p><img src=\"http://img.alicdn.com/imgextra/i1/d1.jpg\" /></p>"
         "<p><img src=\"http://img.alicdn.com/imgextra/i9/bad name.jpg\" /></p>"
         "<p><img src=\"http://img.alicdn.com/imgextra/i3/icon.gif\" /></p>"
         "<p><img src=\"//img.alicdn.com/imgextra/i4/d2.png\" /></p>"
         "<p><img src=\"http://img.alicdn.com/imgextra/i5/d3.jpeg\" /></p>';";
}

std::vector<TaobaoDescriptionPicture> taobao_description_pictures() {
  // The gif icon is the only entry whose third member is false. The address with a space has no
  // picture here, so its route is missing and it answers 404.
  return {
      {"/imgextra/i1/d1.jpg", fixture_picture(300, 300, picture::kFormatJpeg, 1), true},
      {"/imgextra/i2/long.jpg", fixture_long_picture(), true},
      {"/imgextra/i3/icon.gif", fixture_picture(40, 40, picture::kFormatGif, 2), false},
      {"/imgextra/i4/d2.png", fixture_picture(320, 400, picture::kFormatPng, 3), true},
      {"/imgextra/i5/d3.jpeg", fixture_picture(260, 500, picture::kFormatJpeg, 4), true},
  };
}

std::string taobao_discount_answer(const std::string& price) {
  // A JSONP callback with a base price of 128.00.
  std::string answer = "onSibRequestSuccess({\"code\":{\"code\":0,\"message\":\"SUCCESS\"},\"data\":{"
                       "\"price\":\"128.00\",\"deliveryFee\":{\"data\":{\"serviceInfo\":\"\\u5feb\\u9012\"}},";
  // The loginPromotion member is added only when a discount price is given, so an empty price
  // yields an answer with no promotion.
  if (!price.empty()) {
    answer += "\"loginPromotion\":{\"title\":\"\\u9650\\u65f6\\u6253\\u6298\",\"icon\":\"https:\\/\\/img.alicdn.com\\/x.png\","
              "\"price\":\"" + price + "\",\"start\":true},";
  }
  answer += "\"dynStock\":{\"stock\":200}}});";
  return answer;
}

std::string taobao_login_wall_page() {
  // A page that holds only a login form, in place of an item.
  return "<html><head><title>淘宝网 - 淘！我喜欢</title></head><body>\r\n"
         "<form id=\"J_StaticForm\" action=\"/member/login.jhtml\" method=\"post\">\r\n"
         "<button type=\"submit\" class=\"J_Submit\" tabindex=\"5\" id=\"J_SubmitStatic\">登　录</button>\r\n"
         "</form></body></html>\r\n";
}

std::string taobao_password_page() {
  // A page that asks only for the password again.
  return "<html><head><title>淘宝网</title></head><body>\r\n"
         "<label for=\"J_PwdV\">为保障安全，请确认密码:</label><input id=\"J_PwdV\" type=\"password\" />\r\n"
         "</body></html>\r\n";
}

void install_taobao(FakeSourceSites& sites, const TaobaoItem& item) {
  sites.answer(kTaobaoItemHost, "/item.htm", text_answer(taobao_item_page(item), "text/html; charset=GBK"));
  const std::string description = taobao_description_page(item);
  // The description is routed on both hosts with both suffixes, so the address from any
  // description form finds it.
  for (const std::string_view host : {kTaobaoDescHost, kTaobaoDescApiHost}) {
    for (const std::string_view suffix : {".js", ".htm"}) {
      sites.answer(host, description_path(item, suffix), text_answer(description, "text/html; charset=GBK"));
    }
  }
  // Each description picture is served at its path on the picture host.
  for (const TaobaoDescriptionPicture& picture : taobao_description_pictures()) {
    sites.answer(kTaobaoPictureHost, picture.path,
                 text_answer(std::string(picture.bytes.begin(), picture.bytes.end()), "image/jpeg"));
  }
  // The discount service answers with the item's discount price, or with no promotion when that
  // price is empty.
  sites.answer(kTaobaoDetailSkipHost, "/service/getData/1/p2/item/detail/sib.htm",
               text_answer(taobao_discount_answer(item.discount_price), "application/javascript"));
}

}  // namespace tavrilo::fakes
