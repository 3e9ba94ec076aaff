/*
 * Builds the sandbox's sample items on a FakeSourceSites and returns them in install order. Three
 * Taobao items come first: each gets its own item page, a description page with extra detail
 * pictures, cover and colour pictures under paths holding the item's id, and a discount answer. A
 * wholesale market page pointing at the third Taobao item follows, then one item from each other
 * site. The fake answers by path alone, so item pages and discount answers go into shared maps
 * keyed by id, and two routes pick from those maps by the request's query. Every picture is a
 * generated fixture, and a running shade number makes each one look different.
 */
#include "sandbox/sample_items.h"

#include "fakes/fake_item_sites.h"
#include "fakes/fake_wholesale_sites.h"
#include "picture/picture_format.h"

#include <map>
#include <memory>
#include <string_view>

namespace tavrilo::sandbox {
namespace {

// Copied field by field into a fakes::TaobaoItem. Shade is the first of the four shades used for
// the item's cover and colour pictures; its detail pictures use shade + 5 up to shade + 18.
struct TaobaoSample {
  const char* id;
  const char* title;
  const char* price;
  const char* discount_price;  // "" for none
  int shade;                   // tells the items' pictures apart
};

// The order matters: the third entry is the one the wholesale page links to, and after the loop it
// is samples.back().
constexpr TaobaoSample kTaobaoSamples[] = {
    {"520100000001", "春季新款女装 碎花连衣裙 长袖修身", "128.00", "99.00", 3},
    {"520100000002", "夏季新款 雪纺连衣裙 显瘦百搭", "159.00", "", 11},
    {"520100000003", "韩版宽松针织开衫 百搭外套", "89.00", "79.00", 19},
};

// The wholesale market's item that leads to the third Taobao item.
constexpr std::string_view kWholesalePath = "/item.htm";
// Only kWholesalePath is answered, because routes ignore the query; the query appears only in the
// address the seller pastes.
constexpr std::string_view kWholesaleQuery = "?GID=300003";

// The picture paths the fake Taobao page names, and their places per item.
constexpr std::string_view kCoverPaths[] = {"/bao/uploaded/i1/cover1.jpg", "/bao/uploaded/i2/cover2.jpg"};
constexpr std::string_view kColourPaths[] = {"/bao/uploaded/i3/red.jpg", "/bao/uploaded/i4/black.jpg"};
constexpr int kCoverSide = 800;
constexpr int kColourSide = 600;
// Detail pictures each sample item's description shows beside the common ones: enough
// that the picture windows' grid fills more than its three visible rows and scrolls.
constexpr int kDetailPictures = 14;
// Detail heights grow with their number as 560 + 25k, so picture 1 is 750 x 585 and picture 14 is
// 750 x 910.
constexpr int kDetailWidth = 750;

// `path` must begin with lead. The id segment keeps the three items' same-named pictures apart on
// the one picture host.
std::string own_path(std::string_view path, std::string_view id) {
  // "/bao/uploaded/i1/cover1.jpg" becomes "/bao/uploaded/<id>/i1/cover1.jpg".
  const std::string_view lead = "/bao/uploaded";
  return std::string(lead) + "/" + std::string(id) + std::string(path.substr(lead.size()));
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  // The search resumes past the inserted text, so a `to` that contains `from` is not replaced
  // again.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

fakes::FakeAnswer picture_answer(const picture::Bytes& bytes) {
  // The picture's bytes go into a text answer unchanged; only the content type marks them as a
  // JPEG.
  return fakes::text_answer(std::string(bytes.begin(), bytes.end()), "image/jpeg");
}

// The value of `name` in a request's query; empty when absent.
std::string query_value(std::string_view query, std::string_view name) {
  // Pairs without '=' are skipped, the first match wins, and nothing is percent-decoded. For
  // example, "a=1&id=520100000002" with name "id" gives "520100000002".
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const auto equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name) return std::string(pair.substr(equals + 1));
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
  }
  return {};
}

// The answer the item and discount routes give for an id that was never installed.
fakes::FakeAnswer not_found() {
  fakes::FakeAnswer answer = fakes::text_answer("no such item", "text/plain");
  answer.status = 404;
  return answer;
}

// Serves a picture of `side` x `side` at each path of `host`.
void serve_pictures(fakes::FakeSourceSites& sites, std::string_view host, std::initializer_list<std::string_view> paths,
                    int side, int& shade) {
  // The caller's counter advances once per picture, so consecutive calls carry on with fresh
  // shades.
  for (const std::string_view path : paths) {
    sites.answer(host, path, picture_answer(fakes::fixture_picture(side, side, picture::kFormatJpeg, shade++)));
  }
}

// One item of each of the other sites a seller can paste: Tmall, 1688, Mogujie and the
// marketplace's own share page, with their main and colour pictures.
void install_other_sites(fakes::FakeSourceSites& sites, std::vector<SampleItem>& samples) {
  // Starts past the Taobao shades and runs through every site here. Tmall takes 31 to 34, 1688
  // takes 35 to 38, Mogujie 39 to 49 and the share page 50 to 53.
  int shade = 31;
  const fakes::TmallItem tmall;
  fakes::install_tmall(sites, tmall);
  serve_pictures(sites, fakes::kTmallPictureHost,
                 {"/bao/uploaded/i1/TB1cover1.jpg", "/bao/uploaded/i2/TB1cover2.jpg", "/bao/uploaded/i3/TB1camel.jpg",
                  "/bao/uploaded/i4/TB1black.jpg"},
                 kCoverSide, shade);
  samples.push_back({"天猫", fakes::tmall_item_address(tmall), tmall.title});

  const fakes::AlibabaItem alibaba;
  fakes::install_alibaba(sites, alibaba);
  serve_pictures(sites, fakes::kAlibabaPictureHost,
                 {"/img/ibank/cover1.jpg", "/img/ibank/cover2.jpg", "/img/ibank/sku1.jpg", "/img/ibank/sku2.jpg"},
                 kCoverSide, shade);
  samples.push_back({"阿里", fakes::alibaba_item_address(alibaba), alibaba.title});

  const fakes::MogujieItem mogujie;
  fakes::install_mogujie(sites, mogujie);
  serve_pictures(sites, fakes::kMogujiePictureHost,
                 {"/p1/top1.jpg", "/p1/top2.jpg", "/p1/blue.jpg", "/p1/black.jpg", "/p1/show1.jpg", "/p1/show2.jpg",
                  "/p1/work1.jpg", "/p1/style1.jpg", "/p1/intro1.jpg", "/p1/intro2.jpg", "/p1/param1.jpg"},
                 kCoverSide, shade);
  samples.push_back({"蘑菇街", fakes::mogujie_item_address(mogujie), "韩版显瘦 牛仔裤高腰"});

  const fakes::MeilishuoItem share;
  fakes::install_meilishuo(sites, share);
  // The share page's pictures are spread over picture servers 1, 2 and 4, each answering only its
  // own paths.
  serve_pictures(sites, fakes::meilishuo_picture_server(1), {"/pic/_o/a1/b2/cover1.jpg"}, kCoverSide, shade);
  serve_pictures(sites, fakes::meilishuo_picture_server(2), {"/pic/_o/a1/b2/cover2.jpg"}, kCoverSide, shade);
  // The share page's colour pictures use the colour size and not the cover size.
  serve_pictures(sites, fakes::meilishuo_picture_server(4), {"/pic/_o/c1/red.jpg", "/pic/_o/c1/blue.jpg"},
                 kColourSide, shade);
  samples.push_back({"美丽说", fakes::meilishuo_item_address(share), "春装碎花连衣裙新款"});
}

}  // namespace

// Each Taobao item installs its answers before the two id-keyed routes are added. The wholesale
// page and the other sites follow, which puts Taobao first in the list.
std::vector<SampleItem> install_sample_items(fakes::FakeSourceSites& sites) {
  std::vector<SampleItem> samples;
  // Item pages and discount answers by item id: the fake's routes go by path alone.
  auto pages = std::make_shared<std::map<std::string, std::string>>();
  auto discounts = std::make_shared<std::map<std::string, std::string>>();

  for (const TaobaoSample& sample : kTaobaoSamples) {
    fakes::TaobaoItem item;
    item.id = sample.id;
    item.title = sample.title;
    item.price = sample.price;
    item.discount_price = sample.discount_price;
    // The description page, its pictures and the discount service.
    fakes::install_taobao(sites, item);

    // The item's own detail pictures, added to the description the fake serves.
    std::string description = fakes::taobao_description_page(item);
    std::string extra;
    // Each detail picture is added to the description HTML and also answered on the picture host
    // under a path holding the item's id.
    for (int k = 1; k <= kDetailPictures; ++k) {
      const std::string path = "/imgextra/" + item.id + "/detail" + std::to_string(k) + ".jpg";
      extra += "<p><img src=\"https://" + std::string(fakes::kTaobaoPictureHost) + path + "\" /></p>";
      sites.answer(fakes::kTaobaoPictureHost, path,
                   picture_answer(fakes::fixture_picture(kDetailWidth, 560 + 25 * k, picture::kFormatJpeg,
                                                         sample.shade + 4 + k)));
    }
    // Inserts before the last "';", which closes the script string the description page holds. The
    // page must contain that marker, or insert throws.
    description.insert(description.rfind("';"), extra);
    const std::string description_address = fakes::taobao_description_address(item);
    const std::size_t host_end = description_address.find('/', std::string_view("http://").size());
    sites.answer(fakes::kTaobaoDescHost, description_address.substr(host_end),
                 fakes::text_answer(description, "text/html; charset=GBK"));

    std::string page = fakes::taobao_item_page(item);
    // Points the page's picture names at this item's own paths, so each item's page shows its own
    // pictures.
    for (std::string_view path : kCoverPaths) page = replace_all(page, path, own_path(path, item.id));
    for (std::string_view path : kColourPaths) page = replace_all(page, path, own_path(path, item.id));
    (*pages)[item.id] = page;
    (*discounts)[item.id] = fakes::taobao_discount_answer(item.discount_price);

    // Covers take shade and shade + 1; colours take shade + 2 and shade + 3.
    int shade = sample.shade;
    for (std::string_view path : kCoverPaths) {
      sites.answer(fakes::kTaobaoPictureHost, own_path(path, item.id),
                   picture_answer(fakes::fixture_picture(kCoverSide, kCoverSide, picture::kFormatJpeg, shade++)));
    }
    for (std::string_view path : kColourPaths) {
      const fakes::FakeAnswer colour =
          picture_answer(fakes::fixture_picture(kColourSide, kColourSide, picture::kFormatJpeg, shade++));
      // The page names the colour pictures with a thumbnail suffix; both forms are served.
      sites.answer(fakes::kTaobaoPictureHost, own_path(path, item.id), colour);
      sites.answer(fakes::kTaobaoPictureHost, own_path(path, item.id) + "_30x30.jpg", colour);
    }
    samples.push_back({"淘宝", fakes::taobao_item_address(item), item.title});
  }

  // The lambda holds the shared map, so the pages live as long as the route. The item is chosen by
  // the query's "id".
  sites.route(fakes::kTaobaoItemHost, "/item.htm", [pages](const fakes::RecordedRequest& request) {
    const auto found = pages->find(query_value(request.query, "id"));
    if (found == pages->end()) return not_found();
    return fakes::text_answer(found->second, "text/html; charset=GBK");
  });
  // Works like the page route but is keyed by the query's "itemId". It answers the discount text
  // stored for that item.
  sites.route(fakes::kTaobaoDetailSkipHost, "/service/getData/1/p2/item/detail/sib.htm",
              [discounts](const fakes::RecordedRequest& request) {
                const auto found = discounts->find(query_value(request.query, "itemId"));
                if (found == discounts->end()) return not_found();
                return fakes::text_answer(found->second, "application/javascript");
              });

  // This is the third Taobao item, because the loop has pushed exactly three entries.
  const SampleItem& linked = samples.back();
  sites.answer(fakes::kWholesaleLinkHost, std::string(kWholesalePath),
               fakes::text_answer(fakes::wholesale_link_page("https://item.taobao.com/item.htm?id=" +
                                                             std::string(kTaobaoSamples[2].id)),
                                  "text/html; charset=GBK"));
  // The title is copied into the new entry before the push, so the wholesale entry shows the
  // linked item's title.
  samples.push_back({"一起做网店",
                     "http://" + std::string(fakes::kWholesaleLinkHost) + std::string(kWholesalePath) +
                         std::string(kWholesaleQuery),
                     linked.title});
  // The other sites come last, after the Taobao and wholesale entries.
  install_other_sites(sites, samples);
  return samples;
}

}  // namespace tavrilo::sandbox
