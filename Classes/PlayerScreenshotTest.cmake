# The player writes every n-th presented frame and the last one as PNG.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 6 -screenshot ${WORK_DIR}/frame.png
                        -screenshotEvery 2 -screenSize 320x240
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "player exited with ${status}:\n${output}\n${errors}")
endif()
if(output MATCHES "Failed to store screen shot" OR errors MATCHES "Failed to store screen shot")
  message(FATAL_ERROR "a screen shot failed:\n${output}\n${errors}")
endif()
foreach(name frame-2.png frame-4.png frame-6.png frame.png)
  if(NOT EXISTS ${WORK_DIR}/${name})
    message(FATAL_ERROR "no ${name}:\n${output}")
  endif()
  file(READ ${WORK_DIR}/${name} header LIMIT 26 HEX)
  # Signature, IHDR, 320 x 240, bit depth 8, colour type 2 (RGB).
  if(NOT header STREQUAL "89504e470d0a1a0a0000000d4948445200000140000000f00802")
    message(FATAL_ERROR "${name} is not a 320x240 RGB PNG: ${header}")
  endif()
endforeach()
