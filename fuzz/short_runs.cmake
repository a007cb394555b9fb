# The short, bounded fuzz runs of the test command (included by the normal build's tests):
# build the harnesses with clang in a build tree of their own, write the seed corpora from the
# built data file, then run each harness for a fixed number of inputs from a fixed seed.
find_program(KV_CLANG_CXX NAMES clang++ clang++-14)
find_program(KV_CLANG_C NAMES clang clang-14)

add_executable(kv_fuzz_seeds ${CMAKE_SOURCE_DIR}/fuzz/seeds.cpp)
target_link_libraries(kv_fuzz_seeds PRIVATE kv_datagen)
target_compile_options(kv_fuzz_seeds PRIVATE ${KV_WARNINGS})
add_dependencies(kv_tests kv_fuzz_seeds)

set(KV_FUZZ_BIN ${CMAKE_BINARY_DIR}/fuzz)
add_test(NAME fuzz.build
  COMMAND ${CMAKE_COMMAND} -DSRC=${CMAKE_SOURCE_DIR} -DBIN=${KV_FUZZ_BIN}
          -DCXX=${KV_CLANG_CXX} -DCC=${KV_CLANG_C} -DDATA=${KV_DATA_DIR}/kelvoran.dat
          -P ${CMAKE_SOURCE_DIR}/fuzz/build.cmake)
set_tests_properties(fuzz.build PROPERTIES FIXTURES_SETUP kv_fuzz SKIP_RETURN_CODE 77 TIMEOUT 1500 LABELS fuzz)
add_test(NAME fuzz.seeds COMMAND kv_fuzz_seeds ${KV_DATA_DIR}/kelvoran.dat ${KV_FUZZ_BIN}/seeds)
set_tests_properties(fuzz.seeds PROPERTIES FIXTURES_SETUP kv_fuzz LABELS fuzz)

# Inputs per harness: a few seconds each under the sanitizers.
set(KV_FUZZ_RUNS_cmp 400)
set(KV_FUZZ_RUNS_fli 250)
set(KV_FUZZ_RUNS_module 60)
set(KV_FUZZ_RUNS_logo 500)
set(KV_FUZZ_RUNS_fonts 400)
set(KV_FUZZ_RUNS_show 5)
set(KV_FUZZ_RUNS_banks 5)
set(KV_FUZZ_RUNS_datagen_check 300)
set(KV_FUZZ_RUNS_datagen_export 3)
# Input size limits: a whole module or animation block (the patching harnesses set their own).
set(KV_FUZZ_MAX_LEN_module 400000)
set(KV_FUZZ_MAX_LEN_fli 400000)
set(KV_FUZZ_MAX_LEN_datagen_check 400000)
foreach(name cmp fli module logo fonts banks show datagen_check datagen_export)
  add_test(NAME fuzz.${name}
    COMMAND ${CMAKE_COMMAND} -DHARNESS=${KV_FUZZ_BIN}/fuzz/kv_fuzz_${name}
            -DSEEDS=${KV_FUZZ_BIN}/seeds/${name} -DSCRATCH=${KV_FUZZ_BIN}/scratch/${name}
            -DRUNS=${KV_FUZZ_RUNS_${name}} -DMAX_LEN=${KV_FUZZ_MAX_LEN_${name}} -DDATA=${KV_DATA_DIR}/kelvoran.dat
            -P ${CMAKE_SOURCE_DIR}/fuzz/run.cmake)
  set_tests_properties(fuzz.${name} PROPERTIES FIXTURES_REQUIRED kv_fuzz SKIP_RETURN_CODE 77 TIMEOUT 900 LABELS fuzz)
endforeach()
