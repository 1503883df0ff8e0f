# The command line is checked whole before anything starts: -help prints the
# usage with every option Classes/README.md lists and exits 0; an unknown option or
# argument, a missing value or a value that does not parse is named, with the
# usage, and the player exits 2. The engine's switches pass in any case.
file(READ ${README} readme)
string(REGEX MATCH "The player's own options:\n\n(    [^\n]*\n)+" block "${readme}")
string(REGEX MATCHALL "\\[-[A-Za-z-]+" listed "${block}")
# A '[' in an element would keep the list from splitting.
string(REPLACE "[" "" listed "${listed}")
list(LENGTH listed count)
if(count LESS 10)
  message(FATAL_ERROR "Classes/README.md's option list was not found:\n${block}")
endif()

# <expected status>|<what the output must hold>|<arguments after the data folder and -frames 1>
foreach(case "0|^Usage: VelmoPlayer|--help"
             "0|^Usage: VelmoPlayer|-h"
             "0|^Usage: VelmoPlayer|-help;-bogus"
             "2|VelmoPlayer: unknown option \"-bogus\"\nUsage: VelmoPlayer|-bogus"
             "2|unknown option \"--bogus\"|--bogus"
             "2|unknown option \"-Frames\"|-Frames;3"
             "2|unknown option \"--batchmode\"|--batchmode"
             "2|unknown argument \"stray\"|stray"
             "2|VelmoPlayer: -frames \"abc\" refused: expected a whole number|-frames;abc"
             "2|-frames \"2.5\" refused|-frames;2.5"
             "2|-frames \"-1\" refused|-frames;-1"
             "2|-frames \"99999999999\" refused|-frames;99999999999"
             "2|-runTime \"nan\" refused: expected a number of 0 or more|-runTime;nan"
             "2|-screenSize \"10\" refused: expected a size like 1024x768|-screenSize;10"
             "2|-screenSize \"0x10\" refused|-screenSize;0x10"
             "2|-screenshotScale \"17\" refused|-screenshotScale;17"
             "2|-screenshotEvery \"0\" refused|-screenshotEvery;0"
             "2|-stackTraceLogType \"full\" refused: expected None, ScriptOnly or Full|-stackTraceLogType;full"
             "2|-firstScene \"-1\" refused: expected a whole number from 0 to 65535|-firstScene;-1"
             "2|-firstScene \"two\" refused|-firstScene;two"
             "2|-gameClock \"2026-02-29 10:00\" refused: expected a date and time like|-gameClock;2026-02-29 10:00"
             "2|-gameClock \"2026-12-19 24:00\" refused|-gameClock;2026-12-19 24:00"
             "2|-gameClock \"2026-1-19 10:00\" refused|-gameClock;2026-1-19 10:00"
             "2|-gameClock \"2026-12-19 10:15 \" refused|-gameClock;2026-12-19 10:15 "
             "2|VelmoPlayer: -touchScript needs a value <file>|-touchScript"
             "2|VelmoPlayer: -screenshot needs a value|-checkArguments;-screenshot")
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields expected pattern)
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 1 ${fields}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  set(shown "${output}")
  if(NOT expected EQUAL 0)
    set(shown "${errors}")
  endif()
  if(NOT status EQUAL expected OR NOT shown MATCHES "${pattern}")
    message(FATAL_ERROR "'${fields}': expected status ${expected} and '${pattern}', got ${status}:\n${output}${errors}")
  endif()
  # Refused or answered before the engine's runtime starts.
  if("${output}${errors}" MATCHES "registered mono modules|frames in")
    message(FATAL_ERROR "'${fields}': the player started:\n${output}${errors}")
  endif()
  foreach(option ${listed})
    if(NOT shown MATCHES "\n  ${option}[ \n]")
      message(FATAL_ERROR "'${fields}': the usage does not list ${option}:\n${shown}")
    endif()
  endforeach()
endforeach()

# -checkArguments judges the rest as a run would and plays nothing: status 0
# and no output for a command line that would run, wherever it stands.
foreach(arguments "-checkArguments;-screenshot;${DATA_DIR}/../never.png;-firstScene;0"
                  "-screenshot;${DATA_DIR}/../never.png;-checkArguments;-runTime;60")
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 1 ${arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0 OR NOT "${output}${errors}" STREQUAL "" OR EXISTS ${DATA_DIR}/../never.png)
    message(FATAL_ERROR "'${arguments}': expected status 0, no output and no picture, got ${status}:\n${output}${errors}")
  endif()
endforeach()

# The engine matches its own switches in any case, so the player lets them pass.
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 1 -BATCHMODE -stackTraceLogType Full -runTime 60
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "VelmoPlayer: 1 frames in")
  message(FATAL_ERROR "the engine's switches were refused (${status}):\n${output}${errors}")
endif()
