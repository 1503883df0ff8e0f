/*
 * Feeds bundle bytes piece by piece into the streaming loader and checks the outcome in the cache,
 * in memory and in error reports. Some tests drive the load operation directly, one drives the
 * download stream object, and others run a WWW request against a loopback server whose handler
 * decides when bytes go out. Data may arrive on other threads, but a successful download becomes
 * done only after UpdateAssetBundleStreams has integrated it, so the tests call that themselves.
 * Conditions that depend on another thread are polled with a time limit, so that a hang shows up
 * as a failure.
 */
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Platform/WebConnection/TestSupport/LoopbackHttpServer.h"
#include "Runtime/AssetBundles/AssetBundleDownloadStream.h"
#include "Runtime/AssetBundles/AssetBundleLoadFromStreamAsyncOperation.h"
#include "Runtime/AssetBundles/CachingManager.h"
#include "Runtime/Archive/Tests/ArchiveTestUtilities.h"
#include "Runtime/AssetBundles/Tests/AssetBundleTestSupport.h"
#include "Runtime/Compression/Compression.h"
#include "Runtime/Files/FileUtilities.h"
#include "Runtime/Loading/PersistentManager.h"
#include "Runtime/Logging/LogCapture.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Runtime/WWW/WWW.h"

namespace
{
// Polls every 2 ms and returns false once the time is up. The condition is tested before the
// clock, so it runs at least once. Server handlers use it as well as the tests, so state shared
// through it has to be safe to read across threads.
bool WaitUntil(const std::function<bool()>& condition, double seconds = 20.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class StreamTest : public AssetBundleTest
{
protected:
    // A stream operation fed the bytes in pieces, finished; released at tear-down.
    AssetBundleLoadFromStreamAsyncOperation* Stream(const std::vector<uint8_t>& bytes, const char* entryName, uint32_t crc = 0,
                                                   size_t piece = 1000)
    {
        AssetBundleLoadFromStreamAsyncOperation* operation =
            VELMO_NEW(AssetBundleLoadFromStreamAsyncOperation, kMemResource)("http://host/probes.bundle");
        // Stored before any data is fed, so tear-down releases the operation whether or not the
        // stream succeeds.
        m_Operations.push_back(operation);
        operation->SetCacheEntryName(entryName);
        operation->SetExpectedCRC(crc);
        bool accepted = true;
        // Stops at the first refused piece. 2500 bytes with the default piece size go in as 1000,
        // 1000 and 500.
        for (size_t offset = 0; offset < bytes.size() && accepted; offset += piece)
            accepted = operation->FeedData(bytes.data() + offset, std::min(piece, bytes.size() - offset));
        // Integration runs only after all pieces and the finish were accepted. A failed stream
        // skips it and keeps the result and error text it set itself, which the failure tests
        // read.
        if (accepted && operation->FinishStream())
        {
            operation->IntegrateMainThread();
            operation->SetState(PreloadManagerOperation::kDone);
        }
        return operation;
    }
    Cache& TheCache() { return *GetCachingManager().GetCurrentCache(); }
    // Forty probes, uncompressed, directory in front: conversion starts with the first pieces.
    std::vector<uint8_t> WriteDownloadBundle()
    {
        TestBundleSpec spec;
        spec.probeCount = 40;
        spec.coding = BundleCoding::kNone;
        spec.directoryInFront = true;
        return WriteBundle(PathOf("src.bundle"), spec);
    }
    // The length is just announced and not tied to what a handler then writes, which lets a test
    // promise more bytes than it sends.
    static std::string ResponseHead(size_t length)
    {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(length) + "\r\nConnection: close\r\n\r\n";
    }
};
}

TEST_F(StreamTest, CachedStreamCommitsALockedEntry)
{
    TestBundleSpec spec;
    spec.coding = BundleCoding::kLzma;
    const std::vector<uint8_t> bytes = WriteBundle(PathOf("src.bundle"), spec);
    const core_string entryName = Cache::GetEntryName("http://host/probes.bundle", Hash128());
    AssetBundleLoadFromStreamAsyncOperation* operation = Stream(bytes, entryName.c_str());
    ASSERT_EQ(operation->GetResult(), 0) << operation->GetErrorText().c_str();
    AssetBundle* bundle = BundleOf(operation);
    ASSERT_NE(bundle, nullptr);
    // WriteBundle gives probe i the value 100 + i, so 101 shows that the right object came through
    // the conversion.
    EXPECT_EQ(Probe(bundle, "Assets/Probe1.asset")->m_Value, 101);

    // The expected folder is rebuilt from the cache root and the entry name, independently of what
    // the bundle reports.
    const core_string entry = AppendPathName(TheCache().GetCachePath("", false), entryName);
    EXPECT_EQ(bundle->m_StorageFolder, entry);
    EXPECT_TRUE(bundle->m_StorageFolderIsCacheEntry);
    // Two different locks are checked: the __lock file is gone once the entry is committed, while
    // the cache still reports the entry as locked because the loaded bundle uses it.
    EXPECT_FALSE(FileExists(AppendPathName(entry, "__lock").c_str()));
    EXPECT_TRUE(TheCache().IsEntryLocked(entry.c_str()));
    // The cache counts the info file as well as the data file, so both lengths have to go into the
    // sum.
    EXPECT_EQ(TheCache().GetUsedBytes(), int64_t(GetFileLength(AppendPathName(entry, "__info").c_str()) +
                                                 GetFileLength(AppendPathName(entry, "__data").c_str())));
    int64_t lastUse = 0;
    EXPECT_TRUE(ReadEntryInfo(entry.c_str(), &lastUse));

    // Unloading unlocks the entry and leaves it in the cache.
    UnloadAssetBundle(bundle, true);
    EXPECT_FALSE(TheCache().IsEntryLocked(entry.c_str()));
    EXPECT_TRUE(DirectoryExists(entry.c_str()));
}

TEST_F(StreamTest, EntryInUseIsNotReplacedByASecondDownload)
{
    TestBundleSpec spec;
    const std::vector<uint8_t> bytes = WriteBundle(PathOf("src.bundle"), spec);
    const core_string entryName = Cache::GetEntryName("http://host/probes.bundle", Hash128());
    AssetBundle* first = BundleOf(Stream(bytes, entryName.c_str()));
    ASSERT_NE(first, nullptr);
    const core_string data = AppendPathName(first->m_StorageFolder, "__data");
    // The inode number identifies the file itself. A replacement under the same path could have
    // equal bytes and size, so comparing contents would not reveal it.
    struct stat before = {};
    ASSERT_EQ(stat(data.c_str(), &before), 0);
    LogCapture log;
    // Same bytes and same entry name, so this stream aims at the folder that the first bundle
    // still has open.
    AssetBundleLoadFromStreamAsyncOperation* second = Stream(bytes, entryName.c_str());
    EXPECT_EQ(log.CountContaining("Couldn't remove existing cached file"), 1u);
    EXPECT_EQ(second->GetResult(), kAssetBundleLoadAlreadyLoaded);
    struct stat after = {};
    ASSERT_EQ(stat(data.c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the loaded bundle's archive stays the same file";
    // The first bundle must still resolve its objects after the refused second load.
    EXPECT_EQ(Probe(first, "Assets/Probe2.asset")->m_Value, 102);
}

TEST_F(StreamTest, FullCacheFallsBackToMemory)
{
    TestBundleSpec spec;
    const std::vector<uint8_t> bytes = WriteBundle(PathOf("src.bundle"), spec);
    const core_string held = TheCache().GetCachePath("held", true);
    WriteFileBytes(std::string(held.c_str()) + "/__data", std::vector<uint8_t>(10, 1));
    TheCache().AddEntry(held.c_str(), 10);
    // The lock keeps this entry from being evicted to make room for the new one.
    TheCache().LockEntry(held.c_str());
    // 10 of 20 bytes are taken by the locked entry. The 10 left are too few for the bundle, and
    // nothing else can be freed.
    TheCache().SetSpaceLimit(20);
    LogCapture log;
    AssetBundleLoadFromStreamAsyncOperation* operation = Stream(bytes, "0123456789012345678901234567890123456789");
    EXPECT_EQ(log.CountMessage("Not enough space in cache to write file."), 1u);
    // A full cache is logged but isn't a load error.
    ASSERT_EQ(operation->GetResult(), 0) << operation->GetErrorText().c_str();
    AssetBundle* bundle = BundleOf(operation);
    ASSERT_NE(bundle, nullptr);
    EXPECT_FALSE(bundle->m_StorageFolderIsCacheEntry);
    EXPECT_EQ(bundle->m_StorageFolder.compare(0, 5, "mem:/"), 0) << bundle->m_StorageFolder.c_str();
    EXPECT_TRUE(DirectoryExists(held.c_str()));
    // A copy, because the bundle and its member are gone after the unload below.
    const core_string folder = bundle->m_StorageFolder;
    UnloadAssetBundle(bundle, true);
    EXPECT_FALSE(DirectoryExists(folder.c_str())) << "a memory folder goes with its bundle";
}

TEST_F(StreamTest, ReencodedCrcMismatchGivesCode2)
{
    TestBundleSpec spec;
    spec.coding = BundleCoding::kLzma;
    uint32_t crc = 0;
    // For LZMA the checksum is taken over the uncompressed node contents, not over the returned
    // file bytes.
    const std::vector<uint8_t> bytes = WriteBundle(PathOf("src.bundle"), spec, &crc);
    LogCapture log;
    // Flipping the lowest bit gives a value that differs from the real checksum whatever that is.
    AssetBundleLoadFromStreamAsyncOperation* operation = Stream(bytes, "", crc ^ 1u);
    EXPECT_EQ(operation->GetResult(), kAssetBundleLoadInvalidCRC);
    char expected[256];
    std::snprintf(expected, sizeof(expected), "CRC Mismatch. Provided %x, calculated %x from data. Will not load AssetBundle '%s'",
                  crc ^ 1u, crc, "http://host/probes.bundle");
    EXPECT_EQ(std::string(operation->GetErrorText().c_str()), expected);
    EXPECT_FALSE(operation->FeedData(bytes.data(), 10)) << "a failed stream takes no more data";
    EXPECT_FALSE(operation->FinishStream());

    // The same bytes with the right checksum must load, which shows that the refusal above came
    // from the checksum alone.
    AssetBundleLoadFromStreamAsyncOperation* matching = Stream(bytes, "", crc);
    EXPECT_EQ(matching->GetResult(), 0) << matching->GetErrorText().c_str();
}

TEST_F(StreamTest, DirectoriesWithoutSerializedFilesOrWithEscapingPathsAreRefused)
{
    // The paths climb out directly, start at the root, use a backslash, or enter a folder and then
    // climb out past it. Writing such a bundle succeeds; it is the stream that has to refuse it.
    for (const char* nodePath : {"../../escape", "/absolute", "a\\b", "a/../../b"})
    {
        SCOPED_TRACE(nodePath);
        TestBundleSpec spec;
        spec.serializedNodePath = nodePath;
        const std::vector<uint8_t> bytes = WriteBundle(PathOf("bad.bundle"), spec);
        LogCapture log;
        AssetBundleLoadFromStreamAsyncOperation* operation = Stream(bytes, "0123456789012345678901234567890123456789");
        EXPECT_EQ(operation->GetResult(), kAssetBundleLoadNotValid);
        EXPECT_EQ(operation->GetResultBundle(), 0);
        EXPECT_FALSE(DirectoryExists(PathOf("escape").c_str()));
    }
    {
        SCOPED_TRACE("no serialized file");
        // The archive itself is well formed, but its one node has no serialized file flag, so
        // there is nothing to load a bundle from.
        ASSERT_TRUE(WriteArchiveWithWriter(PathOf("plain.bundle"), {{"plain.resource", MakeText(100), 0}}, Layout::kDirectoryAtEnd,
                                           kCompressionNone, 4096));
        LogCapture log;
        AssetBundleLoadFromStreamAsyncOperation* operation = Stream(ReadFileBytes(PathOf("plain.bundle")), "");
        EXPECT_EQ(operation->GetResult(), kAssetBundleLoadNotValid);
        EXPECT_EQ(log.CountMessage("The 'http://host/probes.bundle' file is not a valid AssetBundle."), 1u);
    }
}

TEST_F(StreamTest, DownloadInThousandBytePiecesLoadsWhileItArrives)
{
    const std::vector<uint8_t> bytes = WriteDownloadBundle();
    // More than 4000 bytes means at least five pieces, so four or more go out before the one that
    // is held back.
    ASSERT_GT(bytes.size(), 4000u);
    std::atomic<size_t> sent{0};
    // Set by the test thread and read by the server handler, hence atomic.
    std::atomic<bool> release{false};
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write(ResponseHead(bytes.size()));
        for (size_t offset = 0; offset < bytes.size() && !exchange.Stopping(); offset += 1000)
        {
            // The last piece waits until the test has seen the conversion under way.
            if (offset + 1000 >= bytes.size())
                WaitUntil([&] { return release.load() || exchange.Stopping(); });
            exchange.Write(bytes.data() + offset, std::min<size_t>(1000, bytes.size() - offset));
            sent.store(offset + 1000);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }));
    const std::string url = server.Url("/probes.bundle");
    WWW* request = WWW::Create(url.c_str(), nullptr, -1, {}, true, Hash128(1, 2), 0);
    ASSERT_NE(request, nullptr);
    // The request runs in the background, so the stream and its size may not be there yet right
    // after Create.
    ASSERT_TRUE(WaitUntil([&] { return request->GetAssetBundleStream() != nullptr && request->GetStreamExpectedSize() != 0; }));
    AssetBundleDownloadStream* stream = static_cast<AssetBundleDownloadStream*>(request->GetAssetBundleStream());
    EXPECT_EQ(request->GetStreamExpectedSize(), bytes.size());
    // The server still holds the last piece here, so any progress proves that conversion doesn't
    // wait for the whole file.
    EXPECT_TRUE(WaitUntil([&] { return stream->GetOperation().GetProgress() > 0.0f; }));
    EXPECT_FALSE(request->IsDone());
    // Has to come before the wait below, since the request can't finish without the last piece.
    release.store(true);
    // The update belongs inside the polling loop: the bundle is integrated by that call, and
    // without it the request would not become done.
    ASSERT_TRUE(WaitUntil([&] {
        UpdateAssetBundleStreams();
        return request->IsDone();
    }));
    EXPECT_EQ(request->GetError(), nullptr);
    EXPECT_TRUE(request->IsCached());
    AssetBundle* bundle = ObjectCast<AssetBundle>(FindObjectInMap(stream->GetBundleID()));
    ASSERT_NE(bundle, nullptr);
    // Probe 39 is the last of the forty, with value 100 + 39.
    EXPECT_EQ(Probe(bundle, "Assets/Probe39.asset")->m_Value, 139);
    EXPECT_EQ(bundle->m_StorageFolder,
              AppendPathName(TheCache().GetCachePath("", false), Cache::GetEntryName(url.c_str(), Hash128(1, 2))));
    request->Release();
    server.Stop();
}

TEST_F(StreamTest, CancelledDownloadIsDoneWithoutItsBundle)
{
    const std::vector<uint8_t> bytes = WriteDownloadBundle();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Start([&](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write(ResponseHead(bytes.size()));
        // Sends the first 2000 bytes and then keeps the connection open until the server stops, so
        // the request can't end through completion or a closed connection.
        exchange.Write(bytes.data(), 2000);
        WaitUntil([&] { return exchange.Stopping(); });
    }));
    WWW* request = WWW::Create(server.Url("/cancel.bundle").c_str(), nullptr, -1, {});
    ASSERT_TRUE(WaitUntil([&] { return request->GetAssetBundleStream() != nullptr; }));
    EXPECT_FALSE(request->IsDone());
    request->Cancel();
    EXPECT_TRUE(WaitUntil([&] { return request->IsDone(); }));
    // Must return although no further data will come, because the request is already done.
    request->BlockUntilDone();
    // Gives the streams a chance to integrate, so that the ID of 0 below shows the cancelled
    // bundle isn't created late.
    UpdateAssetBundleStreams();
    EXPECT_EQ(static_cast<AssetBundleDownloadStream*>(request->GetAssetBundleStream())->GetBundleID(), 0);
    request->Release();
    server.Stop();
}

TEST_F(StreamTest, ByteFlippedDownloadsFailWithAnError)
{
    TestBundleSpec spec;
    spec.coding = BundleCoding::kLzma;
    const std::vector<uint8_t> bytes = WriteBundle(PathOf("src.bundle"), spec);
    LogCapture log;
    int failed = 0;
    // The step grows with the position: 0 to 8 are all visited, then 10, 12, and from 100 the next
    // is 113. The start of the archive is covered densely while the number of loads stays small.
    for (size_t position = 0; position < bytes.size(); position += 1 + position / 8)
    {
        std::vector<uint8_t> flipped = bytes;
        flipped[position] ^= 0xff;
        AssetBundleLoadFromStreamAsyncOperation* operation = Stream(flipped, "", 0, 333);
        // A flipped byte may leave the bundle loadable, so both outcomes pass. What must not
        // happen is a missing bundle without a result code and error text.
        if (AssetBundle* bundle = BundleOf(operation))
            UnloadAssetBundle(bundle, true);
        else
        {
            ++failed;
            EXPECT_NE(operation->GetResult(), 0) << position;
            EXPECT_FALSE(operation->GetErrorText().empty()) << position;
        }
        // Released in each round so that the loads don't pile up until tear-down.
        ReleaseAssetBundleLoad(operation);
        // Stream appended this operation last, so this removes exactly that pointer and keeps
        // tear-down from releasing it twice.
        m_Operations.pop_back();
    }
    EXPECT_GT(failed, 0);
}

TEST_F(StreamTest, FedBytesAddUpAndASuccessfulStreamIsDoneAfterTheNextUpdate)
{
    const std::vector<uint8_t> bytes = WriteDownloadBundle();
    ASSERT_GT(bytes.size(), 300u);
    struct Case
    {
        const char* name;
        std::vector<size_t> pieces; // the last one carries the last-chunk flag
        bool whole;
    };
    // Both cases end with an empty piece, so the last-chunk flag must take effect even when no
    // bytes come with it. 300 bytes are too few for this bundle, which makes the first case fail
    // at that point.
    const Case cases[] = {
        {"first 300 bytes in 100, 200 and 0", {100, 200, 0}, false},
        {"whole bundle in 100, the rest and 0", {100, bytes.size() - 100, 0}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogCapture quiet;
        // Holds the reference that keeps the stream alive; the typed reference below depends on
        // it.
        RefPtr<WWWAssetBundleStream> made = CreateAssetBundleDownloadStream(WWWAssetBundleStreamParams{"http://host/fed.bundle", Hash128(), 0, false});
        AssetBundleDownloadStream& stream = static_cast<AssetBundleDownloadStream&>(*made);
        EXPECT_EQ(stream.GetExpectedSize(), 0u) << "no archive header read yet";
        size_t offset = 0;
        for (size_t i = 0; i < c.pieces.size(); ++i)
        {
            // Checked before each piece, so the data must not count as complete before the flagged
            // one has been fed.
            EXPECT_FALSE(stream.IsDataComplete());
            stream.FeedData(bytes.data() + offset, c.pieces[i], i + 1 == c.pieces.size());
            offset += c.pieces[i];
        }
        EXPECT_EQ(stream.GetBytesFed(), offset);
        EXPECT_TRUE(stream.IsDataComplete());
        EXPECT_FALSE(stream.IsCached()) << "caching was not asked for";
        if (c.whole)
        {
            EXPECT_FALSE(stream.IsDone()) << "done only once the frame has integrated it";
            EXPECT_FALSE(stream.HasFailed());
            UpdateAssetBundleStreams();
            EXPECT_TRUE(stream.IsDone());
            AssetBundle* bundle = ObjectCast<AssetBundle>(FindObjectInMap(stream.GetBundleID()));
            ASSERT_NE(bundle, nullptr);
            UnloadAssetBundle(bundle, true);
        }
        else
        {
            EXPECT_TRUE(stream.IsDone()) << "a failed stream is done at once";
            EXPECT_TRUE(stream.HasFailed());
            EXPECT_FALSE(stream.GetError().empty());
            // 300 bytes were fed before the failure, and these 10 make the 310 expected below.
            stream.FeedData(bytes.data(), 10, true);
            EXPECT_EQ(stream.GetBytesFed(), 310u) << "later pieces still count";
        }
    }
}

TEST_F(StreamTest, DownloadCutMidwayEndsWithAnErrorNotAWait)
{
    const std::vector<uint8_t> bytes = WriteDownloadBundle();
    LoopbackHttpServer server;
    // Announces the whole bundle, sends half and closes the connection.
    ASSERT_TRUE(server.Start([&](const LoopbackHttpRequest&, LoopbackHttpExchange& exchange) {
        exchange.Write(ResponseHead(bytes.size()));
        exchange.Write(bytes.data(), bytes.size() / 2);
    }));
    LogCapture quiet;
    WWW* request = WWW::Create(server.Url("/cut.bundle").c_str(), nullptr, -1, {});
    ASSERT_NE(request, nullptr);
    std::atomic<bool> returned{false};
    // The blocking call runs on its own thread so that a wait that never ends becomes a failed
    // check and doesn't hang the test.
    std::thread waiter([&] {
        request->BlockUntilDone();
        returned.store(true);
    });
    const bool ended = WaitUntil([&] { return returned.load(); });
    // Cancelling frees the waiting thread; without it the join below could block for good.
    if (!ended)
        request->Cancel();
    // The thread uses the request, so it has to be finished before the request is released.
    waiter.join();
    EXPECT_TRUE(ended) << "the blocking wait ends when the connection closes";
    EXPECT_TRUE(request->IsDone());
    ASSERT_NE(request->GetError(), nullptr);
    EXPECT_GT(std::strlen(request->GetError()), 0u);
    ASSERT_NE(request->GetAssetBundleStream(), nullptr);
    EXPECT_EQ(static_cast<AssetBundleDownloadStream*>(request->GetAssetBundleStream())->GetBundleID(), 0);
    request->Release();
    server.Stop();
}
