#pragma once
// Test helper: counts this process's threads by their system name.
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>

inline int CountThreadsNamed(const std::string& name)
{
    int count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    while (dirent* entry = readdir(tasks))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        count += line == name;
    }
    closedir(tasks);
    return count;
}

// Threads name themselves as they start: waits (up to 5 s) until the count
// reaches expected, and answers the last count seen.
inline int WaitForThreadsNamed(const std::string& name, int expected)
{
    int count = CountThreadsNamed(name);
    for (int i = 0; i < 5000 && count != expected; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        count = CountThreadsNamed(name);
    }
    return count;
}
