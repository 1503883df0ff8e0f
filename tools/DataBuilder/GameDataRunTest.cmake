# Runs the player on the game's data for 3 s headless from build index
# FIRST_SCENE: it must exit 0 and log no error. With MISSING_SCENE set the
# index is not in the build: the player must stop with status 2 before its
# first frame, naming the build's three scenes. With TOUCHES set the run replays that touch
# script over FRAMES frames at the game's own 60 frames a second instead, so
# the script's seconds are game seconds. With
# EXPECT set the run's log must match that expression.
set(length -runTime 3)
if(DEFINED TOUCHES)
  set(length -frames ${FRAMES} -captureFramerate 60 -touchScript ${TOUCHES})
endif()
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -firstScene ${FIRST_SCENE} ${length}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(all "${output}${errors}")
if(MISSING_SCENE)
  if(NOT status EQUAL 2 OR NOT errors MATCHES "VelmoPlayer: -firstScene ${FIRST_SCENE} refused: the build holds scenes 0 \\(Assets/Scenes/Loader.velmo\\), 1 \\(Assets/Scenes/Menu.velmo\\), 2 \\(Assets/Scenes/Salon.velmo\\)\n"
     OR output MATCHES "VelmoPlayer: [0-9]+ frames")
    message(FATAL_ERROR "expected the missing scene refused with the build's scenes named, status 2 (status ${status}):\n${all}")
  endif()
  return()
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the player exited with ${status}:\n${all}")
endif()
# The device's extension list (GL_KHR_no_error) is no log line.
string(REGEX REPLACE "(^|\n)GL_[A-Za-z0-9_]+" "" logged "${all}")
if(logged MATCHES "[Ee]rror|[Ee]xception|Missing service")
  message(FATAL_ERROR "the player logged an error:\n${all}")
endif()
# A loaded machine may spend the 3 s starting up: the end line is what counts.
if(NOT output MATCHES "VelmoPlayer: [0-9]+ frames")
  message(FATAL_ERROR "the player did not end its run:\n${all}")
endif()
if(DEFINED EXPECT AND NOT all MATCHES "${EXPECT}")
  message(FATAL_ERROR "the run did not log \"${EXPECT}\":\n${all}")
endif()
if(DEFINED CAMERA AND NOT output MATCHES "camera \"${CAMERA}\"")
  message(FATAL_ERROR "the scene's camera \"${CAMERA}\" was not listed:\n${all}")
endif()
