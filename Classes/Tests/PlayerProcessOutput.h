#pragma once
// Runs a player process and answers everything it printed and how it ended.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct PlayerRun
{
    std::string output;  // standard output and error, as they came
    int exitStatus = -1; // -1 when the process did not exit by itself
    int signal = 0;      // the signal that ended it; 0 when none did
};

// How the process ended, from a wait status.
inline void SetPlayerEnd(PlayerRun& run, int status)
{
    if (WIFEXITED(status))
        run.exitStatus = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        run.signal = WTERMSIG(status);
}

// Runs a shell command line (which sends the player's standard error where
// it wants it, usually "2>&1") and answers what it printed and how it ended:
// a sanitized player that reports at exit ends with a status of its own.
inline PlayerRun RunPlayerCommand(const std::string& command)
{
    PlayerRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[4096];
    size_t read;
    while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        run.output.append(buffer, read);
    const int status = pclose(pipe);
    if (status != -1)
        SetPlayerEnd(run, status);
    return run;
}

// Runs the program (arguments[0]) without a shell, with HOME set to home and
// the XDG data and cache folders in it, so that nothing lands in the real
// user's folders.
inline PlayerRun RunPlayerProcess(const std::vector<std::string>& arguments, const std::string& home)
{
    PlayerRun run;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    // The environment is made before the fork: the child only execs.
    std::string ownVariables[] = {"HOME=" + home, "XDG_DATA_HOME=" + home + "/.local/share", "XDG_CACHE_HOME=" + home + "/.cache"};
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable)
    {
        bool replaced = false;
        for (const std::string& own : ownVariables)
            replaced = replaced || std::strncmp(*variable, own.c_str(), own.find('=') + 1) == 0;
        if (!replaced)
            environment.push_back(*variable);
    }
    for (std::string& own : ownVariables)
        environment.push_back(own.data());
    environment.push_back(nullptr);

    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return run;
    const pid_t child = fork();
    if (child == 0)
    {
        dup2(pipeEnds[1], 1);
        dup2(pipeEnds[1], 2);
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    if (child < 0)
    {
        close(pipeEnds[0]);
        return run;
    }
    char buffer[4096];
    ssize_t count;
    while ((count = read(pipeEnds[0], buffer, sizeof(buffer))) != 0)
    {
        if (count > 0)
            run.output.append(buffer, size_t(count));
        else if (errno != EINTR)
            break;
    }
    close(pipeEnds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    SetPlayerEnd(run, status);
    return run;
}
