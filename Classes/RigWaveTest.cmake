# The sample rig's driver cross-fades it into "Wave" at 1 s; the state's
# behaviour logs "Wave entered" when the state is entered, which happens once
# in a 3 s run (the wave returns to "Idle" and stays there).
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 90 -captureFramerate 30
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(all "${output}${errors}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "player exited with ${status}:\n${all}")
endif()
if(all MATCHES "(^|[^_a-z])[Ee]rror|Exception")
  message(FATAL_ERROR "the player logged an error:\n${all}")
endif()
string(REGEX MATCHALL "Wave entered" entries "${all}")
list(LENGTH entries count)
if(NOT all MATCHES "Rig: cross-fade to Wave" OR NOT count EQUAL 1)
  message(FATAL_ERROR "expected the cross-fade and one \"Wave entered\", got ${count}:\n${all}")
endif()
