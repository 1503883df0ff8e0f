# The whole salon session: the golden frames of GoldenFrameTest.cmake, then
# the photo the session saved into "Saved Photos" (under a home folder of the
# run's own) against its reference <NAME>-photo.png, and a second seeded run
# whose photo must be the same bytes. Takes the variables of GoldenFrameTest.cmake.
set(home ${WORK_DIR}-home)
file(REMOVE_RECURSE ${home})
set(ENV{HOME} ${home})
set(ENV{XDG_DATA_HOME} ${home}/.local/share)
set(ENV{XDG_CACHE_HOME} ${home}/.cache)
include(${CMAKE_CURRENT_LIST_DIR}/GoldenFrameTest.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/SessionPhoto.cmake)
check_session_photo(${home} photo)

set(second ${WORK_DIR}-again)
file(REMOVE_RECURSE ${second})
file(MAKE_DIRECTORY ${second})
set(ENV{HOME} ${second}/home)
set(ENV{XDG_DATA_HOME} ${second}/home/.local/share)
set(ENV{XDG_CACHE_HOME} ${second}/home/.cache)
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames ${last} -screenSize 320x240
                        -captureFramerate ${CAPTURE_FRAMERATE} -jobWorkers 0 ${touches}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "second run: player exited with ${status}:\n${output}\n${errors}")
endif()
find_session_photo(${second}/home again)
file(SHA256 ${photo} first_hash)
file(SHA256 ${again} second_hash)
if(NOT first_hash STREQUAL second_hash)
  message(FATAL_ERROR "${NAME}: two seeded runs saved different photos (${photo}, ${again})")
endif()
message(STATUS "${NAME}: both runs saved the same photo")
