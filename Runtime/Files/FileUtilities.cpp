/*
 * Offers whole-file and whole-tree operations on top of entries and accessors. Copying uses the
 * handler's own Copy when both ends share their handlers, and otherwise streams the bytes between
 * two accessors. Moving tries the handler's Move first; the error left on the source entry then
 * decides between giving up and falling back to copying and deleting. Because the fallback has
 * several steps, failed steps are followed by attempts to undo the earlier ones, and what cannot
 * be undone is logged.
 */
#include "Runtime/Files/FileUtilities.h"

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystem.h"
#include "Runtime/Files/FileSystemHandler.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

using FilesInternal::LogError;

namespace
{
const uint64_t kCopyBufferSize = 65536;

// Both pointers have to match: the resolving handler may be the same while the contents are served
// by different handlers.
bool SameHandlers(const FileSystemEntry& a, const FileSystemEntry& b)
{
    return a.GetHandler() == b.GetHandler() && a.GetContentHandler() == b.GetContentHandler();
}

void LogCleanupFailure(const FileSystemEntry& from, const FileSystemEntry& to)
{
    LogError("Unable to cleanup copied data after failed file move operation from '%s' to '%s'.", from.GetPath(), to.GetPath());
}

void LogRollbackFailure(const FileSystemEntry& from, const FileSystemEntry& to, const FileSystemEntry& backup)
{
    LogError("Error while rolling data back after failed file move operation from '%s' to '%s'. Backup is located at '%s'",
             from.GetPath(), to.GetPath(), backup.GetPath());
}

// Removes the copy made by a failed move; logs when that fails.
void DeleteCopy(FileSystemEntry& from, FileSystemEntry& to, bool recursive)
{
    if (to.GetHandler() == nullptr || !to.Delete(recursive))
        LogCleanupFailure(from, to);
}

bool CopyThroughAccessors(FileSystemEntry& from, FileSystemEntry& to)
{
    FileAccessor source;
    FileAccessor destination;
    // The source is opened first, so a source that cannot be opened never causes the destination
    // to be created or truncated.
    if (!source.Open(from, kReadPermission) || !destination.Open(to, kWritePermission))
        return false;
    return CopyAccessorContents(source, destination);
}

// Fallback of MoveFileOrDirectory: copy everything, then delete the source. The source is not
// touched until the copy is complete.
bool MoveByCopy(FileSystemEntry& from, FileSystemEntry& to, uint32_t options)
{
    if (!CopyFileOrDirectory(from, to, options))
    {
        // A tree copy may have stopped halfway, so what it left is removed recursively.
        DeleteCopy(from, to, true);
        return false;
    }
    // A single file is either deleted or still there, so it needs no renaming step.
    if (!from.IsDirectory())
    {
        if (from.Delete(false))
            return true;
        DeleteCopy(from, to, false);
        return false;
    }

    // Take the directory out of the way first, so a half-deleted tree never
    // sits at the old path.
    FileSystemEntry moved(AppendPathNameExtension(from.GetPath(), "tmp").c_str());
    FileSystemEntry* victim = &from;
    if (SameHandlers(from, moved))
    {
        // After a successful rename the renamed tree is the one to delete. An error saying only
        // that renaming is impossible leaves the tree to be deleted in place; any other error
        // removes the copy and ends the move.
        if (from.GetHandler()->Move(from, moved))
            victim = &moved;
        else if (from.GetError() != kFileSystemErrorNotSameDevice && from.GetError() != kFileSystemErrorNotSupported)
        {
            DeleteCopy(from, to, true);
            return false;
        }
    }
    else
        from.SetError(kFileSystemErrorNotSameDevice);

    if (victim->Delete(true))
        return true;
    // The caller sees only from, so the error of the renamed entry is carried over to it.
    from.SetError(victim->GetError());
    // If the tree was renamed away, the old path is empty and everything is copied back; if it was
    // being deleted in place, only the files already gone are restored.
    if (!CopyFileOrDirectory(to, from, kCopyRestoreMissingOnly))
        LogRollbackFailure(from, to, to);
    return false;
}
}

bool IsAbsolutePath(const char* path)
{
    return GetFileSystem().IsAbsolute(path);
}

core_string GetAbsolutePath(const char* path)
{
    return GetFileSystem().ToAbsolute(path);
}

bool DirectoryExists(const char* path)
{
    FileSystemEntry entry(GetAbsolutePath(path).c_str());
    return entry.DirectoryExists();
}

// A directory at the path answers false.
bool FileExists(const char* path)
{
    FileSystemEntry entry(GetAbsolutePath(path).c_str());
    return entry.Exists() && !entry.IsDirectory();
}

// Lists one level and adds to whatever the set already holds. The answer is true whatever
// Enumerate reports.
bool ListDirectory(const char* path, uint32_t filterFlags, FilePathSet& outPaths)
{
    FileSystemEntry entry(path);
    FileEntryInfoArray records;
    GetFileSystem().Enumerate(entry.GetPath(), records, false, filterFlags);
    for (const FileEntryInfo& record : records)
        outPaths.insert(core_string(record.path));
    return true;
}

// The size is taken before the file is opened, and exactly that many bytes must arrive, so a file
// that shrinks in between is a failure. When opening fails outText keeps its old value; when
// reading fails it is cleared. An empty file gives an empty string and true.
bool ReadTextFile(core_string& outText, const char* path)
{
    FileSystemEntry entry(path);
    uint64_t size = entry.Size();
    FileAccessor accessor;
    if (!accessor.Open(entry, kReadPermission))
        return false;
    outText.assign(size_t(size), '\0');
    bool ok = true;
    if (size != 0)
    {
        uint64_t read = 0;
        ok = accessor.Read(size, &outText[0], &read) && read == size;
    }
    accessor.Close();
    if (!ok)
    {
        outText.clear();
        return false;
    }
    return true;
}

// Opening for writing truncates an existing file, so its old contents are gone even when the write
// then fails.
bool WriteBytesToFile(const void* data, uint64_t size, const char* path)
{
    FileAccessor accessor;
    if (!accessor.Open(path, kWritePermission))
        return false;
    uint64_t written = 0;
    bool ok = accessor.Write(size, data, &written) && written == size;
    accessor.Close();
    return ok;
}

bool ReadFromFile(const char* path, void* buffer, uint64_t position, uint64_t size)
{
    FileAccessor accessor;
    if (!accessor.Open(path, kReadPermission))
        return false;
    uint64_t read = 0;
    // A short read leaves the end of the buffer unfilled: that is a failure.
    bool ok = accessor.ReadAt(position, size, buffer, &read) && read == size;
    accessor.Close();
    return ok;
}

// 0 stands for an empty file as well as for one that cannot be found.
uint64_t GetFileLength(const char* path)
{
    FileSystemEntry entry(path);
    return entry.Size();
}

bool SetFileFlags(const char* path, uint32_t mask, uint32_t values)
{
    FileSystemEntry entry(path);
    return entry.SetFileFlags(mask, values);
}

bool IsFileInUse(const char* path)
{
    FileSystemEntry entry(path);
    return entry.IsInUse();
}

bool DeleteFileOrDirectory(const char* path)
{
    return FileSystemEntry::DeletePath(path, true);
}

bool CreateDirectory(const char* path)
{
    core_string absolute = GetAbsolutePath(path);
    FileSystemEntry entry(absolute.c_str());
    // An existing directory counts as success; an existing file gives false without a console
    // message.
    if (entry.Exists())
        return entry.IsDirectory();
    if (entry.CreateDirectory())
        return true;
    PrintfConsole("CreateDirectory '%s' failed: %s\n", absolute.c_str(), GetFileSystem().GetLastErrorText().c_str());
    return false;
}

// Works upwards until a parent exists, then creates on the way back. For "a/b/c" with only "a"
// present, the parent "a/b" is missing, so the inner call creates it, and the final call finds the
// parent in place and creates "a/b/c".
bool CreateDirectoryRecursive(const char* path)
{
    if (path == nullptr || path[0] == '\0' || DirectoryExists(path))
        return true;
    core_string parent = DeleteLastPathNameComponent(path);
    if (DirectoryExists(parent.c_str()))
    {
        if (FileExists(path))
            return false; // a file is in the way
        return CreateDirectory(path);
    }
    if (parent.empty())
        return true;
    if (!CreateDirectoryRecursive(parent.c_str()))
        return false;
    return CreateDirectoryRecursive(path);
}

bool CopyFileOrDirectory(FileSystemEntry& from, FileSystemEntry& to, uint32_t options)
{
    if (from.GetHandler() == nullptr || to.GetHandler() == nullptr)
        return false;
    // The result is ignored because there may be nothing to delete.
    if (options & kCopyDeleteDestinationFirst)
        to.Delete(true);

    if (from.IsDirectory())
    {
        to.CreateDirectory();
        FileEntryInfoArray records;
        uint32_t userData = 0;
        // Lists one level only, since this function recurses itself and binds each member afresh.
        // Filter 0 keeps hidden members, so they are copied too.
        from.GetHandler()->Enumerate(from, records, false, &userData, 0);
        // The roll-back restores only what is missing below the old location.
        uint32_t memberOptions = (options & kCopyRestoreMissingOnly) ? kCopyRestoreMissingOnly : kCopyDeleteDestinationFirst;
        // Members replace their namesakes even when the caller passed no options, but the top
        // directory is merged: copying a directory holding "x" onto one holding "x" and "y"
        // replaces "x" and keeps "y".
        for (const FileEntryInfo& record : records)
        {
            FileSystemEntry source(record.path);
            core_string targetPath = AppendPathName(to.GetPath(), source.GetLastPathComponent());
            FileSystemEntry target(targetPath.c_str());
            if (!CopyFileOrDirectory(source, target, memberOptions))
                return false;
        }
        return true;
    }

    // A failed delete leaves files intact or removes them whole, so a file
    // of the same size at the old location needs no restoring.
    if ((options & kCopyRestoreMissingOnly) && to.Exists() && !to.IsDirectory() && to.Size() == from.Size())
        return true;

    if (SameHandlers(from, to))
        return from.GetHandler()->Copy(from, to);
    return CopyThroughAccessors(from, to);
}

// True means the contents are at the new path and the old one is gone. Only the not-same-device
// and not-supported errors lead on to copying; any other failed rename ends the move with nothing
// copied.
bool MoveFileOrDirectory(FileSystemEntry& from, FileSystemEntry& to, uint32_t options)
{
    if (from.GetHandler() == nullptr || to.GetHandler() == nullptr)
        return false;
    if (SameHandlers(from, to))
    {
        if (from.GetHandler()->Move(from, to))
            return true;
        if (from.GetError() != kFileSystemErrorNotSameDevice && from.GetError() != kFileSystemErrorNotSupported)
            return false;
    }
    else
        from.SetError(kFileSystemErrorNotSameDevice);

    FileSystemEntry backup;
    bool madeBackup = false;
    // The backup is made only once renaming is ruled out, because the copy that follows writes
    // over the destination.
    if ((options & 3) == kMoveKeepBackup && to.GetHandler() != nullptr && to.Exists())
    {
        backup.Set(AppendPathNameExtension(to.GetPath(), "bak").c_str());
        if (!SameHandlers(to, backup))
        {
            to.SetError(kFileSystemErrorNotSameDevice);
            return false;
        }
        if (!to.GetHandler()->Move(to, backup))
            return false;
        // Mask 11 selects bits 1, 2 and 8; value 3 sets the first two and clears the last. Bit 1
        // is kFileFlagExcludeFromBackup.
        backup.SetFileFlags(11, 3);
        madeBackup = true;
    }

    if (MoveByCopy(from, to, options))
    {
        // A leftover backup is only logged, since the move itself has succeeded.
        if (madeBackup && (backup.GetHandler() == nullptr || !backup.Delete(true)))
            LogError("Unable to delete backup after file move operation from '%s' to '%s'.", from.GetPath(), to.GetPath());
        return true;
    }
    if (madeBackup)
    {
        // Even with the backup back in place the answer is false, because the move failed. The
        // backup's location is logged only when it could not be put back.
        if (SameHandlers(backup, to) && backup.GetHandler()->Move(backup, to))
            return false;
        if (!SameHandlers(backup, to))
            backup.SetError(kFileSystemErrorNotSameDevice);
        LogRollbackFailure(from, to, backup);
    }
    return false;
}

// Copies as many bytes as the source held at the start. For 150000 bytes the reads are 65536,
// 65536 and 18928.
bool CopyAccessorContents(FileAccessor& source, FileAccessor& destination)
{
    uint64_t size = source.Size();
    if (size == 0)
        return true;
    uint64_t bufferSize = size < kCopyBufferSize ? size : kCopyBufferSize;
    uint8_t* buffer = static_cast<uint8_t*>(VELMO_MALLOC(kMemTempAlloc, size_t(bufferSize)));
    uint64_t copied = 0;
    bool ok = true;
    while (copied < size)
    {
        uint64_t read = 0;
        // Zero bytes before the expected size means the source ended early; without this test the
        // loop would never finish.
        if (!source.Read(bufferSize, buffer, &read) || read == 0)
        {
            ok = false;
            break;
        }
        uint64_t written = 0;
        if (!destination.Write(read, buffer, &written))
        {
            ok = false;
            break;
        }
        // Counts what was written, not what was read. After a short write the total lags behind,
        // so the loop reads on past the end, gets 0 bytes and reports failure.
        copied += written;
    }
    VELMO_FREE(kMemTempAlloc, buffer);
    // Closed after a failure as well. The result counts because a write error may first show when
    // the file is closed.
    bool closed = destination.Close();
    return ok && copied == size && closed;
}
