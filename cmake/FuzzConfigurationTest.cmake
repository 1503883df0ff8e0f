# Configures the libFuzzer build of the tree (clang, -DVELMO_FUZZ=ON) in a
# folder of its own and checks that it took the libFuzzer branch for every
# fuzz target:
#   cmake -DSOURCE=<tree> -DBUILD=<folder> -DCLANG=<clang> -DCLANGXX=<clang++> "-DTARGETS=<a;b;...>" -P FuzzConfigurationTest.cmake
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_C_COMPILER=${CLANG}
                        -DCMAKE_CXX_COMPILER=${CLANGXX} -DVELMO_FUZZ=ON -DVELMO_BUILD_BENCH=OFF
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR errors MATCHES "CMake (Error|Warning)")
  message(FATAL_ERROR "the libFuzzer configuration does not configure (status ${status}):\n${output}${errors}")
endif()
file(READ ${BUILD}/build.ninja ninja)
foreach(target ${TARGETS})
  # The program's link step: its objects (no plain driver among them) and,
  # in the lines after it, its flags (the libFuzzer runtime).
  string(REGEX MATCH "build [^\n]*/${target}: CXX_EXECUTABLE_LINKER[^\n]*" line "${ninja}")
  string(FIND "${ninja}" "${line}" at)
  set(flags "")
  if(line)
    string(SUBSTRING "${ninja}" ${at} 200000 step)
    string(FIND "${step}" "\nbuild " next)
    if(next GREATER 0)
      string(SUBSTRING "${step}" 0 ${next} step)
    endif()
    string(REGEX MATCH "\n *LINK_FLAGS = [^\n]*" flags "${step}")
  endif()
  if(NOT line OR line MATCHES "FuzzDriver" OR NOT flags MATCHES "-fsanitize=fuzzer")
    message(FATAL_ERROR "${target} is not a libFuzzer program in the libFuzzer configuration:\n${line}${flags}")
  endif()
endforeach()
file(REMOVE_RECURSE ${BUILD})
