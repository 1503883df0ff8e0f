#pragma once
// The lines the kit writes to the lowest layers' log, for the tests to read.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "Runtime/Base/BaseLog.h"

namespace kit_test_peers
{
// The lines of the lowest layers' log while in scope (the kit logs there).
class BaseLogLines
{
public:
    BaseLogLines() : m_Previous(SetBaseLogSink(&Record)) { Lines().clear(); }
    ~BaseLogLines() { SetBaseLogSink(m_Previous); }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(Lock());
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }
    // The kit logs once its pass has released the peer's lock, after the
    // pass's answers went out: a line may come just after the client heard
    // them. Waits for count lines (at most a few seconds), then takes all.
    std::vector<std::string> TakeAtLeast(size_t count)
    {
        std::unique_lock<std::mutex> guard(Lock());
        Arrived().wait_for(guard, std::chrono::seconds(5), [count] { return Lines().size() >= count; });
        std::vector<std::string> lines;
        lines.swap(Lines());
        return lines;
    }

private:
    static std::mutex& Lock()
    {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::condition_variable& Arrived()
    {
        static std::condition_variable arrived;
        return arrived;
    }
    static void Record(const char* message, const char*, int, int, int)
    {
        {
            std::lock_guard<std::mutex> guard(Lock());
            Lines().emplace_back(message);
        }
        Arrived().notify_all();
    }
    BaseLogSink m_Previous;
};

inline size_t CountContaining(const std::vector<std::string>& lines, const std::string& text)
{
    size_t count = 0;
    for (const std::string& line : lines)
        count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
}
} // namespace kit_test_peers
