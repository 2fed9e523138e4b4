# cmake -P script: install, build the consumer both ways, run it.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " shown "${ARGN}")
    message(FATAL_ERROR "failed (${rc}): ${shown}\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(prefix ${WORK_DIR}/prefix)

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})
run(${WRITER} ${WORK_DIR})
set(movie ${WORK_DIR}/movie.vxo)
# A sanitizer build's library needs its runtime in the program too.
set(san_flags "")
if(SANITIZE STREQUAL "address")
  set(san_flags -fsanitize=address,undefined)
elseif(SANITIZE STREQUAL "thread")
  set(san_flags -fsanitize=thread)
endif()
string(REPLACE ";" " " san_string "${san_flags}")
set(embedded ${WORK_DIR}/embedded.bin)

# find_package(vexo)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_BUILD_TYPE=Release
    "-DCMAKE_CXX_FLAGS=${san_string}" "-DCMAKE_EXE_LINKER_FLAGS=${san_string}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer ${movie} ${embedded} 777)
message(STATUS "find_package consumer: ${run_output}")

# pkg-config. The installed vexo.pc names the configured prefix, so the
# scratch prefix is passed in.
file(GLOB_RECURSE pc_files ${prefix}/*/vexo.pc)
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(pkg-config --cflags --libs vexo)
string(STRIP "${run_output}" flags)
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${san_flags} ${CONSUMER_DIR}/consumer.cpp ${flags} -o ${WORK_DIR}/consumer-pc)
foreach(f IN LISTS flags)
  if(f MATCHES "^-L(.*)")
    set(ENV{LD_LIBRARY_PATH} ${CMAKE_MATCH_1})
  endif()
endforeach()
run(${WORK_DIR}/consumer-pc ${movie} ${embedded} 777)
message(STATUS "pkg-config consumer: ${run_output}")
