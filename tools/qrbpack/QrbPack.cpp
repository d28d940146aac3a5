/*
 * Builds a pack in memory as two byte strings, the joined file contents and a list of fixed-size
 * records, and writes them to disk. PackFiles reads the inputs and hands them to BuildPack, which
 * asks MakeEntryName for each record's name and kind. The kind decides whether the contents are
 * scrambled. The keys come from the caller and have to be the same for the name check and the
 * scrambling, so BuildPack passes its list key on.
 */
#include "qrbpack/QrbPack.h"

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "core/LittleEndian.h"
#include "core/String.h"
#include "pack/PackFile.h"
#include "pack/PackKeys.h"
#include "platform/Text.h"

namespace qrbpack {

namespace {

// Width of the name field in a list record. Names stop at 63 bytes, so at least one 0 byte follows
// each.
constexpr size_t NameBytes = 64;

bool ReadWholeFile(const std::string& path, std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    bytes.clear();
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    // fclose stands first in the && so that the file is closed even after a short write. Its
    // result counts because buffered bytes may fail to reach the disk only then.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    return ok;
}

} // namespace

bool MakeEntryName(const std::string& fileName, EntryName& out, std::string& error, uint8_t listKey)
{
    const size_t slash = fileName.rfind('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    if (base.empty()) {
        error = "no file name";
        return false;
    }
    // Checked before the conversion, since String is built from c_str() and would silently end at
    // the 0 byte.
    if (base.find('\0') != std::string::npos) {
        error = "the name holds a 0 byte";
        return false;
    }
    std::string sjis;
    if (!platform::Utf8ToCp932(base, sjis))
        sjis = base;

    const String upper = String(sjis.c_str()).ToUpper();
    const std::string u(upper.c_str(), static_cast<size_t>(upper.GetLength()));
    // The kind is taken from the full upper-cased name, before the suffix it depends on is cut
    // off.
    const uint32_t kind = u == "NECEMEM.QRD" ? 1 : GetFileKind(upper);
    if (u.size() <= 4) {
        error = "the name is empty without its last four bytes";
        return false;
    }
    // Cuts four bytes whatever they are: "dir/start.qrb" becomes "START.QRB" and then "START".
    const std::string name = u.substr(0, u.size() - 4);
    if (name.size() >= NameBytes) {
        error = "the name is longer than 63 bytes without its last four bytes";
        return false;
    }
    // This byte XORed with the list key gives 0, which in the list would look like the padding
    // behind the name.
    if (name.find(static_cast<char>(listKey)) != std::string::npos) {
        error = "the name holds the list key byte";
        return false;
    }
    out.name = name;
    out.kind = kind;
    return true;
}

bool BuildPack(const std::vector<InputFile>& files, PackBytes& out, std::string& error, Keys keys)
{
    const uint32_t word = PackKeyWord(keys.list);
    if (files.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
        error = "too many files";
        return false;
    }
    PackBytes pack;
    AppendLe32(pack.list, static_cast<uint32_t>(files.size()) ^ word);
    for (const InputFile& file : files) {
        EntryName entry;
        std::string why;
        if (!MakeEntryName(file.fileName, entry, why, keys.list)) {
            error = file.fileName + ": " + why;
            return false;
        }
        const uint64_t offset = pack.data.size();
        // The sum is made in 64 bits so it cannot wrap before the test. Offset and size both have
        // to fit the list's 32-bit fields.
        if (offset + file.bytes.size() > std::numeric_limits<uint32_t>::max()) {
            error = file.fileName + ": the data file would pass 4 GiB";
            return false;
        }
        // Kind 1 contents are XORed byte by byte, which keeps their length, so the size recorded
        // below holds for both branches.
        if (entry.kind == 1) {
            for (char c : file.bytes)
                pack.data += static_cast<char>(static_cast<uint8_t>(c) ^ keys.content);
        } else {
            pack.data += file.bytes;
        }
        // One record is offset, size, name field and kind, 4 + 4 + 64 + 4 = 76 bytes, after the
        // 4-byte count. Files of 10 and 5 bytes get offsets 0 and 10. Offset and size are XORed
        // with the key word; the padding and the kind are stored plain.
        AppendLe32(pack.list, static_cast<uint32_t>(offset) ^ word);
        AppendLe32(pack.list, static_cast<uint32_t>(file.bytes.size()) ^ word);
        for (char c : entry.name)
            pack.list += static_cast<char>(static_cast<uint8_t>(c) ^ keys.list);
        pack.list.append(NameBytes - entry.name.size(), '\0');
        AppendLe32(pack.list, entry.kind);
    }
    // Assigned only on success, so a failed build leaves the caller's out unchanged.
    out = std::move(pack);
    return true;
}

bool PackFiles(const std::string& output, const std::vector<std::string>& inputPaths, std::string& error,
               Keys keys)
{
    std::vector<InputFile> files;
    files.reserve(inputPaths.size());
    for (const std::string& path : inputPaths) {
        InputFile file;
        file.fileName = path;
        if (!ReadWholeFile(path, file.bytes)) {
            error = path + ": cannot read the file";
            return false;
        }
        files.push_back(std::move(file));
    }
    PackBytes pack;
    if (!BuildPack(files, pack, error, keys))
        return false;
    const std::string listPath = output + ".lst";
    if (!WriteWholeFile(output, pack.data)) {
        std::remove(output.c_str());
        error = output + ": cannot write the file";
        return false;
    }
    if (!WriteWholeFile(listPath, pack.list)) {
        // The data file goes too, so that no data file stays behind without its list.
        std::remove(output.c_str());
        std::remove(listPath.c_str());
        error = listPath + ": cannot write the file";
        return false;
    }
    return true;
}

bool ParseKeys(const std::string& text, Keys& out)
{
    // Splits at the first comma; a second one ends up in the content part, where strtoul stops at
    // it and the text is refused.
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    uint8_t bytes[2];
    const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
    for (int i = 0; i < 2; ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part[0] == '-' || part[0] == '+' || part[0] == ' ')
            return false;
        // A bare "0x" is too short to count as hex; it is read as decimal, stops at the x and
        // fails. Without the prefix the base is 10, so "010" is ten.
        const bool hex = part.size() > 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X');
        const char* digits = part.c_str() + (hex ? 2 : 0);
        // strtoul would accept a sign or leading space itself, so this repeats the check behind
        // the 0x prefix, as in "0x-1".
        if (*digits == '+' || *digits == '-' || *digits == ' ')
            return false;
        char* end = nullptr;
        const unsigned long v = std::strtoul(digits, &end, hex ? 16 : 10);
        // Digits have to reach the end of the part. An overflowing number comes back as ULONG_MAX
        // and fails the range test. "0x1F,20" gives 31 and 20.
        if (*end != '\0' || v > 0xFF)
            return false;
        bytes[i] = static_cast<uint8_t>(v);
    }
    out.list = bytes[0];
    out.content = bytes[1];
    return true;
}

} // namespace qrbpack
