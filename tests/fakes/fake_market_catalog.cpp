// The catalogue routes of the fake marketplace: the item-add page of a category (its
// publish schema, the shop's freight templates and shop categories) and the category tree.
//
// The item-add page embeds its data as JSON in a script. The page template renders every
// list of offered values (colours, sizes, property values, brands, templates) one option
// a line; everything else is written compactly.

#include "fakes/fake_market.h"

#include "web/encoding.h"

namespace tavrilo::fakes {
namespace {

// The back-end's success code; every answer these routes make on success carries it with the
// message "正常".
constexpr int kCodeOk = 1001;

// Renders options the way the page template does, one option a line: an empty list gives "[]", and
// two options give "[\n{...},\n{...}\n]". Every option is written unselected, so the page never
// offers a preselected choice.
std::string options_json(const std::vector<FakeOption>& options) {
  std::string out = "[";
  for (std::size_t i = 0; i < options.size(); ++i) {
    out += i == 0 ? "\n" : ",\n";
    out += "{\"id\":" + json_string(options[i].id) + ",\"name\":" + json_string(options[i].name) +
           ",\"selected\":false}";
  }
  return out + (options.empty() ? "]" : "\n]");
}

// The title is required and limited to 60 characters. The shop's own categories are offered as
// choices, so a test that changes shop_categories changes this module on every cid's page.
std::string basic_module(const FakeShop& shop) {
  return "{\"id\":\"basic\",\"showName\":" + json_string("基本信息") +
         ",\"children\":[{\"id\":\"title\",\"showName\":" + json_string("商品标题") +
         ",\"field\":\"title\",\"required\":true,\"maxLength\":60},{\"id\":\"shopCategory\",\"showName\":" +
         json_string("选择分类") + ",\"field\":\"shopCategory\",\"values\":" + options_json(shop.shop_categories) +
         ",\"group\":\"shop\"}],\"order\":1}";
}

// Each property becomes one child. A numeric property is typed "input" and carries the
// numbers-only tip; any other property is typed "select". The comma is placed only between
// children, so a schema without properties gives "children":[].
std::string properties_module(const FakeItemSchema& schema) {
  std::string children;
  for (const auto& property : schema.properties) {
    if (!children.empty()) children += ",";
    children += "{\"id\":" + json_string(property.id) + ",\"showName\":" + json_string(property.show_name) +
                ",\"required\":" + (property.required ? "true" : "false") + ",\"type\":" +
                (property.numbers_only ? "\"input\"" : "\"select\"");
    if (property.numbers_only) children += ",\"tip\":" + json_string("只支持数字");
    children += ",\"values\":" + options_json(property.values) + "}";
  }
  return "{\"id\":\"props\",\"showName\":" + json_string("商品类目属性") + ",\"children\":[" + children +
         "],\"order\":2}";
}

// Colour and size are each written with a trailing comma because the stock child always follows.
// Either one is left out when the schema says the category has none. The size child carries the
// size table's group name and its comma-joined entries.
std::string sku_module(const FakeItemSchema& schema) {
  std::string children;
  if (schema.has_colours) {
    children += "{\"id\":\"color\",\"showName\":" + json_string("颜色") + ",\"field\":\"color\",\"values\":" +
                options_json(schema.colours) + ",\"group\":[]},";
  }
  if (schema.has_sizes) {
    children += "{\"id\":\"size\",\"showName\":" + json_string("尺码") + ",\"field\":\"size\",\"values\":" +
                options_json(schema.sizes) + ",\"group\":{\"name\":" + json_string(schema.size_group_name) +
                ",\"extra\":" + json_string(schema.size_extra) + "}},";
  }
  children += "{\"id\":\"stock\",\"showName\":" + json_string("库存") + ",\"field\":\"stock\",\"required\":true}";
  return "{\"id\":\"sku\",\"showName\":" + json_string("规格信息") + ",\"children\":[" + children + "],\"order\":3}";
}

// A schema without brands gives an empty text. Otherwise the module ends with its own comma,
// because item_add_page joins it to the freight module without one; a category without brands
// therefore leaves no doubled comma.
std::string brand_module(const FakeItemSchema& schema) {
  if (schema.brands.empty()) return {};
  return "{\"id\":\"brandInfo\",\"showName\":" + json_string("品牌信息") +
         ",\"children\":[{\"id\":\"brandId\",\"name\":" + json_string("品牌") + ",\"field\":\"brandId\",\"values\":" +
         options_json(schema.brands) + ",\"group\":\"brand\"}],\"order\":4},";
}

std::string freight_module(const FakeShop& shop) {
  std::string freight = "{\"id\":\"freight\",\"showName\":" + json_string("运费模版") + ",\"field\":\"freightId\"";
  // Without the freight right, the value list is empty and the "无权限" tip takes its place, whatever
  // templates the shop holds.
  if (!shop.freight_allowed) {
    freight += ",\"tip\":" + json_string("无权限") + ",\"values\":[]}";
  } else {
    freight += ",\"values\":" + options_json(shop.freight_templates) + "}";
  }
  return "{\"id\":\"logistics\",\"showName\":" + json_string("物流信息") + ",\"children\":[" + freight +
         "],\"order\":5}";
}

std::string detail_module(const FakeItemSchema& schema) {
  std::string children;
  // Groups get the ids d1, d2, ... in list order, each allowing at most 20 pictures; the sample's
  // six groups become d1 to d6.
  for (std::size_t i = 0; i < schema.detail_groups.size(); ++i) {
    if (!children.empty()) children += ",";
    children += "{\"id\":\"d" + std::to_string(i + 1) + "\",\"name\":" + json_string(schema.detail_groups[i].name) +
                ",\"field\":" + json_string(schema.detail_groups[i].field) + ",\"max\":20}";
  }
  return "{\"id\":\"detail\",\"showName\":" + json_string("图文详情") + ",\"children\":[" + children +
         "],\"order\":6}";
}

// A cid without a schema of its own gets the default schema; this includes an empty cid and one
// the tree does not hold.
const FakeItemSchema& schema_for(const FakeMarketState& state, std::string_view cid) {
  const auto found = state.schemas.find(std::string(cid));
  return found == state.schemas.end() ? state.default_schema : found->second;
}

// All entries get the level the caller passes. A category counts as a leaf exactly when it has no
// children.
std::string categories_json(const std::vector<FakeCategory>& categories, int level) {
  std::string out = "{\"categories\":[";
  for (std::size_t i = 0; i < categories.size(); ++i) {
    if (i > 0) out += ",";
    out += "{\"cid\":" + json_string(categories[i].cid) + ",\"name\":" + json_string(categories[i].name) +
           ",\"isLeaf\":" + (categories[i].children.empty() ? "true" : "false") + ",\"level\":" +
           std::to_string(level) + "}";
  }
  return out + "]}";
}

// A depth-first search for the cid's depth, counting the top level as 1, or 0 when the cid is
// nowhere in the tree. In the sample tree, "1001" gives 2 and "100101" gives 3.
int level_of(const std::vector<FakeCategory>& tree, std::string_view cid, int level = 1) {
  for (const auto& category : tree) {
    if (category.cid == cid) return level;
    if (const int found = level_of(category.children, cid, level + 1); found > 0) return found;
  }
  return 0;
}

// The answer each catalogue route gives a request that carries no live session.
FakeAnswer not_logged_in() { return json_answer(backend_json(4001, "请先登录")); }

}  // namespace

// Depth-first, so when a cid occurs twice the first one in tree order wins. The pointer points
// into the tree and holds only while the tree is left unchanged.
const FakeCategory* find_category(const std::vector<FakeCategory>& tree, std::string_view cid) {
  for (const auto& category : tree) {
    if (category.cid == cid) return &category;
    if (const auto* found = find_category(category.children, cid)) return found;
  }
  return nullptr;
}

std::string item_add_page(const FakeMarketState& state, std::string_view cid) {
  const FakeItemSchema& schema = schema_for(state, cid);
  // The cid is echoed exactly as the query gave it, even for an unknown cid. The modules follow
  // their order numbers 1 to 6, and json_string escapes all of their text to ASCII.
  const std::string data = backend_json(
      kCodeOk, "正常",
      "{\"cid\":" + json_string(cid) + ",\"modules\":[" + basic_module(state.shop) + "," +
          properties_module(schema) + "," + sku_module(schema) + "," + brand_module(schema) +
          freight_module(state.shop) + "," + detail_module(schema) + "]}");
  // Only the title needs converting from GBK, because everything else on the page is ASCII or
  // JSON-escaped; the page is therefore valid UTF-8.
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + web::utf8_from_gbk("发布商品") +
         "</title></head>\n<body>\n<div id=\"item-add\"></div>\n<script>\nwindow.__PAGE_DATA__ = " + data +
         ";\n</script>\n</body></html>\n";
}

FakeMarketState sample_market_state() {
  FakeMarketState state;
  state.shop.freight_templates = {{"174", "全国包邮"}, {"175", "江浙沪包邮"}, {"176", "偏远地区不包邮"}};
  state.shop.shop_categories = {{"11", "新品上架"}, {"12", "热卖推荐"}};

  // Leaves on level 2 (连衣裙, 单鞋), 3 (T恤, 短靴), 4 (长袖衬衫) and 5 (雪纺短袖, whose
  // sixth level must never be asked for); 包包 has no children at all.
  state.category_tree = {
      {"10", "女装",
       {{"1001", "上衣",
         {{"100101", "T恤", {}},
          {"100102", "衬衫",
           {{"10010201", "长袖衬衫", {}},
            {"10010202", "短袖衬衫", {{"1001020201", "雪纺短袖", {{"100102020101", "第六层", {}}}}}}}}}},
        {"1002", "连衣裙", {}}}},
      {"20", "女鞋", {{"2001", "单鞋", {}}, {"2002", "靴子", {{"200201", "短靴", {}}}}}},
      {"30", "包包", {}},
  };

  // Only the default schema is filled here, and schemas and refused_cids stay empty. Every cid
  // therefore gets the same page until a test adds a schema of its own.
  FakeItemSchema& schema = state.default_schema;
  schema.detail_groups = {{"模特图", "model_images"},   {"尺码说明", "size_info"},
                          {"细节图", "detail_images"},  {"实物图", "real_images"},
                          {"场景图", "scene_images"},   {"包装图", "package_images"}};
  schema.colours = {{"10000001", "红色"}, {"10000002", "黑色"}, {"10000003", "白色"}};
  schema.sizes = {{"20000001", "S"}, {"20000002", "M"}, {"20000003", "L"}, {"20000004", "XL"}};
  schema.size_group_name = "上装";
  schema.size_extra = "衣长,胸围,肩宽,袖长";
  // p3 is the required numeric property and has no values to choose from. p2 is the optional one.
  // p4 has eight values, the longest list on the page.
  schema.properties = {
      {"p1", "面料", true, false, {{"101", "棉"}, {"102", "麻"}, {"103", "涤纶"}}},
      {"p2", "风格", false, false, {{"201", "韩版"}, {"202", "简约"}, {"203", "街头"}}},
      {"p3", "重量", true, true, {}},
      {"p4",
       "图案",
       true,
       false,
       {{"401", "纯色"},
        {"402", "条纹"},
        {"403", "格子"},
        {"404", "印花"},
        {"405", "波点"},
        {"406", "字母"},
        {"407", "卡通"},
        {"408", "碎花"}}},
  };
  schema.brands = {{"b1001", "ONLY"}, {"b1002", "VERO MODA"}, {"b1003", "自有品牌"}};
  return state;
}

void install_catalog_routes(FakeMarket& market) {
  market.route(MarketHost::backend, "/pcnew/item/add", [](FakeMarket& m, const MarketCall& call) {
    // All three catalogue routes refuse requests without a live session before they read any
    // state.
    if (!call.logged_in()) return not_logged_in();
    const std::string cid = call.query_value("cid");
    // A refused cid answers with code 4004 and its stored message instead of a page, even for a
    // logged-in seller.
    if (const auto refused = m.state().refused_cids.find(cid); refused != m.state().refused_cids.end()) {
      return json_answer(backend_json(4004, refused->second));
    }
    return text_answer(item_add_page(m.state(), cid), "text/html;charset=utf-8");
  });

  market.route(MarketHost::backend, "/pcx/item/category", [](FakeMarket& m, const MarketCall& call) {
    if (!call.logged_in()) return not_logged_in();
    // Only the top level is listed here, each entry at level 1; deeper levels come through
    // subCategory.
    return json_answer(backend_json(kCodeOk, "正常", categories_json(m.state().category_tree, 1)));
  });

  market.route(MarketHost::backend, "/pcx/item/subCategory", [](FakeMarket& m, const MarketCall& call) {
    if (!call.logged_in()) return not_logged_in();
    const std::string cid = call.query_value("cid");
    // For an unknown cid, find_category returns null and the static empty list is rendered.
    // level_of returns 0, so the level comes out as 1. For a known cid such as "1001" (level 2),
    // T恤 and 衬衫 are listed at level 3.
    const FakeCategory* parent = find_category(m.state().category_tree, cid);
    static const std::vector<FakeCategory> none;
    return json_answer(backend_json(kCodeOk, "正常",
                                    categories_json(parent ? parent->children : none,
                                                    level_of(m.state().category_tree, cid) + 1)));
  });
}

}  // namespace tavrilo::fakes
