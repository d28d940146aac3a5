#pragma once
// Input files for the fuzz targets that read their input from disk.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace fuzz {

inline std::string& TempFolderPath()
{
    static std::string path;
    return path;
}

inline void RemoveTempFolder()
{
    const std::string& dir = TempFolderPath();
    if (DIR* d = ::opendir(dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..")
                ::unlink((dir + "/" + name).c_str());
        }
        ::closedir(d);
    }
    ::rmdir(dir.c_str());
}

// One folder per process, made from the mkdtemp template on first use and removed with the
// files in it at exit. No trailing slash.
inline const std::string& TempFolder(const char* templ)
{
    std::string& path = TempFolderPath();
    if (path.empty()) {
        std::string made = templ;
        if (!::mkdtemp(made.data()))
            std::abort();
        path = made;
        std::atexit(RemoveTempFolder);
    }
    return path;
}

// The bytes as the whole file; false when it could not be written.
inline bool WriteInputFile(const std::string& path, const uint8_t* data, size_t size)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(fd, data + done, size - done);
        if (w <= 0) {
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(w);
    }
    return ::close(fd) == 0;
}

} // namespace fuzz
