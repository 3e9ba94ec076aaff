/*
 * Builds the wholesale fixtures' pages and answers: certificate names for the link markets, a link
 * page, a JSON item answer plain and gzip-compressed, and two item pages converted from GBK
 * literals to UTF-8.
 */
#include "fakes/fake_wholesale_sites.h"

#include "collect/source_domains.h"
#include "web/encoding.h"
#include "web/gzip_codec.h"

namespace tavrilo::fakes {

std::vector<std::string> wholesale_certificate_names() {
  std::vector<std::string> names;
  // Each recognised link-market domain d gives the wildcard *.d, so every host under it matches
  // the certificate.
  for (const std::string_view domain : collect::domains::kWholesaleLinkSites) {
    names.push_back("*." + std::string(domain));
  }
  return names;
}

std::string wholesale_link_page(std::string_view href) {
  return "<html><head><title>档口新款 连衣裙</title></head><body>\r\n"
         "<div class=\"pic\"><img src=\"http://img.17zwd.com/item/1.jpg\"></div>\r\n"
         "<div class=\"price\">批发价 45.00</div>\r\n"
         "<a class=\"tb-link\" href=\"" +
         std::string(href) +
         "\" target=\"_blank\">淘宝链接</a>\r\n"
         "</body></html>\r\n";
}

std::string vvic_item_answer(std::string_view tid) {
  // The GBK literal is converted, so the answer is UTF-8 JSON; `tid` is inserted unquoted.
  return web::utf8_from_gbk("{\"code\":200,\"message\":\"成功\",\"data\":{\"id\":\"88001\",\"tid\":" +
                            std::string(tid) + ",\"title\":\"韩版宽松卫衣\",\"price\":\"39.00\"}}");
}

FakeAnswer vvic_gzip_answer(std::string_view tid) {
  // The codec is initialised before it compresses. The answer's one header line is the content
  // type, so the body arrives compressed with no Content-Encoding saying so.
  web::GzipCodec codec;
  codec.gzip_codec_init();
  FakeAnswer answer;
  answer.header_lines = {"Content-Type: application/json;charset=UTF-8"};
  answer.body = codec.gzip_codec_compress(vvic_item_answer(tid));
  return answer;
}

std::string ppkoo_item_page(std::string_view num_id) {
  return web::utf8_from_gbk(
      "<html><body><h1>新款牛仔外套</h1>\r\n"
      "<a href=\"https://item.taobao.com/item.htm?num_id=" +
      std::string(num_id) + "\" class=\"go-taobao\">去淘宝</a>\r\n</body></html>\r\n");
}

std::string pi59_item_page(std::string_view href) {
  return web::utf8_from_gbk("<html><body><div class=\"goods\">秋冬毛衣</div>\r\n"
                            "<a href=\"http://www.59pi.com/shop/77\">进入店铺</a>\r\n"
                            "<a href=\"" +
                            std::string(href) + "\" rel=\"nofollow\" target=\"_blank\">淘宝链接</a>\r\n"
                            "</body></html>\r\n");
}

}  // namespace tavrilo::fakes
