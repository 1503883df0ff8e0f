#pragma once
// Whole files read with a bound, and files replaced whole or not at all. The
// readers and writers of the stand-in layers share these: a folder, a pipe or
// a device where a file belongs is refused without being opened for reading
// (so nothing blocks or throws), a file over its reader's limit is refused
// before anything is allocated for it, and a writer killed midway leaves the
// previous file, never a part of the new one.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

enum class RegularFileRead
{
    Read,       // the bytes are the whole file
    Missing,    // nothing at the path (ENOENT)
    Directory,  // a folder where the file belongs
    NotRegular, // a pipe, socket or device: refused unread
    TooLarge,   // more than the reader's limit: refused unread
    Failed,     // could not be opened or read (the error number says why)
};

// Reads the regular file at path when it holds at most maxBytes. Anything but
// Read leaves outBytes empty; outErrno (when given) gets the error number of a
// Missing or Failed read, else 0.
RegularFileRead ReadRegularFile(const std::string& path, size_t maxBytes, std::string& outBytes, int* outErrno = nullptr);
RegularFileRead ReadRegularFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& outBytes,
                                int* outErrno = nullptr);
// Why a read was refused, for messages: "no such file", "is a directory",
// "is not a regular file", "larger than <maxBytes> bytes", "cannot be read: <reason>".
std::string DescribeRegularFileRead(RegularFileRead result, size_t maxBytes, int error);

// Replaces the file at path with the bytes: written into a hidden temporary
// file beside it (".<name>.velmo-write-XXXXXX", the X's made by mkstemp,
// locked while it is written), given mode,
// flushed with fsync, renamed over the path, then the folder flushed. With
// keepExisting a file already at the path is left and the write fails with
// EEXIST. On failure the temporary file is removed, the file at the path is
// untouched, outError names the step, the path and the reason, and outErrno
// (when given) holds the error number.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size, mode_t mode, std::string& outError,
                         bool keepExisting = false, int* outErrno = nullptr);
// Removes the temporary files a killed WriteFileAtomically of this path left
// beside it: regular files named as above that no live writer holds locked
// (nothing else is touched, so writers in other processes go on, and a file
// of the user's named like a copy, ".<name>.backup", stays).
void RemoveStrayTemporaryFiles(const std::string& path);
// The name of the file a temporary file named name was written for
// ("IMG_1.png" for ".IMG_1.png.velmo-write-a1B2c3"), or empty when name is
// no temporary file's.
std::string TemporaryFileTarget(const std::string& name);
