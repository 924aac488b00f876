# Third-party libraries. SQLite3 Multiple Ciphers is fetched by
# tools/fetch-sqlite.sh (pinned and checksummed) and compiled here as its own
# target; no other SQLite may be linked.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json 3.11 REQUIRED)
find_package(GTest REQUIRED)
pkg_check_modules(ARGON2 REQUIRED IMPORTED_TARGET libargon2)
if(TAVRI_BENCH)
  find_package(benchmark REQUIRED)
endif()

set(TAVRI_DEPS_DIR "${PROJECT_SOURCE_DIR}/build/_deps" CACHE PATH "Where fetched third-party sources are kept")
set(SQLITE3MC_DIR "${TAVRI_DEPS_DIR}/sqlite3mc")
if(NOT EXISTS "${SQLITE3MC_DIR}/sqlite3.c")
  execute_process(COMMAND "${PROJECT_SOURCE_DIR}/tools/fetch-sqlite.sh" "${TAVRI_DEPS_DIR}"
                  RESULT_VARIABLE fetch_result)
  if(NOT fetch_result EQUAL 0)
    message(FATAL_ERROR "SQLite3 Multiple Ciphers could not be fetched")
  endif()
endif()

add_library(sqlite3mc STATIC "${SQLITE3MC_DIR}/sqlite3.c")
target_include_directories(sqlite3mc SYSTEM PUBLIC "${SQLITE3MC_DIR}")
target_compile_definitions(sqlite3mc PUBLIC
  SQLITE_THREADSAFE=1 SQLITE_ENABLE_FTS5 SQLITE_TEMP_STORE=3 SQLITE_DQS=0
  SQLITE_DEFAULT_MEMSTATUS=0 SQLITE_DEFAULT_FOREIGN_KEYS=1 SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_SECURE_DELETE)
# The amalgamation is not ours to fix: no warnings, and always optimised so
# debug and sanitizer builds of our code stay fast.
target_compile_options(sqlite3mc PRIVATE -w -O2 -g0)
set_target_properties(sqlite3mc PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(sqlite3mc PUBLIC m Threads::Threads)

# The window: SDL2 with its font and image libraries, cairo and FreeType.
find_package(SDL2 REQUIRED)
find_package(SDL2_ttf REQUIRED)
find_package(SDL2_image REQUIRED)
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo)
pkg_check_modules(FREETYPE REQUIRED IMPORTED_TARGET freetype2)
