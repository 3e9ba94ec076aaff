#pragma once
// A record of the item list of typical size, for the benchmarks that store, back up or
// remember items: title, tags, prices, lists of picture addresses.

#include <string>
#include <string_view>

namespace tavrilo::bench {

// Item `i`; `published` marks it published, `category` fills the category column.
inline std::string sample_record(int i, bool published = false, std::string_view category = "@@@") {
  std::string line = published ? "1|0|" : "0|0|";
  line += "2016新款韩版修身显瘦连衣裙女装" + std::to_string(i);
  line += "|副标题|商品描述文字|连衣裙,新款,修身|128.00|200|HH-" + std::to_string(i);
  line += "|红色,黑色,白色|S,M,L,XL|连衣裙|\"颜色\":\"红色\",\"尺码\":\"M\"";
  for (int g = 0; g < 6; ++g) {
    line += "|http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) +
            ".jpg,http://img.example.com/p/" + std::to_string(i) + "_" + std::to_string(g) + "b.jpg";
  }
  line += '|';
  line += category;
  for (int n = 21; n <= 35; ++n) line += "|@@@";
  return line;
}

}  // namespace tavrilo::bench
