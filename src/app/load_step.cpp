#include "app/load_step.h"

#include "web/folder_path.h"
#include "web/text_routines.h"
#include "web/time_text.h"

namespace tavrilo::app {
namespace {

// Category list kinds of the marketplace client: the file (or its download), and the
// saved shop categories.
constexpr int kLoadCategoryFile = 0;
constexpr int kLoadShopCategories = 2;

// Date part of 时间_到文本 in the format with "-" separators.
constexpr int kTimeFormatDashes = 1;
constexpr int kTimePartDate = 1;

std::string folder_under(std::string_view program_folder, std::string_view name) {
  std::string path(program_folder);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + std::string(name);
}

}  // namespace

std::string tutorial_text_built_in() {
  return std::string(kTutorialLead) + std::string(kTutorialLinkBuiltIn) + "\r\n" + std::string(kUpdateLog);
}

std::string today_date_text(const platform::Clock& clock) {
  return web::时间_到文本(std::nullopt, kTimeFormatDashes, kTimePartDate, clock);
}

std::string tutorial_link_replace(std::string_view text, std::string_view address) {
  return web::text_replace(text, kTutorialLinkBuiltIn, address, true);
}

void data_folders_create(std::string_view program_folder, std::string_view today_folder_name) {
  web::directory_create_path(folder_under(program_folder, kItemDataFolder));
  web::directory_create_path(folder_under(program_folder, kPictureDownloadFolder));
  web::directory_create_path(folder_under(folder_under(program_folder, kTemporaryPictureFolder), today_folder_name));
}

LoadStepResult main_window_load_data(const Settings& settings, const platform::Clock& clock,
                                     const LoadStepValues& values, LoadStepHooks& hooks) {
  LoadStepResult result;
  hooks.stop_load_timer();
  result.today_folder_name = today_date_text(clock);
  hooks.set_market_extra_headers(std::string(kMarketExtraHeaderLine));

  result.shell = settings.read_shell();
  hooks.apply_shell_settings(result.shell);

  hooks.set_tutorial_text(tutorial_link_replace(hooks.tutorial_text(), values.tutorial_address));

  hooks.category_data_load(kLoadCategoryFile);
  hooks.category_data_load(kLoadShopCategories);
  hooks.freight_template_combo_fill();
  data_folders_create(values.program_folder, result.today_folder_name);
  hooks.set_list_row_height(kItemListRowHeight);

  if (result.shell.tray_on_minimise) {
    hooks.tray_install(values.product_display_name + "V" + values.remote_version);
    result.tray_balloon_text = std::string(kTrayBalloonText);
  }
  // The option's caption promises the list back at every start; it comes in before the
  // first automatic backup, which would otherwise find the list empty or partial.
  if (result.shell.auto_import_last_backup) hooks.import_last_backup();
  hooks.status_bar_text(values.support_contact_text);
  hooks.loading_done();
  return result;
}

}  // namespace tavrilo::app
