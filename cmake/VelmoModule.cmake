# One static library per module folder: every .cpp directly in the folder
# (Tests/ excluded) belongs to it. Include paths are rooted at the project root.
function(velmo_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A module folder whose sources are not written yet still configures
    # (written once, so a configure does not make it new).
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    if(NOT EXISTS ${placeholder})
      file(WRITE ${placeholder} "")
    endif()
    set(sources ${placeholder})
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC Threads::Threads)
  velmo_declare_module(${name} ${name})
endfunction()

# Names the target whose in-project links declare which modules the sources
# of this folder may include (velmo_library does it for its own folder). The
# layering test (cmake/CheckModuleLayers.py) reads these declarations.
function(velmo_declare_module name target)
  file(RELATIVE_PATH dir ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY VELMO_MODULES "${name}|${dir}|${target}")
  # For the precompiled headers (VelmoBuildSpeed.cmake).
  velmo_note_imported_usage_at_end()
endfunction()

# Tests of a module: every .cpp in its Tests/ folder, one executable,
# registered with CTest test by test. Extra arguments are libraries to link.
function(velmo_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}Tests ${sources})
  velmo_note_imported_usage_at_end()
  set_property(GLOBAL APPEND PROPERTY VELMO_MODULE_TESTS "${name}|${name}Tests")
  target_link_libraries(${name}Tests PRIVATE ${name} ${ARGN} GTest::gtest GTest::gmock)
  if(NOT TARGET ${name}TestMain)
    target_link_libraries(${name}Tests PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}Tests
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${name} TIMEOUT 300)
  velmo_sanitizer_discovered_tests(${name}Tests)
endfunction()

# With SANITIZE set every test runs with these options, put in front of those
# of the caller's environment (which still win): a leak, undefined behaviour
# or a data race fails the test, and leaks and races inside third-party
# libraries are suppressed by scripts/lsan-suppressions.txt and
# scripts/tsan-suppressions.txt.
# Sanitized tests run several times slower than plain ones: the limits of the
# tests that set one are multiplied, and discovered tests get a common one.
set(VELMO_SANITIZER_TIMEOUT_FACTOR 4)
set(VELMO_SANITIZER_DISCOVERED_TIMEOUT 900)
# A report ends the process with status 23, which no test expects of a
# program it runs (they wait for 0, 1 or 2, and 77 to skip): a test that waits
# for a failing status cannot pass over a report. Each sanitizer's options carry it,
# since a build of one sanitizer alone reads only its own.
# intercept_tls_get_addr=0: the leak checker then scans no thread-local block
# that a library opened at run time allocates. The GL driver's compiler
# registers such a block with a range that is not mapped, and the checker's
# scan of it at exit crashed the process after its last line now and then
# ("Tracer caught signal 11"). The engine's own thread-local data is static,
# part of each thread's block, which is still scanned.
set(VELMO_SANITIZER_EXIT_STATUS 23)
set(VELMO_SANITIZER_TEST_ENVIRONMENT
  "ASAN_OPTIONS=string_prepend:detect_leaks=1:abort_on_error=0:exitcode=${VELMO_SANITIZER_EXIT_STATUS}:intercept_tls_get_addr=0:"
  "LSAN_OPTIONS=string_prepend:suppressions=\"${CMAKE_SOURCE_DIR}/scripts/lsan-suppressions.txt\":exitcode=${VELMO_SANITIZER_EXIT_STATUS}:"
  "UBSAN_OPTIONS=string_prepend:print_stacktrace=1:halt_on_error=1:exitcode=${VELMO_SANITIZER_EXIT_STATUS}:"
  "TSAN_OPTIONS=string_prepend:suppressions=\"${CMAKE_SOURCE_DIR}/scripts/tsan-suppressions.txt\":exitcode=${VELMO_SANITIZER_EXIT_STATUS}:")
# A test that passes on its output alone (PASS_REGULAR_EXPRESSION) never sees
# the status, so a report's lines fail it: the summary that ends a report, the
# line of undefined behaviour (which stops the program before any summary) and
# that of a checker that could not finish.
set(VELMO_SANITIZER_REPORT_PATTERN "SUMMARY: [A-Za-z]+Sanitizer|: runtime error: |Sanitizer has encountered a fatal error")
if(SANITIZE MATCHES "thread")
  # The script runtime's collector stops the world with signals, which the
  # thread sanitizer holds back from a thread blocked on one of the
  # collector's own locks: with collections on, the first one would hang.
  list(APPEND VELMO_SANITIZER_TEST_ENVIRONMENT "GC_DONT_GC=set:1")
endif()

# The sanitizer options for the tests gtest_discover_tests finds in <target>:
# their names are known only when CTest reads the directory, so a file it
# includes after the discovered tests sets them.
function(velmo_sanitizer_discovered_tests target)
  if(NOT SANITIZE)
    return()
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_sanitizer_environment.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n"
    "  set_tests_properties(\${${target}_TESTS} PROPERTIES ENVIRONMENT_MODIFICATION [==[${VELMO_SANITIZER_TEST_ENVIRONMENT}]==]\n"
    "                       TIMEOUT ${VELMO_SANITIZER_DISCOVERED_TIMEOUT})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# A fuzz target: LLVMFuzzerTestOneInput (and LLVMFuzzerInitialize when it
# has one) in its sources, over its libraries. In the libFuzzer build
# (-DVELMO_FUZZ=ON with clang) it is a libFuzzer program and the COVER
# libraries get coverage feedback. In every other build it links the plain
# driver (tools/FuzzDriver), which runs each input file once: the target is
# built with the rest of the tree, so it cannot rot unseen, and
# velmo_fuzz_replay runs its seeds as a test.
#   velmo_fuzzer(<target> SOURCES <files> LINK <libraries> COVER <libraries>)
function(velmo_fuzzer target)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LINK;COVER" ${ARGN})
  if(VELMO_LIBFUZZER)
    add_executable(${target} ${FUZZ_SOURCES})
    target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    foreach(library ${FUZZ_COVER})
      target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
    endforeach()
  else()
    add_executable(${target} ${FUZZ_SOURCES} ${CMAKE_SOURCE_DIR}/tools/FuzzDriver/FuzzDriver.cpp)
  endif()
  target_link_libraries(${target} PRIVATE ${FUZZ_LINK})
  # The driver declares LLVMFuzzerInitialize weak: a target's own definition
  # must stay in another translation unit.
  set_target_properties(${target} PROPERTIES UNITY_BUILD OFF)
  set_property(GLOBAL APPEND PROPERTY VELMO_FUZZ_TARGETS ${target})
endfunction()

# The test FuzzConfiguration.Configures: the libFuzzer configuration (clang,
# -DVELMO_FUZZ=ON, the sanitizers of fuzz/README.md, no unity batches)
# configures and makes every fuzz target a libFuzzer program, so its CMake
# branches cannot rot while this build takes the other ones; then every
# source the fuzz targets and their seed writers build is compiled alone with
# clang, checks only (cmake/CompileAlone.py), so a source that leans on the
# precompiled headers or on another source of its unity batch fails CI, and
# the sanitizer branches are compiled as clang sees them. Last it builds the
# allocator's label-table tests there and runs the one that a write past a
# small block and a read after its free are reported: the small-block heap
# must be off under clang's address sanitizer too. Building the fuzz targets
# is left out: a clean clang build of them and what they link, with the
# sanitizers, takes some 18 minutes of processor time (15 minutes on two
# shared cores), too much of CI's budget, and the plain-driver build links
# the same objects. fuzz/README.md says what the check costs. Only where clang
# is installed (CI installs it); call once, after every fuzz target exists.
function(velmo_add_fuzz_configuration_test)
  find_program(VELMO_CLANG clang)
  find_program(VELMO_CLANGXX clang++)
  if(VELMO_LIBFUZZER OR NOT VELMO_CLANG OR NOT VELMO_CLANGXX)
    return()
  endif()
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  include(ProcessorCount)
  ProcessorCount(jobs)
  if(jobs LESS 1)
    set(jobs 2)
  endif()
  get_property(targets GLOBAL PROPERTY VELMO_FUZZ_TARGETS)
  get_property(companions GLOBAL PROPERTY VELMO_FUZZ_COMPANIONS)
  add_test(NAME FuzzConfiguration.Configures
           COMMAND ${VELMO_TEST_HOME} ${CMAKE_COMMAND} -DSOURCE=${CMAKE_SOURCE_DIR} -DBUILD=${CMAKE_BINARY_DIR}/FuzzConfiguration
                   -DCLANG=${VELMO_CLANG} -DCLANGXX=${VELMO_CLANGXX} -DPYTHON=${Python3_EXECUTABLE} -DJOBS=${jobs}
                   "-DTARGETS=${targets}" "-DCOMPANIONS=${companions}"
                   -DSANITIZER_TEST=AllocatorLabelTableTests -DSANITIZER_TEST_CASE=GlobalNewDeleteTest.TheAddressSanitizerReportsSmallBlockFaults
                   -P ${CMAKE_SOURCE_DIR}/cmake/FuzzConfigurationTest.cmake)
  # It keeps every processor busy: CTest counts them and runs it alone.
  set_tests_properties(FuzzConfiguration.Configures PROPERTIES LABELS fuzz TIMEOUT 1800 PROCESSORS ${jobs})
endfunction()

# A program beside fuzz targets (a seed writer) that links libraries the
# libFuzzer build instruments: there it needs the coverage hooks' runtime.
# FuzzConfiguration.Configures compiles its sources one by one too: they are
# built with clang only when someone writes seeds in the libFuzzer build.
function(velmo_fuzz_companion target)
  if(VELMO_LIBFUZZER)
    target_link_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  set_property(GLOBAL APPEND PROPERTY VELMO_FUZZ_COMPANIONS ${target})
endfunction()

# Seeds written by a program of the tree: the test Fuzz.<name>.Seeds makes
# the folders afresh and runs the writer with them as its arguments; replays
# that name the seeds run after it. Plain-driver builds only.
#   velmo_fuzz_seeds(<name> WRITER <target> FOLDERS <folders>)
function(velmo_fuzz_seeds name)
  cmake_parse_arguments(SEEDS "" "WRITER" "FOLDERS" ${ARGN})
  if(VELMO_LIBFUZZER)
    return()
  endif()
  add_test(NAME Fuzz.${name}.Seeds
           COMMAND ${VELMO_TEST_HOME} ${CMAKE_COMMAND} -DWRITER=$<TARGET_FILE:${SEEDS_WRITER}> "-DFOLDERS=${SEEDS_FOLDERS}"
                   -P ${CMAKE_SOURCE_DIR}/cmake/FuzzSeeds.cmake)
  set_tests_properties(Fuzz.${name}.Seeds PROPERTIES FIXTURES_SETUP FuzzSeeds.${name} LABELS fuzz TIMEOUT 120)
  velmo_sanitizer_tests(Fuzz.${name}.Seeds)
endfunction()

# The test Fuzz.<target>.Replay: the target's plain driver over its input
# files and folders (committed seeds, past findings, the folders of the
# named velmo_fuzz_seeds) with the driver's ARGUMENTS (such as
# -address_space_mb=N). Plain-driver builds only: there libFuzzer replays.
#   velmo_fuzz_replay(<target> INPUTS <files or folders> [SEEDS <name>] [ARGUMENTS <flags>])
function(velmo_fuzz_replay target)
  cmake_parse_arguments(REPLAY "" "SEEDS" "INPUTS;ARGUMENTS" ${ARGN})
  if(VELMO_LIBFUZZER)
    return()
  endif()
  add_test(NAME Fuzz.${target}.Replay COMMAND ${target} ${REPLAY_ARGUMENTS} ${REPLAY_INPUTS})
  set_tests_properties(Fuzz.${target}.Replay PROPERTIES LABELS fuzz TIMEOUT 120)
  if(REPLAY_SEEDS)
    set_tests_properties(Fuzz.${target}.Replay PROPERTIES FIXTURES_REQUIRED FuzzSeeds.${REPLAY_SEEDS})
  endif()
  velmo_sanitizer_tests(Fuzz.${target}.Replay)
endfunction()

# The sanitizer options for tests added with add_test.
function(velmo_sanitizer_tests)
  if(SANITIZE)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${VELMO_SANITIZER_TEST_ENVIRONMENT}")
    foreach(test ${ARGN})
      get_test_property(${test} PASS_REGULAR_EXPRESSION passes)
      if(passes)
        set_property(TEST ${test} APPEND PROPERTY FAIL_REGULAR_EXPRESSION "${VELMO_SANITIZER_REPORT_PATTERN}")
      endif()
    endforeach()
    # Sanitized code runs several times slower: a time limit grows with it.
    foreach(test ${ARGN})
      get_test_property(${test} TIMEOUT limit)
      if(limit)
        math(EXPR limit "${limit} * ${VELMO_SANITIZER_TIMEOUT_FACTOR}")
        set_tests_properties(${test} PROPERTIES TIMEOUT ${limit})
      endif()
    endforeach()
  endif()
endfunction()

# The layering test: every source of Runtime/, Platform/ and Classes/ includes
# only modules its folder's target links (tests: what their test target links),
# the modules form no cycle but the justified ones in ModuleCycles.txt, and no
# engine module links the player.
# Call once, after every module is added.
function(velmo_add_layering_test)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  get_property(modules GLOBAL PROPERTY VELMO_MODULES)
  get_property(tests GLOBAL PROPERTY VELMO_MODULE_TESTS)
  set(content "")
  foreach(entry ${modules})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 dir)
    list(GET parts 2 target)
    string(APPEND content "module ${name} ${dir} $<JOIN:$<TARGET_PROPERTY:${target},LINK_LIBRARIES>, >\n")
    if(NOT target STREQUAL name)
      string(APPEND content "target ${target} ${name}\n")
    endif()
  endforeach()
  foreach(entry ${tests})
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 target)
    string(APPEND content "tests ${name} $<JOIN:$<TARGET_PROPERTY:${target},LINK_LIBRARIES>, >\n")
  endforeach()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/ModuleGraph.txt CONTENT "${content}")
  add_test(NAME ModuleLayering
           COMMAND ${VELMO_TEST_HOME} ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/CheckModuleLayers.py
                   --graph ${CMAKE_BINARY_DIR}/ModuleGraph.txt
                   --cycles ${CMAKE_SOURCE_DIR}/cmake/ModuleCycles.txt
                   --source ${CMAKE_SOURCE_DIR})
  # The check itself, over small trees of its own.
  add_test(NAME ModuleLayeringCheck
           COMMAND ${VELMO_TEST_HOME} ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/Tests/CheckModuleLayersTests.py)
endfunction()
