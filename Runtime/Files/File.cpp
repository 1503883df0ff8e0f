/*
 * Wraps one open file as an entry, which knows the path, and an accessor, which does the input and
 * output. Open creates both and Close drops both, so they exist together while a file is open. The
 * position kept here is counted from the byte counts the accessor reports. Without an open file
 * the operations answer 0, false or an empty path.
 */
#include "Runtime/Files/File.h"

#include <atomic>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/FileSystemEntry.h"
#include "Runtime/Files/FilesInternal.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Five attempts have four pauses between them, so a file that never opens costs about 0.8 seconds
// of sleeping.
const int kOpenAttemptsWithRetry = 5;
const double kOpenRetryDelaySeconds = 0.2;
std::atomic<FilesInternal::OpenRetrySleepFunction> g_OpenRetrySleep{&Thread::Sleep};
}

// Answers the function used before, so that a caller can put it back afterwards.
FilesInternal::OpenRetrySleepFunction FilesInternal::SetOpenRetrySleep(OpenRetrySleepFunction sleep)
{
    return g_OpenRetrySleep.exchange(sleep);
}

File::File()
    : m_Position(0)
{
}

File::~File()
{
    Close();
}

bool File::Open(const char* path, FilePermission mode, uint32_t flags)
{
    FileSystemEntry entry(path);
    return Open(entry, mode, flags);
}

bool File::Open(const FileSystemEntry& entry, FilePermission mode, uint32_t flags)
{
    m_Entry.Reset();
    if (m_Accessor != nullptr)
    {
        m_Accessor->Close();
        m_Accessor.Reset();
    }
    m_Position = 0;

    m_Entry = MakeUniqueLabelled<FileSystemEntry>(kMemResource, entry);
    m_Accessor = MakeUniqueLabelled<FileAccessor>(kMemResource);
    int attempts = (flags & kFileOpenRetry) ? kOpenAttemptsWithRetry : 1;
    for (int attempt = 0; attempt < attempts; ++attempt)
    {
        if (attempt > 0)
            g_OpenRetrySleep.load(std::memory_order_relaxed)(kOpenRetryDelaySeconds);
        if (m_Accessor->Open(*m_Entry, mode))
            return true;
    }
    // Drops the entry and accessor, so IsOpen is false after a failed open.
    Close();
    return false;
}

bool File::Close()
{
    bool result = true;
    if (m_Accessor != nullptr && !m_Accessor->Close())
    {
        FilesInternal::LogError("Closing file %s", m_Entry != nullptr ? m_Entry->GetPath() : "");
        result = false;
    }
    // Released only now because the message above still needs the entry's path. m_Position keeps
    // its value until the next Open.
    m_Entry.Reset();
    m_Accessor.Reset();
    return result;
}

uint64_t File::Read(uint64_t position, void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    uint64_t count = 0;
    m_Accessor->ReadAt(position, size, buffer, &count);
    // Reading 50 bytes at 100 and getting 20 leaves the position at 120, wherever it was before.
    m_Position = position + count;
    return count;
}

uint64_t File::Read(void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return 0;
    uint64_t count = 0;
    m_Accessor->Read(size, buffer, &count);
    m_Position += count;
    return count;
}

bool File::Write(const void* buffer, uint64_t size)
{
    if (m_Accessor == nullptr)
        return false;
    uint64_t written = 0;
    bool ok = m_Accessor->Write(size, buffer, &written);
    // Bytes that were written count even when the write as a whole fails.
    m_Position += written;
    return ok && written == size;
}

bool File::Lock(int operation)
{
    return m_Entry != nullptr && m_Entry->Lock(operation, nullptr);
}

uint64_t File::GetFileLength()
{
    return m_Entry != nullptr ? m_Entry->Size() : 0;
}

const char* File::GetPath() const
{
    return m_Entry != nullptr ? m_Entry->GetPath() : "";
}
