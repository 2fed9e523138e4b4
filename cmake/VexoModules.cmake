# vexo_module(NAME DIRS dir... LIBS lib... [WHOLE])
# One static library from the .cpp files directly inside each folder (not
# subfolders), plus an object library NAME_obj that the shared libraries are
# made of. The objects are compiled with hidden visibility: only what the
# public headers declare leaves a shared library. WHOLE: programs link every
# object of the module, for one that acts when loaded rather than when called.
function(vexo_module name)
  cmake_parse_arguments(M "WHOLE" "" "DIRS;LIBS" ${ARGN})
  set_property(GLOBAL PROPERTY ${name}_DIRS ${M_DIRS})
  set(srcs "")
  foreach(d IN LISTS M_DIRS)
    file(GLOB s CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp ${CMAKE_SOURCE_DIR}/${d}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  if(NOT srcs)
    set(srcs ${CMAKE_SOURCE_DIR}/cmake/empty.cpp)
  endif()
  add_library(${name}_obj OBJECT ${srcs})
  target_include_directories(${name}_obj PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_compile_definitions(${name}_obj PRIVATE VEXO_BUILDING=1)
  target_compile_options(${name}_obj PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
  foreach(l IN LISTS M_LIBS)
    # Objects see their dependencies' include folders and compile options.
    if(TARGET ${l}_obj)
      target_link_libraries(${name}_obj PUBLIC ${l}_obj)
    else()
      target_link_libraries(${name}_obj PUBLIC ${l})
    endif()
  endforeach()
  set(archive ${name})
  if(M_WHOLE)
    set(archive ${name}_archive)
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${archive}>")
    target_include_directories(${name} INTERFACE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  endif()
  add_library(${archive} STATIC $<TARGET_OBJECTS:${name}_obj>)
  target_include_directories(${archive} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(${archive} PUBLIC ${M_LIBS})
endfunction()

# vexo_shared_library(NAME MODULES module... LIBS [PUBLIC|PRIVATE] lib...)
# An installed shared library made of the modules' objects. It exports what
# the public headers declare (cmake/vexo.map keeps the rest local) and, outside
# sanitizer builds, must resolve every symbol it uses.
function(vexo_shared_library name)
  cmake_parse_arguments(L "" "" "MODULES;LIBS" ${ARGN})
  add_library(${name} SHARED)
  foreach(m IN LISTS L_MODULES)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${m}_obj>)
  endforeach()
  target_link_libraries(${name} ${L_LIBS})
  target_link_options(${name} PRIVATE -Wl,--version-script=${CMAKE_SOURCE_DIR}/cmake/vexo.map)
  if(NOT VEXO_SANITIZE)
    target_link_options(${name} PRIVATE -Wl,--no-undefined)
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/cmake/vexo.map)
  set_target_properties(${name} PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION 0)
endfunction()

# vexo_test(NAME SOURCES src... LIBS lib... [LABELS l...] [ENV k=v...] [SERIAL])
# A GoogleTest program registered with CTest, one CTest test per gtest case.
# SERIAL: its cases run alone (they keep real time and must not share the
# processors with other tests).
function(vexo_test name)
  cmake_parse_arguments(T "SERIAL" "" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main GTest::gmock)
  set(props "")
  if(T_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${props})
  # Discovery flattens list-valued properties (several labels or variables
  # would become one value and stray property names), so labels and the
  # environment are set by a script that ctest runs once the discovered tests
  # are known.
  set(listed "")
  if(T_LABELS)
    string(APPEND listed " LABELS \"${T_LABELS}\"")
  endif()
  if(T_ENV)
    string(APPEND listed " ENVIRONMENT \"${T_ENV}\"")
  endif()
  if(listed)
    set(props_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
    file(WRITE "${props_file}"
      "foreach(t IN LISTS ${name}_TESTS)\n"
      "  set_tests_properties(\"\${t}\" PROPERTIES${listed})\n"
      "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${props_file}")
  endif()
endfunction()

# vexo_bench(NAME SOURCES src... LIBS lib...)
# A Google Benchmark program; also run once, briefly, as a smoke test.
function(vexo_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark)
  add_test(NAME ${name}.smoke COMMAND ${name} --benchmark_min_time=0.001)
  set_tests_properties(${name}.smoke PROPERTIES LABELS bench)
endfunction()

# vexo_fuzzer(NAME SOURCES src... [MODULE dir] [ENGINE] [LIBS lib...])
# A libFuzzer harness (clang only: configure with CMAKE_CXX_COMPILER=clang++;
# other compilers skip it). MODULE compiles the sources of sdk/decode/<dir>
# into it; ENGINE links the whole engine, built once for every harness with
# the fuzzer's coverage and the address and undefined-behaviour checks. Every
# harness is a dependency of the target `fuzzers`.
set(VEXO_FUZZ_FLAGS -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -gline-tables-only)

function(vexo_fuzz_engine_library)
  if(TARGET vexo_engine_fuzz)
    return()
  endif()
  # The folders of every engine module and the SDL sound device (the test
  # module's device watcher refers to it); not the presentation.
  set(srcs "")
  foreach(m IN LISTS VEXO_ENGINE_MODULES ITEMS vexo_os_sdl)
    get_property(dirs GLOBAL PROPERTY ${m}_DIRS)
    foreach(d IN LISTS dirs)
      file(GLOB s CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${d}/*.cpp ${PROJECT_SOURCE_DIR}/${d}/*.c)
      list(APPEND srcs ${s})
    endforeach()
  endforeach()
  add_library(vexo_engine_fuzz STATIC ${srcs})
  target_include_directories(vexo_engine_fuzz PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_definitions(vexo_engine_fuzz PRIVATE VEXO_BUILDING=1 ${VEXO_VERSION_DEFINITIONS})
  target_compile_options(vexo_engine_fuzz PRIVATE ${VEXO_FUZZ_FLAGS})
  target_link_libraries(vexo_engine_fuzz PUBLIC SDL2::SDL2 Threads::Threads ${CMAKE_DL_LIBS})
endfunction()

function(vexo_fuzzer name)
  cmake_parse_arguments(F "ENGINE" "MODULE" "SOURCES;LIBS" ${ARGN})
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    return()
  endif()
  set(srcs ${F_SOURCES})
  if(F_MODULE)
    file(GLOB module_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/sdk/decode/${F_MODULE}/*.cpp)
    list(APPEND srcs ${module_sources})
  endif()
  add_executable(${name} ${srcs})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${VEXO_FUZZ_FLAGS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer,address,undefined)
  if(F_ENGINE)
    vexo_fuzz_engine_library()
    target_link_libraries(${name} PRIVATE vexo_engine_fuzz)
  else()
    target_link_libraries(${name} PRIVATE vexo_planes vexo_platform)
  endif()
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  if(NOT TARGET fuzzers)
    add_custom_target(fuzzers)
  endif()
  add_dependencies(fuzzers ${name})
endfunction()
