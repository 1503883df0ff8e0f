# The session's photo in a golden run's home folder: find_session_photo puts
# the one 1024 x 1024 PNG among the saved pictures in <out> (no other count
# passes); check_session_photo then compares it with <NAME>-photo.png beside
# the references, or, with VELMO_UPDATE_GOLDEN=1, replaces that reference and
# ends the including script. Takes NAME, REFERENCE_DIR, WORK_DIR, COMPARE and TOLERANCES.
function(find_session_photo home out)
  file(GLOB pictures "${home}/.local/share/velmo3d/Saved Photos/*.png")
  set(found)
  foreach(picture IN LISTS pictures)
    file(READ ${picture} header LIMIT 24 HEX)
    string(SUBSTRING "${header}" 32 16 size)
    if(size STREQUAL "0000040000000400")
      list(APPEND found ${picture})
    endif()
  endforeach()
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${NAME}: ${count} photos of 1024 x 1024 saved in \"${home}/.local/share/velmo3d/Saved Photos\" "
                        "(one expected): ${pictures}")
  endif()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

macro(check_session_photo home out)
  find_session_photo(${home} ${out})
  set(reference ${REFERENCE_DIR}/${NAME}-photo.png)
  if("$ENV{VELMO_UPDATE_GOLDEN}" STREQUAL "1")
    file(COPY_FILE ${${out}} ${reference})
    message(STATUS "reference ${NAME}-photo.png updated")
    return()
  endif()
  if(NOT EXISTS ${reference})
    message(FATAL_ERROR "${NAME}: the reference ${NAME}-photo.png is missing")
  endif()
  execute_process(COMMAND ${COMPARE} ${reference} ${${out}} ${WORK_DIR}/${NAME}-photo-difference.png ${TOLERANCES}
                  RESULT_VARIABLE compared OUTPUT_VARIABLE report)
  message(STATUS "${report}")
  if(NOT compared EQUAL 0)
    message(FATAL_ERROR "${NAME}: the saved photo differs from ${NAME}-photo.png "
                        "(difference image ${WORK_DIR}/${NAME}-photo-difference.png):\n${report}")
  endif()
endmacro()
