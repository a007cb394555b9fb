# One short fuzz run: RUNS inputs from a fixed seed, starting from the seed corpus; new inputs
# go to a scratch corpus that is cleared first, so every run starts alike.
if(NOT EXISTS ${HARNESS})
  message("no harness at ${HARNESS} (the fuzz build was skipped)")
  cmake_language(EXIT 77)
endif()
file(REMOVE_RECURSE ${SCRATCH})
get_filename_component(name ${HARNESS} NAME)
set(crashes ${SCRATCH}/../../crashes)
file(MAKE_DIRECTORY ${crashes})
file(MAKE_DIRECTORY ${SCRATCH})
set(ENV{KV_FUZZ_DATA} ${DATA})
set(ENV{ASAN_OPTIONS} "detect_leaks=1:abort_on_error=0")
set(ENV{UBSAN_OPTIONS} "print_stacktrace=1")
set(limit)
if(MAX_LEN)
  set(limit -max_len=${MAX_LEN})
endif()
execute_process(COMMAND ${HARNESS} -seed=1 -runs=${RUNS} ${limit} -timeout=300 -rss_limit_mb=4096
                        -print_final_stats=1 -artifact_prefix=${crashes}/${name}- ${SCRATCH} ${SEEDS}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${HARNESS} found a fault (exit ${rc}); the input is in ${crashes}")
endif()
