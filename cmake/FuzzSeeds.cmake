# Makes the seed folders afresh and runs the seed writer with them:
#   cmake -DWRITER=<program> "-DFOLDERS=<folder;...>" -P FuzzSeeds.cmake
foreach(folder ${FOLDERS})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
endforeach()
execute_process(COMMAND ${WRITER} ${FOLDERS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${WRITER} exited with ${status}")
endif()
