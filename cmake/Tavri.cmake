# Build conventions shared by every folder: one static library per subsystem
# folder (all its .cpp files), one test binary per tests/<folder>/*_test.cpp,
# labelled by its folder so `ctest -L core` runs one subsystem.

set(TAVRI_WARNINGS -Wall -Wextra -Wshadow)
# Only our own targets get these; the SQLite amalgamation keeps its -w.
if(TAVRI_WERROR)
  list(APPEND TAVRI_WARNINGS -Werror)
endif()
set(TAVRI_SANITIZER_FLAGS)
if(TAVRI_SANITIZE)
  set(TAVRI_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_compile_options(${TAVRI_SANITIZER_FLAGS})
  add_link_options(${TAVRI_SANITIZER_FLAGS})
endif()

# tavri_library(<folder> [DEPS targets...] [EXCLUDE files...])
function(tavri_library folder)
  cmake_parse_arguments(A "" "" "DEPS;EXCLUDE" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(ex IN LISTS A_EXCLUDE)
    list(REMOVE_ITEM srcs "${CMAKE_CURRENT_SOURCE_DIR}/${ex}")
  endforeach()
  if(srcs)
    add_library(tavri_${folder} STATIC ${srcs})
    target_include_directories(tavri_${folder} PUBLIC "${PROJECT_SOURCE_DIR}")
    target_compile_options(tavri_${folder} PRIVATE ${TAVRI_WARNINGS})
    target_link_libraries(tavri_${folder} PUBLIC ${A_DEPS})
    set_target_properties(tavri_${folder} PROPERTIES UNITY_BUILD ${TAVRI_UNITY})
  else()
    add_library(tavri_${folder} INTERFACE)
    target_include_directories(tavri_${folder} INTERFACE "${PROJECT_SOURCE_DIR}")
    target_link_libraries(tavri_${folder} INTERFACE ${A_DEPS})
  endif()
endfunction()

# tavri_tests(<folder> DEPS targets... [PCH headers...] [NEEDS_PROGRAM] [XVFB])
# The target tests_<folder> builds the folder's test binaries.
# NEEDS_PROGRAM: the tests run the tavri binary (TAVRI_BINARY), so it is built
# first; with TAVRI_TEST_PROGRAM set they run that program instead (the
# sanitizer build, which builds no window, borrows the release build's).
# XVFB: each test binary runs under an X server of its own (tools/xvfb-run.sh),
# so windows are real and no test ever sees a developer's display.
function(tavri_tests folder)
  cmake_parse_arguments(A "NEEDS_PROGRAM;XVFB" "" "DEPS;PCH;WITHOUT_XVFB" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp")
  file(GLOB helpers CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*_support.cpp")
  # The folder's shared fixtures are compiled once, not once per test binary.
  set(support tavri_test_support)
  if(helpers)
    set(support ${folder}_test_support)
    add_library(${support} STATIC ${helpers})
    target_compile_options(${support} PRIVATE ${TAVRI_WARNINGS})
    target_compile_definitions(${support} PRIVATE TAVRI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_link_libraries(${support} PUBLIC ${A_DEPS} tavri_test_support GTest::gtest GTest::gmock)
  endif()
  # Every test file of a folder starts with the test framework and mostly
  # with the same heavy headers (PCH: the window's, the store's); parsing
  # them once per file was most of the test build. They are compiled once
  # per folder, with the flags of the folder's tests.
  # GCC before 13 drops the standard library's own "#pragma GCC diagnostic"
  # when its headers come from a precompiled header, and then reports the
  # library's inlined string copies as out of bounds: the warnings it turns
  # off for itself are off for the test files there (the libraries keep them).
  # The code under test is the libraries', optimised as the program is; the
  # test files themselves are drivers and build a third faster at -O1.
  set(flags ${TAVRI_WARNINGS} $<$<CONFIG:RelWithDebInfo,Release>:-O1>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND flags -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
  endif()
  set(pch ${folder}_test_pch)
  add_library(${pch} STATIC "${PROJECT_SOURCE_DIR}/tests/support/precompiled.cpp")
  target_compile_options(${pch} PRIVATE ${flags})
  target_link_libraries(${pch} PRIVATE ${support} ${A_DEPS} tavri_test_support GTest::gtest GTest::gmock)
  target_compile_definitions(${pch} PRIVATE TAVRI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  target_precompile_headers(${pch} PRIVATE "${PROJECT_SOURCE_DIR}/tests/support/precompiled.h" ${A_PCH})
  foreach(src IN LISTS tests)
    get_filename_component(name "${src}" NAME_WE)
    set(target "${folder}_${name}")
    add_executable(${target} "${src}")
    target_compile_options(${target} PRIVATE ${flags})
    target_link_libraries(${target} PRIVATE ${support} ${A_DEPS} tavri_test_support GTest::gtest GTest::gmock)
    target_compile_definitions(${target} PRIVATE TAVRI_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    target_precompile_headers(${target} REUSE_FROM ${pch})
    # A test of a folder under Xvfb that WITHOUT_XVFB names runs with no
    # display at all: what it tests must not need one.
    set(env "TZ=Europe/Berlin" "TAVRI_INVARIANTS=1")
    if(A_XVFB AND NOT name IN_LIST A_WITHOUT_XVFB)
      add_test(NAME ${target} COMMAND "${PROJECT_SOURCE_DIR}/tools/xvfb-run.sh" $<TARGET_FILE:${target}>)
    else()
      add_test(NAME ${target} COMMAND ${target})
      if(A_XVFB)
        list(APPEND env "DISPLAY=")
      endif()
    endif()
    # Every test checks the invariants (core/invariant.h), and so does each
    # program it starts.
    if(A_NEEDS_PROGRAM AND TAVRI_TEST_PROGRAM)
      list(APPEND env "TAVRI_BINARY=${TAVRI_TEST_PROGRAM}")
    elseif(A_NEEDS_PROGRAM)
      add_dependencies(${target} tavri)
      list(APPEND env "TAVRI_BINARY=$<TARGET_FILE:tavri>")
    endif()
    if(NOT TARGET tests_${folder})
      add_custom_target(tests_${folder})
    endif()
    add_dependencies(tests_${folder} ${target})
    set_tests_properties(${target} PROPERTIES LABELS ${folder} TIMEOUT 600 ENVIRONMENT "${env}")
  endforeach()
endfunction()
