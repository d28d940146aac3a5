/*
 * Checks how a machine's common ints and flags are written to sav/SAVE__.ZQV and read back. The
 * file is four blocks without a header: int masks, masked ints, flag masks and masked flags, where
 * each stored value is the variable XORed with its mask. Most tests size a bare machine from an
 * assembled variable image and call LoadCommonData and SaveCommonData directly; the last one goes
 * through a whole engine run. The masks come from the shared random generator, so a test that
 * predicts them has to seed it first.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Random.h"
#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "support/GameBuilder.h"
#include "support/TempDir.h"

namespace {

// Shifts the value out lowest byte first, so the result does not depend on the byte order of the
// host: 0x11111114 becomes 14 11 11 11.
void PutU32(std::string& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(v >> (8 * i)));
}

// Starts at the highest byte, at + 3, and shifts it up as the lower ones follow. The cast to
// uint8_t keeps a char of 0x80 or more from sign-extending over the bytes already read. The caller
// must have checked that four bytes exist from at onwards.
uint32_t GetU32(const std::string& s, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
    return v;
}

// A machine whose common stores have the given sizes, saving into the test's folder.
class CommonData {
public:
    // A constructor cannot use the ASSERT macros, which return from the function, so a refused
    // image is reported with EXPECT. The folder ends in a backslash while the tests open the file
    // as sav/SAVE__.ZQV, so the machine has to translate the separator.
    CommonData(const TempDir& dir, int32_t ints, int32_t flags)
    {
        const std::string image = GameBuilder::AssembleNecemem("commonInts " + std::to_string(ints) +
                                                               "\ncommonFlags " + std::to_string(flags) + "\n");
        EXPECT_TRUE(machine.LoadNecememImage(reinterpret_cast<const uint8_t*>(image.data()), image.size()));
        machine.saveDir.Assign((dir.Path() + "sav\\").c_str());
    }
    QRBMachine machine;
};

// Masks 0x11111111 and 0x22222222, ints 5 and -1; flag masks 0x30 0x41 0x52, flags 1 0 1.
std::string KnownFile()
{
    std::string f;
    PutU32(f, 0x11111111);
    PutU32(f, 0x22222222);
    PutU32(f, 0x11111111 ^ 5u);
    PutU32(f, 0x22222222 ^ 0xFFFFFFFFu);
    // The int blocks fill bytes 0 to 15, so the flag masks lie at 16 to 18 and the masked flags at
    // 19 to 21. Flag 0 is 0x30 ^ 0x31 = 1, flag 1 is 0x41 ^ 0x41 = 0.
    f += std::string("\x30\x41\x52", 3);
    f += std::string("\x31\x41\x53", 3);
    return f;
}

// Gives each test a fresh folder with sav already in it, because saving does not create a missing
// folder.
class CommonDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        headless::Install();
        dir.MakeDir("sav");
    }
    TempDir dir;
};

// Two ints need 16 bytes and three flags end at byte 22. A file of 16 to 21 bytes therefore sets
// the ints, leaves the flags alone and still returns false; bytes past 22 are ignored.
TEST_F(CommonDataTest, ShortFileAppliesOnlyKindsWhoseBlocksAreComplete)
{
    const std::string full = KnownFile();
    ASSERT_EQ(full.size(), 22u);
    struct Row {
        size_t length;
        bool result;
        bool intsSet;
        bool flagsSet;
    } rows[] = {
        {0, false, false, false},  {3, false, false, false},  {8, false, false, false},
        {15, false, false, false}, {16, false, true, false},  {17, false, true, false},
        {21, false, true, false},  {22, true, true, true},    {30, true, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("file of " + std::to_string(row.length) + " bytes");
        std::string bytes = full;
        // Cuts the known file for the short rows and pads it with 0x99 for the row of 30.
        bytes.resize(row.length, '\x99');
        dir.Write("sav/SAVE__.ZQV", bytes);
        CommonData c(dir, 2, 3);
        QRBMachine& m = c.machine;
        // The starting values all differ from those in the file, the flags being its exact
        // complement, so a value that was wrongly applied or wrongly skipped is seen.
        m.CommonInts[0] = 77;
        m.CommonInts[1] = 88;
        m.CommonFlags[0] = 0;
        m.CommonFlags[1] = 1;
        m.CommonFlags[2] = 0;
        EXPECT_EQ(m.LoadCommonData(), row.result);
        EXPECT_EQ(m.CommonInts[0], row.intsSet ? 5 : 77);
        EXPECT_EQ(m.CommonInts[1], row.intsSet ? -1 : 88);
        const uint8_t expectedFlags[2][3] = {{0, 1, 0}, {1, 0, 1}};
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(m.CommonFlags[j], expectedFlags[row.flagsSet][j]) << "flag " << j;
    }
}

TEST_F(CommonDataTest, OnlyAnXorOfExactlyOneSetsAFlag)
{
    // 3, 0x81 and 0xFF have the low bit set and must still give 0, which rules out a test of that
    // bit as well as a test for nonzero.
    const uint8_t xors[] = {0, 1, 2, 3, 0x81, 0xFF};
    std::string file(sizeof xors, '\x5A');
    for (uint8_t x : xors)
        file.push_back(static_cast<char>(0x5A ^ x));
    dir.Write("sav/SAVE__.ZQV", file);
    CommonData c(dir, 0, 6);
    // All flags start at 1, so the load has to clear the other five actively.
    for (int j = 0; j < 6; ++j)
        c.machine.CommonFlags[j] = 1;
    ASSERT_TRUE(c.machine.LoadCommonData());
    for (int j = 0; j < 6; ++j)
        EXPECT_EQ(c.machine.CommonFlags[j], xors[j] == 1 ? 1 : 0) << "xor " << int(xors[j]);
}

TEST_F(CommonDataTest, FileOfAnotherVariableFileIsReadByPosition)
{
    SeedRandom(12345);
    {
        // The writer lays down masks at bytes 0 to 15 and values at 16 to 31. A reader with two
        // ints expects its values at 8 and 12, and since the file holds no counts the load cannot
        // notice the difference.
        CommonData writer(dir, 4, 0);
        for (int i = 0; i < 4; ++i)
            writer.machine.CommonInts[i] = 1000 * (i + 1);
        ASSERT_TRUE(writer.machine.SaveCommonData());
    }
    const std::string file = dir.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(file.size(), 32u);
    CommonData reader(dir, 2, 0);
    ASSERT_TRUE(reader.machine.LoadCommonData());
    // The writer's masks 0 and 1 are taken as masks, its masks 2 and 3 as the stored values.
    EXPECT_EQ(static_cast<uint32_t>(reader.machine.CommonInts[0]), GetU32(file, 0) ^ GetU32(file, 8));
    EXPECT_EQ(static_cast<uint32_t>(reader.machine.CommonInts[1]), GetU32(file, 4) ^ GetU32(file, 12));
}

TEST_F(CommonDataTest, SaveDrawsOneMaskPerValueAndRoundTrips)
{
    struct Row {
        int32_t ints, flags;
    } rows[] = {{2, 3}, {0, 4}, {3, 0}, {0, 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.ints) + " ints, " + std::to_string(row.flags) + " flags");
        SeedRandom(777);
        std::vector<int32_t> draws;
        // Takes one draw more than there are values: 2 ints and 3 flags use draws 0 to 4, and draw
        // 5 is what the generator must give after the save.
        for (int i = 0; i < row.ints + row.flags + 1; ++i)
            draws.push_back(Random());

        // The same seed replays the same draws. Since the machine is built after it, neither its
        // construction nor its loading may draw a number.
        SeedRandom(777);
        CommonData writer(dir, row.ints, row.flags);
        for (int32_t i = 0; i < row.ints; ++i)
            writer.machine.CommonInts[i] = i % 2 ? -123456789 : i + 40000;
        // Flags 0 and 3 become 5, so the round trip also covers a nonzero flag other than 1, which
        // comes back as 1.
        for (int32_t j = 0; j < row.flags; ++j)
            writer.machine.CommonFlags[j] = static_cast<uint8_t>(j % 3 == 0 ? 5 : j % 2);
        ASSERT_TRUE(writer.machine.SaveCommonData());
        // The generator moved on by exactly one draw per stored value.
        EXPECT_EQ(Random(), draws.back());

        const std::string file = dir.Read("sav/SAVE__.ZQV");
        // For 2 ints and 3 flags this is 16 + 6 = 22. The next row needs only 8 bytes in the same
        // file, so a save must not leave the tail of the older one.
        ASSERT_EQ(file.size(), static_cast<size_t>(8 * row.ints + 2 * row.flags));
        for (int32_t i = 0; i < row.ints; ++i)
            EXPECT_EQ(GetU32(file, 4 * i), static_cast<uint32_t>(draws[i])) << "int mask " << i;
        // Flag masks are drawn after the int masks and keep only the low byte of their draw.
        for (int32_t j = 0; j < row.flags; ++j)
            EXPECT_EQ(static_cast<uint8_t>(file[8 * row.ints + j]), draws[row.ints + j] % 256) << "flag mask " << j;

        CommonData reader(dir, row.ints, row.flags);
        // With no ints and no flags the file is empty, and loading it still succeeds.
        EXPECT_TRUE(reader.machine.LoadCommonData());
        for (int32_t i = 0; i < row.ints; ++i)
            EXPECT_EQ(reader.machine.CommonInts[i], writer.machine.CommonInts[i]) << "int " << i;
        for (int32_t j = 0; j < row.flags; ++j)
            EXPECT_EQ(reader.machine.CommonFlags[j], writer.machine.CommonFlags[j] ? 1 : 0) << "flag " << j;
    }
}

TEST_F(CommonDataTest, MissingFileOrFolderChangesNothing)
{
    CommonData c(dir, 1, 1);
    c.machine.CommonInts[0] = 4;
    c.machine.CommonFlags[0] = 1;
    EXPECT_FALSE(c.machine.LoadCommonData());
    EXPECT_EQ(c.machine.CommonInts[0], 4);
    EXPECT_EQ(c.machine.CommonFlags[0], 1);

    c.machine.saveDir.Assign((dir.Path() + "nosuchfolder\\").c_str());
    EXPECT_FALSE(c.machine.SaveCommonData());
    EXPECT_FALSE(dir.Exists("nosuchfolder"));
}

TEST_F(CommonDataTest, NegativeCountsHaveNoBlocks)
{
    // With -3 ints the file holds only the flag blocks.
    dir.Write("sav/SAVE__.ZQV", std::string("\x10\x11", 2));
    // The negative count must add nothing to the offsets, so the flag's mask is byte 0 and its
    // value byte 1: 0x10 ^ 0x11 = 1.
    CommonData c(dir, -3, 1);
    EXPECT_EQ(c.machine.CommonInts, nullptr);
    ASSERT_TRUE(c.machine.LoadCommonData());
    EXPECT_EQ(c.machine.CommonFlags[0], 1);
    ASSERT_TRUE(c.machine.SaveCommonData());
    EXPECT_EQ(dir.Read("sav/SAVE__.ZQV").size(), 2u);
}

// What says that a file was neither replaced nor written: the entry itself (a link is not
// followed), its inode, size and time.
std::string Identity(const std::string& path)
{
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return "absent";
    // readlink writes no terminator, so the buffer is zeroed and its last byte is never offered.
    char target[256] = {};
    if (S_ISLNK(st.st_mode) && ::readlink(path.c_str(), target, sizeof target - 1) < 0)
        target[0] = '?';
    return std::to_string(st.st_ino) + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_size) + " " +
           std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + " " + target;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// A file no open for reading gets through: without rights to it, or, since rights do not stop
// root, a kernel setting that nobody may read.
void MakeUnopenable(const TempDir& dir, const std::string& path)
{
    dir.Write("sav/SAVE__.ZQV", KnownFile());
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    const int fd = ::open(path.c_str(), O_RDONLY);
    // An open that succeeds despite mode 0 means the process has root's rights, so the file gives
    // way to the link.
    if (fd >= 0) {
        ::close(fd);
        ASSERT_EQ(::unlink(path.c_str()), 0);
        ASSERT_EQ(::symlink("/proc/sys/vm/drop_caches", path.c_str()), 0);
    }
    // Cleared so that the EACCES checked below can only come from the open that follows.
    errno = 0;
    ASSERT_LT(::open(path.c_str(), O_RDONLY), 0);
    ASSERT_EQ(errno, EACCES);
}

// A file that opens and whose reads fail: the process's own memory at address 0.
void MakeUnreadable(const TempDir&, const std::string& path)
{
    // Nothing is mapped at address 0, so opening succeeds and the first read fails with EIO.
    ASSERT_EQ(::symlink("/proc/self/mem", path.c_str()), 0);
    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char byte;
    errno = 0;
    EXPECT_LT(::read(fd, &byte, 1), 0);
    EXPECT_EQ(errno, EIO);
    ::close(fd);
}

// Through a whole run: the load at start-up, a slot save (which writes the common data too)
// and the write at shutdown.
TEST(CommonDataRunTest, AFileThatCannotBeReadIsNeverReplaced)
{
    const char kWarning[] = "cannot be read; this run keeps no settings or read marks";
    struct Row {
        const char* name;
        std::function<void(const TempDir&, const std::string&)> make;
        bool kept;
    } rows[] = {
        {"no right to read it", MakeUnopenable, true},
        {"a read error", MakeUnreadable, true},
        // Short inside the flag blocks: the ints were read, and the whole file is written.
        {"cut short", [](const TempDir& dir, const std::string&) { dir.Write("sav/SAVE__.ZQV", KnownFile().substr(0, 16)); },
            false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        h.Build().Necemem("NECEMEM.QRD", "gameInts 1\ncommonInts 2\ncommonFlags 3\n");
        // Sets common int 1 to 9, then saves slot 0, so a write of the common data would carry a
        // value that is not in the file.
        h.Build().Script("INIT.QRB", "    set cm:1 9\n    cmd 95 0\n    End\n");
        const std::string path = h.Folder().Path() + "sav/SAVE__.ZQV";
        h.Folder().MakeDir("sav");
        // Has to come after the folder exists and before Start, which loads the common data.
        row.make(h.Folder(), path);
        const std::string before = Identity(path);

        testing::internal::CaptureStderr();
        ASSERT_EQ(h.Start(), 0);
        EXPECT_EQ(gQRBMachine->CommonInts[0], row.kept ? 0 : 5);
        EXPECT_GT(h.RunToEnd(10), 0);
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_TRUE(h.Boxes().empty()) << h.Boxes()[0];
        EXPECT_TRUE(h.Folder().Exists("sav/SAVE00.ZQV")) << "the slot save went on";
        // The load, the slot save and the shutdown all meet the same file, but the warning may
        // appear only once.
        EXPECT_EQ(Count(err, kWarning), row.kept ? 1u : 0u) << err;
        if (row.kept) {
            EXPECT_NE(err.find("peliqa: " + path + " cannot be read"), std::string::npos)
                << "the file as it is named on disk: " << err;
        }
        if (row.kept) {
            EXPECT_EQ(Identity(path), before) << "the file was replaced";
        } else {
            // The file cut to 16 bytes grows back to 22, with int 0 as it was loaded and int 1 as
            // the script set it.
            const std::string file = h.Folder().Read("sav/SAVE__.ZQV");
            ASSERT_EQ(file.size(), 22u);
            EXPECT_EQ(GetU32(file, 8) ^ GetU32(file, 0), 5u) << "the value read";
            EXPECT_EQ(GetU32(file, 12) ^ GetU32(file, 4), 9u) << "the value set by the run";
        }
    }
}

} // namespace
