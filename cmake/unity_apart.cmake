# With TAVRILO_UNITY the layers are compiled eight sources to a unit, except these (paths
# under src/, without .cpp), whose file-local helpers share names with another source's.
set(TAVRILO_UNITY_APART
  collect/move_run collect/sites/meilishuo collect/sites/mogujie collect/sites/mogujie_site
  collect/sites/paipai_wbss collect/sites/tmall collect/sites/tmall_site
  market/category_schema market/category_schema_parse market/discount_activities
  market/freight_templates market/goods_list_answer market/item_publish market/json_text
  market/market_session market/phone_verify market/picture_upload market/publish_results
  market/shelf_actions market/shop_duplicates market/shop_look picture/bmp_bytes_filters
  picture/bmp_bytes_regions picture/bmp_bytes_resize picture/bmp_picture_convert
  picture/bmp_picture_morphology picture/bmp_picture_resize picture/bmp_picture_transform
  picture/codec_png picture/pixel_image picture/pixel_image_colour picture/pixel_image_files
  platform/hosts platform/http_transport platform/ini_file web/header_text web/maker_codec
  web/winhttp_client web/winhttp_request web/wininet_request)

# tavrilo_unity(TARGET ROOT): with TAVRILO_UNITY, TARGET is compiled eight sources to a
# unit, leaving out those of the list above as found under ROOT (src/ or a copy of it).
function(tavrilo_unity target root)
  if(NOT TAVRILO_UNITY)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  list(TRANSFORM TAVRILO_UNITY_APART PREPEND ${root}/ OUTPUT_VARIABLE apart)
  list(TRANSFORM apart APPEND .cpp)
  set_source_files_properties(${apart} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endfunction()
