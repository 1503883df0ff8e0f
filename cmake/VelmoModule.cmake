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
endfunction()

# Tests of a module: every .cpp in its Tests/ folder, one executable,
# registered with CTest test by test. Extra arguments are libraries to link.
function(velmo_tests name)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Tests/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name}Tests ${sources})
  target_link_libraries(${name}Tests PRIVATE ${name} ${ARGN} GTest::gtest GTest::gmock)
  if(NOT TARGET ${name}TestMain)
    target_link_libraries(${name}Tests PRIVATE GTest::gtest_main)
  endif()
  gtest_discover_tests(${name}Tests
    DISCOVERY_TIMEOUT 60
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${name} TIMEOUT 300)
endfunction()
