# The picture codec and BmpPicture, without the file operations (they need the
# filesystem layer); ui_hooks for the pump of the long pixel loops.
set(bmp_picture_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_convert.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_resize.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_transform.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_filters.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_effects.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_morphology.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_picture_blobs.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/codec_bmp.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/codec_gif.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/codec_image.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/codec_jpeg.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/codec_png.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/codec_tiff.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/hglobal_stream.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/picture_codec.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)

pkg_check_modules(FUZZ_PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(FUZZ_TIFF REQUIRED IMPORTED_TARGET libtiff-4)
pkg_check_modules(FUZZ_JPEG REQUIRED IMPORTED_TARGET libjpeg)
find_package(GIF REQUIRED)
set(bmp_picture_fuzz_libraries PkgConfig::FUZZ_PNG PkgConfig::FUZZ_TIFF PkgConfig::FUZZ_JPEG GIF::GIF)

# Pictures up to 4 M pixels: a tiny file may declare a huge picture, and at the full limit
# each such input would take seconds.
add_compile_definitions(TAVRILO_FUZZ_MAX_PICTURE_PIXELS=4000000)
