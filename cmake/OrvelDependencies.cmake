# Every dependency comes from a Debian package (see tools/install_deps.sh).
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(Protobuf REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Network PrintSupport LinguistTools)

pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(VPX REQUIRED IMPORTED_TARGET vpx)
pkg_check_modules(OPUS REQUIRED IMPORTED_TARGET opus)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(PULSE_SIMPLE REQUIRED IMPORTED_TARGET libpulse-simple)
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
pkg_check_modules(X11LIBS REQUIRED IMPORTED_TARGET x11 xau xext xdamage xfixes xtst xrandr
                  xscrnsaver x11-xcb xcb-shm xcb-randr)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
# The desktops' own settings (GSettings) and the session bus.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
# Session recordings are muxed by libavformat's webm muxer.
pkg_check_modules(AVFORMAT REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)

# libwebm ships only its parser and no pkg-config file; the recording tests read files with it.
if(ORVEL_BUILD_TESTS)
  find_path(LIBWEBM_INCLUDE_DIR webm/webm_parser.h REQUIRED)
  find_library(LIBWEBM_LIBRARY webm REQUIRED)
  add_library(orvel_libwebm INTERFACE)
  target_include_directories(orvel_libwebm SYSTEM INTERFACE ${LIBWEBM_INCLUDE_DIR})
  target_link_libraries(orvel_libwebm INTERFACE ${LIBWEBM_LIBRARY})
endif()

# libyuv ships no pkg-config file on Debian 12.
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
find_library(LIBYUV_LIBRARY yuv REQUIRED)
add_library(orvel_libyuv INTERFACE)
target_include_directories(orvel_libyuv SYSTEM INTERFACE ${LIBYUV_INCLUDE_DIR})
target_link_libraries(orvel_libyuv INTERFACE ${LIBYUV_LIBRARY})

# Standalone asio, header only.
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_library(orvel_asio INTERFACE)
target_include_directories(orvel_asio SYSTEM INTERFACE ${ASIO_INCLUDE_DIR})
target_compile_definitions(orvel_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED)
target_link_libraries(orvel_asio INTERFACE Threads::Threads)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(orvel_rapidjson INTERFACE)
target_include_directories(orvel_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})

if(ORVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(ORVEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  # Its anti-aliased scrolling text is drawn as desktop programs draw it: Xft, with the font
  # chosen through fontconfig.
  pkg_check_modules(BENCH_XFT REQUIRED IMPORTED_TARGET xft fontconfig)
endif()

# The system-information report's print queues: the CUPS client (no pkg-config file).
find_path(CUPS_INCLUDE_DIR cups/cups.h REQUIRED)
find_library(CUPS_LIBRARY cups REQUIRED)
add_library(orvel_cups INTERFACE)
target_include_directories(orvel_cups SYSTEM INTERFACE ${CUPS_INCLUDE_DIR})
target_link_libraries(orvel_cups INTERFACE ${CUPS_LIBRARY})
