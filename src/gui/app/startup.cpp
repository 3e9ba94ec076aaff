#include "gui/app/startup.h"

#include "app/notice_countdown.h"

#include "app/package_downloader.h"
#include "app/startup_values.h"
#include "gui/app/final_backups_wait.h"
#include "gui/app/single_instance.h"
#include "gui/app/skin.h"
#include "gui/app/translations.h"
#include "gui/app/termination_signals.h"
#include "gui/app/tray_icon.h"
#include "gui/app/update_window.h"
#include "gui/browser_setup.h"
#include "gui/collect/collect_window.h"
#include "gui/items/batch_edit_window.h"
#include "gui/items/item_editor.h"
#include "gui/main_window.h"
#include "gui/market/publish_window.h"
#include "gui/market/shop_windows.h"
#include "gui/qt_hooks.h"
#include "gui/qt_text.h"
#include "gui/window_placement.h"
#include "market/market_client.h"
#include "platform/hosts.h"
#include "platform/log_file.h"
#include "platform/memory_pool.h"
#include "platform/program_folder.h"
#include "platform/secret_store.h"
#include "platform/seller_port.h"
#include "platform/ui_hooks.h"
#include "platform/write_failures.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QStandardPaths>

namespace tavrilo::gui {
namespace {

// How long the end of the program waits for a collection run to stop.
constexpr std::chrono::seconds kCollectStopAtExit{5};

std::filesystem::path path_of(const QString& path) {
  const QByteArray bytes = QFile::encodeName(path);
  return std::filesystem::path(std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace

Startup::Startup(StartupOptions options) : options_(std::move(options)) {
  run_updater = [](UpdateWindow& window) { window.exec(); };
}

Startup::~Startup() {
  signals_.reset();
  collect_window_.reset();
  // The item windows' hosts next: they hold the main window's parts.
  publish_windows_.reset();
  batch_edit_windows_.reset();
  shop_windows_.reset();
  window_.reset();
  instance_.reset();
  app_.reset();
}

bool Startup::startup_run() {
  // A copy still writing its final backups is waited for: what this run reads first is
  // the list it writes. A seller who gives up the wait ends this start before it has read
  // or written anything of the folder: the other copy's backups stay as it writes them.
  if (!wait_for_final_backups(options_.program_folder, options_.clock)) {
    exit_code_ = 0;
    return false;
  }
  // 1-2: the application object holds what the program keeps for its run (the gzip
  // codec readied at once); its destruction is the exit routine.
  // The program's requests keep the windows alive while they wait and show their
  // messages over them; so do the notices of failed writes.
  app_ = std::make_unique<app::Application>(options_.program_folder, options_.clock, &seller_port());
  platform::write_failure_report().set_seller(&seller_port());
  app_->report_startup_problems();
  // 3-5: the picture codec and the tray keep no start-up state here: libjpeg, libpng and
  // the others are ready when linked, and the tray follows the desktop by itself.
  // 6-7: one style sheet stands for the window-skin library and its skin 4.
  skin_apply(kProgramSkin);
  // 8: the desktop shortcut, on a worker nobody waits for.
  const std::filesystem::path desktop =
      options_.desktop_folder.empty()
          ? path_of(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))
          : options_.desktop_folder;
  const std::filesystem::path executable =
      options_.executable.empty() ? path_of(QCoreApplication::applicationFilePath()) : options_.executable;
  if (!desktop.empty()) app_->start_desktop_shortcut(desktop, executable);

  // 10: the version service; it ends the start when it cannot be read or an update runs.
  downloader_ = std::make_unique<app::ClientPackageDownloader>(app_->transport());
  if (!options_.launcher) own_launcher_ = std::make_unique<app::SpawnLauncher>();
  const app::VersionCheckOutcome outcome =
      app_->version_service().version_service_check(app_->version_check_request(), *this);
  if (outcome != app::VersionCheckOutcome::proceed) {
    exit_code_ = 0;
    return false;
  }

  // 11: one instance, as the maker's configuration asks.
  QString folder = options_.instance_folder;
  if (folder.isEmpty()) folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty()) folder = QDir::tempPath();
  const QString name =
      options_.instance_name.isEmpty() ? from_gbk(app::kSingleInstanceName) : options_.instance_name;
  instance_ = std::make_unique<SingleInstance>(name, folder);
  const SingleInstance::Decision decision = instance_->single_instance_check(
      app_->remote_config().item_int(app::remote_item::kSingleInstanceMode), std::string(app::kSingleInstanceWarning));
  if (decision == SingleInstance::Decision::exit) {
    exit_code_ = 0;
    return false;
  }
  // A copy started during the final backups waits for them, then takes the lock.
  app_->before_final_backups = [this] {
    if (instance_) instance_->release();
  };

  // 12: the main window.
  window_ = std::make_unique<MainWindow>(*app_);
  // The login windows remember passwords in the desktop keyring, when a session has one.
  window_->use_secret_store(platform::make_desktop_secret_store());
  window_->embed_item_area();
  publish_windows_ = publish_window_attach(
      *window_, options_.publish_wait ? options_.publish_wait : market::publish_sleep_wait(),
      options_.publish_save_timeout);
  batch_edit_windows_ = batch_edit_window_attach(*window_);
  shop_windows_ = shop_windows_attach(*window_);
  // Every window whole on the screen, and the tray usable while any window is open.
  keep_windows_on_screen(window_.get());
  modal_windows_block_only_their_owner(window_.get());
  window_->show();
  if (decision == SingleInstance::Decision::go_on_marked) {
    instance_->window_set_property(window_.get(), app::kInstanceMark);
  }
  // 窗口_采集商品 opens beside the main window and lives until the program ends.
  window_->services().create_collect_window = [this]() -> QWidget* {
    CollectWindowServices services(*app_);
    services.main_window = [this]() -> QWidget* { return window_.get(); };
    services.main_window_bring_back = [this] { window_->main_window_bring_back(); };
    services.log_line = [this](const std::string& text) { window_->hint_label_show_gbk(text); };
    if (window_->market()) services.mapper = &window_->market()->mapper();
    if (ItemEditorPanel* editor = window_->item_editor()) {
      services.editor = &editor->snapshot_source();
      services.item_editor_clear = [editor] { editor->editor().item_editor_clear(); };
    }
    // The one-key move waits for publishing and hands its list over to it.
    if (PublishWindowHost* publish = publish_windows_.get()) {
      services.publishing_busy = [publish] { return publish->publishing_busy(); };
      services.open_publish_window = [publish](std::size_t) { publish->open(true); };
    }
    // A collect or a move starts only with the chosen category loaded, so that every
    // record it delivers carries its category.
    services.category_ready = [this]() -> std::optional<std::string> {
      MainWindowServices& s = window_->services();
      if (window_->shell_settings().only_download_pictures) {
        if (s.current_category_empty && s.current_category_empty() && s.set_builtin_category) s.set_builtin_category();
        return std::nullopt;
      }
      if (!s.category_schema_state) return std::nullopt;
      app::SchemaLoad schema = s.category_schema_state(false);
      if (schema.state != app::SchemaState::loaded) schema = s.category_schema_state(true);
      switch (schema.state) {
        case app::SchemaState::loaded: return std::nullopt;
        case app::SchemaState::not_loaded:
          if (s.clear_placeholder_cid) s.clear_placeholder_cid();
          return std::string(app::kSchemaNotLoadedMessage);
        case app::SchemaState::failed:
          if (s.clear_placeholder_cid) s.clear_placeholder_cid();
          return schema.message;
      }
      return std::nullopt;
    };
    services.size_notes_clear = [this] {
      if (auto* box = window_->findChild<QPlainTextEdit*>(QStringLiteral("编辑框_尺码说明"))) box->clear();
    };
    collect_window_ = std::make_unique<CollectWindow>(std::move(services));
    return collect_window_.get();
  };
  // The program's immediate end lets a collection run stop between two steps first.
  window_->end_process = [this, end = window_->end_process](int exit_code) {
    if (collect_window_) collect_window_->stop_worker_before_exit(kCollectStopAtExit);
    end(exit_code);
  };
  window_->main_window_on_created();
  // A logout, a shutdown or Ctrl-C ends the program as closing its window does, so that
  // an item collected a moment before is in the final backup.
  signals_ = std::make_unique<TerminationSignals>([this](int) {
    if (window_) window_->close();
  });
  if (!logo_.empty()) {
    QPixmap logo;
    if (logo.loadFromData(reinterpret_cast<const uchar*>(logo_.data()), static_cast<uint>(logo_.size()))) {
      window_->status_part(2)->setPixmap(logo.scaledToHeight(20, Qt::SmoothTransformation));
    }
  }
  return true;
}

platform::SellerPort& Startup::seller() { return seller_port(); }

void Startup::startup_notice(const std::string& text) {
  // Shown as the notice window shows a notice: every "/换行" a line break.
  platform::ui_hooks().message_box(
      {app::notice_text_for_display(text), std::string(app::kStartupNoticeTitle), app::kStyleInformation});
}

void Startup::logo_picture(const std::string& bytes) { logo_ = bytes; }

void Startup::open_updater() {
  UpdateWindowServices services;
  services.remote_config = app_->remote_config();
  services.own_version = app_->version_service().own_version();
  services.program_folder = app_->program_folder();
  services.referer = app_->maker_site_address();
  services.support_contact = app_->version_service().support_contact_text();
  services.downloader = downloader_.get();
  services.launcher = options_.launcher ? options_.launcher : own_launcher_.get();
  UpdateWindow window(std::move(services));
  run_updater(window);
}

void program_log_end() {
  platform::log_line("程序退出");
  platform::log_file_close();
}

int app_entry(int argc, char** argv) {
  // Before any thread: the list's records are made and freed on different threads.
  platform::use_one_memory_pool();
  StartupOptions options;
  options.program_folder = platform::resolve_program_folder(platform::program_folder_inputs(argc, argv));
  platform::log_file_open(options.program_folder);
  platform::log_line("程序启动");
  // Declared before everything the run builds, so that the exit's own lines (the last
  // backup) come before the stop line.
  struct LogStop {
    ~LogStop() { program_log_end(); }
  } log_stop;
  // The browser windows go where the program's requests go; Chromium takes its host
  // rules only before it starts, so the hosts file is read for it here (its problems are
  // reported when the program reads it for the requests).
  browser_environment_prepare(platform::Hosts::load(options.program_folder / std::string(platform::kHostsFileName)));
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tavrilo"));
  install_chinese_translations(application);
  install_qt_hooks();
  Startup startup(std::move(options));
  if (!startup.startup_run()) return startup.exit_code();
  return QApplication::exec();
}

}  // namespace tavrilo::gui
