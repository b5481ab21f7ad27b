# Libraries of the core: libpng (screen dumps), libjpeg (JPEG pictures),
# FreeType and fontconfig (text on Linux).
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
target_link_libraries(qrvcore PUBLIC PNG::PNG JPEG::JPEG)
if(NOT WIN32)
  find_package(Freetype REQUIRED)
  find_package(Fontconfig REQUIRED)
  file(GLOB QRV_FREETYPE_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/freetype/*.cpp)
  target_sources(qrvcore PRIVATE ${QRV_FREETYPE_SOURCES})
  target_link_libraries(qrvcore PUBLIC Freetype::Freetype Fontconfig::Fontconfig)
endif()
