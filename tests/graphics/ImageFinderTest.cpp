/*
 * Checks where FindAndLoadImage takes a picture from, when it puts up a message box, and that the
 * pack's stream is closed afterwards. The fixture points the global program folder at a temporary
 * directory and installs the headless platform, which records message boxes. Each table row then
 * writes its files, opens a pack if it needs one, and loads "bg01". Since every fixture picture
 * has its own width, the loaded width tells which candidate won. A second test reads several
 * pictures straight from one pack, to check their offsets.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/AppInfo.h"
#include "graphics/ImageFinder.h"
#include "graphics/Surface.h"
#include "pack/ScriptFinder.h"
#include "platform/headless/Headless.h"
#include "support/GameBuilder.h"
#include "support/TempDir.h"

namespace {

// Each fixture picture is width x 1, so the width tells which file was loaded.
std::string PngOfWidth(int width)
{
    Surface s;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so needs a
    // void function.
    EXPECT_TRUE(s.Create(width, 1, 24));
    std::vector<uint8_t> out;
    EXPECT_TRUE(s.SavePNGFile(out));
    return std::string(out.begin(), out.end());
}

// Puts together an uncompressed 24-bit BMP by hand: 54 bytes of headers, then one row of pixels.
// Width 2 gives a stride of 8 and a file of 62 bytes.
std::string BmpOfWidth(int width)
{
    // Writes the low n bytes of v, lowest first, as BMP headers want them: le(54, 4) gives 36 00
    // 00 00 in hex.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // BMP rows are padded to a multiple of four bytes: width 9 needs 27, and (27 + 3) & ~3 makes
    // 28.
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    return "BM" + le(54 + stride, 4) + le(0, 4) + le(54, 4) + le(40, 4) + le(static_cast<uint32_t>(width), 4) +
        le(1, 4) + le(1, 2) + le(24, 2) + le(0, 4) + le(stride, 4) + std::string(16, '\0') +
        std::string(stride, '\x7F');
}

using Files = std::vector<std::pair<std::string, std::string>>;

// ListMissing and DataEmptied both start from a complete pack and then damage one of its two
// files.
enum class Pack { None, Listed, ListMissing, DataEmptied };

class FindAndLoadImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform = &headless::Install();
        savedInfo = gAppInfo;
        savedPack = gPrimaryPack;
        info.exeDir.Assign(dir.Path().c_str());
        gAppInfo = &info;
        gPrimaryPack = nullptr;
    }
    void TearDown() override
    {
        // Runs before the members are destroyed, so the globals don't keep pointing at info and
        // pack.
        gAppInfo = savedInfo;
        gPrimaryPack = savedPack;
    }

    // Empties the program's folder and forgets the pack and the boxes, for the next case.
    void Reset()
    {
        // The global is cleared before the pack it points to is destroyed.
        gPrimaryPack = nullptr;
        pack.reset();
        platform->boxes.clear();
        for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
            std::filesystem::remove_all(entry.path());
    }

    // Opens the primary pack as start-up does: listed only when both files are there.
    void MakePack(Pack kind, const Files& entries)
    {
        if (kind == Pack::None)
            return;
        GameBuilder(dir).Pack("GAME", entries);
        if (kind == Pack::ListMissing)
            std::filesystem::remove(dir.Path() + "GAME.lst");
        if (kind == Pack::DataEmptied)
            dir.Write("GAME", "");
        pack = std::make_unique<PackFile>(String((dir.Path() + "GAME").c_str()));
        // Without both files ReadList is skipped, yet the object still becomes gPrimaryPack, so
        // the search meets a pack whose exists is false.
        if (pack->exists) {
            ASSERT_TRUE(pack->ReadList());
        }
        gPrimaryPack = pack.get();
    }

    // Declared first and so destroyed last: the folder outlives the pack opened in it.
    TempDir dir;
    AppInfo info;
    std::unique_ptr<PackFile> pack;
    headless::HeadlessPlatform* platform = nullptr;

private:
    AppInfo* savedInfo = nullptr;
    PackFile* savedPack = nullptr;
};

TEST_F(FindAndLoadImageTest, SearchOrderAndMessages)
{
    const std::string notAPicture = "not a picture at all";
    // Widths 1 and 2 are the PNG and BMP beside the program, 3 and 4 those in grp, 5 and 6 those
    // in the pack. A box is expected just where no file is found and no usable pack exists;
    // damaged pictures fail silently.
    const struct {
        const char* name;
        Files files; // relative to the program's folder
        Pack pack;
        Files packEntries;
        int width; // 0: the load fails
        bool box;
    } rows[] = {
        {"BMP beside the program before PNG in grp", {{"BG01.BMP", BmpOfWidth(2)}, {"grp/BG01.PNG", PngOfWidth(3)}},
         Pack::None, {}, 2, false},
        {"PNG before BMP beside the program", {{"BG01.PNG", PngOfWidth(1)}, {"BG01.BMP", BmpOfWidth(2)}}, Pack::None,
         {}, 1, false},
        {"PNG before BMP in grp", {{"grp/BG01.BMP", BmpOfWidth(4)}, {"grp/BG01.PNG", PngOfWidth(3)}}, Pack::None, {},
         3, false},
        {"BMP alone in grp", {{"grp/BG01.BMP", BmpOfWidth(4)}}, Pack::None, {}, 4, false},
        {"nowhere, no pack", {}, Pack::None, {}, 0, true},
        {"in the pack, grp not used", {{"grp/BG01.PNG", PngOfWidth(3)}}, Pack::Listed, {{"BG01.PNG", PngOfWidth(5)}},
         5, false},
        {"BMP entry listed before the PNG entry", {}, Pack::Listed,
         {{"BG01.BMP", BmpOfWidth(6)}, {"BG01.PNG", PngOfWidth(5)}}, 6, false},
        {"beside the program before the pack", {{"BG01.PNG", PngOfWidth(1)}}, Pack::Listed,
         {{"BG01.PNG", PngOfWidth(5)}}, 1, false},
        {"missing from the pack: silent, grp not tried", {{"grp/BG01.PNG", PngOfWidth(3)}}, Pack::Listed,
         {{"OTHER.PNG", PngOfWidth(5)}}, 0, false},
        {"a script of that name is no picture", {}, Pack::Listed, {{"BG01.QRB", "script"}}, 0, false},
        {"damaged entry in the pack", {}, Pack::Listed, {{"BG01.PNG", notAPicture}}, 0, false},
        {"entry outside the data file", {}, Pack::DataEmptied, {{"BG01.PNG", PngOfWidth(5)}}, 0, false},
        {"pack without its list counts as absent", {{"grp/BG01.PNG", PngOfWidth(3)}}, Pack::ListMissing,
         {{"BG01.PNG", PngOfWidth(5)}}, 3, false},
        {"pack without its list, nowhere else", {}, Pack::ListMissing, {{"BG01.PNG", PngOfWidth(5)}}, 0, true},
        {"damaged PNG beside the program: BMP not tried, no message",
         {{"BG01.PNG", notAPicture}, {"BG01.BMP", BmpOfWidth(2)}}, Pack::None, {}, 0, false},
        {"damaged BMP in grp", {{"grp/BG01.BMP", notAPicture}}, Pack::None, {}, 0, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // All rows share one fixture object, so leftovers of the previous row must go first.
        Reset();
        for (const auto& [path, bytes] : row.files)
            dir.Write(path, bytes);
        MakePack(row.pack, row.packEntries);

        Surface picture;
        // The name is in lower case while the files are in upper case, so the search has to ignore
        // case.
        EXPECT_EQ(FindAndLoadImage("bg01", &picture), row.width != 0);
        if (row.width != 0) {
            EXPECT_EQ(picture.GetWidth(), row.width);
        }
        // Fatal, because boxes[0] is read next.
        ASSERT_EQ(platform->boxes.size(), row.box ? 1u : 0u);
        if (row.box) {
            const headless::RecordedBox& box = platform->boxes[0];
            EXPECT_EQ(box.text, "bg01.PNG&BMPが見つかりません"); // in the caller's letter case
            EXPECT_EQ(box.caption, "error");
            EXPECT_EQ(box.owner, platform::MsgOwner::None);
            EXPECT_EQ(box.buttons, platform::MsgButtons::Ok);
        }
        if (pack) {
            EXPECT_FALSE(pack->stream.IsOpen()); // closed again on every path
        }
    }
}

// Calls LoadImageFromPack directly. A loader that ignored the offsets would find the width 7
// picture under all names. Asking for "c" and then "C" also loads one entry twice, so the stream
// must open again after it was closed.
TEST_F(FindAndLoadImageTest, PackPictureIsReadFromItsOwnOffset)
{
    // Entries lie back to back: the second picture starts where the first ends.
    MakePack(Pack::Listed, {{"A.PNG", PngOfWidth(7)}, {"B.BMP", BmpOfWidth(9)}, {"C.PNG", PngOfWidth(11)}});
    const struct {
        const char* name;
        int width;
    } rows[] = {{"a", 7}, {"b", 9}, {"c", 11}, {"C", 11}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Surface picture;
        ASSERT_TRUE(LoadImageFromPack(row.name, &picture));
        EXPECT_EQ(picture.GetWidth(), row.width);
        EXPECT_FALSE(pack->stream.IsOpen());
    }
    EXPECT_TRUE(platform->boxes.empty());
}

} // namespace
