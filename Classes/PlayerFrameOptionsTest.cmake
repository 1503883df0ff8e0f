# The frame options name the display link's frames as -frames counts them,
# the frames the game's intro movie pauses included, and a frame asked for
# that is not written is named on the console with the reason. The game's
# loader plays its intro movie over frames 3 to 61 (the engine paused, nothing
# drawn); the sample draws every frame.
set(paused "the engine was paused \\(a full-screen movie, ad or web view over the game\\), nothing was drawn")

# frame_case(DATA <sample|game> OPTIONS <player options> WRITTEN <files> UNWRITTEN <files>
#            SAYS <regexes the console matches> NOT_SAYS <regex it must not match>)
function(frame_case)
  cmake_parse_arguments(CASE "" "DATA;NOT_SAYS" "OPTIONS;WRITTEN;UNWRITTEN;SAYS" ${ARGN})
  set(folder ${DATA_DIR})
  if(CASE_DATA STREQUAL "game")
    set(folder ${GAME_DIR})
  endif()
  set(what "${CASE_DATA} ${CASE_OPTIONS}")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR})
  execute_process(COMMAND ${PLAYER} -dataFolder ${folder} -screenSize 320x240 -captureFramerate 60 -jobWorkers 0
                          -screenshot ${WORK_DIR}/shot.png ${CASE_OPTIONS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what}: exit status ${status}:\n${output}\n${errors}")
  endif()
  foreach(name IN LISTS CASE_WRITTEN)
    if(NOT EXISTS ${WORK_DIR}/${name})
      message(FATAL_ERROR "${what}: ${name} was not written:\n${output}")
    endif()
  endforeach()
  foreach(name IN LISTS CASE_UNWRITTEN)
    if(EXISTS ${WORK_DIR}/${name})
      message(FATAL_ERROR "${what}: ${name} was written:\n${output}")
    endif()
  endforeach()
  foreach(line IN LISTS CASE_SAYS)
    if(NOT output MATCHES "${line}")
      message(FATAL_ERROR "${what}: the console lacks \"${line}\":\n${output}")
    endif()
  endforeach()
  if(CASE_NOT_SAYS AND output MATCHES "${CASE_NOT_SAYS}")
    message(FATAL_ERROR "${what}: the console names \"${CASE_NOT_SAYS}\":\n${output}")
  endif()
endfunction()

frame_case(DATA game OPTIONS -frames 70 -screenshotFrames 30,65,70,80
           WRITTEN shot-65.png shot-70.png shot.png UNWRITTEN shot-30.png shot-80.png
           SAYS "VelmoPlayer: frame 30 was not written: ${paused}\n"
                "VelmoPlayer: frame 80 was not written: the run ended after frame 70\n"
           NOT_SAYS "frames? (65|70) ")
frame_case(DATA game OPTIONS -frames 70 -screenshotEvery 10
           WRITTEN shot-70.png shot.png UNWRITTEN shot-10.png shot-60.png
           SAYS "VelmoPlayer: frames 10-60 \\(6 asked for\\) were not written: ${paused}\n"
           NOT_SAYS "frame 70 ")
frame_case(DATA sample OPTIONS -frames 6 -screenshotEvery 2 -screenshotFrames 5
           WRITTEN shot-2.png shot-4.png shot-5.png shot-6.png shot.png UNWRITTEN shot-1.png shot-3.png
           SAYS "VelmoPlayer: 6 frames in "
           NOT_SAYS "not written")
frame_case(DATA sample OPTIONS -frames 4 -screenshotFrames 2 -force-metal
           UNWRITTEN shot-2.png shot.png
           SAYS "VelmoPlayer: no screen shots written: -force-metal renders into the second GPU API's recording stand-in, which holds no pixels\n"
           NOT_SAYS "frame 2 was not|no presented frame")

# -screenshotScale: the numbered frames and, when the run ends at its -frames
# limit, the last frame's picture at the scale; a run the clock ends keeps
# that picture at screen size and says so.
function(png_size file out)
  file(READ ${file} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 16 size)
  set(${out} ${size} PARENT_SCOPE)
endfunction()
frame_case(DATA sample OPTIONS -frames 4 -screenshotFrames 2 -screenshotScale 2
           WRITTEN shot-2.png shot.png UNWRITTEN shot-4.png NOT_SAYS "at screen size")
png_size(${WORK_DIR}/shot.png last)
png_size(${WORK_DIR}/shot-2.png numbered)
if(NOT last STREQUAL "00000280000001e0" OR NOT numbered STREQUAL "00000280000001e0")
  message(FATAL_ERROR "-screenshotScale 2 at 320x240: shot.png is ${last}, shot-2.png ${numbered} (hex width, height)")
endif()
frame_case(DATA sample OPTIONS -frames 4 -screenshotFrames 4 -screenshotScale 2
           WRITTEN shot-4.png shot.png)
png_size(${WORK_DIR}/shot.png last)
file(SHA256 ${WORK_DIR}/shot.png last_hash)
file(SHA256 ${WORK_DIR}/shot-4.png numbered_hash)
if(NOT last STREQUAL "00000280000001e0" OR NOT last_hash STREQUAL numbered_hash)
  message(FATAL_ERROR "-screenshotScale 2, the last frame asked for: shot.png (${last}) is not shot-4.png")
endif()
frame_case(DATA sample OPTIONS -runTime 1 -screenshotScale 2
           WRITTEN shot.png SAYS "VelmoPlayer: [^\n]*shot.png is the last frame at screen size: ")
png_size(${WORK_DIR}/shot.png last)
if(NOT last STREQUAL "00000140000000f0")
  message(FATAL_ERROR "-screenshotScale 2 ended by the clock: shot.png is ${last}, not 320x240")
endif()

# The numbered frames take the -screenshot file's name: without it each frame
# option is refused before the player starts.
foreach(option "-screenshotFrames;5" "-screenshotEvery;2" "-screenshotScale;2")
  execute_process(COMMAND ${PLAYER} -dataFolder ${DATA_DIR} -frames 1 ${option}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
  list(GET option 0 name)
  if(NOT status EQUAL 2 OR NOT errors MATCHES "VelmoPlayer: ${name} refused: it needs -screenshot <file.png>")
    message(FATAL_ERROR "${option} alone: expected status 2 and a line naming it, got ${status}:\n${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
