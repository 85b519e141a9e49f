# Build helpers shared by every module.
#
#   pt_module(NAME [DIR dir] [SOURCES ...] [NO_BACKEND] PUBLIC_HEADERS h...
#             [DEPS lib...] [PUBLIC_DEPS lib...])
#       one static library from the folder's *.cpp plus <backend>/*.cpp, where the
#       backend is win32 for the win32 build and posix for the native one. DIR is the
#       module's own folder (default: the current one). Only PUBLIC_HEADERS (paths
#       relative to the current folder) are linked into build/include/NAME, the module's
#       public include directory; its own folder is a private one, so a dependent that
#       includes an internal header does not compile.
#   pt_test(NAME [SOURCES ...] DEPS lib... [INTERNALS module...])   a GoogleTest program
#       run by CTest; INTERNALS gives a white-box test the internal headers of the module
#       it tests (also for pt_fuzz and pt_bench).
#   pt_tool(NAME [SOURCES ...] DEPS lib... [DESCRIPTION text])   a command-line tool; in the
#       win32 build with a version resource that carries DESCRIPTION
#   pt_version_resource(TARGET DESCRIPTION text)   the version resource of a win32 program
#       (cmake/version: maker, product and version in one place); the program is listed for
#       the win32 build's file check (scripts/check-win32-files)
#   pt_fuzz(NAME SOURCES ... DEPS lib...)        a libFuzzer target (PT_FUZZ builds)
#   pt_bench(NAME SOURCES ... DEPS lib...)       a Google Benchmark program
#   pt_add_subdirs(DIR [EXCLUDE name...] [EXCLUDE_FROM_ALL])
#       add_subdirectory for DIR/*/CMakeLists.txt
#   pt_write_manifest(FILE)                      every target's folder, sources, links and
#       public headers, for scripts/check-includes

if(WIN32)
  set(PT_BACKEND win32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  # One program with no DLL beside it: static C++ runtime. 32-bit programs and DLLs are
  # large-address-aware: on 64-bit Windows they get 4 GiB of address space instead of 2.
  add_link_options(-static -static-libgcc -static-libstdc++ -Wl,--large-address-aware)
else()
  set(PT_BACKEND posix)
endif()

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  add_compile_options(-Wall -Wextra -Wno-unused-parameter)
endif()

if(PT_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PT_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(Threads REQUIRED)

function(pt_module name)
  cmake_parse_arguments(A "NO_BACKEND" "DIR" "DEPS;PUBLIC_DEPS;SOURCES;PUBLIC_HEADERS" ${ARGN})
  if(NOT A_PUBLIC_HEADERS)
    message(FATAL_ERROR "pt_module(${name}): no PUBLIC_HEADERS")
  endif()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(A_DIR)
    get_filename_component(dir ${A_DIR} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(A_SOURCES)
    set(src ${A_SOURCES})
  else()
    file(GLOB src CONFIGURE_DEPENDS ${dir}/*.cpp)
  endif()
  set(backend)
  if(NOT A_NO_BACKEND)
    file(GLOB backend CONFIGURE_DEPENDS ${dir}/${PT_BACKEND}/*.cpp)
  endif()
  add_library(${name} STATIC ${src} ${backend})

  # The public include directory holds links to the public headers only.
  set(pub ${CMAKE_BINARY_DIR}/include/${name})
  file(REMOVE_RECURSE ${pub})
  set(headers)
  foreach(h ${A_PUBLIC_HEADERS})
    set(from ${CMAKE_CURRENT_SOURCE_DIR}/${h})
    if(NOT EXISTS ${from})
      message(FATAL_ERROR "pt_module(${name}): public header ${h} does not exist")
    endif()
    get_filename_component(to_dir ${pub}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${to_dir})
    file(CREATE_LINK ${from} ${pub}/${h} SYMBOLIC)
    list(APPEND headers ${from})
  endforeach()
  target_include_directories(${name} PUBLIC ${pub} PRIVATE ${dir})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
  set_target_properties(${name} PROPERTIES PT_MODULE_DIR ${dir} PT_PUBLIC_HEADERS "${headers}")
endfunction()

# White-box access of a test, fuzz or benchmark program to the internal headers of the
# modules it names.
function(pt_internals name)
  foreach(m ${ARGN})
    get_target_property(dir ${m} PT_MODULE_DIR)
    if(NOT dir)
      message(FATAL_ERROR "${name}: INTERNALS ${m} is not a module")
    endif()
    target_include_directories(${name} PRIVATE ${dir})
  endforeach()
  set_target_properties(${name} PROPERTIES PT_INTERNALS "${ARGN}")
endfunction()

function(pt_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INTERNALS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  pt_internals(${name} ${A_INTERNALS})
  if(NOT WIN32)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "PT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

function(pt_tool name)
  cmake_parse_arguments(A "" "DESCRIPTION" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  if(WIN32)
    if(NOT A_DESCRIPTION)
      set(A_DESCRIPTION "${name}: studio tool")
    endif()
    pt_version_resource(${name} DESCRIPTION "${A_DESCRIPTION}")
  endif()
endfunction()

# The version resource: a small resource file in the build folder that names the program
# and includes cmake/version/version.rc.
function(pt_version_resource target)
  cmake_parse_arguments(A "" "DESCRIPTION" "" ${ARGN})
  get_target_property(type ${target} TYPE)
  get_target_property(out ${target} OUTPUT_NAME)
  if(NOT out)
    set(out ${target})
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(file "${out}${CMAKE_EXECUTABLE_SUFFIX}")
    set(ft VFT_APP)
  else()
    set(file "${out}${CMAKE_SHARED_LIBRARY_SUFFIX}")
    set(ft VFT_DLL)
  endif()
  string(REPLACE "\"" "\"\"" desc "${A_DESCRIPTION}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.version.rc)
  file(CONFIGURE OUTPUT ${rc} CONTENT "#define PT_RC_DESCRIPTION \"${desc}\"
#define PT_RC_NAME \"${out}\"
#define PT_RC_FILE \"${file}\"
#define PT_RC_TYPE ${ft}
#include \"${PROJECT_SOURCE_DIR}/cmake/version/version.rc\"
" @ONLY)
  enable_language(RC)
  target_sources(${target} PRIVATE ${rc})
  set_source_files_properties(${rc} PROPERTIES
    OBJECT_DEPENDS "${PROJECT_SOURCE_DIR}/cmake/version/version.rc;${PROJECT_SOURCE_DIR}/cmake/version/pt_version.h"
    INCLUDE_DIRECTORIES ${PROJECT_SOURCE_DIR}/cmake/version)
  set_property(GLOBAL APPEND PROPERTY PT_WIN32_FILES ${target})
endfunction()

function(pt_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INTERNALS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  pt_internals(${name} ${A_INTERNALS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY PT_FUZZ_TARGETS ${name})
endfunction()

function(pt_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;INTERNALS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
  pt_internals(${name} ${A_INTERNALS})
endfunction()

function(pt_add_subdirs dir)
  cmake_parse_arguments(A "EXCLUDE_FROM_ALL" "" "EXCLUDE" ${ARGN})
  set(mode)
  if(A_EXCLUDE_FROM_ALL)
    set(mode EXCLUDE_FROM_ALL)
  endif()
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    get_filename_component(n ${d} NAME)
    if(NOT n IN_LIST A_EXCLUDE)
      add_subdirectory(${d} ${mode})
    endif()
  endforeach()
endfunction()

# JSON string of each list item, joined by commas.
function(pt_json_list out)
  set(items)
  foreach(i ${ARGN})
    string(REPLACE "\\" "\\\\" i "${i}")
    string(REPLACE "\"" "\\\"" i "${i}")
    list(APPEND items "\"${i}\"")
  endforeach()
  list(JOIN items ", " j)
  set(${out} "[${j}]" PARENT_SCOPE)
endfunction()

function(pt_collect_targets dir out)
  get_property(t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(s ${subs})
    pt_collect_targets(${s} more)
    list(APPEND t ${more})
  endforeach()
  set(${out} ${t} PARENT_SCOPE)
endfunction()

# Writes FILE: for each library and program of the build its folder, sources, the libraries
# it links (all, and those its dependents get too), and for modules the folder and public
# headers. scripts/check-includes reads it.
function(pt_write_manifest file)
  pt_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(entries)
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "LIBRARY|EXECUTABLE")
      continue()
    endif()
    get_target_property(sdir ${t} SOURCE_DIR)
    get_target_property(srcs ${t} SOURCES)
    set(abs)
    foreach(s ${srcs})
      get_filename_component(a ${s} ABSOLUTE BASE_DIR ${sdir})
      list(APPEND abs ${a})
    endforeach()
    set(fields)
    foreach(p LINK_LIBRARIES INTERFACE_LINK_LIBRARIES PT_PUBLIC_HEADERS PT_INTERNALS)
      get_target_property(v ${t} ${p})
      if(NOT v)
        set(v)
      endif()
      pt_json_list(j ${v})
      list(APPEND fields "\"${p}\": ${j}")
    endforeach()
    get_target_property(mdir ${t} PT_MODULE_DIR)
    if(NOT mdir)
      set(mdir "")
    endif()
    pt_json_list(jsrc ${abs})
    list(JOIN fields ",\n    " f)
    list(APPEND entries "  \"${t}\": {\n    \"TYPE\": \"${type}\",\n    \"SOURCE_DIR\": \"${sdir}\",\n    \"PT_MODULE_DIR\": \"${mdir}\",\n    \"SOURCES\": ${jsrc},\n    ${f}\n  }")
  endforeach()
  list(JOIN entries ",\n" body)
  file(WRITE ${file} "{\n  \"source_dir\": \"${CMAKE_SOURCE_DIR}\",\n  \"targets\": {\n${body}\n  }\n}\n")
endfunction()
