# Configures the libFuzzer build of the tree (clang, -DVELMO_FUZZ=ON) in a
# folder of its own without unity batches (clang gets no precompiled
# headers), checks that it took the libFuzzer branch for every fuzz target,
# then compiles every source those targets build one by one
# (CompileAlone.py): a source that leans on another's includes fails here.
#   cmake -DSOURCE=<tree> -DBUILD=<folder> -DCLANG=<clang> -DCLANGXX=<clang++> -DPYTHON=<python3> -DJOBS=<n>
#         "-DTARGETS=<a;b;...>" -P FuzzConfigurationTest.cmake
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_C_COMPILER=${CLANG}
                        -DCMAKE_CXX_COMPILER=${CLANGXX} -DVELMO_FUZZ=ON -DVELMO_BUILD_BENCH=OFF -DVELMO_UNITY_BUILD=OFF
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
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/CompileAlone.py ${BUILD} ${JOBS} ${TARGETS} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the fuzz targets' sources do not compile one by one with clang (status ${status})")
endif()
file(REMOVE_RECURSE ${BUILD})
