#pragma once
// The shop's freight templates: fetched on demand from the item-add page (the same page
// that carries the category schema), kept in Config.ini for the next start and offered in
// the main window's 组合框_运费模板; the chosen template's id goes into every record built
// or saved afterwards.
//
// A FreightTemplate is a template's name and id joined by "|"; the saved list is those
// texts joined by "," under [shezhi] yunfeimoban20160501.

#include "market/category_schema.h"
#include "market/market_session.h"

#include <mutex>
#include <string>
#include <vector>

namespace tavrilo::market {

enum FreightFetchResult {
  FreightDenied = 0,  // the back-end denies the shop its freight templates ("无权限")
  FreightLoaded = 1,  // templates found: the list and Config.ini hold them now
  FreightFailed = 2,  // no template came (no page, no freight section, no names): nothing changed
};

class FreightObserver {
 public:
  virtual ~FreightObserver() = default;
  // 组合框_运费模板 lists these items with `selected` chosen (-1 for none).
  virtual void freight_combo_shown(const std::vector<std::string>& /*items*/, int /*selected*/) {}
  // Where the load's outcome is told and the freight settings are opened.
  virtual platform::SellerPort& seller() { return platform::quiet_port(); }
};

class FreightTemplates {
 public:
  // Re-selects the template at the end of every category load of `choice`.
  FreightTemplates(MarketBackend& backend, CategoryChoice& choice);
  FreightTemplates(const FreightTemplates&) = delete;
  FreightTemplates& operator=(const FreightTemplates&) = delete;

  void set_observer(FreightObserver* observer);

  // Start-up: the saved list (or "全国包邮|174" alone), the first item selected;
  // freight_template_id is left as it is.
  void freight_template_combo_fill();
  // The seller picked item i of the combo box.
  void combo_select(int index);
  // freight_template_id from the selected item: its second field, or "174".
  void freight_template_select();
  // Fetches the shop's templates into the combo box and Config.ini.
  FreightFetchResult market_freight_templates_get();
  // "加载模板": after a session check, the fetch and a message saying how it went.
  void freight_templates_on_load();
  // "设置模板": the back-end's freight settings in the browser.
  void freight_settings_open();

  std::string freight_template_id() const;
  std::vector<std::string> combo_items() const;
  int combo_selection() const;

 private:
  void show_combo();

  MarketBackend& backend_;
  CategoryChoice& choice_;
  FreightObserver default_observer_;
  FreightObserver* observer_ = &default_observer_;

  mutable std::mutex lock_;
  std::vector<std::string> combo_;
  int selection_ = -1;
  std::string freight_template_id_;
};

}  // namespace tavrilo::market
