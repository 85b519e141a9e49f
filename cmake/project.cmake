# Build helpers shared by every module.
#
#   pt_module(NAME [DEPS lib...] [PUBLIC_DEPS lib...])
#       one static library from the folder's *.cpp plus <backend>/*.cpp, where the
#       backend is win32 for the win64 build and posix for the native one.
#   pt_test(NAME [SOURCES ...] DEPS lib...)      a GoogleTest program run by CTest
#   pt_tool(NAME [SOURCES ...] DEPS lib...)      a command-line tool
#   pt_fuzz(NAME SOURCES ... DEPS lib...)        a libFuzzer target (PT_FUZZ builds)
#   pt_bench(NAME SOURCES ... DEPS lib...)       a Google Benchmark program
#   pt_add_subdirs(DIR [EXCLUDE name...])        add_subdirectory for DIR/*/CMakeLists.txt

if(WIN32)
  set(PT_BACKEND win32)
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0601)
  # One program with no DLL beside it: static C++ runtime.
  add_link_options(-static -static-libgcc -static-libstdc++)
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
  cmake_parse_arguments(A "" "" "DEPS;PUBLIC_DEPS;SOURCES" ${ARGN})
  if(A_SOURCES)
    set(src ${A_SOURCES})
  else()
    file(GLOB src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  file(GLOB backend CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${PT_BACKEND}/*.cpp)
  add_library(${name} STATIC ${src} ${backend})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

function(pt_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  find_package(GTest REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gtest_main GTest::gmock Threads::Threads)
  if(NOT WIN32)
    include(GoogleTest)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120
                         PROPERTIES ENVIRONMENT "PT_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  endif()
endfunction()

function(pt_tool name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  if(NOT A_SOURCES)
    file(GLOB A_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
endfunction()

function(pt_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} Threads::Threads)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY PT_FUZZ_TARGETS ${name})
endfunction()

function(pt_bench name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

function(pt_add_subdirs dir)
  cmake_parse_arguments(A "" "" "EXCLUDE" ${ARGN})
  file(GLOB lists CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
  foreach(l ${lists})
    get_filename_component(d ${l} DIRECTORY)
    get_filename_component(n ${d} NAME)
    if(NOT n IN_LIST A_EXCLUDE)
      add_subdirectory(${d})
    endif()
  endforeach()
endfunction()
