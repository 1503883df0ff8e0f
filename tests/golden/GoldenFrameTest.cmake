# One golden run: the player renders the data at a fixed size with game time
# fixed to the frame number, writes the chosen frames as PNG, exits 0 and logs
# no error; each frame is compared with its committed reference
# (VELMO_UPDATE_GOLDEN=1 in the environment replaces this run's own
# references and records the Mesa version instead; never in CI).
#   FRAMES      frame numbers, comma separated ("3" or "20,60")
#   TOLERANCES  one tolerance for every frame, or one per frame (comma separated)
#   REFERENCE   the references' base name (default NAME): frame N is compared
#               with <REFERENCE>-N.png; a run against another run's references
#               never replaces them
#   TOUCH_SCRIPT  optional touches to replay
#   RANDOM_SEED   optional seed of the scripts' random numbers
#   FIRST_SCENE   optional build index to start from
#   GAME_CLOCK    optional game clock for the run ("yyyy-MM-dd HH:mm")
#   FRAME_LIMIT   optional frame count to run (default: the last frame listed)
#   SCREEN_SIZE   optional screen in points (default 320x240)
#   CAPTURE_FRAMERATE  game time per frame is 1/this (default 30); the touch
#               script's times are then game seconds (a game that asks for 60
#               frames a second gets 60)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# A fresh home of the run's own (a session script makes its own first): the
# preferences, caches and outboxes other players write at the same time
# never reach the frames.
if(NOT DEFINED home)
  set(home ${WORK_DIR}-home)
  file(REMOVE_RECURSE ${home})
  set(ENV{HOME} ${home})
  set(ENV{XDG_DATA_HOME} ${home}/.local/share)
  set(ENV{XDG_CACHE_HOME} ${home}/.cache)
endif()
if(NOT REFERENCE)
  set(REFERENCE ${NAME})
endif()
string(REPLACE "," ";" frame_list "${FRAMES}")
string(REPLACE "," ";" tolerance_list "${TOLERANCES}")
list(LENGTH frame_list frame_count)
list(LENGTH tolerance_list tolerance_count)
if(NOT tolerance_count EQUAL 1 AND NOT tolerance_count EQUAL frame_count)
  message(FATAL_ERROR "${NAME}: ${tolerance_count} tolerances for ${frame_count} frames")
endif()
set(last 0)
foreach(frame IN LISTS frame_list)
  if(frame GREATER last)
    set(last ${frame})
  endif()
endforeach()
# FRAME_LIMIT, when given, runs that many frames instead of the last one listed.
if(FRAME_LIMIT)
  set(last ${FRAME_LIMIT})
endif()
set(touches)
if(TOUCH_SCRIPT)
  set(touches -touchScript ${TOUCH_SCRIPT})
endif()
if(NOT "${RANDOM_SEED}" STREQUAL "")
  list(APPEND touches -randomSeed ${RANDOM_SEED})
endif()
if(NOT "${FIRST_SCENE}" STREQUAL "")
  list(APPEND touches -firstScene ${FIRST_SCENE})
endif()
if(NOT "${GAME_CLOCK}" STREQUAL "")
  list(APPEND touches -gameClock "${GAME_CLOCK}")
endif()
# llvmpipe is deterministic for one Mesa version and one thread count; the
# engine's job workers are pinned too.
set(ENV{LP_NUM_THREADS} 1)
if(NOT SCREEN_SIZE)
  set(SCREEN_SIZE 320x240)
endif()
if(NOT CAPTURE_FRAMERATE)
  set(CAPTURE_FRAMERATE 30)
endif()
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames ${last} -screenSize ${SCREEN_SIZE}
                        -screenshot ${WORK_DIR}/${NAME}.png -screenshotFrames ${FRAMES}
                        -captureFramerate ${CAPTURE_FRAMERATE} -jobWorkers 0 -synchronousGI ${touches}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "player exited with ${status}:\n${output}\n${errors}")
endif()
# "error" as a word: the GL extension list holds names like GL_KHR_no_error.
set(checked "${output}${errors}")
if("${checked}" MATCHES "(^|[^_a-z])[Ee]rror|Failed to")
  message(FATAL_ERROR "the player logged an error:\n${output}\n${errors}")
endif()
if("$ENV{VELMO_UPDATE_GOLDEN}" STREQUAL "1")
  if(NOT REFERENCE STREQUAL NAME)
    message(STATUS "${NAME} is compared with the references of ${REFERENCE}; nothing to update")
    return()
  endif()
  foreach(frame IN LISTS frame_list)
    file(COPY_FILE ${WORK_DIR}/${NAME}-${frame}.png ${REFERENCE_DIR}/${NAME}-${frame}.png)
    message(STATUS "reference ${NAME}-${frame}.png updated")
  endforeach()
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" libgl1-mesa-dri
                  OUTPUT_VARIABLE mesa OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(WRITE ${REFERENCE_DIR}/MESA_VERSION "${mesa}\n")
  message(STATUS "Mesa ${mesa} recorded")
  return()
endif()
file(STRINGS ${REFERENCE_DIR}/MESA_VERSION mesa LIMIT_COUNT 1)
set(ENV{VELMO_MESA_VERSION} "${mesa}")
set(failed)
set(index 0)
foreach(frame IN LISTS frame_list)
  if(tolerance_count EQUAL 1)
    list(GET tolerance_list 0 tolerance)
  else()
    list(GET tolerance_list ${index} tolerance)
  endif()
  math(EXPR index "${index} + 1")
  execute_process(COMMAND ${COMPARE} ${REFERENCE_DIR}/${REFERENCE}-${frame}.png ${WORK_DIR}/${NAME}-${frame}.png
                          ${WORK_DIR}/${NAME}-${frame}-difference.png ${tolerance}
                  RESULT_VARIABLE compared OUTPUT_VARIABLE report)
  message(STATUS "${report}")
  if(NOT compared EQUAL 0)
    string(APPEND failed "frame ${frame} differs from ${REFERENCE}-${frame}.png (difference image ${WORK_DIR}/${NAME}-${frame}-difference.png):\n${report}")
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "${NAME}:\n${failed}")
endif()
