# Compiles C# sources with mcs into an assembly for the embedded runtime.
#   velmo_csharp_assembly(<target> OUTPUT <file.dll> SOURCES <.cs...>
#                         [REFERENCES <dll or target>...] [EXE])
# The assembly targets the 4.x profile (runtime version "v4.0.30319"): mcs
# references the 4.5 assemblies it runs on. (-sdk:4.5 would look for a 4.5-api
# folder, which Debian's Mono lacks, and warn at every assembly.)
find_program(MCS_EXECUTABLE mcs)
# The .NET JSON library the plug-in's services serialize with (Debian: libnewtonsoft-json-cil-dev).
find_file(VELMO_JSON_ASSEMBLY Newtonsoft.Json.dll PATHS /usr/lib/cli/Newtonsoft.Json-5.0 NO_DEFAULT_PATH)
if(NOT VELMO_JSON_ASSEMBLY)
  message(FATAL_ERROR "Newtonsoft.Json.dll not found: install the Debian package libnewtonsoft-json-cil-dev")
endif()
function(velmo_csharp_assembly target)
  cmake_parse_arguments(CS "EXE" "OUTPUT" "SOURCES;REFERENCES" ${ARGN})
  if(NOT MCS_EXECUTABLE)
    message(FATAL_ERROR "mcs not found: install the Debian package mono-mcs")
  endif()
  set(kind library)
  if(CS_EXE)
    set(kind exe)
  endif()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${CS_OUTPUT})
  set(ref_args)
  set(ref_deps)
  foreach(ref ${CS_REFERENCES})
    if(TARGET ${ref})
      get_target_property(ref_file ${ref} VELMO_ASSEMBLY)
      list(APPEND ref_args -r:${ref_file})
      list(APPEND ref_deps ${ref} ${ref_file})
    else()
      list(APPEND ref_args -r:${ref})
    endif()
  endforeach()
  set(abs_sources)
  foreach(src ${CS_SOURCES})
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND abs_sources ${abs})
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${MCS_EXECUTABLE} -nologo -target:${kind} -debug- -optimize+
            -unsafe -warn:4 -out:${out} ${ref_args} ${abs_sources}
    DEPENDS ${abs_sources} ${ref_deps}
    COMMENT "Compiling C# assembly ${CS_OUTPUT}"
    VERBATIM)
  add_custom_target(${target} ALL DEPENDS ${out})
  set_target_properties(${target} PROPERTIES VELMO_ASSEMBLY ${out})
endfunction()

# A script-side test run: <host> <assembly folder> <test assembly> must print
# "N passed, 0 failed" and exit with status 0 (cmake/CSharpTestRun.cmake).
#   velmo_csharp_test(<test name> HOST <executable target> ASSEMBLY_DIR <folder> ASSEMBLY <file.dll>)
set(VELMO_CSHARP_TEST_RUN ${CMAKE_CURRENT_LIST_DIR}/CSharpTestRun.cmake)
function(velmo_csharp_test name)
  cmake_parse_arguments(T "" "HOST;ASSEMBLY_DIR;ASSEMBLY" "" ${ARGN})
  add_test(NAME ${name}
           COMMAND ${VELMO_TEST_HOME} ${CMAKE_COMMAND} -DHOST=$<TARGET_FILE:${T_HOST}> -DASSEMBLY_DIR=${T_ASSEMBLY_DIR}
                   -DASSEMBLY=${T_ASSEMBLY} -P ${VELMO_CSHARP_TEST_RUN})
endfunction()
