# Configures the libFuzzer build of the tree (clang, -DVELMO_FUZZ=ON, the
# sanitizers fuzz/README.md builds it with) in a folder of its own without
# unity batches (clang gets no precompiled headers), checks that it took the
# libFuzzer branch for every fuzz target, then compiles every source those
# targets and their seed writers build one by one (CompileAlone.py): a source
# that leans on another's includes fails here, and so does one whose
# sanitizer branch does not compile. Last it builds SANITIZER_TEST there and
# runs its case SANITIZER_TEST_CASE, which must pass, not skip.
#   cmake -DSOURCE=<tree> -DBUILD=<folder> -DCLANG=<clang> -DCLANGXX=<clang++> -DPYTHON=<python3> -DJOBS=<n>
#         "-DTARGETS=<a;b;...>" "-DCOMPANIONS=<a;b;...>" -DSANITIZER_TEST=<target> -DSANITIZER_TEST_CASE=<Suite.Case>
#         -P FuzzConfigurationTest.cmake
set(SANITIZERS address,undefined)
# The scripts' own job limit holds for the build below too.
if("$ENV{VELMO_JOBS}" MATCHES "^[0-9]+$" AND "$ENV{VELMO_JOBS}" LESS JOBS)
  set(JOBS $ENV{VELMO_JOBS})
endif()
file(REMOVE_RECURSE ${BUILD})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G Ninja -DCMAKE_C_COMPILER=${CLANG}
                        -DCMAKE_CXX_COMPILER=${CLANGXX} -DVELMO_FUZZ=ON -DSANITIZE=${SANITIZERS}
                        -DVELMO_BUILD_BENCH=OFF -DVELMO_UNITY_BUILD=OFF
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
execute_process(COMMAND ${PYTHON} ${CMAKE_CURRENT_LIST_DIR}/CompileAlone.py ${BUILD} ${JOBS} ${TARGETS} ${COMPANIONS}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the sources of the fuzz targets and their seed writers do not compile one by one with clang (status ${status})")
endif()
# The sanitizer's own check under clang: the test program is built for real.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target ${SANITIZER_TEST} -j ${JOBS}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${SANITIZER_TEST} does not build in the libFuzzer configuration (status ${status}):\n${output}${errors}")
endif()
file(GLOB_RECURSE program LIST_DIRECTORIES false ${BUILD}/*/${SANITIZER_TEST})
execute_process(COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
                        ${program} --gtest_filter=${SANITIZER_TEST_CASE}
                RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT status EQUAL 0 OR NOT output MATCHES "\\[  PASSED  \\] 1 test" OR output MATCHES "SKIPPED")
  message(FATAL_ERROR "${SANITIZER_TEST_CASE} does not pass under clang with -DSANITIZE=${SANITIZERS} (status ${status}):\n${output}${errors}")
endif()
message(STATUS "${SANITIZER_TEST_CASE} passes under clang with -DSANITIZE=${SANITIZERS}")
file(REMOVE_RECURSE ${BUILD})
