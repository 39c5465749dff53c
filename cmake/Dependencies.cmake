# Every dependency comes from Debian 12 packages (scripts/setup installs them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(CURL REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(SQLite3 REQUIRED)
find_package(date REQUIRED)

pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(UTF8PROC REQUIRED IMPORTED_TARGET libutf8proc)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SPEECHD REQUIRED IMPORTED_TARGET speech-dispatcher)
pkg_check_modules(ENCHANT REQUIRED IMPORTED_TARGET enchant-2)
# libVLC: only its headers are compiled against (sound/ loads it at run time).
pkg_check_modules(VLC REQUIRED IMPORTED_TARGET libvlc)
# The image viewer's decoders (wxWidgets 3.2 has no WebP handler).
pkg_check_modules(LIBJPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(LIBWEBP REQUIRED IMPORTED_TARGET libwebp)
pkg_check_modules(X11 REQUIRED IMPORTED_TARGET x11)
pkg_check_modules(XTST IMPORTED_TARGET xtst)
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

find_package(SDL2 CONFIG REQUIRED)
find_package(SDL2_mixer CONFIG REQUIRED)

# Stack traces of failures: every throw of our own code is recorded
# (base/stack_trace.cpp wraps the C++ runtime's throw), and GCC's own
# libbacktrace (shipped with the compiler) names the calls, files and lines.
find_library(QUELTO_LIBBACKTRACE backtrace HINTS ${CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES})
add_library(quelto_stack_traces INTERFACE)
target_link_options(quelto_stack_traces INTERFACE "LINKER:--wrap=__cxa_throw")
if(QUELTO_LIBBACKTRACE)
  target_link_libraries(quelto_stack_traces INTERFACE ${QUELTO_LIBBACKTRACE})
  target_compile_definitions(quelto_stack_traces INTERFACE QUELTO_HAVE_LIBBACKTRACE)
endif()

find_path(BRLAPI_INCLUDE_DIR brlapi.h REQUIRED)
find_library(BRLAPI_LIBRARY brlapi REQUIRED)
add_library(quelto_brlapi INTERFACE)
target_include_directories(quelto_brlapi INTERFACE ${BRLAPI_INCLUDE_DIR})
target_link_libraries(quelto_brlapi INTERFACE ${BRLAPI_LIBRARY})

# The toolkit's include paths, definitions and flags reach only the targets
# that link quelto_wx (the windows, the hotkeys, the program and their
# tests): the rest of the code compiles as if wx did not exist.
if(QUELTO_BUILD_GUI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
  add_library(quelto_wx INTERFACE)
  target_include_directories(quelto_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(quelto_wx INTERFACE ${wxWidgets_DEFINITIONS}
    $<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>)
  target_compile_options(quelto_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_directories(quelto_wx INTERFACE ${wxWidgets_LIBRARY_DIRS})
  target_link_libraries(quelto_wx INTERFACE ${wxWidgets_LIBRARIES})
endif()
