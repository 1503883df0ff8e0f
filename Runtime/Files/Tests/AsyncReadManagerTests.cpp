/*
 * Exercises the asynchronous read manager: range reads, failures, its cache of open files, use
 * from several threads and shutdown with work still queued. Most tests submit a request and block
 * until it finishes, then look at its status, its buffer and the cached paths. The shutdown test
 * manages the manager's lifetime itself and uses a gated memory file system to hold the read
 * thread at a known point.
 */
#include "Runtime/Files/Tests/FilesTestSupport.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "Runtime/Files/AsyncReadManager.h"
#include "Runtime/Threads/Tests/ThreadStateProbe.h"

class AsyncReadManagerTest : public FilesTest
{
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        CreateAsyncReadManager();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the manager goes before the environment it was created in.
        DestroyAsyncReadManager();
        FilesTest::TearDown();
    }

    // Waiting before returning lets callers keep the request and its buffer on the stack, as the
    // manager works on them through the reference.
    static void ReadAndWait(AsyncReadCommand& request)
    {
        GetAsyncReadManager().Request(request);
        WaitForAsyncRead(request);
    }

    // Strips the test root and its '/' from each path and sorts the names, so comparisons show
    // which files are cached but not in what order.
    std::vector<std::string> CachedNames()
    {
        dynamic_array<core_string> paths;
        GetAsyncReadManager().GetCachedPaths(paths);
        std::vector<std::string> names;
        for (const core_string& p : paths)
            names.push_back(std::string(p.c_str()).substr(m_Root.size() + 1));
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(AsyncReadManagerTest, ReadsRangesAndFailsShortReads)
{
    std::string text(1600, '\0');
    // A repeating alphabet makes a wrong offset visible: byte 100 must be 'w', since 100 % 26 is
    // 22.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char('a' + i % 26);
    std::string path = Path("data");
    WriteText(path, text);

    char buffer[1000];
    AsyncReadCommand request;
    request.path = path.c_str();
    request.offset = 100;
    request.size = 500;
    request.buffer = buffer;
    request.userValue = 77;
    ReadAndWait(request);
    EXPECT_EQ(request.status.load(), kAsyncReadDone);
    EXPECT_EQ(std::string(buffer, 500), text.substr(100, 500));
    EXPECT_EQ(request.userValue, 77u);

    // 1000 bytes where only 600 remain: failed, though the 600 arrived.
    request.offset = 1000;
    request.size = 1000;
    ReadAndWait(request);
    EXPECT_EQ(request.status.load(), kAsyncReadFailed);
    EXPECT_EQ(std::string(buffer, 600), text.substr(1000, 600));

    // Waiting on a finished or never-submitted request returns at once.
    WaitForAsyncRead(request);
    AsyncReadCommand fresh;
    EXPECT_EQ(fresh.status.load(), kAsyncReadNotSubmitted);
    WaitForAsyncRead(fresh);

    AsyncReadCommand unknown;
    // A command the manager does not know must end as failed rather than leave the waiter hanging.
    unknown.command = 9;
    ReadAndWait(unknown);
    EXPECT_EQ(unknown.status.load(), kAsyncReadFailed);
}

TEST_F(AsyncReadManagerTest, MissingFilesLogAndLeaveTheSlotEmpty)
{
    char buffer[4];
    AsyncReadCommand request;
    std::string missing = Path("missing");
    request.path = missing.c_str();
    request.size = 4;
    request.buffer = buffer;
    // Capture starts before the request is submitted and ends after the wait, so the message falls
    // inside it whichever thread logs it.
    testing::internal::CaptureStdout();
    ReadAndWait(request);
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(request.status.load(), kAsyncReadFailed);
    EXPECT_NE(output.find("Could not open file " + missing + " for read"), std::string::npos) << output;
    // A failed open must not take up a cache slot.
    EXPECT_TRUE(CachedNames().empty());
}

// A file asked for again and again while it cannot be opened is logged once;
// once it has opened, a new failure is logged again.
TEST_F(AsyncReadManagerTest, AFileThatCannotBeOpenedIsLoggedOnceUntilItOpens)
{
    char buffer[4];
    const std::string path = Path("comes and goes");
    // Each call builds a new request, so whatever suppresses repeated messages has to be
    // remembered by the manager, not by the request.
    auto read = [&] {
        AsyncReadCommand request;
        request.path = path.c_str();
        request.size = 4;
        request.buffer = buffer;
        ReadAndWait(request);
        return request.status.load();
    };
    auto failuresLogged = [&](int reads) {
        testing::internal::CaptureStdout();
        for (int i = 0; i < reads; ++i)
            EXPECT_EQ(read(), kAsyncReadFailed);
        const std::string output = testing::internal::GetCapturedStdout();
        size_t count = 0;
        // Counts occurrences by resuming one character past the previous match.
        for (size_t at = output.find("Could not open file"); at != std::string::npos; at = output.find("Could not open file", at + 1))
            ++count;
        return count;
    };
    EXPECT_EQ(failuresLogged(5), 1u);
    WriteText(path, "abcd");
    EXPECT_EQ(read(), kAsyncReadDone);
    // The cached file must be closed before it is removed: on POSIX systems removing a name leaves
    // open handles readable, so the next read could still succeed.
    AsyncReadCommand closeAll;
    closeAll.command = kAsyncReadCommandCloseAll;
    ReadAndWait(closeAll);
    std::remove(path.c_str());
    // The successful read in between reset the suppression, so three more failures log one new
    // message.
    EXPECT_EQ(failuresLogged(3), 1u);
}

TEST_F(AsyncReadManagerTest, TheSixthFileEvictsTheLeastRecentlyUsed)
{
    char byte;
    auto readFrom = [&](const std::string& name) {
        AsyncReadCommand request;
        std::string path = Path(name);
        request.path = path.c_str();
        request.size = 1;
        request.buffer = &byte;
        ReadAndWait(request);
        EXPECT_EQ(request.status.load(), kAsyncReadDone) << name;
    };
    for (int i = 1; i <= 6; ++i)
        WriteText(Path("f" + std::to_string(i)), "x");
    for (int i = 1; i <= 5; ++i)
        readFrom("f" + std::to_string(i));
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5"}));
    // Five files are held at most, so the sixth pushes out f1, the one unused for longest.
    readFrom("f6");
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"f2", "f3", "f4", "f5", "f6"}));
    // Using f2 again makes f3 the oldest.
    readFrom("f2");
    // f1 has to be opened again and takes the place of f3. Had the read of f2 not counted as a
    // use, f2 would have gone instead.
    readFrom("f1");
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"f1", "f2", "f4", "f5", "f6"}));

    GetAsyncReadManager().CloseCachedFile(Path("f4").c_str());
    EXPECT_EQ(CachedNames(), (std::vector<std::string>{"f1", "f2", "f5", "f6"}));
    // Closing a path that is not cached changes nothing.
    GetAsyncReadManager().CloseCachedFile(Path("never-opened").c_str());
    EXPECT_EQ(CachedNames().size(), 4u);

    AsyncReadCommand closeAll;
    closeAll.command = kAsyncReadCommandCloseAll;
    ReadAndWait(closeAll);
    EXPECT_EQ(closeAll.status.load(), kAsyncReadDone);
    EXPECT_TRUE(CachedNames().empty());
}

TEST_F(AsyncReadManagerTest, ManyThreadsSubmitAndWait)
{
    std::string text(4096, 'q');
    // Neighbouring 64-byte blocks differ, so a read that lands in the next block is caught.
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = char(i * 31);
    std::string path = Path("shared");
    WriteText(path, text);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            char buffer[64];
            AsyncReadCommand request;
            request.path = path.c_str();
            request.buffer = buffer;
            request.size = 64;
            for (int i = 0; i < 200; ++i)
            {
                // Walks through the 64 blocks of the 4096-byte file, each thread starting
                // elsewhere: thread 1 begins at 200 % 64 = 8, offset 512. The highest offset is 63
                // * 64 = 4032, whose read ends exactly at the end of the file.
                request.offset = uint64_t((t * 200 + i) % 64) * 64;
                // Reusing one request is fine here because each round waits for it to finish
                // before changing it.
                GetAsyncReadManager().Request(request);
                WaitForAsyncRead(request);
                if (request.status.load() != kAsyncReadDone || std::memcmp(buffer, text.data() + request.offset, 64) != 0)
                    ++failures;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

namespace
{
// A handler whose opens hold the read thread until the test lets them go.
class GateFileSystem : public MemoryFileSystem
{
public:
    GateFileSystem() : MemoryFileSystem("gate:") {}
    bool Open(FileSystemEntry& entry, FilePermission mode) override
    {
        // Signals first and then waits, so the test knows the read thread is inside the open
        // before it queues anything else.
        entered.Signal();
        release.WaitForSignal();
        return MemoryFileSystem::Open(entry, mode);
    }
    Semaphore entered;
    Semaphore release;
};
}

// Built on FilesTest rather than the manager's fixture, because the test itself destroys the
// manager midway.
TEST_F(FilesTest, DestroyingTheManagerFailsQueuedRequestsAndWakesTheirWaiters)
{
    GateFileSystem gate;
    GetFileSystem().Mount(&gate);
    CreateAsyncReadManager();
    // The read thread is held inside an open, so the requests behind it stay
    // queued.
    char gateBuffer[4];
    AsyncReadCommand blocking;
    blocking.path = "gate:/file";
    blocking.size = 4;
    blocking.buffer = gateBuffer;
    GetAsyncReadManager().Request(blocking);
    // Queueing before this point could let the read thread pick up one of the plain requests
    // first.
    gate.entered.WaitForSignal();

    std::string path = Path("plain");
    WriteText(path, "abcd");
    char buffers[2][4];
    AsyncReadCommand queued[2];
    for (int i = 0; i < 2; ++i)
    {
        queued[i].path = path.c_str();
        queued[i].size = 4;
        queued[i].buffer = buffers[i];
        GetAsyncReadManager().Request(queued[i]);
    }
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        WaitForAsyncRead(queued[0]);
        woke = true;
    });
    // Holds back the shutdown until the waiter has announced itself, so the test covers waking a
    // thread that is already waiting.
    while (!queued[0].waiting.load())
        std::this_thread::yield();
    std::atomic<pid_t> destroyerID{0};
    std::thread destroyer([&] {
        // The ID is published before the destroy call, which blocks; zero stands for not yet set,
        // and the wait below returns once the value differs from it.
        destroyerID = CurrentKernelThreadID();
        destroyerID.notify_one();
        DestroyAsyncReadManager();
    });
    // The destroyer asks the thread to quit, then blocks joining it: only
    // then does the open return, so the queued requests are never read.
    destroyerID.wait(0);
    EXPECT_EQ(kProbedThreadBlocked, WaitUntilThreadBlocks(destroyerID.load(), [] { return false; }));
    // Opening the gate any earlier could let the read thread serve the queued requests before it
    // was told to quit.
    gate.release.Signal();
    destroyer.join();
    waiter.join();
    // The gate is a local object, so it is unmounted before it goes out of scope, and only after
    // the manager that used it is gone.
    GetFileSystem().Unmount(&gate);

    EXPECT_TRUE(woke.load());
    EXPECT_EQ(blocking.status.load(), kAsyncReadFailed) << "the gated file does not exist";
    // The plain file exists and is readable, so failure here can come only from the shutdown.
    for (AsyncReadCommand& request : queued)
        EXPECT_EQ(request.status.load(), kAsyncReadFailed);
}
