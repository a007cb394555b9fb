# Configures and builds the harnesses with clang (skipped, code 77, where clang or its libFuzzer
# runtime is missing).
if(NOT CXX OR NOT CC)
  message("clang is not installed: no fuzz harnesses")
  cmake_language(EXIT 77)
endif()
file(MAKE_DIRECTORY ${BIN}/probe)
file(WRITE ${BIN}/probe/probe.cpp
  "#include <cstddef>\n#include <cstdint>\nextern \"C\" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }\n")
execute_process(COMMAND ${CXX} -fsanitize=fuzzer,address ${BIN}/probe/probe.cpp -o ${BIN}/probe/probe
                RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("${CXX} cannot link a libFuzzer harness (libclang-rt missing?): no fuzz harnesses")
  cmake_language(EXIT 77)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SRC} -B ${BIN} -DCMAKE_CXX_COMPILER=${CXX}
                        -DCMAKE_C_COMPILER=${CC} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON
                        -DKV_TESTS=OFF -DKV_DATAGEN=OFF -DKV_FUZZ_DATA_FILE=${DATA}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "configuring the fuzz build failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BIN} --target kv_fuzz -j 2 RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "building the fuzz harnesses failed")
endif()
