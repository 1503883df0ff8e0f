# One static library per module folder: every .cpp directly in the folder
# (Tests/ excluded) belongs to it. Include paths are rooted at the project root.
function(velmo_library name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  if(NOT sources)
    # A module folder whose sources are not written yet still configures.
    set(placeholder ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${placeholder} "")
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
# of the caller's environment (which still win): a leak or undefined behaviour
# fails the test, and leaks inside third-party libraries are suppressed by
# scripts/lsan-suppressions.txt.
# Sanitized tests run several times slower than plain ones: the limits of the
# tests that set one are multiplied, and discovered tests get a common one.
set(VELMO_SANITIZER_TIMEOUT_FACTOR 4)
set(VELMO_SANITIZER_DISCOVERED_TIMEOUT 900)
set(VELMO_SANITIZER_TEST_ENVIRONMENT
  "ASAN_OPTIONS=string_prepend:detect_leaks=1:abort_on_error=0:"
  "LSAN_OPTIONS=string_prepend:suppressions=\"${CMAKE_SOURCE_DIR}/scripts/lsan-suppressions.txt\":"
  "UBSAN_OPTIONS=string_prepend:print_stacktrace=1:halt_on_error=1:")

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

# A libFuzzer target (only configured with -DVELMO_FUZZ=ON and clang): its
# sources and libraries, and the libraries whose code it exercises, which
# are built with coverage feedback for it.
#   velmo_fuzzer(<target> SOURCES <files> LINK <libraries> COVER <libraries>)
function(velmo_fuzzer target)
  cmake_parse_arguments(FUZZ "" "" "SOURCES;LINK;COVER" ${ARGN})
  add_executable(${target} ${FUZZ_SOURCES})
  target_compile_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${target} PRIVATE ${FUZZ_LINK})
  foreach(library ${FUZZ_COVER})
    target_compile_options(${library} PRIVATE -fsanitize=fuzzer-no-link)
  endforeach()
endfunction()

# The sanitizer options for tests added with add_test.
function(velmo_sanitizer_tests)
  if(SANITIZE)
    set_tests_properties(${ARGN} PROPERTIES ENVIRONMENT_MODIFICATION "${VELMO_SANITIZER_TEST_ENVIRONMENT}")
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
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/CheckModuleLayers.py
                   --graph ${CMAKE_BINARY_DIR}/ModuleGraph.txt
                   --cycles ${CMAKE_SOURCE_DIR}/cmake/ModuleCycles.txt
                   --source ${CMAKE_SOURCE_DIR})
  # The check itself, over small trees of its own.
  add_test(NAME ModuleLayeringCheck
           COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/Tests/CheckModuleLayersTests.py)
endfunction()
