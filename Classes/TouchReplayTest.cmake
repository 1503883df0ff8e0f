# Runs the player twice on the sample data with the same touch script and
# compares the touches it published, frame by frame; then malformed scripts
# must be refused, naming their line or file, with exit status 2.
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

# Scripts refused with status 2 before the player starts, naming the line or
# the file: a malformed line, a directory, a pipe (no writer: reading it would
# wait for ever), a file over the size limit (sparse).
file(WRITE ${WORK_DIR}/bad.txt "0.1 0 began 10 10\n0.2 0 moved ten 10\n")
file(MAKE_DIRECTORY ${WORK_DIR}/folder.txt)
execute_process(COMMAND mkfifo ${WORK_DIR}/pipe.txt RESULT_VARIABLE piped)
if(NOT piped EQUAL 0)
  message(FATAL_ERROR "cannot make the pipe")
endif()
execute_process(COMMAND truncate -s 2G ${WORK_DIR}/large.txt RESULT_VARIABLE truncated)
if(NOT truncated EQUAL 0)
  message(FATAL_ERROR "cannot make the large script")
endif()
foreach(case "bad.txt|bad.txt:2: position \"ten 10\" is not two numbers"
             "folder.txt|folder.txt: is a directory"
             "pipe.txt|pipe.txt: is not a regular file"
             "large.txt|large.txt: larger than 16777216 bytes")
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields name pattern)
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 5 -touchScript ${WORK_DIR}/${name}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 2)
    message(FATAL_ERROR "${name}: expected exit status 2, got ${status}\n${output}${errors}")
  endif()
  if(NOT errors MATCHES "touch script refused: .*${pattern}")
    message(FATAL_ERROR "${name}: the refusal does not name the line or the file:\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
