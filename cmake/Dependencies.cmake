# Every outside library, found once here and exposed as an imported or interface target.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

# CMake 3.25's FindwxWidgets gives variables, not a target: wrap wx-config's answer.
find_program(WX_CONFIG wx-config REQUIRED)
execute_process(COMMAND ${WX_CONFIG} --cxxflags OUTPUT_VARIABLE WX_CXXFLAGS OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${WX_CONFIG} --libs std OUTPUT_VARIABLE WX_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE)
separate_arguments(WX_CXXFLAGS UNIX_COMMAND "${WX_CXXFLAGS}")
separate_arguments(WX_LIBS UNIX_COMMAND "${WX_LIBS}")
set(WX_INCLUDES "")
set(WX_OPTIONS "")
foreach(flag IN LISTS WX_CXXFLAGS)
  if(flag MATCHES "^-I(.*)")
    list(APPEND WX_INCLUDES ${CMAKE_MATCH_1})
  else()
    list(APPEND WX_OPTIONS ${flag})
  endif()
endforeach()
add_library(lirevo_wx INTERFACE)
target_include_directories(lirevo_wx SYSTEM INTERFACE ${WX_INCLUDES})
target_compile_options(lirevo_wx INTERFACE ${WX_OPTIONS})
target_link_libraries(lirevo_wx INTERFACE ${WX_LIBS})

# libwxgtk3.2-dev does not pull GTK's headers; we need them for accessibility names and key handling.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(SPEECHD REQUIRED IMPORTED_TARGET speech-dispatcher)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

# Optional until the subsystems that need them land; each prints whether it was found.
foreach(mod IN ITEMS sqlite3 sdl2 libavformat libavcodec libavutil libswresample fluidsynth libopenmpt
                     soundtouch kissfft-float fftw3f rubberband libmysofa libcurl libsodium libarchive mpv
                     nlohmann_json pugixml)
  string(TOUPPER ${mod} var)
  string(REPLACE "-" "_" var ${var})
  pkg_check_modules(${var} QUIET IMPORTED_TARGET ${mod})
  if(${var}_FOUND)
    message(STATUS "Found ${mod} ${${var}_VERSION}")
  else()
    message(STATUS "Not found: ${mod}")
  endif()
endforeach()

find_package(GTest QUIET)

