/*
 * Lets one process at a time own a name by holding an flock on a .lock file. SetInstanceLockFolder
 * picks the folders and has to run before AcquireInstanceLock to matter to it; ReleaseInstanceLock
 * closes the descriptor kept in gLockFd. The file stays on disk, which is harmless: the kernel's
 * lock is what counts, and it ends with the process.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Text.h"

namespace platform {

namespace {
std::string gFolder = "/tmp/";
std::string gFallback;
int gLockFd = -1;

std::string WithSlash(const std::string& folder)
{
    return folder.empty() || folder.back() == '/' ? folder : folder + '/';
}

enum class Outcome { Taken, Held, Unavailable };

// Held means another open of the file has the lock; Unavailable means the file could not be opened
// or locked, with the reason in problem.
Outcome LockIn(const std::string& folder, const std::string& fileName, std::string& problem)
{
    const std::string path = folder + fileName;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        problem = path + ": " + std::strerror(errno);
        return Outcome::Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, since close may change errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return Outcome::Held;
        problem = path + ": " + std::strerror(error);
        return Outcome::Unavailable;
    }
    gLockFd = fd;
    return Outcome::Taken;
}
} // namespace

void SetInstanceLockFolder(const std::string& folder, const std::string& fallback)
{
    gFolder = WithSlash(folder);
    gFallback = WithSlash(fallback);
}

bool AcquireInstanceLock(const char* name, std::string* unavailable)
{
    // A second acquire in this process fails too, as the named lock already exists then.
    std::string fileName = Cp932ToUtf8Lossy(name ? name : "");
    // A slash would name a subfolder. UTF-8 has no such byte inside longer characters, so they
    // stay whole.
    for (char& c : fileName)
        if (c == '/')
            c = '_';
    fileName += ".lock";
    if (unavailable)
        unavailable->clear();
    std::string problem;
    Outcome outcome = LockIn(gFolder, fileName, problem);
    // A folder this user cannot write in (another user's, kept by su or sudo -u) holds no
    // lock of ours: the fallback does.
    if (outcome == Outcome::Unavailable && !gFallback.empty() && gFallback != gFolder) {
        ::mkdir(gFallback.c_str(), 0700);
        // Held does not lead here, or a second instance could take the fallback's lock.
        outcome = LockIn(gFallback, fileName, problem);
    }
    if (outcome == Outcome::Unavailable && unavailable)
        *unavailable = problem;
    return outcome == Outcome::Taken;
}

void ReleaseInstanceLock()
{
    if (gLockFd < 0)
        return;
    ::flock(gLockFd, LOCK_UN);
    ::close(gLockFd);
    gLockFd = -1;
}

} // namespace platform
