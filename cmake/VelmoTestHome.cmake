# Every test runs in a home of its own: cmake/test-home points HOME and the
# XDG data, config, cache and state folders into a fresh folder under
# build/Testing/Homes and removes it when the test ends, so no test writes into
# the user's folders (the saved photos, the analytics outboxes, the
# preferences) and none sees what another left.
# The tests of an executable target (gtest_discover_tests, add_test with a
# target as its command) get it as the target's emulator, and so do the build
# steps that run the tree's own programs (the data builder). Any other test
# puts it before its command:
#   add_test(NAME <name> COMMAND ${VELMO_TEST_HOME} ${CMAKE_COMMAND} -D... -P <script>)
# The test TestHome.EveryTestRunsInAHomeOfItsOwn names a test registered without it.
set(VELMO_TEST_HOME ${CMAKE_SOURCE_DIR}/cmake/test-home ${CMAKE_BINARY_DIR}/Testing/Homes)
set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMO_TEST_HOME})
