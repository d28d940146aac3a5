#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

// Milliseconds of the monotonic clock (<chrono> is unusable under the Shift-JIS literal set).
int64_t MonotonicMs();

// A child process started with its own environment additions and standard error to a file.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& errFile = "/dev/null");
    ~ChildProcess();
    // The exit code, 128 for a signal, or -1 when it did not end within the time (it is then
    // killed).
    int Wait(int64_t limitMs);
    // The exit code (128 for a signal) once it has ended, -1 while it runs or after Wait
    // killed it.
    int Poll();
    pid_t Pid() const { return pid; }

private:
    pid_t pid;
    bool ended = false;
    int exitCode = -1;
};

// Runs a shell command and returns its standard output.
std::string RunAndRead(const std::string& command);

// An X server of the test's own (Xvfb), on a free display; empty Display() when none started.
class VirtualDisplay {
public:
    VirtualDisplay();
    ~VirtualDisplay();
    const std::string& Display() const { return display; }

private:
    pid_t pid = -1;
    std::string display;
};
