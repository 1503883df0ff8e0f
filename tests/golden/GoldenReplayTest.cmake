# The touch replay: a second run with the touch script writes the frames of
# the first (the golden run's, in FIRST_DIR as <FIRST_NAME>-<frame>.png) byte
# for byte; a run without it differs at the last frame (the touches really
# turn the cube). RANDOM_SEED, when given, seeds both runs.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
string(REPLACE "," ";" frame_list "${FRAMES}")
foreach(frame IN LISTS frame_list)
  if(NOT EXISTS ${FIRST_DIR}/${FIRST_NAME}-${frame}.png)
    message(FATAL_ERROR "the first run wrote no frame ${frame} (${FIRST_DIR}/${FIRST_NAME}-${frame}.png)")
  endif()
  file(COPY_FILE ${FIRST_DIR}/${FIRST_NAME}-${frame}.png ${WORK_DIR}/first-${frame}.png)
endforeach()
set(ENV{LP_NUM_THREADS} 1)
# One after the other, each from a fresh home of its own, as the golden run
# does. Not as two stages of one pipeline: the first run's standard output
# would be the second's input, and once the second had quit, a script's
# console write in the first would fail and cut its frame short.
if(NOT CAPTURE_FRAMERATE)
  set(CAPTURE_FRAMERATE 30)
endif()
set(common -dataFolder ${DATA_DIR} -frames ${LAST} -screenSize 320x240 -screenshotFrames ${FRAMES}
           -captureFramerate ${CAPTURE_FRAMERATE} -jobWorkers 0 -synchronousGI)
if(NOT "${RANDOM_SEED}" STREQUAL "")
  list(APPEND common -randomSeed ${RANDOM_SEED})
endif()
foreach(run IN ITEMS second untouched)
  file(MAKE_DIRECTORY ${WORK_DIR}/home-${run})
  set(ENV{HOME} ${WORK_DIR}/home-${run})
  set(ENV{XDG_DATA_HOME} ${WORK_DIR}/home-${run}/.local/share)
  set(ENV{XDG_CACHE_HOME} ${WORK_DIR}/home-${run}/.cache)
  set(touches)
  if(run STREQUAL "second")
    set(touches -touchScript ${TOUCH_SCRIPT})
  endif()
  execute_process(COMMAND ${PLAYER} ${common} -screenshot ${WORK_DIR}/${run}.png ${touches}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${run} run exited with ${status}:\n${output}\n${errors}")
  endif()
endforeach()
foreach(frame IN LISTS frame_list)
  if(NOT EXISTS ${WORK_DIR}/second-${frame}.png)
    message(FATAL_ERROR "the second run wrote no frame ${frame}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/first-${frame}.png ${WORK_DIR}/second-${frame}.png
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "frame ${frame} of two replays differs")
  endif()
endforeach()
execute_process(COMMAND ${COMPARE} ${WORK_DIR}/first-${LAST}.png ${WORK_DIR}/untouched-${LAST}.png
                        ${WORK_DIR}/untouched-difference.png 2
                RESULT_VARIABLE same OUTPUT_VARIABLE report)
if(same EQUAL 0)
  message(FATAL_ERROR "frame ${LAST} is the same without the touches: ${report}")
endif()
if(NOT report MATCHES "pixels over tolerance")
  message(FATAL_ERROR "the frames without touches were not compared: ${report}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
