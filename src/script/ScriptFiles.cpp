/*
 * Reads script and variable images from open streams, gives range-checked access to int variables,
 * and keeps the common ints and flags in a file between runs. The image loaders pull the whole
 * block into a temporary buffer before parsing starts. The common-data file carries no counts or
 * header: int masks, masked ints, flag masks, masked flags, so loading needs the common stores to
 * exist already, with the counts used when saving. Loading also has to come before saving, because
 * a failed read sets keepCommonDataFile, which turns later saves into successful no-ops.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/LittleEndian.h"
#include "core/Random.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "script/QRBMachine.h"

QRBMachine* gQRBMachine = nullptr;

namespace {

// Reads size bytes from the stream's position in one read; null when fewer arrive.
std::unique_ptr<uint8_t[]> ReadWhole(platform::File& stream, int32_t size)
{
    // Must precede the casts below: a negative size would turn into a huge size_t.
    if (size <= 0)
        return nullptr;
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer || !stream.ReadAll(buffer.get(), static_cast<size_t>(size)))
        return nullptr;
    return buffer;
}

void ShowAccessViolation()
{
    platform::ShowMessageBox(platform::MsgOwner::None, "アクセスバイオレーションしてます＞＜", "err");
}

} // namespace

bool QRBMachine::LoadQRBFile(platform::File& stream, int32_t size)
{
    const std::unique_ptr<uint8_t[]> image = ReadWhole(stream, size);
    // The buffer is freed on return, so LoadQRBImage must copy whatever it keeps.
    return image && LoadQRBImage(image.get(), static_cast<size_t>(size));
}

bool QRBMachine::LoadNecememFile(platform::File& stream, int32_t size)
{
    const std::unique_ptr<uint8_t[]> image = ReadWhole(stream, size);
    return image && LoadNecememImage(image.get(), static_cast<size_t>(size));
}

int32_t QRBMachine::GetGameInt(int32_t index) const
{
    // The count alone is not enough: FreeMemory drops the store but leaves its count, so the
    // pointer is tested too.
    if (index < 0 || index >= counts.gameIntCount || !GameInts) {
        ShowAccessViolation();
        return 0;
    }
    return GameInts[index];
}

int32_t QRBMachine::GetCommonInt(int32_t index) const
{
    if (index < 0 || index >= counts.commonIntCount || !CommonInts) {
        ShowAccessViolation();
        return 0;
    }
    return CommonInts[index];
}

String QRBMachine::GetScriptName() const
{
    return scriptName;
}

bool QRBMachine::SaveCommonData()
{
    // Its read marks and settings were never read: writing this run's would lose them.
    if (keepCommonDataFile)
        return true;
    const int32_t ints = CommonInts ? counts.commonIntCount : 0;
    const int32_t flags = CommonFlags ? counts.commonFlagCount : 0;
    std::vector<uint8_t> file;
    if (ints > 0) {
        std::vector<uint32_t> masks(static_cast<size_t>(ints));
        for (uint32_t& m : masks)
            m = static_cast<uint32_t>(Random());
        for (uint32_t m : masks)
            AppendLe32(file, m);
        // XOR with the same mask undoes itself: value 5 with mask 12 is stored as 9, and 9 ^ 12
        // gives 5 on load.
        for (int32_t i = 0; i < ints; ++i)
            AppendLe32(file, static_cast<uint32_t>(CommonInts[i]) ^ masks[static_cast<size_t>(i)]);
    }
    if (flags > 0) {
        std::vector<uint8_t> masks(static_cast<size_t>(flags));
        for (uint8_t& m : masks)
            m = static_cast<uint8_t>(Random() % 256);
        file.insert(file.end(), masks.begin(), masks.end());
        // Any nonzero flag is reduced to 1 before masking, since LoadCommonData accepts only an
        // unmasked 1 as set.
        for (int32_t j = 0; j < flags; ++j)
            file.push_back(static_cast<uint8_t>((CommonFlags[j] != 0 ? 1 : 0) ^ masks[static_cast<size_t>(j)]));
    }
    // Written whole to a temporary file and renamed over the old one: a failed write keeps
    // the read flags and settings that were there.
    const String path = saveDir + "SAVE__.ZQV";
    return platform::WriteFileAtomic(path.c_str(), file.data(), file.size());
}

bool QRBMachine::LoadCommonData()
{
    const String path = saveDir + "SAVE__.ZQV";
    platform::File file;
    if (!file.OpenRead(path.c_str(), platform::File::Share::None)) {
        // Missing is the first run; present but unreadable (rights, a damaged disk) is not.
        if (platform::IsRegularFile(path.c_str()))
            KeepUnreadableCommonData(path);
        return false;
    }
    const int32_t ints = CommonInts ? counts.commonIntCount : 0;
    const int32_t flags = CommonFlags ? counts.commonFlagCount : 0;
    if (ints > 0) {
        // Four mask bytes and four value bytes per int. With 3 ints the block is 24 bytes, and int
        // 1 combines the words at offsets 4 and 16.
        std::vector<uint8_t> block(static_cast<size_t>(ints) * 8);
        if (!file.ReadAll(block.data(), block.size())) {
            // A file that is merely short does not set keepCommonDataFile, so the next save may
            // replace it.
            if (file.Failed())
                KeepUnreadableCommonData(path);
            return false;
        }
        for (int32_t i = 0; i < ints; ++i)
            CommonInts[i] = static_cast<int32_t>(ReadLe32(&block[static_cast<size_t>(i) * 4]) ^
                                                 ReadLe32(&block[(static_cast<size_t>(ints) + i) * 4]));
    }
    if (flags > 0) {
        std::vector<uint8_t> block(static_cast<size_t>(flags) * 2);
        // The ints are already applied here and stay so even when this returns false.
        if (!file.ReadAll(block.data(), block.size())) {
            if (file.Failed())
                KeepUnreadableCommonData(path);
            return false;
        }
        for (int32_t j = 0; j < flags; ++j)
            CommonFlags[j] = (block[static_cast<size_t>(j)] ^ block[static_cast<size_t>(flags + j)]) == 1 ? 1 : 0;
    }
    return true;
}

void QRBMachine::KeepUnreadableCommonData(const String& path)
{
    if (keepCommonDataFile)
        return;
    keepCommonDataFile = true;
    // Named as on disk: the engine's path has Windows separators and Shift-JIS bytes.
    std::string onDisk;
    // The converted path serves the message only; if it cannot be resolved, a lossy conversion is
    // printed instead.
    if (!platform::ResolvePath(path.c_str(), onDisk))
        onDisk = platform::Cp932ToUtf8Lossy(path.c_str());
    std::fprintf(stderr,
                 "peliqa: %s cannot be read; this run keeps no settings or read marks and leaves the file "
                 "as it is\n",
                 onDisk.c_str());
    std::fflush(stderr);
}
