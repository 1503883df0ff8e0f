# The sample touches' first tap reaches the cube's fader, which cross-fades
# "Spin" and logs its states through the animation's enumerator, at the tap and
# half a second later. "Spin" lasts 2 seconds and has played since start-up,
# so its normalized time has grown by half the game time between the lines.
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 60 -captureFramerate 60 -touchScript ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${output}${errors}")
endif()
foreach(when tap later)
  string(REGEX MATCHALL "Spin fader ${when}: [^\n]*" lines "${output}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one state logged at the ${when}, got ${count}:\n${output}")
  endif()
  if(NOT lines MATCHES "^Spin fader ${when}: Spin at ([0-9]+)\\.([0-9][0-9][0-9][0-9]) \\(game time ([0-9]+)\\.([0-9][0-9][0-9][0-9])\\)$")
    message(FATAL_ERROR "unexpected line: ${lines}")
  endif()
  # In ten-thousandths.
  math(EXPR normalized_${when} "${CMAKE_MATCH_1} * 10000 + 1${CMAKE_MATCH_2} - 10000")
  math(EXPR time_${when} "${CMAKE_MATCH_3} * 10000 + 1${CMAKE_MATCH_4} - 10000")
endforeach()
if(normalized_tap LESS_EQUAL 0)
  message(FATAL_ERROR "Spin is not under way at the tap:\n${output}")
endif()
math(EXPR grown "2 * (${normalized_later} - ${normalized_tap})")
math(EXPR elapsed "${time_later} - ${time_tap}")
math(EXPR difference "${grown} - ${elapsed}")
if(elapsed LESS 5000 OR difference GREATER 20 OR difference LESS -20)
  message(FATAL_ERROR "Spin's normalized time grew by ${grown}/20000 over ${elapsed}/10000 s:\n${output}")
endif()
# "error" as a word: the GL extension list holds names like GL_KHR_no_error.
string(REGEX MATCH "(^|[^_a-z])[Ee]rror|Exception" bad "${output}${errors}")
if(bad)
  message(FATAL_ERROR "the run reported a problem (${bad}):\n${output}${errors}")
endif()
