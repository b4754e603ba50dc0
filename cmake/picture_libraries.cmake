# The libraries that read and write OpenEXR, TIFF, PNG and JPEG files, as the
# list VELMORA_PICTURE_LIBRARIES of imported targets.
find_package(OpenEXR CONFIG QUIET)
if(TARGET OpenEXR::OpenEXR)
  set(VELMORA_OPENEXR_TARGET OpenEXR::OpenEXR)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(VELMORA_OPENEXR REQUIRED IMPORTED_TARGET OpenEXR)
  set(VELMORA_OPENEXR_TARGET PkgConfig::VELMORA_OPENEXR)
endif()
find_package(TIFF REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
set(VELMORA_PICTURE_LIBRARIES ${VELMORA_OPENEXR_TARGET} TIFF::TIFF PNG::PNG JPEG::JPEG)
