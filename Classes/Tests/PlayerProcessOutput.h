#pragma once
// Runs a shell command (a player run) and answers everything it printed.
#include <cstdio>
#include <string>

inline std::string RunPlayerCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, read);
    pclose(pipe);
    return output;
}
