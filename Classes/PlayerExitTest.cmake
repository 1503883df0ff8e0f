# Runs the player where it finds no player data: on an empty folder, on a
# folder that does not exist and without -dataFolder (the executable's own
# "Data", which the build never makes). Each must print the missing-managers
# line, then a line naming the folder it looked in and the option that sets
# it, then the shell's failure line, and exit with status 1.
cmake_minimum_required(VERSION 3.25) # empty list fields are kept
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
get_filename_component(player_folder ${PLAYER} DIRECTORY)
if(EXISTS ${player_folder}/Data)
  message(FATAL_ERROR "${player_folder}/Data exists: the run without -dataFolder would find it")
endif()
set(cases
  "empty folder|${WORK_DIR}|holds no \"globalgamemanagers\""
  "missing folder|${WORK_DIR}/missing|does not exist"
  "no -dataFolder||does not exist")
foreach(entry IN LISTS cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 folder)
  list(GET fields 2 state)
  set(arguments)
  set(expected_folder ${player_folder}/Data)
  if(folder)
    set(arguments -dataFolder ${folder})
    set(expected_folder ${folder})
  endif()
  execute_process(COMMAND ${PLAYER} ${arguments} -frames 1
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 1)
    message(FATAL_ERROR "${name}: expected exit status 1, got ${status}\n${output}${errors}")
  endif()
  string(REGEX REPLACE "([][+.*()^$?|\\\\])" "\\\\\\1" folder_pattern "${expected_folder}")
  set(pattern "No GlobalGameManagers file was found, quitting player!\n")
  string(APPEND pattern "Looked in \"${folder_pattern}\", which ${state}; -dataFolder <folder> sets the player data folder\\.\n")
  string(APPEND pattern "   engine intialization failed\n")
  if(NOT output MATCHES "${pattern}")
    message(FATAL_ERROR "${name}: the missing-managers line, the folder's and the failure line not printed "
                        "in that order:\n${output}")
  endif()
endforeach()
