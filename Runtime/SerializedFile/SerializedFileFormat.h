#pragma once
// Constants of the serialized-file format shared by the reader and the writer.
#include <cstdint>

enum
{
    kSerializedFileHeaderSize = 20,
    kMinSerializedFileVersion = 2,
    kCurrentSerializedFileVersion = 15,
    kSerializedFileTargetPlatform = 9,
    // Block size of the file cache serialized files are read through.
    kSerializedFileCacheBlockSize = 7168,
};

// What opening a serialized file reports.
enum SerializedFileLoadResult : int32_t
{
    kSerializedFileSuccess = 0,
    kSerializedFileTooNew = 1,
    kSerializedFileInvalid = -1,
};

// Engine version a file without type trees must have been written by.
#define VELMO_SERIALIZED_ENGINE_VERSION "5.3.4v1"
#define VELMO_DEFAULT_RESOURCES_PATH "library/velmo default resources"
