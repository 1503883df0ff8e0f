# Runs the probe on each fault the build's sanitizers report, with the options
# every sanitized test gets: each run must end with the report's own status
# (STATUS) after the report (REPORT matches it), and the run without a fault
# with 0 and no report.
#   PROBE   the probe program
#   FAULTS  the faults to commit, ';' between
#   STATUS  the status a report ends a process with
#   REPORT  a pattern that matches every report
foreach(fault IN LISTS FAULTS ITEMS none)
  execute_process(COMMAND ${PROBE} ${fault} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(expected ${STATUS})
  if(fault STREQUAL "none")
    set(expected 0)
  endif()
  if(NOT status EQUAL expected)
    message(FATAL_ERROR "${fault}: expected exit status ${expected}, got ${status}:\n${output}${errors}")
  endif()
  string(REGEX MATCH "${REPORT}" summary "${errors}")
  if(fault STREQUAL "none" AND summary)
    message(FATAL_ERROR "the run without a fault reported one:\n${output}${errors}")
  elseif(NOT fault STREQUAL "none" AND NOT summary)
    message(FATAL_ERROR "${fault}: no report:\n${output}${errors}")
  endif()
endforeach()
