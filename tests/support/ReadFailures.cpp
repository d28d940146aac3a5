/*
 * Finds this process's descriptors on one file by comparing device and inode through
 * /proc/self/fd, then lays a fresh write-only descriptor over each with dup3.
 */
#include "support/ReadFailures.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

int BreakReads(const std::string& path)
{
    struct stat target;
    if (::stat(path.c_str(), &target) != 0)
        return 0;
    // Gathered first and replaced after the folder is closed, so that the opens below do not
    // change /proc/self/fd while it is being read.
    std::vector<int> fds;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long fd = std::strtol(entry->d_name, &end, 10);
            struct stat st;
            if (end != entry->d_name && *end == '\0' && fd != ::dirfd(dir) && ::fstat(static_cast<int>(fd), &st) == 0 &&
                st.st_dev == target.st_dev && st.st_ino == target.st_ino)
                fds.push_back(static_cast<int>(fd));
        }
        ::closedir(dir);
    }
    int replaced = 0;
    for (int fd : fds) {
        const int writeOnly = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (writeOnly < 0)
            continue;
        const off_t at = ::lseek(fd, 0, SEEK_CUR);
        // dup3 keeps the old number, so whoever holds it goes on using it unaware.
        if (at >= 0 && ::lseek(writeOnly, at, SEEK_SET) == at && ::dup3(writeOnly, fd, O_CLOEXEC) == fd)
            ++replaced;
        ::close(writeOnly);
    }
    return replaced;
}
