#pragma once
// The main window as a seller has it after a few collections, for the tests that look at
// the windows: the item area in place, twenty items of a dress shop in the list, a
// category in force and the third row chosen.

#include "app/application.h"
#include "gui/items/item_editor.h"
#include "gui/items/item_list_view.h"
#include "gui/main_window.h"
#include "gui/picture/picture_tab.h"
#include "gui/picture/picture_windows.h"
#include "items/item_record.h"
#include "market/market_client.h"

#include <QCoreApplication>
#include <QItemSelectionModel>

#include <string>
#include <vector>

namespace tavrilo::gui::test {

// The n-th item of the sample list; every third one is marked published.
inline std::string sample_record(int n) {
  static const char* const kTitles[] = {"2016夏季新款韩版修身显瘦连衣裙", "复古碎花雪纺长裙", "纯棉宽松短袖T恤女",
                                        "高腰阔腿牛仔裤",                 "小香风针织开衫外套", "百搭休闲帆布鞋"};
  static const char* const kColours[] = {"红色,黑色,白色", "蓝色,粉色", "米白,卡其", "黑色"};
  std::vector<std::string> f(items::kItemFieldCount, "@@@");
  f[0] = "0";
  f[1] = n % 3 == 0 ? "1" : "0";
  f[2] = std::string(kTitles[n % 6]) + std::to_string(n + 1);
  f[4] = "面料舒适，做工精细，上身效果好";
  f[6] = std::to_string(59 + n * 7) + ".00";
  f[7] = std::to_string(100 + n * 10);
  f[8] = "TV-" + std::to_string(2016000 + n);
  f[9] = kColours[n % 4];
  f[10] = "S,M,L,XL";
  f[11] = "连衣裙";
  f[12] = "面料:棉,风格:韩版";
  f[13] = "http://img.example/cover" + std::to_string(n) + ".jpg";
  return items::item_record_join(f);
}

// Shows `window` (of `app`) with the sample list, after the start-up step.
inline void sample_main_window_show(app::Application& app, MainWindow& window) {
  std::vector<std::string> remote(23, "0");
  remote[0] = "9.4.6";
  remote[22] = "fenlei";
  app.version_service().set_remote_config(app::RemoteConfig(remote), 946);
  window.end_process = [](int) {};
  window.embed_item_area();
  // The sample covers are web addresses of no server: their previews stay empty.
  window.picture_windows()->tab().set_fetch({});
  window.show();
  window.run_load_step();
  for (int n = 0; n < 20; ++n) app.item_store().append(items::StoreList::Items, sample_record(n));
  // A category in force, so that choosing a row asks nothing of the marketplace.
  window.market()->categories().set_current_category({"女装", "连衣裙", "1002"});
  ItemListView& view = window.item_editor()->list_view();
  view.selectionModel()->setCurrentIndex(view.model()->index(2, 0),
                                         QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  QCoreApplication::processEvents();  // the editor takes the row up
}

}  // namespace tavrilo::gui::test
