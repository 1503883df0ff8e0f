# Runs the runner's check assembly (tests failing on purpose) through the
# game test run: it must fail, name each failing test with its message, run
# the tests after them (with a failed test's clean-up done) and count them.
execute_process(COMMAND ${CMAKE_COMMAND} -DPLAYER=${PLAYER} -DDATA_DIR=${DATA_DIR} -DHOME_DIR=${HOME_DIR} -P ${RUN_SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(all "${output}${errors}")
if(status EQUAL 0)
  message(FATAL_ERROR "a run with failing tests passed:\n${all}")
endif()
foreach(line
    "[FAIL] RunnerChecks.A_FailsACheck: one and two: expected <1> but was <2>"
    "[FAIL] RunnerChecks.B_Throws: InvalidOperationException: thrown on purpose"
    "[FAIL] RunnerChecks.C_WaitsForWhatNeverHappens: waited 5 frames for a condition that never holds"
    "[ OK ] RunnerChecks.D_PassesAfterTheFailures"
    "[FAIL] RunnerChecks.E_FailsWhileItHoldsWhatItBorrowed: waited 2 frames for a wait that fails inside a try"
    "[ OK ] RunnerChecks.F_FindsTheFailedTestsChangesUndone"
    "[FAIL] RunnerChecks.G_PassesButItsCleanUpThrows: clean-up: InvalidOperationException: clean-up thrown on purpose"
    "[ OK ] RunnerChecks.H_SeesEveryCleanUpStepRunInReverse"
    "3 passed, 5 failed")
  string(FIND "${all}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "missing line \"${line}\" in:\n${all}")
  endif()
endforeach()
