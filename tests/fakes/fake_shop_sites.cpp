/*
 * Builds fixed item pages and side answers for a set of shop sites and registers them on
 * FakeSourceSites in install_shop_sites. Most *_item_page functions pass their HTML through utf8()
 * and are registered with charset UTF-8; jd_item_page and wbss_item_page return their literal text
 * and are registered with charset GBK. page() splits a full address into host and path with
 * host_of and path_of, then registers a text answer under them. Side answers (prices,
 * descriptions, SKU lists, an image handler) are registered by host and path directly. Several
 * pages hold repeated values, lazy-load attributes and elements out of the usual order.
 */
#include "fakes/fake_shop_sites.h"

#include "web/encoding.h"

namespace tavrilo::fakes {
namespace {

// A short form of web::utf8_from_gbk for the page builders below.
std::string utf8(const std::string& gbk) { return web::utf8_from_gbk(gbk); }

std::string path_of(std::string_view address) {
  const auto host_start = address.find("//") + 2;
  return std::string(address.substr(address.find('/', host_start)));
}

std::string host_of(std::string_view address) {
  const auto host_start = address.find("//") + 2;
  return std::string(address.substr(host_start, address.find('/', host_start) - host_start));
}

// The charset goes into the Content-Type as "text/html; charset=<charset>".
void page(FakeSourceSites& sites, std::string_view address, std::string body, std::string_view charset) {
  sites.answer(host_of(address), path_of(address),
               text_answer(std::move(body), "text/html; charset=" + std::string(charset)));
}

}  // namespace

// The thumbnail list repeats a_220.jpg. The second detail image carries its real address in
// data-url, with a placeholder in src.
std::string go2_item_page() {
  // The size box stands before the colour box: "properties-box" opens both.
  return utf8(
      "<html><head><title>A1234-女鞋 单鞋-GO2</title></head><body>\r\n"
      "<div class=\"small-img-list\"><img src=\"http://img.go2.cn/p/a_220.jpg\">"
      "<img src=\"http://img.go2.cn/p/b_220.jpg\"><img src=\"http://img.go2.cn/p/a_220.jpg\"></div>\r\n"
      "<span>供货价</span><strong><i>89.00</i></strong>\r\n"
      "<div id=\"propshowbox\"><ul><li title='鞋面材质：头层牛皮'>x</li><li title='跟高:中跟'>y</li></ul></div>\r\n"
      "<ul class=\"properties-box\"><li data-v=\"35\">35</li><li data-v=\"36\">36</li></ul>\r\n"
      "<ul class=\"properties-box-c\"><li>黑色</li><li>米白</li></ul>\r\n"
      "<div class=\"product-details-content\"><p><img src=\"http://img.go2.cn/d/1.jpg\"></p>"
      "<p><img data-url=\"http://img.go2.cn/d/2.jpg\" src=\"/loading.gif\"></p></div>\r\n"
      "<div class=\"download-box\"></div></body></html>\r\n");
}

// The merchant code holds an "&amp;" entity, the colours sit comma-separated inside a title
// attribute, and a script carries the relative address '/api/item/77'.
std::string e3e3_item_page() {
  return utf8(
      "<html><head><title>女装批发 生意网</title></head><body>\r\n"
      "<div class=\"smallimg\"><img src=\"http://img.3e3e.cn/s/1_220.jpg\"><img "
      "src=\"http://img.3e3e.cn/s/2_220.jpg\"></div>\r\n"
      "<p><span>商家编码：K&amp;88</span></p>\r\n"
      "<div id=\"propshowbox\"><ul><li title='面料：棉'>面料：棉</li></ul></div>\r\n"
      "<div class=\"attr\" title='颜色：红色,黑色'></div>\r\n"
      "<script>var url = '/api/item/77';</script>\r\n"
      "<div class=\"productmemo\"><img src=\"http://img.3e3e.cn/d/1.jpg\"><img src=\"http://img.3e3e.cn/d/2.jpg\">"
      "<img src=\"http://img.3e3e.cn/d/3.jpg\"></div></body></html>\r\n");
}

// price_member is spliced in verbatim between size and stock, so it must end with a comma.
// "\"price\":35.00," gives {"data":{"size":"S,M,L","price":35.00,"stock":9}}, and an empty one
// leaves out the price.
std::string e3e3_service_answer(std::string_view price_member) {
  return "{\"data\":{\"size\":\"S,M,L\"," + std::string(price_member) + "\"stock\":9}}";
}

// Not passed through utf8(). The script object holds a protocol-relative desc address and a
// colorSize array of two skus. Thumbnails keep a relative path in data-url, and colour choices
// carry 40x40 pictures.
std::string jd_item_page() {
  return "<html><head><title>男士衬衫 长袖/修身-京东</title></head><body>\r\n"
         "<script>var pageConfig = { product: { skuid: 100200, name: 'shirt',\r\n"
         " desc: '//cd.jd.com/description/channel?skuId=100200&mainSkuId=100200',\r\n"
         " colorSize: "
         "[{\"skuId\":100200,\"颜色\":\"红色\",\"尺码\":\"XL\"},{\"skuId\":100201,\"颜色\":\"黑色\",\"尺码\":\"XL\"}],"
         "\r\n"
         " warestatus: 1 } };</script>\r\n"
         "<div id=\"spec-list\"><ul class=\"lh spec-items\">"
         "<li><img src='//img10.360buyimg.com/n5/s54x54_jfs/t1/a.jpg' data-url='jfs/t1/a.jpg'></li>"
         "<li><img src='//img10.360buyimg.com/n5/s54x54_jfs/t1/b.jpg' data-url='jfs/t1/b.jpg'></li></ul></div>\r\n"
         "<div id=\"choose-attr-1\" class=\"li p-choose\"><div class=\"dt\">选择颜色</div><div class=\"dd\">\r\n"
         "<div class=\"item selected\" data-value=\"红色\"><a href=\"#\"><img "
         "src=\"//img14.360buyimg.com/n9/s40x40_jfs/t2/red.jpg\" /><i>红色</i></a></div>\r\n"
         "<div class=\"item\" data-value=\"黑色\"><a><img src=\"//img14.360buyimg.com/n9/s40x40_jfs/t2/black.jpg\" "
         "/><i>黑色</i></a></div></div></div>\r\n"
         "<div id=\"choose-attr-2\" class=\"li p-choose\"><div class=\"item\" "
         "data-value=\"XL\"><a><i>XL</i></a></div></div>\r\n"
         "<div id=\"choose-amount\"></div>\r\n"
         "<ul class=\"parameter2 p-parameter-list\"><li title=\"衬衫\">商品名称：男士衬衫</li><li "
         "title=\"棉\">面料：棉</li></ul>\r\n"
         "</body></html>\r\n";
}

// A one-element JSON array: id, then the p, m and op prices as strings.
std::string jd_price_answer() { return "[{\"id\":\"J_100200\",\"p\":\"129.00\",\"m\":\"199.00\",\"op\":\"129.00\"}]"; }

// A showdesc(...) call whose content is escaped HTML. Its lazy-load addresses are
// protocol-relative or https, and the first one is repeated last.
std::string jd_description_answer() {
  return "showdesc({\"date\":1,\"content\":\"<div><img class=\\\"lazy\\\" "
         "data-lazyload=\\\"//img30.360buyimg.com/d/1.jpg\\\">"
         "<img data-lazyload=\\\"https://img30.360buyimg.com/d/2.jpg\\\">"
         "<img data-lazyload=\\\"//img30.360buyimg.com/d/1.jpg\\\"></div>\"})";
}

// picList repeats its first address. There are two pp_prop_attr lists, and only the colour list
// gives info-img pictures. The description div is never closed and ends at an HTML comment.
std::string paipai_item_page() {
  return utf8(
      "<html><body><script>var itemInfo = {commodityTitle:\"夏季 纯棉T恤/男\",commodityPrice:\"59.00\","
      "picList:[\"http://img0.paipaiimg.com/p/1.jpg\",\"http://img1.paipaiimg.com/p/2.jpg\","
      "\"http://img0.paipaiimg.com/p/1.jpg\"],stock:3};</script>\r\n"
      "<dl class=\"pp_prop_attr\"><dt>颜色分类</dt><dd><a attrValue=\"白色\" "
      "info-img=\"http://img0.paipaiimg.com/c/w.jpg\">白色</a>"
      "<a attrValue=\"黑色\" info-img=\"http://img0.paipaiimg.com/c/b.jpg\">黑色</a></dd></dl>\r\n"
      "<dl class=\"pp_prop_attr\"><dt>尺码</dt><dd><a attrValue=\"M\">M</a><a attrValue=\"L\">L</a></dd></dl>\r\n"
      "<div><em>商家编码：</em><span>PP-001</span></div>\r\n"
      "<ul "
      "class=\"pp_attributes\"><li><em>材质：</em><span>棉</span></li><li><em>尺寸：</em><span>均码</span></li></"
      "ul>\r\n"
      "<div class=\"pp_description\"><img src=\"http://img0.paipaiimg.com/d/1.jpg\"><img "
      "src=\"http://img0.paipaiimg.com/d/2.jpg\">"
      "<!--描述闭合-->\r\n</body></html>\r\n");
}

// Not passed through utf8(). The gallery images sit between two comment markers with relative
// upfile paths. There are two prices, the second in span class jiage_font_1. Colour radios repeat
// their first value, sizes stand in table cells, and detail images use "../" paths.
std::string wbss_item_page() {
  return "<html><head><title>韩版卫衣_我本时尚</title></head><body>\r\n"
         "<!--左图开始--><img src=\"upfile/2016/a.jpg\"><img src=\"upfile/2016/b.jpg\"><!--左图结束-->\r\n"
         "<p>￥<span style=\"font-size:16px;\">68.00</span> <span class='jiage_font_1'>45.50</span></p>\r\n"
         "<p>商品编号：&nbsp;WB-77<input type=\"hidden\" value=\"5\"></p>\r\n"
         "<input type='radio' name='yanse' value='灰色'><input type='radio' name='yanse' value='黑色'>"
         "<input type='radio' name='yanse' value='灰色'>\r\n"
         "<table><tr><td width=\"20%\" style=\"font-size:16px;\">M</td><td width=\"20%\" "
         "style=\"font-size:16px;\">L</td></tr></table>\r\n"
         "<table class=\"proc_about_font_1\"><tr><td><img src=\"../upfile/d/1.jpg\"><img "
         "src=\"../upfile/d/2.jpg\"></td></tr></table>\r\n"
         "</body></html>\r\n";
}

std::string family_item_page(std::string_view address) {
  const bool baoniuniu = address.find("bao66.cn") != std::string_view::npos;
  const bool xingfujie = address.find("xingfujie.cn") != std::string_view::npos;
  std::string domain = host_of(address);
  domain.erase(0, 4);  // "www."
  const std::string img = "http://img." + domain;
  std::string p =
      "<html><head><meta property=\"og:title\" content=\"童装卫衣 K-501\"/>\r\n"
      "<meta property=\"product:price\" content=\"39.00\"/></head><body>\r\n";
  // Only the opening of the image list differs by branch; the two images and the closing tags
  // below are the same for all.
  if (baoniuniu) {
    p += "<ul class=\"img_slide\">\r\n";
  } else if (xingfujie) {
    p += "<!-- img list --><ul>";
  } else {
    p += "<ul><li class=\"tb-selected\">";
  }
  p += "<img src=\"" + img + "/g/1_550x550.jpg\"></li><li><img src=\"" + img + "/g/2_550x550.jpg\"></li></ul>";
  p += baoniuniu ? "<div class=\"tools\"></div>\r\n" : "<a href=\"#\">下载记录</a>\r\n";
  // Colour and size formats differ: commas and no sizes in the first branch, semicolons inside b
  // and span in the second, and in the last a colour list whose first value appears twice, with
  // sizes in a separate paragraph.
  if (baoniuniu) {
    p += "<p>颜色分类：红色,黑色</p>\r\n";
  } else if (xingfujie) {
    p += "<ul><li>颜色分类：<b>蓝色;白色</b></li><li>尺码信息：<span>100;110</span></li></ul>\r\n";
  } else {
    p += "<p class=\"bot\">颜色：<span>红 色;黑色;红 色</span></p>\r\n<p class=\"bot b_size\">尺码：S;M;L</p>\r\n";
  }
  p += "<div class=\"productmemo\"><img src=\"" + img + "/d/1_750x750.jpg\"><img src=\"" + img +
       "/d/2_750x750.jpg\"></div>";
  p += baoniuniu ? "<div>下载列表</div>\r\n" : "<div id=\"downlist\"></div>\r\n";
  // The property box stands after the download list, so the other members fall back to
  // its own end.
  p += "<div class=\"propshowbox\"><ul><li title=\"面料：棉\">点击搜索：面料 棉</li><li "
       "title=\"风格：韩版\">风格</li></ul></div>\r\n";
  // The first branch gets its download-list marker both before and after the property box.
  if (baoniuniu) p += "<div>下载列表</div>\r\n";
  p += "</body></html>\r\n";
  return utf8(p);
}

// An earlier gallery div holds an address only in a span id, before the real gallery whose images
// carry addresses in id. Price appears twice, in an anchor and in label productShopPrice. The
// colour list repeats its first value, and detail images use the original attribute.
std::string hznz_item_page() {
  return utf8(
      "<html><head><title>连衣裙/夏_杭州女装网</title></head><body>\r\n"
      "<div class=\"gallery\"><span id='http://img.hznzcn.com/decoy.jpg'>x</span></div>\r\n"
      "<a title=\"遭到厂家投诉\"><span>128.00</span></a><label id=\"productShopPrice\">98.00</label>\r\n"
      "<label id=\"productCoodsNo\">HZ-2016</label>\r\n"
      "<div class=\"gallery\">\r\n<img id='http://img.hznzcn.com/g/1.jpg'><img "
      "id='http://img.hznzcn.com/g/2.jpg'></div>\r\n"
      "<dl><dt>选择颜色</dt><dd><a href=\"#\" title=\"x\">粉色</a><a href=\"#\">白色</a><a href=\"#\">粉色</a></dd>"
      "<dt>选择尺码</dt><dd><a href=\"#\">S</a><a href=\"#\">M</a></dd><dt>购买数量</dt></dl>\r\n"
      "<div class=\"detail rrng1_detail\"><div "
      "id='props'><ul><li><span>材质</span>：棉</li><li><span>风格</span>：通勤</li></ul></div>"
      "<img original=\"http://img.hznzcn.com/d/1.jpg\"><img original=\"http://img.hznzcn.com/d/2.jpg\"></div>\r\n"
      "<div class=\"detail rrng2_detail\"></div></body></html>\r\n");
}

// The title holds CR LF and tabs around and between its words. The goods id sits in a script, and
// detail images are data-url attributes on empty p elements.
std::string sooxie_item_page() {
  return utf8(
      "<html><head><title>\r\n\t新款\t休闲鞋\r\n/男\t\r\n</title></head><body>\r\n"
      "<script>var shangjia = \"shoe-king\";var goods = {id:'SX-900'};</script>\r\n"
      "<p><font>￥</font><em>88.00</em></p>\r\n"
      "<ul id=\"color\"><li><a href=\"#\">黑色</a></li><li><a href=\"#\">白色</a></li></ul>\r\n"
      "<ul id=\"size\"><li><a href=\"#\">40</a></li><li><a href=\"#\">41</a></li></ul>\r\n"
      "<p><b>货 号：</b><strong>X-88</strong></p>\r\n"
      "<div>商品详细信息</div><p data-url=\"http://img.sooxie.com/d/1.jpg\"></p><p "
      "data-url=\"http://img.sooxie.com/d/2.jpg\"></p>\r\n"
      "<div class=\"foot\">sooxie.com</div></body></html>\r\n");
}

// Each thumbnail gives a large picture in bimg and a small one in src. The second list carries
// attribute text, with and without a title or class.
std::string sooxie_handler_answer() {
  return utf8(
      "<ul><li><img bimg='http://img.sooxie.com/b/1.jpg' src='http://img.sooxie.com/s/1.jpg'></li>"
      "<li><img bimg='http://img.sooxie.com/b/2.jpg' src='http://img.sooxie.com/s/2.jpg'></li></ul>"
      "<ul><li title='x'>鞋面材质：牛皮</li><li class='p'>鞋底：橡胶</li></ul>");
}

// The price element holds a stray quote and attribute text after the number. The size list repeats
// S, and the closing propsul list is followed by an unmatched </div>.
std::string mmgg_item_page() {
  return utf8(
      "<html><head><title>美美淘品</title></head><body><h1>新款T恤/短袖</h1>\r\n"
      "<b class=\"r_piceData\">￥49.00\" data-x=\"1\"</b>\r\n"
      "<ul class=\"box_input_img\"><li><img src=\"http://img.mmgg.cn/c/1.jpg\"></li><li><img "
      "src=\"http://img.mmgg.cn/c/2.jpg\"></li></ul>\r\n"
      "<div class=\"t\">尺码：</div><div class=\"v\"><span>S</span><span>M</span><span>S</span></div>\r\n"
      "<div class=\"t\">颜色分类：</div><div class=\"v\"><span>红色</span></div>\r\n"
      "<div class=\"prdouct_info prdouct_select\"><p data-url=\"http://img.mmgg.cn/d/1.jpg\"></p></div><div "
      "class=\"down_info down_select\"></div>\r\n"
      "<ul class=\"propsul\"><li>颜 色：红 色</li><li>材质：棉</li></ul></div>\r\n"
      "</body></html>\r\n");
}

// Gallery images use three address forms: protocol-relative, http and https. Detail images keep
// their addresses in d-src, and the parameter table pairs a header row with "name：value" cells.
std::string juanpi_item_page() {
  return utf8(
      "<html><head><title>卷皮</title></head><body><h1>百搭小白鞋</h1>\r\n"
      "<em class=\"js-cprice\">29.90</em><div id=\"goods\" data-gid=\"11\"></div>\r\n"
      "<ul><li class=\"cur\">\r\n<img src=\"//s2.juancdn.com/a_800x800.jpg\"><img "
      "src=\"http://s2.juancdn.com/b_800x800.jpg\">"
      "<img src=\"https://s2.juancdn.com/c_800x800.jpg\"></li></ul>\r\n"
      "<div class=\"tb-param tb-nb\">\r\n<img class=\"goods_desc_img lazy\" d-src=\"//s2.juancdn.com/d/1.jpg\">"
      "<img class=\"goods_desc_img lazy\" d-src=\"//s2.juancdn.com/d/2.jpg\"></div><div "
      "class=\"buy-guidelines\"></div>\r\n"
      "<div><span>参数规格</span><table><tr><td>品牌</td><td>款式</td></tr><tr><td>品牌：X</td><td>款式：低帮</td></"
      "tr></table></div>\r\n"
      "</body></html>\r\n");
}

std::string juanpi_sku_answer() {
  std::string answer = "{\"info\":{\"skus\":[";
  for (const char* size : {"36", "37", "38"}) {
    answer += std::string(size == std::string("36") ? "" : ",") +
              "{\"ss_av_zvalue\":\"\\u767d\\u8272\",\"ss_av_fvalue\":\"" + size +
              "\",\"ss_av_zpic\":\"\\/\\/s2.juancdn.com\\/w_800x800.jpg\"}";
  }
  return answer + "]}}";
}

// The original price follows a "&yen;" entity, the low price is a minprice attribute, gallery
// images use bigimage-data, and colour pictures sit in style background url(...).
std::string zhe800_item_page() {
  return utf8(
      "<html><head><title>折800</title></head><body><h1>纯棉短袖T恤</h1>\r\n"
      "<span class=\"js_org_price\">&yen;<i>99.00</i></span><i minprice=\"59.00\"></i>\r\n"
      "<ul><li class='cur'><img bigimage-data=\"http://z11.tuanimg.com/a_400x.jpg\"></li>"
      "<li><img bigimage-data=\"http://z11.tuanimg.com/b_400x.jpg\"></li></ul>\r\n"
      "<dl class=\"color clear\"><dt>颜色</dt><dd><ul><li title=\"红色\" "
      "style=\"background:url(http://z11.tuanimg.com/c/r_33x33.jpg)\"></li>"
      "<li title=\"蓝色\" style=\"background:url(http://z11.tuanimg.com/c/b_33x33.jpg)\"></li></ul></dd></dl>\r\n"
      "<dl class=\"size clear\"><dd><ul><li title=\"M\"></li><li title=\"L\"></li></ul></dd></dl>\r\n"
      "<div><span>商品参数</span><ul><li title=\"材质：棉\">材质：棉</li><li title=\"袖长：短袖\">x</li></ul></div>\r\n"
      "<div class=\"js_detail_div\"><img data-original=\"http://z11.tuanimg.com/d/1.jpg\"></div><div "
      "class=\"shouhoubaoz red_tit\"></div>\r\n"
      "</body></html>\r\n");
}

// vendorCode "0070123456" in the script is the same code that appears in the price path registered
// in install_shop_sites.
std::string suning_item_page() {
  return utf8(
      "<html><head><title>苏宁易购</title></head><body>\r\n"
      "<script>var sn = {\"itemDisplayName\":\"电饭煲 "
      "4L/智能\",\"prdTypeVal\":\"1\",\"vendorCode\":\"0070123456\"};</script>\r\n"
      "<div class=\"imgzoom-thumb-main\"><ul><li><img src-large=\"http://image.suning.cn/a_800x800.jpg\"></li>"
      "<li><img src-large=\"http://image.suning.cn/b_800x800.jpg\"></li></ul></div>\r\n"
      "<ul class=\"tip-infor\">\r\n<li title=\"白色\"><img src=\"http://image.suning.cn/c/w_60x60.jpg\"></li>"
      "<li title=\"金色\"><img src=\"http://image.suning.cn/c/g_60x60.jpg\"></li></ul>\r\n"
      "<ul class=\"tip-infor\">\r\n<li title=\"4L\"></li><li title=\"5L\"></li></ul>\r\n"
      "<div class=\"pro-detail-pics\"><img src2=\"http://image.suning.cn/d/1.jpg\"><img "
      "src2=\"http://image.suning.cn/d/2.jpg\"></div>\r\n"
      "<div class=\"J-procon-param\"><table class=\"procon-param\"><tr><td><span>容量</span></td><td><div "
      "class=\"v\">4L</div></td></tr>"
      "<tr><td><span>功率</span></td><td><div class=\"v\">800W</div></td></tr></table></div>\r\n"
      "</body></html>\r\n");
}

// A wapData(...) call with netPrice and promotionPrice in its first saleInfo entry.
std::string suning_price_answer() {
  return "wapData({\"data\":{\"price\":{\"saleInfo\":[{\"netPrice\":\"299.00\",\"promotionPrice\":\"259.00\"}]}}})";
}

// Registers every page and side answer. Item pages go through page(), which takes full addresses;
// side answers are given host and path separately.
void install_shop_sites(FakeSourceSites& sites) {
  page(sites, "http://www.go2.cn/product/ab12.html", go2_item_page(), "UTF-8");
  page(sites, k3e3eAddress, e3e3_item_page(), "UTF-8");
  sites.answer(k3e3eServiceHost, k3e3eServicePath,
               text_answer(e3e3_service_answer("\"price\":35.00,"), "application/json"));
  page(sites, kJdAddress, jd_item_page(), "GBK");
  sites.answer(kJdPriceHost, "/prices/get", text_answer(jd_price_answer(), "application/json"));
  sites.answer(kJdDescriptionHost, "/description/channel",
               text_answer(jd_description_answer(), "application/javascript"));
  page(sites, kPaipaiAddress, paipai_item_page(), "UTF-8");
  page(sites, kWbssAddress, wbss_item_page(), "GBK");
  // Each of the four addresses gets its own page, built from that address.
  for (const std::string_view address : {kKaishanAddress, kErtongAddress, kXingfujieAddress, kBaoniuniuAddress}) {
    page(sites, address, family_item_page(address), "UTF-8");
  }
  page(sites, kHznzAddress, hznz_item_page(), "UTF-8");
  page(sites, kSooxieAddress, sooxie_item_page(), "UTF-8");
  // No content type is given here, so text_answer's default "text/html" applies.
  sites.answer(kSooxieShopHost, "/handler/loadImgHandler.ashx", text_answer(sooxie_handler_answer()));
  page(sites, kMmggAddress, mmgg_item_page(), "UTF-8");
  page(sites, kJuanpiAddress, juanpi_item_page(), "UTF-8");
  sites.answer(kJuanpiMobileHost, "/shop/getSku", text_answer(juanpi_sku_answer(), "application/json"));
  page(sites, kZhe800Address, zhe800_item_page(), "UTF-8");
  page(sites, kSuningAddress, suning_item_page(), "UTF-8");
  // The path embeds the vendorCode from suning_item_page's script.
  sites.answer(kSuningPriceHost, "/nsitemsale_1_0070123456_30_022_0220101_0_5__999.html",
               text_answer(suning_price_answer(), "application/javascript"));
}

}  // namespace tavrilo::fakes
