# BmpBytes and the PixelImage readers on raw bytes; ui_hooks for the pump of the long
# pixel loops, program_folder for the file readers PixelImage links.
set(pixel_bytes_fuzz_core_sources
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes_bounds.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes_colour.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes_filters.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes_regions.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes_resize.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/bmp_bytes_utilities.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/pixel_image.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/pixel_image_colour.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/pixel_image_files.cpp
  ${PROJECT_SOURCE_DIR}/src/picture/pixel_image_fourier.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/program_folder.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/seller_port.cpp
  ${PROJECT_SOURCE_DIR}/src/platform/ui_hooks.cpp)

# Pictures up to 4 M pixels, as in the other picture target: a tiny file may declare a
# huge picture, and each input should run fast.
add_compile_definitions(TAVRILO_FUZZ_MAX_PICTURE_PIXELS=4000000)
