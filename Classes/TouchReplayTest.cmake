# Runs the player twice on the sample data with the same touch script and
# compares the touches it published, frame by frame; then a malformed script
# must be refused, naming its line, with exit status 2.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
foreach(run 1 2)
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 90 -touchScript ${SCRIPT}
                          -touchLog ${WORK_DIR}/touches${run}.txt
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "run ${run}: exit status ${status}\n${output}${errors}")
  endif()
  if(NOT output MATCHES "typed text \"Velmo\"")
    message(FATAL_ERROR "run ${run}: the typed text did not reach its handler:\n${output}")
  endif()
endforeach()
file(READ ${WORK_DIR}/touches1.txt first)
file(READ ${WORK_DIR}/touches2.txt second)
if(NOT first STREQUAL second)
  message(FATAL_ERROR "the two runs published different touches:\n${first}\n---\n${second}")
endif()
# Every phase the script uses was published: began, moved, stationary, ended, cancelled.
foreach(phase 0 1 2 3 4)
  if(NOT first MATCHES "\n?[0-9]+ [0-9]+ ${phase} ")
    message(FATAL_ERROR "phase ${phase} never published:\n${first}")
  endif()
endforeach()

file(WRITE ${WORK_DIR}/bad.txt "0.1 0 began 10 10\n0.2 0 moved ten 10\n")
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 5 -touchScript ${WORK_DIR}/bad.txt
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 2)
  message(FATAL_ERROR "a malformed script: expected exit status 2, got ${status}\n${output}${errors}")
endif()
if(NOT errors MATCHES "touch script refused: .*bad.txt:2: position \"ten 10\" is not two numbers")
  message(FATAL_ERROR "the refusal does not name the line:\n${errors}")
endif()
