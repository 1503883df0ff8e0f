# Runs a game test data folder in the player: the loader scene's runner runs
# the tests frame by frame (game time advances 1/30 s a frame) and quits (within
# 240 s of wall time: a loaded machine runs the frames slowly).
# The run passes when the player prints "N passed, 0 failed" (N > 0) and
# exits with status 0. DEVICE_MODEL, when given, is the device the player
# reports. The wall-clock cap is wide: a loaded two-processor machine takes
# minutes for what a quiet one runs in one.
# HOME_DIR, when given, is made afresh and is the run's home: the game keeps
# its preferences and launch counts there, and runs sharing one home (two
# game tests at once, or the user's own) would count each other's launches.
if(DEFINED HOME_DIR)
  file(REMOVE_RECURSE ${HOME_DIR})
  file(MAKE_DIRECTORY ${HOME_DIR})
  set(ENV{HOME} ${HOME_DIR})
  set(ENV{XDG_DATA_HOME} ${HOME_DIR}/.local/share)
  set(ENV{XDG_CACHE_HOME} ${HOME_DIR}/.cache)
endif()
set(device_args)
if(DEFINED DEVICE_MODEL)
  set(device_args -deviceModel ${DEVICE_MODEL})
endif()
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -captureFramerate 30 -runTime 600 ${device_args}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
message("${output}${errors}")
if(NOT output MATCHES "(^|\n)[0-9]+ passed, [0-9]+ failed")
  message(FATAL_ERROR "the runner ended no run: no \"N passed, N failed\" line")
endif()
if(NOT output MATCHES "(^|\n)[1-9][0-9]* passed, 0 failed")
  message(FATAL_ERROR "game tests failed")
endif()
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the player exited with ${status}")
endif()
