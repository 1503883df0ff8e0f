#pragma once
// Opening the files of the data folder and the bundle without waiting on
// them. A named pipe with no writer blocks an open for reading for ever and
// opening a device may do something, so every reader of those files opens
// them here: without blocking, the kind checked on the open descriptor (the
// path may change between a look and the open), anything but a regular file
// refused and closed, the descriptor blocking again when it is given back.
#include <cstdio>
#include <string>

enum class RegularFileOpen
{
    Opened,
    Missing,    // nothing at the path (ENOENT)
    Directory,  // a folder where the file belongs
    NotRegular, // a pipe, socket or device: refused unread
    Failed,     // could not be opened (the error number says why)
};

// Opens the regular file at path with the open(2) flags given (O_RDONLY,
// O_WRONLY or O_RDWR, with O_CREAT, O_APPEND or O_TRUNC; O_TRUNC takes effect
// only once the file is known to be regular). On Opened outFd is the
// descriptor (close-on-exec), else -1. outErrno (when given) gets the error
// number of a Missing, Directory or Failed open when there is one, else 0.
RegularFileOpen OpenRegularFile(const char* path, int flags, int& outFd, int* outErrno = nullptr);

// The same as a stdio stream; mode is fopen's ("rb", "wb", "r+b", "w+b",
// "ab", "w"...). Answers null unless the file is regular and opened.
FILE* OpenRegularFileStream(const char* path, const char* mode, RegularFileOpen* outResult = nullptr, int* outErrno = nullptr);

// For a reader that hands the path to a library which opens the file itself:
// answers what OpenRegularFile for reading would, and closes the file again.
RegularFileOpen CheckRegularFile(const char* path, int* outErrno = nullptr);

// Why an open was refused, for messages: "no such file", "is a directory",
// "is not a regular file (a pipe, socket or device)", "cannot be opened: <reason>";
// empty for Opened.
std::string DescribeRegularFileOpen(RegularFileOpen result, int error);
