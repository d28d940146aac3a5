/*
 * Opens script-given targets through the desktop and starts programs detached. OpenWithDesktop
 * hands an address to the installed service as UTF-8, and any other target only after
 * ResolveInsideGameFolder has turned it into a real path within the game folder. StartDetached
 * does not use that service: it finds the program and prepares its data in the parent, forks
 * twice, and learns through a pipe whether the exec worked.
 */
#include "platform/Shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace platform {

namespace {

ShellService* gShell = nullptr;

bool StartsWithIgnoringCase(const std::string& text, const char* prefix)
{
    size_t i = 0;
    for (; prefix[i]; ++i) {
        if (i >= text.size())
            return false;
        char c = text[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i])
            return false;
    }
    return true;
}

// The addresses handed on as they are: web pages and mail.
bool IsAddress(const std::string& target)
{
    return StartsWithIgnoringCase(target, "http://") || StartsWithIgnoringCase(target, "https://") ||
           StartsWithIgnoringCase(target, "mailto:");
}

// Splits at both kinds of slash and compares whole components, so "a\..\b" is caught while "a..b"
// passes.
bool HasParentComponent(const std::string& path)
{
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string::npos)
            end = path.size();
        if (path.compare(start, end - start, "..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Empty when the path can't be resolved, for instance because nothing exists there. realpath
// allocates the result when given a null buffer, so it is freed here.
std::string RealPath(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string result = real;
    std::free(real);
    return result;
}

// The real path of the target when it lies inside the game folder (or is the folder).
bool ResolveInsideGameFolder(const std::string& target, OpenAs how, std::string& out)
{
    if (HasParentComponent(target))
        return false;
    std::string folder, name;
    SplitModulePath(ModulePath(), folder, name);
    // With FileInGameFolder a leading slash doesn't make the target absolute; it is still appended
    // to the folder.
    const bool absolute = how == OpenAs::Given && !target.empty() && (target[0] == '/' || target[0] == '\\');
    std::string onDisk;
    if (!ResolvePath((absolute ? target : folder + target).c_str(), onDisk))
        return false;
    // Compared after resolving links, so neither a link inside nor another spelling of the
    // folder decides.
    const std::string real = RealPath(onDisk);
    const std::string realFolder = RealPath(folder);
    if (real.empty() || realFolder.empty())
        return false;
    // The closing slash keeps a sibling out: with the folder "/games/ab", "/games/abc/x" doesn't
    // match "/games/ab/". The root already ends in one.
    const std::string prefix = realFolder == "/" ? realFolder : realFolder + "/";
    if (real != realFolder && real.compare(0, prefix.size(), prefix) != 0)
        return false;
    out = real;
    return true;
}

// The program file for argv[0], searched the way execvp would, but before forking.
std::string FindProgram(const std::string& name)
{
    auto runnable = [](const std::string& path) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
    };
    // A name with a slash is taken as a path and never looked up in PATH.
    if (name.find('/') != std::string::npos)
        return runnable(name) ? name : std::string();
    const char* env = std::getenv("PATH");
    const std::string path = env && env[0] ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos)
            end = path.size();
        // An empty PATH entry means the current folder: "/bin::/usr/bin" tries "./name" second.
        const std::string dir = end > start ? path.substr(start, end - start) : std::string(".");
        const std::string candidate = dir + "/" + name;
        if (runnable(candidate))
            return candidate;
        start = end + 1;
    }
    return {};
}

// In the forked child: only async-signal-safe calls. Keeps 0 to 2 and keep.
void CloseInheritedFiles(int keep, int limit)
{
    const unsigned first = 3;
    const unsigned k = static_cast<unsigned>(keep);
    bool done = false;
    if (k > first) {
        done = ::close_range(first, k - 1, 0) == 0 && ::close_range(k + 1, ~0U, 0) == 0;
    } else {
        done = ::close_range(first, ~0U, 0) == 0;
    }
    if (done)
        return;
    // Fallback when close_range fails, as on a kernel without it. It skips keep, through which an
    // exec failure is still to be reported.
    for (int fd = 3; fd < limit; ++fd)
        if (fd != keep)
            ::close(fd);
}

} // namespace

void SetShellService(ShellService* service) { gShell = service; }

bool OpenWithDesktop(const char* target, OpenAs how)
{
    if (!gShell || !target)
        return false;
    const std::string text = target;
    // An empty FileInGameFolder target is let through and stands for the game folder itself.
    if (how == OpenAs::Given && text.empty())
        return false;
    if (how == OpenAs::Given && IsAddress(text)) {
        std::string address;
        if (!Cp932ToUtf8(text, address))
            return false;
        return gShell->Open(address);
    }
    std::string path;
    if (!ResolveInsideGameFolder(text, how, path))
        return false;
    return gShell->Open(path);
}

bool StartDetached(const std::vector<std::string>& argv)
{
    if (argv.empty() || argv[0].empty())
        return false;
    // Everything the children need is made here: after fork only async-signal-safe calls.
    const std::string program = FindProgram(argv[0]);
    if (program.empty())
        return false;
    // These pointers lead into the strings of argv, which must stay unchanged until the fork.
    // execve needs the null at the end.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    struct rlimit files;
    // Capped at 65536, so that closing descriptors one by one stays bounded even under a huge or
    // unlimited setting.
    const int limit = ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < 65536
                          ? static_cast<int>(files.rlim_cur)
                          : 65536;
    // Blocked and ignored signals stay so across an exec, so the opener clears its mask and resets
    // SIGPIPE and SIGCHLD first.
    sigset_t noSignals;
    sigemptyset(&noSignals);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;

    // The exec's failure comes back through this pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return false;
    }
    if (child == 0) {
        // The middle process ends at once, so the opener belongs to init, which reaps it.
        const pid_t opener = ::_Fork();
        if (opener == 0) {
            ::setsid();
            ::sigprocmask(SIG_SETMASK, &noSignals, nullptr);
            ::sigaction(SIGPIPE, &byDefault, nullptr);
            ::sigaction(SIGCHLD, &byDefault, nullptr);
            CloseInheritedFiles(report[1], limit);
            ::execve(program.c_str(), args.data(), environ);
            // Saved at once, because write may change errno.
            const int error = errno;
            [[maybe_unused]] const ssize_t n = ::write(report[1], &error, sizeof error);
            ::_exit(127);
        }
        ::_exit(opener < 0 ? 1 : 0);
    }
    ::close(report[1]);
    int status = 0;
    // Only the middle process is waited for, and it exits right after its own fork, so the wait
    // doesn't last as long as the program runs. A signal merely restarts it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (started) {
        int error = 0;
        ssize_t n;
        // The parent's write end is closed by now, or this read would never see the end of the
        // pipe. It gets 0 bytes when a successful exec closes the opener's copy, and the error
        // number when the exec failed.
        while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        started = n == 0;
    }
    ::close(report[0]);
    return started;
}

} // namespace platform
