# Every external dependency, found once. scripts/setup installs them all.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(ICU 72 REQUIRED COMPONENTS uc i18n data)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(X11 REQUIRED)
pkg_check_modules(PULSE REQUIRED IMPORTED_TARGET libpulse libpulse-simple)
pkg_check_modules(SOXR REQUIRED IMPORTED_TARGET soxr)
pkg_check_modules(ATSPI REQUIRED IMPORTED_TARGET atspi-2 gobject-2.0 glib-2.0)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
pkg_check_modules(WAYLAND REQUIRED IMPORTED_TARGET wayland-client xkbcommon)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
pkg_get_variable(WAYLAND_SCANNER wayland-scanner wayland_scanner)

# CLD2 ships no CMake or pkg-config file.
find_path(CLD2_INCLUDE_DIR compact_lang_det.h PATH_SUFFIXES cld2/public cld2 REQUIRED)
find_library(CLD2_LIBRARY NAMES cld2 REQUIRED)
add_library(cld2::cld2 UNKNOWN IMPORTED)
set_target_properties(cld2::cld2 PROPERTIES IMPORTED_LOCATION ${CLD2_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${CLD2_INCLUDE_DIR})

find_package(Qt6 6.4 REQUIRED COMPONENTS Core Concurrent Gui Widgets Qml Quick QuickControls2 DBus Svg Test)
find_package(QCoro6 REQUIRED COMPONENTS Core Qml)

if(MURVEL_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_path(HTTPLIB_INCLUDE_DIR httplib.h REQUIRED)
  # Debian builds cpp-httplib as a shared library; the header alone does not link.
  find_library(HTTPLIB_LIBRARY NAMES cpp-httplib REQUIRED)
  add_library(httplib::httplib UNKNOWN IMPORTED)
  set_target_properties(httplib::httplib PROPERTIES IMPORTED_LOCATION ${HTTPLIB_LIBRARY}
    INTERFACE_INCLUDE_DIRECTORIES ${HTTPLIB_INCLUDE_DIR})
endif()
if(MURVEL_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()

# llama.cpp and ggml: prebuilt shared libraries and the headers of the same release,
# unpacked by scripts/setup. They are copied beside each other into lib/murvel.
set(LLAMA_DIR ${MURVEL_THIRD_PARTY}/llama)
if(NOT EXISTS ${LLAMA_DIR}/include/llama.h)
  message(FATAL_ERROR "llama.cpp runtime missing in ${LLAMA_DIR}: run scripts/setup")
endif()
file(GLOB llama_sos ${LLAMA_DIR}/lib/*.so*)
file(MAKE_DIRECTORY ${MURVEL_PRIVATE_LIBDIR})
file(COPY ${llama_sos} DESTINATION ${MURVEL_PRIVATE_LIBDIR})
function(murvel_import_so target pattern)
  file(GLOB found ${MURVEL_PRIVATE_LIBDIR}/${pattern})
  list(GET found 0 lib)
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${lib}
    IMPORTED_NO_SONAME FALSE INTERFACE_INCLUDE_DIRECTORIES ${LLAMA_DIR}/include)
endfunction()
murvel_import_so(ggml::base "libggml-base.so")
murvel_import_so(ggml::ggml "libggml.*so")
murvel_import_so(llama::llama "libllama.*so")
set_property(TARGET ggml::ggml APPEND PROPERTY INTERFACE_LINK_LIBRARIES ggml::base)
set_property(TARGET llama::llama APPEND PROPERTY INTERFACE_LINK_LIBRARIES ggml::ggml)
# Folder handed to ggml_backend_load_all_from_path in the build tree.
set(MURVEL_GGML_BACKEND_DIR ${MURVEL_PRIVATE_LIBDIR})

# The reference data of the speech runtime (models, audio, golden outputs) ships with the tests.
set(MURVEL_TEST_DATA_DIR ${CMAKE_SOURCE_DIR}/tests/data)
