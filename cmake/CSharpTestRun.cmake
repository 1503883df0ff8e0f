# Runs a script-side test assembly in its host: <HOST> <ASSEMBLY_DIR> <ASSEMBLY>.
# The run passes when the host prints "N passed, 0 failed" (N > 0) and exits
# with status 0: reports the runtime prints after the line (leaks, a crash in
# its shutdown) fail it too.
execute_process(COMMAND ${HOST} ${ASSEMBLY_DIR} ${ASSEMBLY}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT output MATCHES "(^|\n)[1-9][0-9]* passed, 0 failed")
  message(FATAL_ERROR "no \"N passed, 0 failed\" line")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the host exited with ${status}")
endif()
