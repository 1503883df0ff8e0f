# Runs the tool on a folder it cannot create (its parent is a file): it must
# print one line naming the folder on standard error and exit with status 1.
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR} "")
execute_process(COMMAND ${TOOL} ${WORK_DIR}/Data
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
file(REMOVE ${WORK_DIR})
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${status}\n${output}${errors}")
endif()
# That line only: a sanitized build's report (a leak at exit) would follow it.
if(NOT errors STREQUAL "DataBuilder: could not create ${WORK_DIR}/Data\n")
  message(FATAL_ERROR "expected only the line naming the folder on standard error, got:\n${errors}")
endif()
