#include "platform/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Text.h"

namespace platform {

namespace {

struct OpenState {
    bool exclusive = false;
    int shared = 0;
};

// Who holds which file open, by device and inode, so that other names of one file count too.
std::mutex gOpenMutex;
std::map<std::pair<uint64_t, uint64_t>, OpenState> gOpenFiles;

std::mutex gGameFolderMutex;
std::string gGameFolder;

bool EqualsIgnoringAsciiCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool HasHighBytes(const std::string& s)
{
    return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
}

std::vector<std::string> Candidates(const std::string& component)
{
    // The order matters: the bytes as given come first, so they win an exact match, and the UTF-8
    // form comes last, where WriteFileAtomic picks it up to name a new file.
    std::vector<std::string> result{component};
    std::string utf8;
    if (HasHighBytes(component) && Cp932ToUtf8(component, utf8) && utf8 != component)
        result.push_back(utf8);
    return result;
}

std::vector<std::string> SplitComponents(const std::string& path)
{
    // A backslash can be the second byte of a Shift-JIS character (0x83 0x5C), as in the
    // names scripts give. Slashes come from the system's own paths, whose bytes need not be
    // Shift-JIS, so they always split and the character scan starts again after them.
    std::vector<std::string> parts;
    std::string current;
    bool trail = false;
    for (char c : path) {
        if (c == '/' || (c == '\\' && !trail)) {
            // Empty components are dropped, so doubled, leading and trailing separators leave no
            // trace in the parts; ResolveComponents looks at the path itself to see whether it
            // starts at the root.
            if (!current.empty())
                parts.push_back(current);
            current.clear();
            trail = false;
        } else {
            current += c;
            // A byte can be a lead only when it is not itself a trail. For 0x83 0x5C the first
            // byte sets trail, the second is then kept as text and clears it, and a backslash
            // after that splits again.
            trail = !trail && IsSjisLead(static_cast<uint8_t>(c));
        }
    }
    if (!current.empty())
        parts.push_back(current);
    return parts;
}

// The running program's file, taken once: every component the engine resolves is held
// against it.
bool IsSelf(const struct stat& st)
{
    static const std::pair<dev_t, ino_t> self = [] {
        struct stat own;
        if (::stat("/proc/self/exe", &own) != 0)
            return std::pair<dev_t, ino_t>{0, 0};
        return std::pair<dev_t, ino_t>{own.st_dev, own.st_ino};
    }();
    // Inode 0 marks a failed look-up of the program's own file; nothing then counts as the
    // program, and resolving goes on without the exclusion.
    return self.second != 0 && S_ISREG(st.st_mode) && st.st_dev == self.first && st.st_ino == self.second;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && !IsSelf(st);
}

// The entry of folder `prefix` that matches one of the candidates: exact first, then without
// regard to ASCII case (the smallest matching name wins). Empty when none.
std::string MatchComponent(const std::string& prefix, const std::vector<std::string>& candidates)
{
    for (const std::string& c : candidates)
        if (Exists(prefix + c))
            return c;
    // An empty prefix is a relative path at its first component, which is looked up in the current
    // directory.
    DIR* dir = ::opendir(prefix.empty() ? "." : prefix.c_str());
    if (!dir)
        return {};
    std::string best;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        // The order in which readdir yields names is unspecified, so the whole folder is read and
        // the smallest match kept. With BG.DAT and Bg.dat both present, a request for bg.dat gives
        // BG.DAT, because 'G' (0x47) sorts before 'g' (0x67).
        for (const std::string& c : candidates)
            if (EqualsIgnoringAsciiCase(name, c) && (best.empty() || name < best) && !IsRunningProgram(prefix + name))
                best = name;
    }
    ::closedir(dir);
    return best;
}

bool ResolveComponents(const std::string& base, const std::vector<std::string>& parts, size_t count, std::string& out)
{
    std::string cur = base;
    for (size_t i = 0; i < count; ++i) {
        const std::string match = MatchComponent(cur, Candidates(parts[i]));
        if (match.empty())
            return false;
        cur += match;
        if (i + 1 < count)
            cur += '/';
    }
    out = cur;
    return true;
}

// An engine path cut into what the system gave, taken as it stands (the game folder, or the
// root), and the components of the rest, which come from scripts.
struct EnginePath {
    std::string base;
    std::vector<std::string> parts;
};

EnginePath SplitEnginePath(const std::string& path)
{
    const std::string folder = GameFolder();
    if (!folder.empty() && path.compare(0, folder.size(), folder) == 0)
        return {folder, SplitComponents(path.substr(folder.size()))};
    const bool absolute = !path.empty() && (path[0] == '/' || path[0] == '\\');
    return {absolute ? std::string(1, '/') : std::string(), SplitComponents(path)};
}

bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The file that path names once every symbolic link on its last component is followed (the
// target of a link that points nowhere yet included). False for a loop or a link that cannot be read.
bool FollowLinks(std::string path, std::string& out)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = path;
            return true;
        }
        std::vector<char> target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1);
        const ssize_t n = ::readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return false;
        const std::string link(target.data(), static_cast<size_t>(n));
        const size_t slash = path.find_last_of('/');
        path = link[0] == '/' || slash == std::string::npos ? link : path.substr(0, slash + 1) + link;
    }
    return false;
}

} // namespace

void SetGameFolder(const std::string& diskFolder)
{
    std::lock_guard<std::mutex> lock(gGameFolderMutex);
    gGameFolder = diskFolder.empty() || diskFolder.back() == '/' ? diskFolder : diskFolder + "/";
}

std::string GameFolder()
{
    std::lock_guard<std::mutex> lock(gGameFolderMutex);
    return gGameFolder;
}

std::string DisplayPath(const std::string& enginePath)
{
    const std::string folder = GameFolder();
    const bool inFolder = !folder.empty() && enginePath.compare(0, folder.size(), folder) == 0;
    const std::string rest = inFolder ? enginePath.substr(folder.size()) : enginePath;
    // Separators as the files layer takes them: not a backslash that ends a character.
    std::string mapped;
    bool trail = false;
    for (const char c : rest) {
        mapped += c == '\\' && !trail ? '/' : c;
        trail = !trail && c != '/' && IsSjisLead(static_cast<uint8_t>(c));
    }
    return (inFolder ? folder : std::string()) + Cp932ToUtf8Lossy(mapped);
}

bool IsRunningProgram(const std::string& diskPath)
{
    struct stat st;
    return ::stat(diskPath.c_str(), &st) == 0 && IsSelf(st);
}

bool FolderExists(const char* enginePath)
{
    std::string real;
    struct stat st;
    return ResolvePath(enginePath, real) && ::stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FolderWritable(const char* enginePath)
{
    std::string real;
    return ResolvePath(enginePath, real) && IsFolder(real) && ::access(real.c_str(), W_OK | X_OK) == 0;
}

bool FileWritable(const char* enginePath)
{
    std::string real;
    struct stat st;
    return ResolvePath(enginePath, real) && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(real.c_str(), W_OK) == 0;
}

bool ResolvePath(const char* enginePath, std::string& out)
{
    if (enginePath == nullptr || enginePath[0] == '\0')
        return false;
    const EnginePath path = SplitEnginePath(enginePath);
    if (path.parts.empty()) {
        if (path.base.empty() || !IsFolder(path.base))
            return false;
        out.assign(path.base);
        if (out.size() > 1)
            out.pop_back();
        return true;
    }
    return ResolveComponents(path.base, path.parts, path.parts.size(), out);
}

File::~File() { Close(); }

File::File(File&& other) noexcept : fd(other.fd), share(other.share), failed(other.failed)
{
    key[0] = other.key[0];
    key[1] = other.key[1];
    // With its descriptor at -1 the moved-from object does nothing in Close, so the descriptor and
    // the entry in gOpenFiles are given up once, by the new owner.
    other.fd = -1;
}

File& File::operator=(File&& other) noexcept
{
    // Without this test a self-assignment would close the very file it is meant to keep.
    if (this != &other) {
        Close();
        fd = other.fd;
        share = other.share;
        failed = other.failed;
        key[0] = other.key[0];
        key[1] = other.key[1];
        other.fd = -1;
    }
    return *this;
}

bool File::OpenRead(const char* enginePath, Share mode)
{
    Close();
    std::string real;
    if (!ResolvePath(enginePath, real))
        return false;
    // Opening a pipe or a device can wait forever, and only regular files count: those are
    // never opened, and a file that changes kind in between is caught by the non-blocking open.
    struct stat st;
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    const int f = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (f < 0)
        return false;
    const int flags = ::fcntl(f, F_GETFL);
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || flags < 0 || ::fcntl(f, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(f);
        return false;
    }
    const std::pair<uint64_t, uint64_t> id{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    {
        std::lock_guard<std::mutex> lock(gOpenMutex);
        auto it = gOpenFiles.find(id);
        if (it != gOpenFiles.end()) {
            const bool busy = mode == Share::None ? (it->second.exclusive || it->second.shared > 0)
                                                  : it->second.exclusive;
            if (busy) {
                ::close(f);
                return false;
            }
        }
        OpenState& state = gOpenFiles[id];
        if (mode == Share::None)
            state.exclusive = true;
        else
            ++state.shared;
    }
    fd = f;
    share = mode;
    failed = false;
    key[0] = id.first;
    key[1] = id.second;
    return true;
}

void File::Close()
{
    if (fd < 0)
        return;
    ::close(fd);
    fd = -1;
    std::lock_guard<std::mutex> lock(gOpenMutex);
    auto it = gOpenFiles.find({key[0], key[1]});
    if (it == gOpenFiles.end())
        return;
    if (share == Share::None)
        it->second.exclusive = false;
    else if (it->second.shared > 0)
        --it->second.shared;
    // The entry has to go with its last holder, because WriteFileAtomic takes the mere presence of
    // a key to mean that the file is open.
    if (!it->second.exclusive && it->second.shared == 0)
        gOpenFiles.erase(it);
}

size_t File::Read(void* dst, size_t n)
{
    size_t got = 0;
    // After an error the bytes that did arrive are not reported here; a caller that needs their
    // number uses ReadUpTo.
    return ReadUpTo(dst, n, got) ? got : 0;
}

bool File::ReadUpTo(void* dst, size_t n, size_t& got)
{
    got = 0;
    if (fd < 0)
        return false;
    // A single read may deliver less than was asked for, so the loop goes on until n bytes are
    // there or a read returns 0, the end of the file. A read interrupted by a signal is repeated
    // and does not count as an error.
    while (got < n) {
        const ssize_t r = ::read(fd, static_cast<char*>(dst) + got, n - got);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // This stays set through later successful reads and seeks until the next OpenRead, so
            // a caller can read a whole file and ask once at the end.
            failed = true;
            return false;
        }
        if (r == 0)
            break;
        got += static_cast<size_t>(r);
    }
    return true;
}

bool File::ReadAll(void* dst, size_t n)
{
    return Read(dst, n) == n;
}

bool File::Seek(int64_t offset)
{
    if (fd < 0 || offset < 0)
        return false;
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t File::Tell() const
{
    if (fd < 0)
        return -1;
    return static_cast<int64_t>(::lseek(fd, 0, SEEK_CUR));
}

int64_t File::Size() const
{
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

bool IsRegularFile(const char* enginePath)
{
    std::string real;
    struct stat st;
    return ResolvePath(enginePath, real) && ::stat(real.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// A temporary file beside the target, written by owner only until it takes the target's
// mode; a new file takes 0666 less the umask, as any program's would.
int CreateTemporary(const std::string& folder, bool keepsMode, std::string& temp)
{
    static std::mutex counterMutex;
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned n;
        {
            std::lock_guard<std::mutex> lock(counterMutex);
            n = ++counter;
        }
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, ".peliqa-%ld-%u", static_cast<long>(::getpid()), n);
        temp = folder + suffix;
        const int f = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, keepsMode ? 0600 : 0666);
        if (f >= 0 || errno != EEXIST)
            return f;
    }
    return -1;
}

bool WriteAll(int f, const void* data, size_t size)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t w = ::write(f, static_cast<const char*>(data) + done, size - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

// The replacement takes the old file's owner and group where this process may give them; where
// it may not (EPERM), or the ids mean nothing here (EINVAL, in a user namespace), it keeps its own.
bool KeepOwner(int f, const struct stat& old)
{
    struct stat now;
    if (::fstat(f, &now) != 0)
        return false;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid)
        return true;
    if (::fchown(f, old.st_uid, old.st_gid) == 0)
        return true;
    // Root, or a member of the old group, may still give that group alone.
    if (errno == EPERM && now.st_gid != old.st_gid && ::fchown(f, static_cast<uid_t>(-1), old.st_gid) == 0)
        return true;
    return errno == EPERM || errno == EINVAL;
}

// Writes over the file that is there, which must still be the one looked at. The new bytes go
// over the old before the rest is cut off, so a file as long as before needs no new room.
bool WriteInPlace(const std::string& target, const struct stat& old, const void* data, size_t size, bool& created)
{
    const int f = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (f < 0)
        return false;
    struct stat st;
    if (::fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != old.st_dev || st.st_ino != old.st_ino) {
        ::close(f);
        return false;
    }
    created = true;
    bool ok = WriteAll(f, data, size) && ::ftruncate(f, static_cast<off_t>(size)) == 0 && ::fsync(f) == 0;
    ok = (::close(f) == 0) && ok;
    return ok;
}

} // namespace

bool WriteFileAtomic(const char* enginePath, const void* data, size_t size, bool* created)
{
    bool made = false;
    if (created == nullptr)
        created = &made;
    *created = false;
    if (enginePath == nullptr || enginePath[0] == '\0')
        return false;
    const EnginePath path = SplitEnginePath(enginePath);
    if (path.parts.empty())
        return false;
    std::string folder = path.base;
    if (path.parts.size() > 1) {
        if (!ResolveComponents(path.base, path.parts, path.parts.size() - 1, folder))
            return false;
        folder += '/';
    }

    // Keep the name of a file that is already there in another letter case.
    const std::vector<std::string> candidates = Candidates(path.parts.back());
    std::string name = MatchComponent(folder, candidates);
    if (name.empty())
        name = candidates.back();
    // A link stays a link: its target is the file replaced, in the target's own folder.
    std::string target;
    if (!FollowLinks(folder + name, target))
        return false;
    const size_t slash = target.find_last_of('/');
    const std::string targetFolder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    // The folder is never made: the path's own, or the one a link leads to.
    if (!targetFolder.empty() && !IsFolder(targetFolder))
        return false;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists) {
        if (!S_ISREG(st.st_mode))
            return false;
        // Opening it for writing would fail, so it is not replaced either.
        if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
            return false;
        // Windows refuses to replace a file that is held open without sharing.
        std::lock_guard<std::mutex> lock(gOpenMutex);
        if (gOpenFiles.count({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}))
            return false;
    }

    std::string temp;
    const int f = CreateTemporary(targetFolder, exists, temp);
    if (f < 0) {
        // A folder that may not be written but holds a file that may: the file is written in
        // place, as the game's own platform writes it. Not atomic (a failure part way leaves it
        // cut), but refusing would lose the save altogether.
        if (exists && (errno == EACCES || errno == EPERM || errno == EROFS))
            return WriteInPlace(target, st, data, size, *created);
        return false;
    }
    *created = true;
    bool ok = WriteAll(f, data, size);
    // The owner and group go first: a change of owner clears the set-ID bits of the mode.
    ok = ok && (!exists || KeepOwner(f, st)) && (!exists || ::fchmod(f, st.st_mode & 07777) == 0) && ::fsync(f) == 0;
    ok = (::close(f) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

} // namespace platform
