# Shared build rules of the suite.

set(SUITE_WARNINGS -Wall -Wextra)
if(SUITE_WERROR)
  list(APPEND SUITE_WARNINGS -Werror)
endif()
# A unity build (CMAKE_UNITY_BUILD, as scripts/test.sh builds) compiles a target's sources as
# includes of one file, so GCC takes each source's anonymous namespace for a header's and warns of
# every class of it used by a class of the suite (a fixture, a pimpl's member): not a fault there.
if(CMAKE_UNITY_BUILD)
  list(APPEND SUITE_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
endif()
# GCC 12 when optimising takes its own standard library's inlined copies (a string concatenation,
# a vector insert) for accesses beyond an object's bounds (a string's short buffer) or for
# overlapping ones, where there are none: a fault of that version's analysis. With -Warray-bounds
# off it reports the same copies as -Wstringop-overflow or -Wstringop-overread, and at -O3 adds
# -Wrestrict for `"text" + string`; those classes go off for GCC 12's optimised builds only, and
# everywhere else stay errors (at -O0 they never fire).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  foreach(false_class array-bounds stringop-overflow stringop-overread restrict)
    list(APPEND SUITE_WARNINGS "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<NOT:$<CONFIG:Debug>>>:-Wno-${false_class}>")
  endforeach()
endif()

if(SUITE_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Line tables only: all the sanitizers' stacks need, and far less to write and link.
  add_compile_options(-g1)
endif()

# The test programs' own code (the tests, not the suite's code they drive, which is built in the
# libraries with every check) goes without the null-pointer and alignment checks: at -O0 they are
# a third of the compile time of gtest's assertion-heavy code, and a null dereference there still
# meets AddressSanitizer. Their shared precompiled header is made with the same options.
set(SUITE_TEST_CODE_OPTIONS)
if(SUITE_SANITIZE)
  set(SUITE_TEST_CODE_OPTIONS -fno-sanitize=alignment,null)
endif()

# Programs are position-independent code like the libraries (-fPIC rather than -fPIE, as Qt asks
# of its users anyway), so that one precompiled header serves every target (see below).
add_compile_options(-fPIC)

# Links with lld where it is installed (much faster than ld.bfd on the many test programs).
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld SUITE_HAVE_LLD)
if(SUITE_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()

# Platform libraries register their COM classes when they are loaded, and suite code often
# reaches them only through CoCreateInstance: keep every library a target links, used or not.
add_link_options(LINKER:--no-as-needed)

# suite_warnings(target): our own warning policy on one of our targets.
function(suite_warnings target)
  target_compile_options(${target} PRIVATE ${SUITE_WARNINGS})
endfunction()

# suite_plain_code(target): built without the sanitizers (and not position-independent), for code
# that runs where their runtime cannot be yet: a test's library preloaded into a program ahead of
# the sanitizers' runtime. Our warnings still apply.
function(suite_plain_code target)
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "" LINK_OPTIONS "" POSITION_INDEPENDENT_CODE OFF
    SUITE_PLAIN_CODE ON)
  suite_warnings(${target})
endfunction()

# suite_program(target): makes a program of the suite's executable target, built into the program
# folder, with the end signals held from its first code (forms_hold_end_signals, which also tells
# the forms runtime that the program is one of the suite's).
function(suite_program target)
  target_link_libraries(${target} PRIVATE forms_hold_end_signals)
endfunction()

# suite_platform_library(name SOURCES ... [DEPS ...]): a shared library of platform/.
function(suite_platform_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} SHARED ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET default)
  suite_warnings(${name})
endfunction()

# suite_com_library(name SOURCES ... [DEPS ...]): an in-process COM server loaded with dlopen
# from the program folder (named like the library it stands for, without prefix or suffix).
function(suite_com_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} MODULE ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".so"
    LIBRARY_OUTPUT_DIRECTORY ${SUITE_BIN_DIR})
  suite_warnings(${name})
endfunction()

# The longest tests start first (CTest runs tests of a higher cost earlier, and a fresh build has
# no times of its own yet), so that none of them is left running alone at the end of a run on few
# cores. Seconds in the sanitizer build.
set(SUITE_TEST_COSTS dshow_tests:130 reelwright_mainwindow_test:125 exit_table_Reelwright:90
  reelwright_join_test:75 reelwright_splitter_test:70 lotkiln_tests:50 crunchbox_test:40 des_tests:40)
function(suite_test_cost name)
  foreach(entry ${SUITE_TEST_COSTS})
    if(entry MATCHES "^${name}:([0-9]+)$")
      set_tests_properties(${name} PROPERTIES COST ${CMAKE_MATCH_1})
    endif()
  endforeach()
endfunction()

# suite_test(name LABELS a;b SOURCES ... DEPS ... [TIMEOUT s]): a GoogleTest executable run by
# CTest headless, with a private registry folder and a private temporary folder.
function(suite_test name)
  cmake_parse_arguments(A "" "TIMEOUT" "LABELS;SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  # Qt6::Widgets on every test program, so that all of them compile with the same definitions and
  # share one precompiled header (gtest, Qt and the standard library).
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest GTest::gtest_main Threads::Threads Qt6::Widgets)
  set_property(GLOBAL APPEND PROPERTY SUITE_TEST_TARGETS ${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_compile_options(${name} PRIVATE ${SUITE_TEST_CODE_OPTIONS})
  suite_warnings(${name})
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 1500)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
  suite_test_environment(${name})
  suite_test_cost(${name})
endfunction()

# suite_test_environment(test): what every CTest test runs with: headless, a registry and a
# scratch folder of its own (named after the test), the program folder, the sanitizers' options.
function(suite_test_environment name)
  set(scratch ${CMAKE_BINARY_DIR}/test-scratch/${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;SUITE_REGISTRY_DIR=${scratch}/registry;SUITE_TEST_SCRATCH=${scratch};SUITE_BIN_DIR=${SUITE_BIN_DIR};LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp:print_suppressions=0;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;ASAN_OPTIONS=detect_leaks=1:detect_odr_violation=0")
endfunction()

# suite_help_folder(Name [SOURCE dir] [DESTINATION dir]): the help pages of SOURCE (default
# docs/help/<Name>) copied to DESTINATION/<Name>.help (default the program folder), where the
# help window finds "\<Name>.chm". Copied again whenever a page changes.
function(suite_help_folder name)
  cmake_parse_arguments(A "" "SOURCE;DESTINATION" "" ${ARGN})
  if(NOT A_SOURCE)
    set(A_SOURCE ${PROJECT_SOURCE_DIR}/docs/help/${name})
  endif()
  if(NOT A_DESTINATION)
    set(A_DESTINATION ${SUITE_BIN_DIR})
  endif()
  file(GLOB_RECURSE pages CONFIGURE_DEPENDS ${A_SOURCE}/*)
  set(out ${A_DESTINATION}/${name}.help)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}.help.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${out}
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${A_SOURCE} ${out}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${pages}
    COMMENT "Help pages ${name}.help"
    VERBATIM)
  add_custom_target(help_${name} ALL DEPENDS ${stamp})
endfunction()

# Precompiled headers (CMAKE_DISABLE_PRECOMPILE_HEADERS=ON turns them off). GCC takes a
# precompiled header only where the flags agree: the same -fPIC and every macro defined when it
# was made defined again. So there are two, each made once by a small library of its own and
# reused by the targets: the test programs' (the standard library, gtest and Qt; every test
# program links gtest and Qt6::Widgets and so has their definitions) and everybody else's (the
# standard library only: suite code reaches Qt and FFmpeg only through the platform's headers,
# and Qt's keyword macros would clash with names in the platform's own sources).
set(SUITE_PCH_STD
  <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream>
  <functional> <map> <memory> <mutex> <optional> <string> <thread> <utility> <vector>)
set(SUITE_PCH_TESTS ${SUITE_PCH_STD}
  <gtest/gtest.h> <QApplication> <QWidget> <QPointer> <QTimer> <QImage>)

# Every build-system target of dir and of the folders under it, into the variable out.
function(suite_targets_under dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    suite_targets_under(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# suite_precompiled_headers(): called once, after every area has added its targets.
function(suite_precompiled_headers)
  if(CMAKE_DISABLE_PRECOMPILE_HEADERS OR SUITE_FUZZ)
    return()
  endif()
  suite_targets_under(${PROJECT_SOURCE_DIR} targets)
  set(stub ${CMAKE_BINARY_DIR}/pch/pch_stub.cpp)
  # Written only when its text changes, so that configuring again leaves the build with nothing to do.
  file(CONFIGURE OUTPUT ${stub} CONTENT "// The source of a library that only makes a precompiled header.\n")
  add_library(suite_pch STATIC ${stub})
  target_precompile_headers(suite_pch PRIVATE ${SUITE_PCH_STD})
  get_property(tests GLOBAL PROPERTY SUITE_TEST_TARGETS)
  if(tests)
    add_library(suite_test_pch STATIC ${stub})
    target_link_libraries(suite_test_pch PRIVATE GTest::gtest Qt6::Widgets)
    target_precompile_headers(suite_test_pch PRIVATE ${SUITE_PCH_TESTS})
    target_compile_options(suite_test_pch PRIVATE ${SUITE_TEST_CODE_OPTIONS})
  endif()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    get_target_property(plain ${t} SUITE_PLAIN_CODE)
    if(plain OR NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|OBJECT_LIBRARY)$")
      continue()
    endif()
    if(t IN_LIST tests)
      target_precompile_headers(${t} REUSE_FROM suite_test_pch)
    else()
      target_precompile_headers(${t} REUSE_FROM suite_pch)
    endif()
  endforeach()
endfunction()
