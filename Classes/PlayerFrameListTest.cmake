# -screenshotFrames writes exactly the listed presented frames (and the last)
# as 320x240 PNGs; malformed frame lists, capture rates and worker counts are
# refused, naming the option, with status 2 before the player starts.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 5 -screenshot ${WORK_DIR}/frame.png
                        -screenshotFrames 4,2 -captureFramerate 30 -jobWorkers 0 -screenSize 320x240
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "player exited with ${status}:\n${output}\n${errors}")
endif()
foreach(name frame-2.png frame-4.png frame.png)
  if(NOT EXISTS ${WORK_DIR}/${name})
    message(FATAL_ERROR "no ${name}:\n${output}")
  endif()
  file(READ ${WORK_DIR}/${name} header LIMIT 26 HEX)
  # Signature, IHDR, 320 x 240, bit depth 8, colour type 2 (RGB).
  if(NOT header STREQUAL "89504e470d0a1a0a0000000d4948445200000140000000f00802")
    message(FATAL_ERROR "${name} is not a 320x240 RGB PNG: ${header}")
  endif()
endforeach()
foreach(name frame-1.png frame-3.png frame-5.png)
  if(EXISTS ${WORK_DIR}/${name})
    message(FATAL_ERROR "${name} was not listed but written")
  endif()
endforeach()
foreach(bad "-screenshotFrames;0" "-screenshotFrames;2,,3" "-screenshotFrames;2,x" "-screenshotFrames;3,"
            "-captureFramerate;-1" "-captureFramerate;2.5" "-captureFramerate;1001" "-jobWorkers;many"
            "-jobWorkers")
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 1 ${bad}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  list(GET bad 0 option)
  if(NOT status EQUAL 2 OR NOT errors MATCHES "VelmoPlayer: ${option} (\"|needs a value)")
    message(FATAL_ERROR "'${bad}': expected status 2 and a line naming ${option}, got ${status}:\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
