# One golden frame: the player renders the data at a fixed size, writes the
# chosen frame as PNG, exits 0 and logs no error; the frame is compared with
# its committed reference (VELMO_UPDATE_GOLDEN=1 in the environment replaces
# the reference and records the Mesa version instead; never in CI).
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# llvmpipe is deterministic for one Mesa version and one thread count.
set(ENV{LP_NUM_THREADS} 1)
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames ${FRAMES} -screenSize 320x240
                        -screenshot ${WORK_DIR}/${NAME}.png
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "player exited with ${status}:\n${output}\n${errors}")
endif()
# "error" as a word: the GL extension list holds names like GL_KHR_no_error.
if("${output}${errors}" MATCHES "(^|[^_a-z])[Ee]rror|Failed to")
  message(FATAL_ERROR "the player logged an error:\n${output}\n${errors}")
endif()
if("$ENV{VELMO_UPDATE_GOLDEN}" STREQUAL "1")
  file(COPY_FILE ${WORK_DIR}/${NAME}.png ${REFERENCE_DIR}/${NAME}.png)
  execute_process(COMMAND dpkg-query -W "-f=\${Version}" libgl1-mesa-dri
                  OUTPUT_VARIABLE mesa OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(WRITE ${REFERENCE_DIR}/MESA_VERSION "${mesa}\n")
  message(STATUS "reference ${NAME}.png updated (Mesa ${mesa})")
  return()
endif()
file(STRINGS ${REFERENCE_DIR}/MESA_VERSION mesa LIMIT_COUNT 1)
set(ENV{VELMO_MESA_VERSION} "${mesa}")
execute_process(COMMAND ${COMPARE} ${REFERENCE_DIR}/${NAME}.png ${WORK_DIR}/${NAME}.png
                        ${WORK_DIR}/${NAME}-difference.png ${TOLERANCE}
                RESULT_VARIABLE compared OUTPUT_VARIABLE report)
message(STATUS "${report}")
if(NOT compared EQUAL 0)
  message(FATAL_ERROR "${NAME} differs from its reference (difference image ${WORK_DIR}/${NAME}-difference.png):\n${report}")
endif()
