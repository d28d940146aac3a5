/*
 * Makes a uniquely named folder with mkdtemp and resolves the relative names given to its methods
 * by plain joining, which relies on the '/' the constructor adds to path.
 */
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

TempDir::TempDir()
{
    // mkdtemp overwrites the six X's in place, so this has to be a writable array.
    char templ[] = "/tmp/peliqa-test-XXXXXX";
    const char* made = ::mkdtemp(templ);
    if (!made)
        throw std::runtime_error("mkdtemp failed");
    path = std::string(made) + "/";
}

TempDir::~TempDir()
{
    // With an error code, remove_all reports a failure here instead of throwing out of the
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
}

void TempDir::Write(const std::string& relative, const std::string& bytes) const
{
    const std::filesystem::path full = path + relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::Write(const std::string& relative, const std::vector<unsigned char>& bytes) const
{
    Write(relative, std::string(bytes.begin(), bytes.end()));
}

void TempDir::MakeDir(const std::string& relative) const
{
    std::filesystem::create_directories(path + relative);
}

std::string TempDir::Read(const std::string& relative) const
{
    std::ifstream in(path + relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool TempDir::Exists(const std::string& relative) const
{
    return std::filesystem::exists(path + relative);
}
