# Every third-party library comes from a Debian package (scripts/install-deps).
# The C++ libraries (Boost, Crypto++, pugixml) and minizip are linked from
# their static archives: the program then carries only the parts it uses,
# and does not map and relocate whole shared libraries at each start.
find_package(Threads REQUIRED)
set(Boost_USE_STATIC_LIBS ON)
find_package(Boost 1.81.0 EXACT REQUIRED CONFIG COMPONENTS program_options filesystem system regex date_time)
find_package(GTest REQUIRED)
find_package(pugixml REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(CRYPTOPP REQUIRED IMPORTED_TARGET libcrypto++)
find_library(QEL_CRYPTOPP_ARCHIVE NAMES libcrypto++.a REQUIRED)
set_property(TARGET PkgConfig::CRYPTOPP PROPERTY INTERFACE_LINK_LIBRARIES ${QEL_CRYPTOPP_ARCHIVE})
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
find_package(OpenSSL 3 REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
find_library(QEL_MINIZIP_ARCHIVE NAMES libminizip.a REQUIRED)
set_property(TARGET PkgConfig::MINIZIP PROPERTY INTERFACE_LINK_LIBRARIES ${QEL_MINIZIP_ARCHIVE} z)
# The desktop's dialogs and the UI thread's loop on a desktop session.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)

if(QEL_BUILD_BENCHMARKS)
  find_package(benchmark REQUIRED)
  # Only the JSON benchmark's peer.
  find_package(nlohmann_json 3 REQUIRED)
endif()

# easylogging++ ships as a header and a .cc: compile it once into our own
# static library. The ELPP_* definitions are PUBLIC so every user of the
# header sees the same configuration.
add_library(easyloggingpp STATIC /usr/include/easylogging++.cc
  ${PROJECT_SOURCE_DIR}/utilities/Utils/Log/LogStorage.cpp)
target_include_directories(easyloggingpp SYSTEM PUBLIC /usr/include)
target_compile_definitions(easyloggingpp PUBLIC
  ELPP_THREAD_SAFE
  ELPP_NO_DEFAULT_LOG_FILE
  ELPP_DISABLE_DEFAULT_CRASH_HANDLING
  ELPP_NO_CHECK_MACROS)
target_compile_options(easyloggingpp PRIVATE -w)
target_link_libraries(easyloggingpp PUBLIC Threads::Threads)
