#pragma once
// A base log sink for tests: keeps every line it is given.
#include <string>
#include <vector>

struct RecordedLine
{
    std::string message;
    std::string file;
    int line;
    int mode;
    int instanceID;
};

inline std::vector<RecordedLine>& RecordedLines()
{
    static std::vector<RecordedLine> lines;
    return lines;
}

inline void RecordLine(const char* message, const char* file, int line, int mode, int instanceID)
{
    RecordedLines().push_back({message, file, line, mode, instanceID});
}
