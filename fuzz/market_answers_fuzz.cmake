# The seller back-end's answers: the market routines that read them, over a transport
# whose stand-in hands them the input, with the request routines and text routines they
# read through. libcurl is linked for the transport but never reached.
set(market_answers_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/market/market_session.cpp
  ${PROJECT_SOURCE_DIR}/src/market/shelf_actions.cpp
  ${PROJECT_SOURCE_DIR}/src/market/shop_look.cpp
  ${PROJECT_SOURCE_DIR}/src/market/goods_pages_ahead.cpp
  ${PROJECT_SOURCE_DIR}/src/market/goods_list_answer.cpp
  ${PROJECT_SOURCE_DIR}/src/market/answer_json.cpp
  ${PROJECT_SOURCE_DIR}/src/market/discount_activities.cpp
  ${PROJECT_SOURCE_DIR}/src/market/market_login.cpp
  ${PROJECT_SOURCE_DIR}/src/market/category_tree_crawl.cpp
  ${PROJECT_SOURCE_DIR}/src/market/category_file.cpp
  ${PROJECT_SOURCE_DIR}/src/market/publish_results.cpp
  ${PROJECT_SOURCE_DIR}/src/market/json_text.cpp
  ${PROJECT_SOURCE_DIR}/src/market/category_default_text.cpp
  ${PROJECT_SOURCE_DIR}/src/market/publish_options.cpp
  ${PROJECT_SOURCE_DIR}/src/items/item_store.cpp
  ${PROJECT_SOURCE_DIR}/src/items/item_record.cpp
  ${PROJECT_SOURCE_DIR}/src/items/field_update.cpp
  ${PROJECT_SOURCE_DIR}/src/items/field_rules.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/hosts.cpp
  ${PROJECT_SOURCE_DIR}/src/web/request_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/wininet_request.cpp
  ${PROJECT_SOURCE_DIR}/src/web/winhttp_request.cpp
  ${PROJECT_SOURCE_DIR}/src/web/cookie_text.cpp
  ${PROJECT_SOURCE_DIR}/src/web/header_text.cpp
  ${PROJECT_SOURCE_DIR}/src/web/encoding.cpp
  ${PROJECT_SOURCE_DIR}/src/web/message_box.cpp
  ${PROJECT_SOURCE_DIR}/src/web/text_routines.cpp
  ${PROJECT_SOURCE_DIR}/src/web/time_text.cpp
  ${PROJECT_SOURCE_DIR}/src/web/waits.cpp
  ${PROJECT_SOURCE_DIR}/src/web/record_scrambler.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/http_transport.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/cookie_store.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/program_folder.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/write_failures.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/paths.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/md5.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/clock.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/codepage.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)
pkg_check_modules(OPENCC REQUIRED IMPORTED_TARGET opencc)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SIMDJSON REQUIRED IMPORTED_TARGET simdjson)
find_package(OpenSSL REQUIRED)
set(market_answers_fuzz_libraries PkgConfig::OPENCC PkgConfig::CURL PkgConfig::SIMDJSON OpenSSL::Crypto OpenSSL::SSL)
# The log file that the request routines, the backups and the publish results write to.
list(APPEND market_answers_fuzz_core_sources ${PROJECT_SOURCE_DIR}/src/platform/log_file.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/file_lock.cpp)
find_package(spdlog REQUIRED)
list(APPEND market_answers_fuzz_libraries spdlog::spdlog)
