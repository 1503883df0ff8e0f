# The sample touch script's first tap, on the salon menu, reaches the menu's
# OnGUI as a down and an up at its point; the menu used the down, so only the
# up is left queued for the scripts' update.
execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 40 -touchScript ${SCRIPT}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "exit status ${status}\n${output}${errors}")
endif()
foreach(line "salon menu: down at 512,384 used" "salon menu: up at 512,384" "salon menu: left queued: up at 512,384")
  string(FIND "${output}" "${line}\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "missing \"${line}\":\n${output}")
  endif()
endforeach()
string(FIND "${output}" "salon menu: left queued: down at 512,384" found)
if(NOT found EQUAL -1)
  message(FATAL_ERROR "the used down stayed queued:\n${output}")
endif()
