#!/bin/sh
# Compiler launcher: runs the rest of its command line; when a unity batch
# (CMake's Unity/unity_<n>_<lang>.<ext>) fails, names the sources it holds
# and how to keep one out, since the compiler's errors point at the first
# file that defines a clashing name, not at the batch.
"$@"
status=$?
if [ "$status" -ne 0 ]; then
    for arg in "$@"; do
        case "$arg" in
        */Unity/unity_*_c*.c*)
            batch="$arg"
            ;;
        esac
    done
    if [ -n "${batch:-}" ]; then
        [ -f "$batch" ] || batch="$PWD/$batch"
        {
            echo "unity batch $batch failed; it compiles together:"
            sed -n 's/^#include "\(.*\)"$/    \1/p' "$batch" 2>/dev/null
            echo "A redefinition or ambiguity between these files is a clash of file-local names:"
            echo "give one of them a distinct name, or keep the file out of the batches in its"
            echo "CMakeLists.txt with set_source_files_properties(<file> PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)"
            echo "(a whole target: set_target_properties(<target> PROPERTIES UNITY_BUILD OFF));"
            echo "Warnings inside the standard library's headers that the file-by-file build lacks"
            echo "(GCC 12: -Wstringop-overflow, -Warray-bounds) come with the precompiled header:"
            echo "set_target_properties(<target> PROPERTIES VELMO_PCH OFF). See cmake/VelmoBuildSpeed.cmake."
        } >&2
    fi
fi
exit "$status"
