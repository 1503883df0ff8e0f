# Runs the player on the sample data where the software renderer's drivers
# cannot be found, so no OpenGL ES device can be made: the shell's device
# line, and only that one of its start-up lines, then exit status 1.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LIBGL_DRIVERS_PATH=${WORK_DIR}/no-drivers
                        ${PLAYER} -dataFolder ${DATA_DIR} -frames 1
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 1)
  message(FATAL_ERROR "expected exit status 1, got ${status}\n${output}${errors}")
endif()
if(NOT output MATCHES "(^|\n)   gfx device intialization failed\n")
  message(FATAL_ERROR "the device line, indented by three spaces, not printed:\n${output}${errors}")
endif()
foreach(later "gfx intialization failed" "engine intialization failed" "Ruvex intialization failed")
  string(FIND "${output}${errors}" "   ${later}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "\"${later}\" printed after a device failure:\n${output}${errors}")
  endif()
endforeach()
