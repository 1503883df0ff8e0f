# Runs one frame of the sample data, with the graphics device on the main
# thread and on its worker: the process must end promptly after its frames,
# without the script runtime waiting on threads that are already gone.
foreach(variant "" "-threadedGfxDevice")
  string(TIMESTAMP started "%s%f" UTC)
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 1 ${variant}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  string(TIMESTAMP ended "%s%f" UTC)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${variant}: expected exit status 0, got ${status}\n${output}${errors}")
  endif()
  if("${output}${errors}" MATCHES "Waiting on threads")
    message(FATAL_ERROR "${variant}: the runtime waited on its threads at exit:\n${output}${errors}")
  endif()
  if(NOT output MATCHES "VelmoPlayer: 1 frames in ([0-9.]+) s")
    message(FATAL_ERROR "${variant}: frame line not printed:\n${output}")
  endif()
  # The frame figure counts from start-up to the last frame; what remains of
  # the run is the exit. The old wait alone was two seconds.
  math(EXPR wall_ms "(${ended} - ${started}) / 1000")
  string(REPLACE "." "" frames_ms "${CMAKE_MATCH_1}0")
  math(EXPR exit_ms "${wall_ms} - ${frames_ms}")
  message(STATUS "${variant}: ${wall_ms} ms in all, ${exit_ms} ms after the last frame")
  # A sanitized build checks every block at exit, which takes its own time.
  if(NOT SANITIZED AND exit_ms GREATER 1500)
    message(FATAL_ERROR "${variant}: ${exit_ms} ms from the last frame to the process end")
  endif()
endforeach()
