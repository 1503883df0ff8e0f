# Runs the player on the sample data with its own home folder: the plug-in's
# launch line is logged, and the attribution client, started from the sample's
# "AdjustConfig.plist" with no service address in the Info.plist, leaves its
# install record in the outbox of the library folder. Its download, with no
# service address stored, is refused by the offline stand-in: the run says
# once that the services are offline, and the failure stays a debug line.
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env HOME=${WORK_DIR} XDG_DATA_HOME=${WORK_DIR}/.local/share
                        XDG_CACHE_HOME=${WORK_DIR}/.cache ${PLAYER} -dataFolder ${DATA_DIR} -frames 10
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the player exited with ${status}\n${output}${errors}")
endif()
if(NOT output MATCHES "KZAnalytics -> applicationDidFinishLaunching\n")
  message(FATAL_ERROR "no launch line:\n${output}")
endif()
string(REGEX MATCHALL "The services are offline in this build \\(no service address is set\\): no promotion tile is shown\n"
       notices "${output}")
list(LENGTH notices count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the offline notice logged ${count} times:\n${output}")
endif()
if(output MATCHES "promotion download failed|Failed to connect")
  message(FATAL_ERROR "the expected refusal logged as a failure:\n${output}")
endif()
set(outbox ${WORK_DIR}/.local/share/velmo3d/Analytics/attribution-outbox.jsonl)
if(NOT EXISTS ${outbox})
  message(FATAL_ERROR "no outbox at ${outbox}")
endif()
file(READ ${outbox} record)
if(NOT record MATCHES "^\\{\"app_token\":\"velmosample00\",\"environment\":\"sandbox\",\"created_at\":[0-9]+\\}\n$")
  message(FATAL_ERROR "unexpected install record: ${record}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
