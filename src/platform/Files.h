#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// Engine paths are Windows paths: '\' or '/' separators, any ASCII letter case, Shift-JIS
// bytes. ResolvePath maps one onto an existing file or folder on disk: each component is
// taken as it stands when it exists, else matched without regard to ASCII letter case; a
// component with bytes above 0x7F is also tried converted from Shift-JIS to UTF-8. Returns
// false when some component has no match. Ties are broken by the byte order of the names,
// so the same folder always resolves the same way. The running program's own file is never
// a match: a link NOVEL to the program beside the pack novel leaves the pack to be found.
bool ResolvePath(const char* enginePath, std::string& out);

// The game folder as the system gave it (the folder of the module path, ending in '/'). An
// engine path that begins with it has that part taken as it stands: only the rest, which
// scripts give, is split at backslashes and matched without regard to letter case. Empty:
// every path is split whole.
void SetGameFolder(const std::string& diskFolder);
std::string GameFolder();

// An engine path as UTF-8 for standard error: the game folder as it is on disk, the rest
// converted from Shift-JIS with its separators as the files layer takes them.
std::string DisplayPath(const std::string& enginePath);

// True when the path (on disk) is the running program's file, through any link or name.
bool IsRunningProgram(const std::string& diskPath);

// True when the engine path names an existing folder.
bool FolderExists(const char* enginePath);
// True when files can be made in the folder the engine path names (by this process's user).
bool FolderWritable(const char* enginePath);
// True when the engine path names an existing regular file that this process's user may write.
bool FileWritable(const char* enginePath);

// A file open for reading. Opens emulate Windows sharing inside this process:
// - an exclusive open (no sharing, as every engine open of its own files is) fails while the
//   same file is open in any way in this process;
// - a shared open (a buffered "rb" stream) fails only while an exclusive open is held.
// Only regular files open; folders, pipes, sockets and devices count as absent, and no open
// waits on one. Safe to use from worker threads; one File is used by one thread at a time.
class File {
public:
    enum class Share { None, Read };

    File() = default;
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;

    bool OpenRead(const char* enginePath, Share share = Share::None);
    bool IsOpen() const { return fd >= 0; }
    void Close();

    // Reads up to n bytes at the current position; returns how many arrived (fewer at the end
    // of the file; 0 on an error).
    size_t Read(void* dst, size_t n);
    // The same, telling a read error (false) from the end of the file; got counts the bytes
    // that arrived before either.
    bool ReadUpTo(void* dst, size_t n, size_t& got);
    // Reads exactly n bytes or reports false (the position is then unspecified).
    bool ReadAll(void* dst, size_t n);
    // True once a read since the open met an error rather than the end of the file.
    bool Failed() const { return failed; }
    // Moves to a byte offset from the start. A negative offset fails; one past the end
    // succeeds and the next read is short.
    bool Seek(int64_t offset);
    int64_t Tell() const;
    // Size in bytes when opened, -1 when not open.
    int64_t Size() const;

private:
    int fd = -1;
    Share share = Share::None;
    bool failed = false;
    uint64_t key[2] = {0, 0};
};

// Whether the path names a regular file, whether or not this process may read it.
bool IsRegularFile(const char* enginePath);

// Replaces or creates a file with the given bytes: written to a temporary file in the same
// folder and renamed over the old one only when complete, so a failure leaves the old file as
// it was. The folder must exist (it is never created). A file that is there keeps its mode, and
// its owner and group where this process may give them; a new one gets 0666 less the umask. A
// symbolic link stays: the file it points to is the one replaced (or created), in that file's
// folder. Where no file can be made in that folder but the one there may be written, it is
// written in place, without the guarantee above. Returns false on any failure; created,
// when given, tells a file that could not be made at all (no such folder, the name taken by a
// folder, no right to write in the folder or to the file there, the file held open) from a
// write that failed once it was.
bool WriteFileAtomic(const char* enginePath, const void* data, size_t size, bool* created = nullptr);

} // namespace platform
