/*
 * Drives a conversion as a chain of resumable steps over one ring buffer. AddInput appends bytes,
 * ReadSourceHeader waits until the directory can be read and opens a reader, the listener picks an
 * output through OpenOutput, and CopyAvailableData or RewriteAvailableData then moves as much as
 * the received input allows. A step that runs dry returns kConversionNeedsInput and resumes later
 * from m_Converted and m_CrcConverted. The steps run on the caller's thread or on the worker, and
 * Finish joins the worker before it runs them itself, so two threads do not convert at once.
 */
#include "Runtime/Archive/ArchiveStorageConverter.h"

#include <algorithm>
#include <utility>

#include "Runtime/Archive/ArchiveStorageReader.h"
#include "Runtime/Archive/ArchiveStorageWriter.h"
#include "Runtime/Files/FileAccessor.h"
#include "Runtime/Files/MemoryFileSystem.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/Hashes.h"

namespace
{
const uint64_t kInputBlockSize = 65536;
// Bytes moved per round of the copy, for the stored bytes and for the CRC read alike.
const uint64_t kConvertPieceSize = 0x8000;
const uint32_t kDefaultChunkSize = 0x20000;
// Enough for the longest signature and its zero byte.
const uint64_t kSignatureBytes = 13;
// A worker with nothing to do waits this long for input before it looks again.
const int kWorkerIdleWaitMilliseconds = 5;
}

ArchiveStorageConverter::ArchiveStorageConverter(IArchiveStorageConverterListener* listener, bool threaded)
    : m_Listener(listener)
    , m_BytesReceived(0)
    , m_BytesNeeded(0)
    , m_HeaderParsed(false)
    , m_DirectoryReported(false)
    , m_Converted(0)
    , m_Total(0)
    , m_TotalKnown(true)
    , m_ChunkSize(0)
    , m_Transfer(nullptr)
    , m_TransferSize(0)
    , m_CrcTransfer(nullptr)
    , m_CrcConverted(0)
    , m_Crc(CRC32Begin())
    , m_Threaded(threaded)
    , m_WorkerStarted(false)
    , m_WorkerFailed(false)
    , m_InputFinished(false)
{
    // The source reader and the byte copy each get a file of their own over the same ring buffer.
    // The position of m_InputFile also limits what may be released, so it has to reflect the
    // reader's progress alone.
    m_Input = VELMO_NEW(RingBufferMemoryFileData, kMemFile)(kMemFile, kInputBlockSize);
    m_InputFile = MakeUniqueLabelled<MemoryFile>(kMemFile, kMemFile, m_Input, kReadPermission);
    m_CopyFile = MakeUniqueLabelled<MemoryFile>(kMemFile, kMemFile, m_Input, kReadPermission);
    // The files hold the contents from here on.
    m_Input->Release();
    m_Thread.SetName("ArchiveConvert");
}

ArchiveStorageConverter::~ArchiveStorageConverter()
{
    // The worker uses the source and the transfer buffers, so it has to be gone before any of them
    // is released.
    m_InputFinished = true;
    m_Thread.WaitForExit(true);
    if (m_Source != nullptr)
    {
        // The reader works on an entry over m_InputFile, so it lets go of that file while the file
        // still exists.
        m_Source->ReleaseFile();
        m_Source.Reset();
    }
    if (m_Transfer != nullptr)
        VELMO_FREE(kMemFile, m_Transfer);
    if (m_CrcTransfer != nullptr)
        VELMO_FREE(kMemFile, m_CrcTransfer);
}

// --- Input ----------------------------------------------------------------------------

ArchiveConversionResult ArchiveStorageConverter::AddInput(const void* data, uint64_t size)
{
    const uint64_t offset = m_BytesReceived.load();
    if (m_Input->Write(offset, size, data) != size)
        return kConversionFailed;
    // Stored after the write, so a worker that sees the new count finds the bytes already in the
    // buffer.
    m_BytesReceived.store(offset + size);

    if (!m_Threaded)
        return ProcessAvailableData();
    if (m_WorkerFailed)
        return kConversionFailed;
    // The thread starts with the first piece of input; a converter that receives nothing starts
    // none.
    if (!m_WorkerStarted)
    {
        m_WorkerStarted = true;
        m_Thread.Run(WorkerMain, this, 0, -1);
    }
    m_InputArrived.Signal();
    // Threaded, this result means that the bytes were taken. How the conversion went is told by
    // Finish, or by a later call once the worker has failed.
    return kConversionDone;
}

// Repeats the steps until the thread is told to quit or a step fails. Done and needs-input both
// lead back to the wait, so the thread stays alive after the last byte until Finish or the
// destructor stops it.
void* ArchiveStorageConverter::WorkerMain(void* userData)
{
    ArchiveStorageConverter* self = static_cast<ArchiveStorageConverter*>(userData);
    while (!self->m_Thread.IsQuitSignaled())
    {
        ArchiveConversionResult result = self->ProcessAvailableData();
        if (result == kConversionFailed)
        {
            // Set before room is made, because AddInput tests this flag after its write: a
            // producer released from a blocked write then returns the failure.
            self->m_WorkerFailed = true;
            // Hands every buffered block back, which also frees a producer
            // that waits for room.
            self->m_Input->ReleaseBefore(self->m_Input->GetSize());
            // Nobody consumes input after this point, so a later write must not wait for room
            // either.
            self->m_Input->SetBlockingWrites(false);
            break;
        }
        // Nothing more to do until input arrives or the thread is stopped.
        self->m_InputArrived.WaitForSignal(kWorkerIdleWaitMilliseconds);
    }
    return nullptr;
}

void ArchiveStorageConverter::SetThreadPriority(int priority)
{
    m_Thread.SetPriority(priority);
}

// --- Steps ----------------------------------------------------------------------------

ArchiveConversionResult ArchiveStorageConverter::ProcessAvailableData()
{
    if (!m_HeaderParsed)
    {
        ArchiveResult result = ReadSourceHeader();
        // Missing bytes are the one header result that more input can cure; the step then starts
        // over with the next piece.
        if (result != kArchiveOK)
            return result == kArchiveBytesMissing ? kConversionNeedsInput : kConversionFailed;
        // m_HeaderParsed and m_Source are set by now, so the listener is asked once and can call
        // OpenOutput from inside this call.
        if (m_Listener != nullptr && !m_Listener->OnHeaderRead(*this, *m_Source))
            return kConversionFailed;
    }
    if (!ReportDirectoryIfRead())
        return kConversionFailed;
    if (m_CopyOutput != nullptr)
        return CopyAvailableData();
    if (m_Writer != nullptr)
        return RewriteAvailableData();
    // Reached when no output is open, for example because there is no listener to call OpenOutput.
    return kConversionFailed;
}

// True means carry on, also when the directory is not readable yet or was reported before. The
// flag is set ahead of the call, so a listener that refuses is not asked again.
bool ArchiveStorageConverter::ReportDirectoryIfRead()
{
    if (m_DirectoryReported || m_Source == nullptr || !m_Source->IsDirectoryRead())
        return true;
    m_DirectoryReported = true;
    return m_Listener == nullptr || m_Listener->OnDirectoryRead(*this, *m_Source);
}

ArchiveResult ArchiveStorageConverter::ReadSourceHeader()
{
    // Taken once, so that both tests below judge the same count while a producer goes on adding.
    const uint64_t received = m_BytesReceived.load();
    // First stage, repeated until the number of bytes up to the end of the directory is known. It
    // waits for 13 bytes because ReadArchiveSignature accepts a text that ends with the data: a
    // "VelmoArchive" cut after six letters would be refused for good instead of waited for.
    if (m_BytesNeeded == 0 && received >= kSignatureBytes)
    {
        if (!m_InputFile->Seek(0, kFileOriginBegin))
            return kArchiveNotSupported;
        FileSystemEntry entry = CreateFileAdapterEntry(m_InputFile.Get(), kMemTempAlloc, false);
        FileAccessor file;
        if (!file.Open(entry, kReadPermission))
            return kArchiveNotSupported;
        ArchiveHeader header;
        // Filled by the legacy parse and dropped again, since this stage keeps nothing but the
        // byte count.
        ArchiveBlocksInfo legacyBlocks;
        if (ReadArchiveSignature(file, header) != kArchiveOK)
            return kArchiveNotSupported;
        ArchiveResult result = header.IsLegacyStream() ? ReadLegacyStreamHeader(file, header, legacyBlocks) : ReadArchiveHeader(file, header);
        file.Close();
        if (result != kArchiveOK)
            return result;
        m_BytesNeeded = header.GetBytesNeededForDirectory();
        // A complete header that cannot place its blocks info (at the end of
        // a file of unknown size) will never become readable.
        if (m_BytesNeeded == 0)
            return kArchiveNotSupported;
    }
    // Second stage. m_BytesNeeded survives between calls, so waiting for the rest does not parse
    // the header again.
    if (m_BytesNeeded == 0 || m_BytesNeeded > received)
        return kArchiveBytesMissing;

    if (!m_InputFile->Seek(0, kFileOriginBegin))
        return kArchiveNotSupported;
    // Held in a local until Open succeeds, so m_Source is either null or an opened reader, and a
    // retry begins with a new one.
    RefPtr<ArchiveStorageReader> source = MakeRefCounted<ArchiveStorageReader>(kMemFile);
    ArchiveResult result = source->Open(CreateFileAdapterEntry(m_InputFile.Get(), kMemFile, false));
    if (result != kArchiveOK)
        return result;
    m_SourceHeader = source->GetHeader();
    // Counted in decoded bytes, as a rewrite needs it. OpenOutput changes m_Total to the stored
    // size when it chooses to copy.
    m_Converted = 0;
    m_Total = source->GetUncompressedDataSize();
    m_Source = std::move(source);
    // Set after the source and its header, because the queries for nodes, size and room test this
    // flag before they touch either.
    m_HeaderParsed = true;
    // Holding the producer back only works when another thread consumes; the
    // unthreaded producer would wait for room that only its own next step frees.
    if (m_Threaded)
        m_Input->SetBlockingWrites(true);
    return kArchiveOK;
}

// --- Output ----------------------------------------------------------------------------

bool ArchiveStorageConverter::NeedsRecompression(uint32_t targetType) const
{
    if (m_Source == nullptr)
        return false;
    for (const ArchiveStorageBlock& block : m_Source->GetBlocksInfo().blocks)
    {
        const uint32_t type = block.GetCompressionType();
        if (type != kCompressionNone && block.IsStreamed())
            return true;
        // For LZ4, a mix of uncompressed and LZ4 blocks passes and is copied. Other targets want
        // an exact match: a single LZ4 block makes an archive meant to be uncompressed go through
        // the rewrite.
        if (targetType == kCompressionLz4)
        {
            // LZ4HC blocks read like LZ4 and stay as they are.
            if (type == kCompressionLzma || type > kCompressionLz4HC)
                return true;
        }
        else if (type != targetType)
        {
            return true;
        }
    }
    // Also the answer for a source without blocks, which is therefore copied.
    return false;
}

bool ArchiveStorageConverter::OpenOutput(const char* path, uint32_t compressionType, uint32_t chunkSize)
{
    // A converter has one output, and choosing it needs the blocks of a parsed source.
    if (m_CopyOutput != nullptr || m_Writer != nullptr || m_Source == nullptr)
        return false;

    if (NeedsRecompression(compressionType))
    {
        m_ChunkSize = chunkSize;
        UniqueLabelledPtr<ArchiveStorageWriter> writer = MakeUniqueLabelled<ArchiveStorageWriter>(kMemFile);
        bool ok = writer->Create(path, false, false);
        if (ok)
            ok = compressionType != kCompressionNone ? writer->BeginBlock(compressionType, 1, chunkSize)
                                                     : writer->BeginBlock(kCompressionNone, 1);
        if (!ok)
            return false;
        // Handed over once its block has begun, so a failure above leaves m_Writer null.
        m_Writer = std::move(writer);
        return true;
    }

    UniqueLabelledPtr<FileAccessor> output = MakeUniqueLabelled<FileAccessor>(kMemFile);
    if (!output->Open(path, kWritePermission))
    {
        output.Reset();
        ErrorStringFormat("Unable to open archive file for writing: '%s'", path);
        return false;
    }
    m_CopyOutput = std::move(output);
    // A legacy stream of version 1 does not state its size: copy until the input ends.
    m_Total = m_SourceHeader.size;
    // While the size is unknown m_Total stays 0 and GetProgress reports 0.
    m_TotalKnown = m_SourceHeader.size != 0;
    m_Crc = CRC32Begin();
    m_CrcConverted = 0;
    return true;
}

void ArchiveStorageConverter::ReleaseConsumedInput(uint64_t position)
{
    m_Input->ReleaseBefore(position);
}

// Moves two cursors over the same input: m_Converted counts stored bytes copied, m_CrcConverted
// decoded bytes fed to the CRC. They advance at different rates, so a round may copy 32768 bytes
// while the CRC read still waits for the rest of its block. The conversion is done when both have
// reached their ends.
ArchiveConversionResult ArchiveStorageConverter::CopyAvailableData()
{
    if (m_Transfer == nullptr)
    {
        m_Transfer = static_cast<uint8_t*>(VELMO_MALLOC(kMemFile, kConvertPieceSize));
        m_TransferSize = kConvertPieceSize;
        m_CrcTransfer = static_cast<uint8_t*>(VELMO_MALLOC(kMemFile, kConvertPieceSize));
    }
    const uint64_t crcTotal = m_Source->GetUncompressedDataSize();
    for (;;)
    {
        bool progressed = false;

        // The source's bytes, unchanged.
        const uint64_t copyEnd = m_TotalKnown ? m_Total.load() : m_BytesReceived.load();
        const uint64_t converted = m_Converted.load();
        if (converted < copyEnd)
        {
            // The last piece is cut to what is left: 40000 bytes go as 32768 and 7232.
            const uint64_t wanted = std::min<uint64_t>(m_TransferSize, copyEnd - converted);
            uint64_t read = 0;
            if (!m_CopyFile->ReadAt(converted, wanted, m_Transfer, &read))
                return kConversionFailed;
            // Reading nothing is no error; the bytes have not arrived yet.
            if (read > 0)
            {
                uint64_t written = 0;
                if (!m_CopyOutput->Write(read, m_Transfer, &written) || written != read)
                    return kConversionFailed;
                m_Converted = converted + read;
                progressed = true;
            }
        }

        // The CRC of the uncompressed data, so a copied download is checked
        // like a rewritten one.
        if (m_CrcConverted < crcTotal)
        {
            const uint64_t wanted = std::min<uint64_t>(kConvertPieceSize, crcTotal - m_CrcConverted);
            uint64_t read = 0;
            if (!m_Source->Read(m_CrcConverted, wanted, m_CrcTransfer, &read))
                return kConversionFailed;
            if (read > 0)
            {
                m_Crc = CRC32Feed(m_Crc, m_CrcTransfer, size_t(read));
                m_CrcConverted += read;
                progressed = true;
            }
        }

        // Input below both the copy and what the CRC pass still needs can go.
        ReleaseConsumedInput(std::min({ m_Converted.load(), m_InputFile->Position(), m_Source->GetFirstNeededFileOffset(m_CrcConverted) }));

        // Without a stated size, the end of the received bytes is the end of the source only after
        // m_InputFinished is set; before that, more may follow.
        const bool copyDone = m_TotalKnown ? m_Converted.load() >= m_Total.load()
                                           : (m_InputFinished && m_Converted.load() >= m_BytesReceived.load());
        if (copyDone && m_CrcConverted >= crcTotal)
            return kConversionDone;
        // Neither cursor moved, so another round would spin without new input.
        if (!progressed)
            return kConversionNeedsInput;
    }
}

// Passes decoded data from the reader to the writer. m_Converted advances after the writer has
// taken a piece, so a round without data changes nothing and the next call asks for the same
// offset.
ArchiveConversionResult ArchiveStorageConverter::RewriteAvailableData()
{
    if (m_Transfer == nullptr)
    {
        // A chunk size of 0 or ~0u is no usable buffer length; 131072 bytes are used instead.
        m_TransferSize = m_ChunkSize != 0 && m_ChunkSize != ~0u ? m_ChunkSize : kDefaultChunkSize;
        m_Transfer = static_cast<uint8_t*>(VELMO_MALLOC(kMemFile, m_TransferSize));
    }
    for (;;)
    {
        const uint64_t converted = m_Converted.load();
        const uint64_t total = m_Total.load();
        if (converted >= total)
            return kConversionDone;
        uint64_t read = 0;
        if (!m_Source->Read(converted, std::min(m_TransferSize, total - converted), m_Transfer, &read))
            return kConversionFailed;
        // A legacy stream's directory appears with its first decoded bytes.
        if (!ReportDirectoryIfRead())
            return kConversionFailed;
        if (read == 0)
            return kConversionNeedsInput;
        if (!m_Writer->AddData(m_Transfer, read))
            return kConversionFailed;
        m_Converted = converted + read;
        // A whole block read before all of it arrived is read again later:
        // keep its stored bytes.
        ReleaseConsumedInput(std::min(m_InputFile->Position(), m_Source->GetFirstNeededFileOffset(converted + read)));
    }
}

// Call it after the last AddInput: what has been received by then is taken as the whole source.
// Whatever the worker left undone when it stopped is converted here on the calling thread.
bool ArchiveStorageConverter::Finish(uint32_t* outCrc)
{
    m_InputFinished = true;
    m_Thread.WaitForExit(true);
    if (m_WorkerFailed)
        return false;

    // Needing input counts as failure here, because no more will come: the source was cut short.
    if (ProcessAvailableData() != 0)
        return false;

    if (m_CopyOutput != nullptr)
    {
        // The output is dropped whether or not it closed well, but the CRC is handed out on
        // success alone.
        const bool closed = m_CopyOutput->Close();
        m_CopyOutput.Reset();
        if (!closed)
        {
            ErrorString("Failed to close archive file after conversion");
            return false;
        }
        if (outCrc != nullptr)
            *outCrc = CRC32Done(m_Crc);
        return true;
    }
    if (m_Writer == nullptr)
        return true;

    // A source that ended before its directory could be read has no nodes to pass on.
    if (!m_Source->IsDirectoryRead())
        return false;
    // nodesAdded stands last in the condition, so AddNode is called for the remaining nodes even
    // after one was refused. Offsets carry over as they are, since the data was rewritten in order
    // from its first byte.
    bool nodesAdded = true;
    for (const ArchiveNode& node : m_Source->GetNodes())
        nodesAdded = m_Writer->AddNode(node.path.c_str(), node.flags, node.offset, node.size) && nodesAdded;
    // Finish also runs after a refusal: it removes what was written.
    return m_Writer->Finish(outCrc) && nodesAdded;
}

// --- Queries ---------------------------------------------------------------------------

float ArchiveStorageConverter::GetProgress() const
{
    const uint64_t total = m_Total.load();
    if (!m_HeaderParsed || total == 0)
        return 0.0f;
    // Both counts share a unit, stored bytes in a copy and decoded bytes in a rewrite.
    return float(double(m_Converted.load()) / double(total));
}

const ArchiveNodes* ArchiveStorageConverter::GetSourceNodes() const
{
    if (!m_HeaderParsed || m_Source == nullptr || !m_Source->IsDirectoryRead())
        return nullptr;
    return &m_Source->GetNodes();
}

uint64_t ArchiveStorageConverter::GetSourceSize() const
{
    return m_HeaderParsed ? m_SourceHeader.size : 0;
}

uint64_t ArchiveStorageConverter::GetRequiredOutputSize() const
{
    if (!m_HeaderParsed)
        return 0;
    // Blocks info and directory enter with their unpacked sizes.
    return m_Total.load() + m_SourceHeader.GetHeaderSize() + GetBlocksInfoSize(m_Source->GetBlocksInfo()) +
        GetDirectorySize(m_Source->GetNodes());
}
