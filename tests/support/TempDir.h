#pragma once
#include <string>
#include <vector>

// A fresh folder under /tmp for one test, removed with everything in it when the test ends.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path with a trailing '/'.
    const std::string& Path() const { return path; }
    // Writes a file at a path relative to the folder, making folders on the way.
    void Write(const std::string& relative, const std::string& bytes) const;
    void Write(const std::string& relative, const std::vector<unsigned char>& bytes) const;
    void MakeDir(const std::string& relative) const;
    // The file's bytes; empty when it cannot be read.
    std::string Read(const std::string& relative) const;
    bool Exists(const std::string& relative) const;

private:
    std::string path;
};
