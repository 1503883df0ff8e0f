# The game played end to end from its loader (SessionTouches.txt beside the
# game's data): the golden frames of GoldenFrameTest.cmake, then the photo the
# session saved into "Saved Photos" (under a home folder of the run's own)
# against its reference <NAME>-photo.png, a second seeded run that must give
# the same frames and photo byte for byte, and a run without the touches whose
# frames after the title (TITLE_FRAME) must all differ. Nothing passes by
# absence: a missing reference, frame or photo, a non-zero exit or an error or
# exception line fails the run with its own message. Takes the variables of
# GoldenFrameTest.cmake, TITLE_FRAME and CHOSEN (the customer the touches choose).
string(REPLACE "," ";" session_frames "${FRAMES}")
if(NOT "$ENV{VELMO_UPDATE_GOLDEN}" STREQUAL "1")
  foreach(frame IN LISTS session_frames)
    if(NOT EXISTS ${REFERENCE_DIR}/${NAME}-${frame}.png)
      message(FATAL_ERROR "${NAME}: the reference ${NAME}-${frame}.png is missing")
    endif()
  endforeach()
endif()
set(home ${WORK_DIR}-home)
file(REMOVE_RECURSE ${home})
set(ENV{HOME} ${home})
set(ENV{XDG_DATA_HOME} ${home}/.local/share)
set(ENV{XDG_CACHE_HOME} ${home}/.cache)
include(${CMAKE_CURRENT_LIST_DIR}/GoldenFrameTest.cmake)
if("${output}${errors}" MATCHES "[Ee]xception")
  message(FATAL_ERROR "${NAME}: the player logged an exception:\n${output}\n${errors}")
endif()
# The tapped card's customer is the one the menu hands to the salon.
if(CHOSEN AND NOT "${output}" MATCHES "Customer chosen: ${CHOSEN}\n")
  message(FATAL_ERROR "${NAME}: the menu did not choose \"${CHOSEN}\":\n${output}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/SessionPhoto.cmake)
check_session_photo(${home} photo)

# Runs the player again into <dir> with the given touch arguments.
function(run_again dir touch_args)
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir})
  set(ENV{HOME} ${dir}/home)
  set(ENV{XDG_DATA_HOME} ${dir}/home/.local/share)
  set(ENV{XDG_CACHE_HOME} ${dir}/home/.cache)
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames ${last} -screenSize 320x240
                          -screenshot ${dir}/${NAME}.png -screenshotFrames ${FRAMES}
                          -captureFramerate ${CAPTURE_FRAMERATE} -jobWorkers 0 -synchronousGI ${touch_args}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NAME}: the run into ${dir} exited with ${status}:\n${output}\n${errors}")
  endif()
endfunction()

function(frame_hash file out)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "${NAME}: the frame ${file} was not written")
  endif()
  file(SHA256 ${file} hash)
  set(${out} ${hash} PARENT_SCOPE)
endfunction()

set(second ${WORK_DIR}-again)
run_again(${second} "${touches}")
foreach(frame IN LISTS session_frames)
  frame_hash(${WORK_DIR}/${NAME}-${frame}.png first_hash)
  frame_hash(${second}/${NAME}-${frame}.png second_hash)
  if(NOT first_hash STREQUAL second_hash)
    message(FATAL_ERROR "${NAME}: two seeded runs gave different frames ${frame}")
  endif()
endforeach()
find_session_photo(${second}/home again)
file(SHA256 ${photo} first_hash)
file(SHA256 ${again} second_hash)
if(NOT first_hash STREQUAL second_hash)
  message(FATAL_ERROR "${NAME}: two seeded runs saved different photos (${photo}, ${again})")
endif()
message(STATUS "${NAME}: both runs gave the same frames and photo")

# Without the touches every frame after the title differs: the touches drive it.
set(untouched ${touches})
list(REMOVE_AT untouched 0 1)
set(still ${WORK_DIR}-untouched)
run_again(${still} "${untouched}")
foreach(frame IN LISTS session_frames)
  if(frame GREATER TITLE_FRAME)
    frame_hash(${WORK_DIR}/${NAME}-${frame}.png touched_hash)
    frame_hash(${still}/${NAME}-${frame}.png still_hash)
    if(touched_hash STREQUAL still_hash)
      message(FATAL_ERROR "${NAME}: frame ${frame} is the same without the touches")
    endif()
  endif()
endforeach()
message(STATUS "${NAME}: without the touches the frames after the title differ")
