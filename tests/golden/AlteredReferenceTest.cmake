# A golden run against a reference that does not match (the fogged scene's
# frame for the run without fog) fails, names the difference image and leaves
# it, readable, where the run's output stays.
# Never an update: this run is meant to fail.
set(ENV{VELMO_UPDATE_GOLDEN} "")
set(name altered-reference)
set(work ${WORK_ROOT}/${name})
execute_process(COMMAND ${CMAKE_COMMAND} -DPLAYER=${PLAYER} -DCOMPARE=${COMPARE} -DDATA_DIR=${DATA_DIR} -DNAME=${name}
                        -DFRAMES=2 -DTOLERANCES=2 -DREFERENCE=golden -DREFERENCE_DIR=${REFERENCE_DIR}
                        -DWORK_DIR=${work} -P ${REFERENCE_DIR}/GoldenFrameTest.cmake
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
set(difference ${work}/${name}-2-difference.png)
if(status EQUAL 0)
  message(FATAL_ERROR "the run passed against a reference that differs:\n${output}${errors}")
endif()
if(NOT "${errors}" MATCHES "frame 2 differs from golden-2.png" OR NOT "${errors}" MATCHES "${name}-2-difference.png")
  message(FATAL_ERROR "the failure does not name the frame and its difference image:\n${errors}")
endif()
if(NOT "${output}${errors}" MATCHES "pixels over tolerance 2, largest difference [0-9]+, first at \\([0-9]+, [0-9]+\\)")
  message(FATAL_ERROR "the failure does not report the count, largest difference and first position:\n${output}${errors}")
endif()
if(NOT "${output}${errors}" MATCHES "Mesa ")
  message(FATAL_ERROR "the failure does not print the references' Mesa version:\n${output}${errors}")
endif()
# The difference image is a 320x240 PNG: it equals itself.
execute_process(COMMAND ${COMPARE} ${difference} ${difference} ${work}/unused.png 0 RESULT_VARIABLE readable OUTPUT_VARIABLE report)
if(NOT readable EQUAL 0)
  message(FATAL_ERROR "no readable difference image at ${difference}: ${report}")
endif()
