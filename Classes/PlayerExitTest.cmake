# Runs the player on an empty data folder: it must print the missing-managers
# line and the shell's failure line, and exit with status 1.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PLAYER} -dataFolder ${WORK_DIR} -frames 1
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${status}\n${output}${errors}")
endif()
if(NOT output MATCHES "No GlobalGameManagers file was found, quitting player!\n")
  message(FATAL_ERROR "missing-managers line not printed:\n${output}")
endif()
if(NOT output MATCHES "   engine intialization failed\n")
  message(FATAL_ERROR "failure line not printed:\n${output}")
endif()
