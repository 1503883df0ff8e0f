#pragma once
// Turns an archive that arrives piece by piece (a download) into an archive
// file that can be read at random. While bytes come in it parses the source's
// header and reports it and its directory to a listener, then either copies
// the source byte for byte (when its blocks are already acceptable) or decodes
// the source's data stream and writes it again through an
// ArchiveStorageWriter, typically as LZ4 chunks in place of one long LZMA
// stream.
//
// Unthreaded, everything runs on the thread that calls AddInput and Finish.
// Threaded, that thread only appends to the input ring buffer while a worker
// converts; the ring buffer holds the producer back once the header is parsed.
#include <atomic>
#include <cstdint>

#include "Runtime/Allocator/LabelledPtr.h"
#include "Runtime/Allocator/RefCounted.h"
#include "Runtime/Archive/ArchiveStorageFormat.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"

class ArchiveStorageConverter;
class ArchiveStorageReader;
class ArchiveStorageWriter;
class FileAccessor;
class MemoryFile;
class RingBufferMemoryFileData;

// What AddInput and the conversion steps report.
enum ArchiveConversionResult : int32_t
{
    kConversionDone = 0,       // the whole source is converted
    kConversionNeedsInput = 1, // more source bytes are needed
    kConversionFailed = -1,
};

class IArchiveStorageConverterListener
{
public:
    virtual ~IArchiveStorageConverterListener() {}
    // Header, blocks and (when available) directory are known; the listener
    // chooses the output and calls OpenOutput here. False stops the conversion.
    virtual bool OnHeaderRead(ArchiveStorageConverter& converter, ArchiveStorageReader& source) = 0;
    // The source directory is known (reported once). False stops the conversion.
    virtual bool OnDirectoryRead(ArchiveStorageConverter& converter, ArchiveStorageReader& source) = 0;
};

class ArchiveStorageConverter
{
public:
    // The listener is not owned and may be null (then no output is ever opened).
    ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded);
    // Stops the worker; a partial output file stays.
    ~ArchiveStorageConverter();
    ArchiveStorageConverter(const ArchiveStorageConverter&) = delete;
    ArchiveStorageConverter& operator=(const ArchiveStorageConverter&) = delete;

    // Unthreaded: any of the three results. Threaded: kConversionDone, or
    // kConversionFailed once the worker has failed.
    ArchiveConversionResult AddInput(const void* data, uint64_t size);

    // Called by the listener from OnHeaderRead. Recompresses to the type in
    // chunks of chunkSize bytes when the source's blocks need it, else copies.
    bool OpenOutput(const char* path, uint32_t compressionType, uint32_t chunkSize);

    // Converts the rest and completes the output. outCrc receives the CRC-32 of
    // the uncompressed data, also when the source was copied.
    bool Finish(uint32_t* outCrc = nullptr);

    // Converted divided by total, 0 until the header is parsed.
    float GetProgress() const;
    // The source directory once it has been read, else null.
    const ArchiveNodes* GetSourceNodes() const;
    uint64_t GetSourceSize() const;
    // Room the output needs, for the caller's free-space check; 0 until the header is parsed.
    uint64_t GetRequiredOutputSize() const;
    void SetThreadPriority(int priority);

    // Whether the source's blocks must be decoded and written again to end up
    // as the target type (always for compressed streamed blocks).
    bool NeedsRecompression(uint32_t targetType) const;

private:
    ArchiveConversionResult ProcessAvailableData();
    ArchiveResult ReadSourceHeader();
    ArchiveConversionResult CopyAvailableData();
    ArchiveConversionResult RewriteAvailableData();
    bool ReportDirectoryIfRead();
    void ReleaseConsumedInput(uint64_t position);
    static void* WorkerMain(void* userData);

    IArchiveStorageConverterListener* m_Listener;
    RingBufferMemoryFileData* m_Input; // owned by m_InputFile
    UniqueLabelledPtr<MemoryFile> m_InputFile; // read by the source reader
    UniqueLabelledPtr<MemoryFile> m_CopyFile;  // read by the byte-for-byte copy
    std::atomic<uint64_t> m_BytesReceived;
    uint64_t m_BytesNeeded;
    RefPtr<ArchiveStorageReader> m_Source; // reads through m_InputFile, so declared after it
    ArchiveHeader m_SourceHeader;
    std::atomic<bool> m_HeaderParsed; // read by the progress queries on other threads
    bool m_DirectoryReported;

    std::atomic<uint64_t> m_Converted;
    std::atomic<uint64_t> m_Total;
    bool m_TotalKnown;

    UniqueLabelledPtr<FileAccessor> m_CopyOutput;
    UniqueLabelledPtr<ArchiveStorageWriter> m_Writer;
    uint32_t m_ChunkSize;
    uint8_t* m_Transfer;
    uint64_t m_TransferSize;

    // Copy output: the CRC is taken over the uncompressed data read through
    // the source reader alongside the byte copy.
    uint8_t* m_CrcTransfer;
    uint64_t m_CrcConverted;
    uint32_t m_Crc;

    Thread m_Thread;
    Semaphore m_InputArrived;
    const bool m_Threaded;
    bool m_WorkerStarted;
    std::atomic<bool> m_WorkerFailed;
    std::atomic<bool> m_InputFinished;
};
