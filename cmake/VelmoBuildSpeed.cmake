# Build time: unity builds and precompiled headers for every target of the
# project, without anything in the module folders' CMakeLists.txt.
#
# Unity builds compile a target's sources in batches, so the headers they
# share are parsed once per batch instead of once per file. Every target
# created after this file is included gets it. A target whose sources clash
# when compiled together (two file-local helpers of the same name, a macro of
# one file changing the next) leaves it with
#   set_target_properties(<target> PROPERTIES UNITY_BUILD OFF)
# or keeps a single file apart with
#   set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# Sources with their own compile options or definitions are compiled apart
# anyway. A new module needs nothing here: its targets are batched and get a
# precompiled header by themselves. When a batch fails, cmake/unity-hint.sh
# (the compiler launcher) lists the sources the batch holds and these
# opt-outs; set them in the module's own CMakeLists.txt, with a comment
# naming the clash, e.g.
#   # Both keep a file-local IsPowerOfTwo.
#   set_source_files_properties(RenderTexture.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# -DVELMO_UNITY_BUILD=OFF turns batches off for the whole build.
#
# Precompiled headers: the tests (every target linking GoogleTest) share one
# precompiled GoogleTest, GoogleMock and standard library; the engine's
# libraries and tools share one precompiled standard library. A header is
# precompiled once per set of flags that changes its meaning (compile options
# and public definitions), in a small target that only carries it
# (VelmoPch*), and reused by all targets with those flags. A target keeps out
# with
#   set_target_properties(<target> PROPERTIES VELMO_PCH OFF)
# (GCC 12 lets false -Wstringop-overflow/-Warray-bounds warnings from the
# standard library's string copies through a precompiled header: a target
# that shows them, and builds clean file by file, keeps out this way.)
# Only with GCC, whose precompiled headers accept the unrelated definitions
# (fixture paths and the like) the targets add; other compilers build without.

option(VELMO_UNITY_BUILD "Compile the sources of each target in batches" ON)
set(VELMO_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per unity batch")
set(VELMO_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Sources per unity batch of a test executable")
option(VELMO_PCH "Precompiled headers shared by the targets" ON)

if(VELMO_UNITY_BUILD)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${VELMO_UNITY_BATCH_SIZE})
  # GCC warns of a class whose base or member has internal linkage unless
  # the class is in the main file, which no source of a batch is: every test
  # fixture in an anonymous namespace would warn. A build with
  # -DVELMO_UNITY_BUILD=OFF still checks it for the headers.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-subobject-linkage>)
  endif()
endif()

# Run before the compiler (and ccache): when a unity batch fails, says which
# sources it holds and how to keep a clashing one apart.
set(VELMO_UNITY_HINT ${CMAKE_CURRENT_LIST_DIR}/unity-hint.sh)

set(VELMO_PCH_DIR ${CMAKE_CURRENT_LIST_DIR}/pch)

# ccache takes a build that uses precompiled headers only with these
# sloppiness settings: the header's definitions and its time macros are part
# of the .gch it hashes, and the .gch itself is newer than the headers.
set(VELMO_CCACHE_SLOPPINESS "pch_defines,time_macros,include_file_mtime,include_file_ctime")

# Every target defined in <dir> and the folders below it.
function(_velmo_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    _velmo_targets_below(${sub} below)
    list(APPEND targets ${below})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The compile options and definitions that the libraries in <links> pass on,
# following imported targets only: those a module folder's find_package or
# pkg_check_modules made are seen only in that folder, so they are read there.
function(_velmo_imported_usage links out_options out_definitions)
  set(queue ${links})
  set(seen "")
  set(options "")
  set(definitions "")
  while(NOT "${queue}" STREQUAL "")
    list(POP_FRONT queue current)
    if(current IN_LIST seen OR current MATCHES "^\\$<" OR NOT TARGET ${current})
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(imported ${current} IMPORTED)
    if(NOT imported)
      continue()
    endif()
    get_target_property(values ${current} INTERFACE_COMPILE_OPTIONS)
    if(values)
      list(APPEND options ${values})
    endif()
    get_target_property(values ${current} INTERFACE_COMPILE_DEFINITIONS)
    if(values)
      list(APPEND definitions ${values})
    endif()
    get_target_property(values ${current} INTERFACE_LINK_LIBRARIES)
    if(values)
      list(APPEND queue ${values})
    endif()
  endwhile()
  set(${out_options} "${options}" PARENT_SCOPE)
  set(${out_definitions} "${definitions}" PARENT_SCOPE)
endfunction()

# Run at the end of a module folder: notes on each of its targets what its
# imported libraries pass to its own compiles and to those of its users.
function(_velmo_note_imported_usage)
  get_property(targets DIRECTORY PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    set(direct "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${target} LINK_LIBRARIES)
    endif()
    get_target_property(interface ${target} INTERFACE_LINK_LIBRARIES)
    _velmo_imported_usage("${direct}" options definitions)
    _velmo_imported_usage("${interface}" interface_options interface_definitions)
    set_target_properties(${target} PROPERTIES
      VELMO_IMPORTED_NOTED ON
      VELMO_IMPORTED_OPTIONS "${options}"
      VELMO_IMPORTED_DEFINITIONS "${definitions}"
      VELMO_IMPORTED_INTERFACE_OPTIONS "${interface_options}"
      VELMO_IMPORTED_INTERFACE_DEFINITIONS "${interface_definitions}")
  endforeach()
endfunction()

# Called by the functions every module folder uses: notes the folder's
# imported libraries once its CMakeLists.txt is done.
function(velmo_note_imported_usage_at_end)
  get_property(noted DIRECTORY PROPERTY VELMO_IMPORTED_NOTE_DEFERRED)
  if(NOT noted)
    set_property(DIRECTORY PROPERTY VELMO_IMPORTED_NOTE_DEFERRED ON)
    cmake_language(DEFER CALL _velmo_note_imported_usage)
  endif()
endfunction()

# The compile options and definitions <target> gets from the libraries it
# links, all the way down: the part of its flags that can change what a
# precompiled header means. <out_known> is OFF when a library it links was
# not seen (an imported target of a folder that noted nothing).
function(_velmo_usage_flags target out_options out_definitions out_gtest out_known)
  set(options "")
  set(definitions "")
  set(gtest OFF)
  set(known ON)
  get_target_property(noted ${target} VELMO_IMPORTED_NOTED)
  if(noted)
    get_target_property(values ${target} VELMO_IMPORTED_OPTIONS)
    list(APPEND options ${values})
    get_target_property(values ${target} VELMO_IMPORTED_DEFINITIONS)
    list(APPEND definitions ${values})
  endif()
  get_target_property(type ${target} TYPE)
  set(queue "")
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(queue ${target} LINK_LIBRARIES)
    if(NOT queue)
      set(queue "")
    endif()
  endif()
  set(from_noted OFF)
  if(noted)
    set(from_noted ON)
  endif()
  set(seen ${target})
  # Each entry of the queue is a library and whether the target that links
  # it had its imported libraries noted ("|noted").
  set(entries "")
  foreach(link ${queue})
    list(APPEND entries "${link}|${from_noted}")
  endforeach()
  # Compared as a string: a list whose last entry ends in -NOTFOUND would
  # test false.
  while(NOT "${entries}" STREQUAL "")
    list(POP_FRONT entries entry)
    string(FIND "${entry}" "|" at REVERSE)
    string(SUBSTRING "${entry}" 0 ${at} current)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${entry}" ${at} -1 parent_noted)
    # $<LINK_ONLY:...> carries no compile flags; other expressions are
    # not followed.
    if(current MATCHES "^\\$<" OR current IN_LIST seen)
      continue()
    endif()
    if(current MATCHES "^GTest::")
      set(gtest ON)
    endif()
    if(NOT TARGET ${current})
      # A plain library file or -l name passes no flags; an imported target
      # not seen from here was noted in its folder, or is unknown.
      if(current MATCHES "::" AND NOT parent_noted)
        set(known OFF)
      endif()
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(aliased ${current} ALIASED_TARGET)
    if(aliased)
      list(APPEND entries "${aliased}|${parent_noted}")
      continue()
    endif()
    foreach(property INTERFACE_COMPILE_OPTIONS VELMO_IMPORTED_INTERFACE_OPTIONS)
      get_target_property(values ${current} ${property})
      if(values)
        list(APPEND options ${values})
      endif()
    endforeach()
    foreach(property INTERFACE_COMPILE_DEFINITIONS VELMO_IMPORTED_INTERFACE_DEFINITIONS)
      get_target_property(values ${current} ${property})
      if(values)
        list(APPEND definitions ${values})
      endif()
    endforeach()
    get_target_property(noted ${current} VELMO_IMPORTED_NOTED)
    get_target_property(imported ${current} IMPORTED)
    set(current_noted OFF)
    if(noted AND NOT imported)
      set(current_noted ON)
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    foreach(link ${interface})
      if(link)
        list(APPEND entries "${link}|${current_noted}")
      endif()
    endforeach()
  endwhile()
  set(${out_options} "${options}" PARENT_SCOPE)
  set(${out_definitions} "${definitions}" PARENT_SCOPE)
  set(${out_gtest} ${gtest} PARENT_SCOPE)
  set(${out_known} ${known} PARENT_SCOPE)
endfunction()

# Gives <target> the precompiled header <kind> (Tests or Engine), built once
# per set of flags in a VelmoPch<kind><n> target.
function(_velmo_reuse_pch target kind)
  _velmo_usage_flags(${target} options definitions gtest known)
  get_target_property(own_options ${target} COMPILE_OPTIONS)
  if(own_options)
    list(APPEND options ${own_options})
  endif()
  # The target's own definitions are mostly paths the precompiled headers
  # never read; the reserved names and GoogleTest's switches may change them.
  get_target_property(own_definitions ${target} COMPILE_DEFINITIONS)
  foreach(definition ${own_definitions})
    if(definition MATCHES "^(_|GTEST_)")
      list(APPEND definitions ${definition})
    endif()
  endforeach()
  # -D given as an option (pkg-config's flags) is a definition like any other.
  set(plain_options "")
  foreach(option ${options})
    if(option MATCHES "^-D(.+)$")
      list(APPEND definitions ${CMAKE_MATCH_1})
    else()
      list(APPEND plain_options ${option})
    endif()
  endforeach()
  set(options ${plain_options})
  foreach(list options definitions)
    list(REMOVE_DUPLICATES ${list})
    list(SORT ${list})
  endforeach()
  get_target_property(pic ${target} POSITION_INDEPENDENT_CODE)
  if(NOT pic)
    set(pic "")
  endif()
  # The list's semicolons would split the entry of VELMO_PCH_HOSTS.
  string(REPLACE ";" "," signature "${kind}|${options}|${definitions}|${pic}")

  get_property(hosts GLOBAL PROPERTY VELMO_PCH_HOSTS)
  set(host "")
  foreach(entry ${hosts})
    string(FIND "${entry}" "=>" at REVERSE)
    string(SUBSTRING "${entry}" 0 ${at} known)
    if(known STREQUAL signature)
      math(EXPR at "${at} + 2")
      string(SUBSTRING "${entry}" ${at} -1 host)
      break()
    endif()
  endforeach()
  if(NOT host)
    get_property(count GLOBAL PROPERTY VELMO_PCH_HOST_COUNT)
    if(NOT count)
      set(count 0)
    endif()
    math(EXPR count "${count} + 1")
    set_property(GLOBAL PROPERTY VELMO_PCH_HOST_COUNT ${count})
    set(host VelmoPch${kind}${count})
    # A C header as well: a target that reuses the header reuses it for
    # each of its languages, and some compile C sources too. Written once: a
    # new time stamp at every configure would rebuild every host.
    foreach(source ${host}.cpp ${host}.c)
      if(NOT EXISTS ${CMAKE_BINARY_DIR}/pch/${source})
        file(WRITE ${CMAKE_BINARY_DIR}/pch/${source} "")
      endif()
    endforeach()
    add_library(${host} OBJECT ${CMAKE_BINARY_DIR}/pch/${host}.cpp ${CMAKE_BINARY_DIR}/pch/${host}.c)
    set_target_properties(${host} PROPERTIES UNITY_BUILD OFF POSITION_INDEPENDENT_CODE "${pic}")
    target_compile_options(${host} PRIVATE ${options})
    target_compile_definitions(${host} PRIVATE ${definitions})
    target_include_directories(${host} PRIVATE ${CMAKE_SOURCE_DIR})
    target_precompile_headers(${host} PRIVATE
      "$<$<COMPILE_LANGUAGE:CXX>:${VELMO_PCH_DIR}/Velmo${kind}Pch.h>"
      "$<$<COMPILE_LANGUAGE:C>:<stddef.h$<ANGLE-R>>")
    set_property(GLOBAL APPEND PROPERTY VELMO_PCH_HOSTS "${signature}=>${host}")
  endif()
  target_precompile_headers(${target} REUSE_FROM ${host})
endfunction()

# Test code is compiled without optimisation, which takes about half the
# time of the engine's -O2: the work a test measures is done in the engine
# libraries it links, and they, the player and the benchmarks keep -O2. Call once at the end of the top-level
# CMakeLists.txt, after every target and before the precompiled headers,
# which take the flag into their signature.
function(velmo_lighten_test_compiles)
  _velmo_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    get_target_property(imported ${target} IMPORTED)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT type STREQUAL "EXECUTABLE" OR imported OR dir MATCHES "^${CMAKE_SOURCE_DIR}/bench(/|$)")
      continue()
    endif()
    _velmo_usage_flags(${target} options definitions gtest known)
    if(gtest)
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O0>)
      set_target_properties(${target} PROPERTIES UNITY_BUILD_BATCH_SIZE ${VELMO_TEST_UNITY_BATCH_SIZE})
    endif()
  endforeach()
endfunction()

# Call once at the end of the top-level CMakeLists.txt, after every target.
function(velmo_apply_precompiled_headers)
  if(NOT VELMO_PCH OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  _velmo_targets_below(${CMAKE_SOURCE_DIR} targets)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY)$")
      continue()
    endif()
    get_target_property(wanted ${target} VELMO_PCH)
    if(wanted STREQUAL "OFF" OR target MATCHES "^VelmoPch")
      continue()
    endif()
    get_target_property(imported ${target} IMPORTED)
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
    if(imported OR NOT sources)
      continue()
    endif()
    # A precompiled header of its own, or one reused, is left as it is.
    get_target_property(own_pch ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own_pch OR reused)
      continue()
    endif()
    _velmo_usage_flags(${target} options definitions gtest known)
    if(NOT known)
      # Flags it may get from a library not seen here: a precompiled header
      # built without them would be refused.
      continue()
    endif()
    if(gtest)
      _velmo_reuse_pch(${target} Tests)
    else()
      _velmo_reuse_pch(${target} Engine)
    endif()
  endforeach()
endfunction()
