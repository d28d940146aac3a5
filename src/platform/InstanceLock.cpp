/*
 * Takes an flock on a file built from the lock folder and the lock's name, and keeps the open
 * descriptor as the sign that the lock is held. The file stays on disk after release; only the
 * lock on it counts.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "platform/Text.h"

namespace platform {

namespace {
std::string gFolder = "/tmp/";
int gLockFd = -1;
}

void SetInstanceLockFolder(const std::string& folder)
{
    gFolder = folder;
    if (!gFolder.empty() && gFolder.back() != '/')
        gFolder += '/';
}

bool AcquireInstanceLock(const char* name)
{
    // A second acquire in this process fails too, as the named lock already exists then.
    std::string fileName = Cp932ToUtf8Lossy(name ? name : "");
    for (char& c : fileName)
        if (c == '/')
            c = '_';
    const std::string path = gFolder + fileName + ".lock";
    // Without close-on-exec, a program started from this process would inherit the descriptor and
    // could keep the lock held after this process ends.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    gLockFd = fd;
    return true;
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
