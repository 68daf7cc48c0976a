# Runs a test executable whole, in a shuffled order, and says the order's seed first so that a
# failing order can be repeated: cmake -DEXE=<executable> -DSEED=<1..99999, 0: a new one> -P this.
if(NOT SEED)
  string(RANDOM LENGTH 4 ALPHABET 0123456789 digits)
  math(EXPR SEED "1${digits} - 10000 + 1")  # 1..10000, without a leading zero
endif()
message("Shuffled with seed ${SEED}; repeat with: ${EXE} --gtest_shuffle --gtest_random_seed=${SEED}")
execute_process(COMMAND ${EXE} --gtest_shuffle --gtest_random_seed=${SEED} --gtest_brief=1 RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "failed (${result}) in the order of seed ${SEED}")
endif()
