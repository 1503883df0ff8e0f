# The whole salon session: the golden frames of GoldenFrameTest.cmake, then
# the photo the session saved into "Saved Photos" (under a home folder of the
# run's own) against its reference <NAME>-photo.png, and a second seeded run
# whose photo must be the same bytes. Takes the variables of GoldenFrameTest.cmake.
set(home ${WORK_DIR}-home)
file(REMOVE_RECURSE ${home})
set(ENV{HOME} ${home})
include(${CMAKE_CURRENT_LIST_DIR}/GoldenFrameTest.cmake)

# The session's photo: the 1024-pixel-wide PNG among the saved pictures.
function(find_session_photo home out)
  file(GLOB pictures "${home}/.local/share/velmo3d/Saved Photos/*.png")
  set(found)
  foreach(picture IN LISTS pictures)
    file(READ ${picture} width OFFSET 16 LIMIT 4 HEX)
    if(width STREQUAL "00000400")
      list(APPEND found ${picture})
    endif()
  endforeach()
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${NAME}: ${count} photos of 1024 pixels saved in ${home} (one expected): ${pictures}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

find_session_photo(${home} photo)
set(reference ${REFERENCE_DIR}/${NAME}-photo.png)
if("$ENV{VELMO_UPDATE_GOLDEN}" STREQUAL "1")
  file(COPY_FILE ${photo} ${reference})
  message(STATUS "reference ${NAME}-photo.png updated")
  return()
endif()
execute_process(COMMAND ${COMPARE} ${reference} ${photo} ${WORK_DIR}/${NAME}-photo-difference.png ${TOLERANCES}
                RESULT_VARIABLE compared OUTPUT_VARIABLE report)
message(STATUS "${report}")
if(NOT compared EQUAL 0)
  message(FATAL_ERROR "${NAME}: the saved photo differs from ${NAME}-photo.png "
                      "(difference image ${WORK_DIR}/${NAME}-photo-difference.png):\n${report}")
endif()

set(second ${WORK_DIR}-again)
file(REMOVE_RECURSE ${second})
file(MAKE_DIRECTORY ${second})
set(ENV{HOME} ${second}/home)
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames ${last} -screenSize 320x240
                        -captureFramerate 30 -jobWorkers 0 ${touches}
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
