# Android's own liblog, as Debian ships it for amd64 and armhf.
find_path(ANDROID_LOG_INCLUDE_DIR android/log.h PATHS /usr/include/android NO_DEFAULT_PATH REQUIRED)
find_library(ANDROID_LOG_LIBRARY NAMES log
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android NO_DEFAULT_PATH REQUIRED)
add_library(Android::log UNKNOWN IMPORTED)
set_target_properties(Android::log PROPERTIES
  IMPORTED_LOCATION ${ANDROID_LOG_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${ANDROID_LOG_INCLUDE_DIR})
get_filename_component(ANDROID_LOG_LIBRARY_DIR ${ANDROID_LOG_LIBRARY} DIRECTORY)
list(APPEND CMAKE_BUILD_RPATH ${ANDROID_LOG_LIBRARY_DIR})

find_package(Threads REQUIRED)

# LibTomMath: the big-number arithmetic under SM2.
find_path(TOMMATH_INCLUDE_DIR tommath.h REQUIRED)
find_library(TOMMATH_LIBRARY NAMES tommath REQUIRED)
add_library(TomMath::tommath UNKNOWN IMPORTED)
set_target_properties(TomMath::tommath PROPERTIES
  IMPORTED_LOCATION ${TOMMATH_LIBRARY}
  INTERFACE_INCLUDE_DIRECTORIES ${TOMMATH_INCLUDE_DIR})

# OpenSSL and nlohmann-json: only for the tests, the virtual card and the tools.
if(NOT PTS_PRODUCT_ONLY)
  find_package(OpenSSL REQUIRED COMPONENTS Crypto)
  find_package(nlohmann_json 3 REQUIRED)
endif()
