#include "support/Processes.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int64_t MonotonicMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& errFile)
{
    pid = ::fork();
    if (pid == 0) {
        for (const std::string& e : env) {
            // NAME=value sets a variable and a bare NAME removes it. The split is at the first
            // equals sign, so the value may contain more of them.
            const size_t eq = e.find('=');
            if (eq == std::string::npos)
                ::unsetenv(e.c_str());
            else
                ::setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        // The X and D-Bus client libraries keep allocations until exit, which the leak checker
        // of a sanitizer build reports; the engine's own leaks are checked in-process.
        if (::getenv("DISPLAY"))
            ::setenv("LSAN_OPTIONS", "detect_leaks=0", 1);
        // Done before the exec, so even the program's earliest messages reach the file, which is
        // emptied first.
        const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (err >= 0)
            ::dup2(err, 2);
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
        }
        // The pointers lead into argv's strings, which live until the exec replaces the process.
        // execv needs the closing null and does not search PATH, so the first argument must be a
        // usable path.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ChildProcess::~ChildProcess()
{
    // A child not yet reaped is killed and waited for, so no zombie stays behind.
    if (!ended && pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

int ChildProcess::Wait(int64_t limitMs)
{
    const int64_t end = MonotonicMs() + limitMs;
    // Looks every 10 ms without blocking. At the limit the child is killed and the result is -1.
    while (MonotonicMs() < end) {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            // Death by any signal is reported as 128, without the signal's number.
            exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            return exitCode;
        }
        ::usleep(10000);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ended = true;
    return -1;
}

int ChildProcess::Poll()
{
    int status = 0;
    // Once the child is reaped its pid may be used again by the system, so ended guards the call
    // and the stored code is returned from then on.
    if (!ended && ::waitpid(pid, &status, WNOHANG) == pid) {
        ended = true;
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    }
    return ended ? exitCode : -1;
}

// The command goes through the shell. The result is empty if it could not be started, and its exit
// status is not passed on.
std::string RunAndRead(const std::string& command)
{
    std::string out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    ::pclose(p);
    return out;
}

VirtualDisplay::VirtualDisplay()
{
    int fds[2];
    if (::pipe(fds) != 0)
        return;
    pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string fd = std::to_string(fds[1]);
        // -noreset: by default the server resets when its last client leaves, and a reset
        // drops every connection still in its setup, such as the program's own under test
        // while a short-lived xdotool or xwininfo is the last to go.
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // Xvfb writes its display number once it listens; later connections wait to be taken in.
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (!number.empty())
        display = ":" + number;
}

// SIGTERM and not SIGKILL, so the server can remove its lock file and socket before it is reaped.
VirtualDisplay::~VirtualDisplay()
{
    if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
}
