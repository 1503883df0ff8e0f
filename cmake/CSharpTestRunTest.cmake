# CSharpTestRun.cmake over stand-in hosts: a run passes only with a
# "N passed, 0 failed" line and exit status 0.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# <expected: pass or fail>|<the host's output>|<the host's exit status>
foreach(case "pass|12 passed, 0 failed|0"
             "fail|12 passed, 0 failed|1"
             "fail|12 passed, 0 failed|134"
             "fail|12 passed, 1 failed|1"
             "fail|12 passed, 1 failed|0"
             "fail|0 passed, 0 failed|0"
             "fail|no line at all|0"
             "fail|x12 passed, 0 failed|0")
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 expected)
  list(GET fields 1 line)
  list(GET fields 2 exit_status)
  file(WRITE ${WORK_DIR}/host.sh "#!/bin/sh\necho \"$1 $2\"\necho '${line}'\necho 'leak report' >&2\nexit ${exit_status}\n")
  file(CHMOD ${WORK_DIR}/host.sh PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  execute_process(COMMAND ${CMAKE_COMMAND} -DHOST=${WORK_DIR}/host.sh -DASSEMBLY_DIR=folder -DASSEMBLY=Tests.dll
                          -P ${RUN_SCRIPT}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(expected STREQUAL "pass" AND NOT status EQUAL 0)
    message(FATAL_ERROR "'${case}': the run failed:\n${output}${errors}")
  endif()
  if(expected STREQUAL "fail" AND status EQUAL 0)
    message(FATAL_ERROR "'${case}': the run passed:\n${output}${errors}")
  endif()
  # The host got its two arguments and its output is shown either way.
  if(NOT errors MATCHES "folder Tests.dll\n" OR NOT errors MATCHES "leak report")
    message(FATAL_ERROR "'${case}': the host's output is not shown:\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
