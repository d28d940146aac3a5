#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "pack/PackFile.h"
#include "qrbpack/QrbPack.h"
#include "support/TempDir.h"

namespace {

// Appends one byte at a time, so zeros inside the sequence are kept; a string built from a plain
// literal would stop at the first one.
std::string Bytes(std::initializer_list<unsigned> values)
{
    std::string s;
    for (unsigned v : values)
        s += static_cast<char>(v);
    return s;
}

// A u8 literal stays UTF-8 whatever charset the test is compiled with, which a plain literal would
// not. The cast only changes the pointer type, because std::string cannot be built from char8_t.
std::string Utf8(const char8_t* text)
{
    return reinterpret_cast<const char*>(text);
}

TEST(QrbPackName, NamesAndKindsOfFiles)
{
    // The name is the last path component without its final four characters, whatever they are:
    // ABCDE gives A, and x.bmp.txt gives X.BMP although its kind comes from the .bmp inside. The
    // QRD suffix gives kind 1 only together with the name NECEMEM. In the 表 row the second
    // Shift-JIS byte is 0x5C, the code of a backslash, and it must survive as part of the name.
    struct Row {
        std::string file;
        std::string name;
        uint32_t kind;
    } rows[] = {
        {"bg01.png", "BG01", 3},
        {"/games/demo/qrb/Start.QRB", "START", 1},
        {"grp/Bg.Bmp", "BG", 2},
        {"se.wav", "SE", 4},
        {"bgm.ogg", "BGM", 5},
        {"necemem.qrd", "NECEMEM", 1},
        {"NECEMEM.QRD", "NECEMEM", 1},
        {"other.qrd", "OTHER", 0},
        {"readme.txt", "README", 0},
        {"x.bmp.txt", "X.BMP", 2},  // a suffix anywhere counts
        {"a.png.bmp", "A.PNG", 2},  // .BMP is tested before .PNG
        {"ABCDE", "A", 0},
        {std::string(63, 'n') + ".png", std::string(63, 'N'), 3},
        // UTF-8 names become Shift-JIS; the trail bytes 0x77 ('w') and 0x69 ('i') stay lower case.
        {Utf8(u8"背景.bmp"), Bytes({0x94, 0x77, 0x8C, 0x69}), 2},
        {Utf8(u8"表.png"), Bytes({0x95, 0x5C}), 3},
        // Not UTF-8: taken as Shift-JIS bytes as they are.
        {Bytes({0x94, 0x77}) + ".png", Bytes({0x94, 0x77}), 3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        qrbpack::EntryName entry;
        std::string error;
        ASSERT_TRUE(qrbpack::MakeEntryName(row.file, entry, error)) << error;
        EXPECT_EQ(entry.name, row.name);
        EXPECT_EQ(entry.kind, row.kind);
    }
}

TEST(QrbPackName, RefusesNamesThePackCannotHold)
{
    // The first four leave no name once the folder and four characters are gone. 64 bytes is one
    // more than the longest name accepted above. A 0xFD byte would be stored as 0xFD ^ 0xFD = 0
    // and look like padding. The last row needs its explicit length of 7, or the literal would end
    // at the zero and become just "a".
    const std::string rows[] = {
        "", "dir/", ".png", "abcd", std::string(64, 'n') + ".png", Bytes({0xFD, 'a', '.', 'p', 'n', 'g'}),
        std::string("a\0b.png", 7),
    };
    for (const std::string& file : rows) {
        SCOPED_TRACE(file);
        qrbpack::EntryName entry;
        std::string error;
        EXPECT_FALSE(qrbpack::MakeEntryName(file, entry, error));
        EXPECT_FALSE(error.empty());
    }
}

// Every byte worked out by hand: W = 0xFDFDFDFD, name bytes ^ 0xFD, kind-1 content ^ 0x5A.
TEST(QrbPackBuild, BytesOfASmallPack)
{
    const std::vector<qrbpack::InputFile> files = {
        {"grp/bg01.png", "PIX"},
        {"start.qrb", "ab"},
        {Utf8(u8"背景.bmp"), "Z"},
    };
    qrbpack::PackBytes pack;
    std::string error;
    ASSERT_TRUE(qrbpack::BuildPack(files, pack, error)) << error;

    // Contents lie in input order with nothing between them. Only the script is changed: 'a' is
    // 0x61 ^ 0x5A = 0x3B and 'b' is 0x62 ^ 0x5A = 0x38.
    EXPECT_EQ(pack.data, Bytes({'P', 'I', 'X', 0x3B, 0x38, 'Z'}));

    // Numbers are little-endian and XORed with W, so only the low byte differs from 0xFD: 3 ^ 0xFD
    // = 0xFE.
    std::string list = Bytes({0xFE, 0xFD, 0xFD, 0xFD});                            // count 3
    list += Bytes({0xFD, 0xFD, 0xFD, 0xFD, 0xFE, 0xFD, 0xFD, 0xFD});                // at 0, size 3
    // Only the name's own bytes are XORed ('B' is 0x42 ^ 0xFD = 0xBF). The padding up to 64 bytes
    // stays zero, which is how the end of the name is known.
    list += Bytes({0xBF, 0xBA, 0xCD, 0xCC}) + std::string(60, '\0');               // BG01
    // The kind is stored plain, unlike the offset and size before it.
    list += Bytes({3, 0, 0, 0});
    list += Bytes({0xFE, 0xFD, 0xFD, 0xFD, 0xFF, 0xFD, 0xFD, 0xFD});                // at 3, size 2
    list += Bytes({0xAE, 0xA9, 0xBC, 0xAF, 0xA9}) + std::string(59, '\0');         // START
    list += Bytes({1, 0, 0, 0});
    list += Bytes({0xF8, 0xFD, 0xFD, 0xFD, 0xFC, 0xFD, 0xFD, 0xFD});                // at 5, size 1
    list += Bytes({0x69, 0x8A, 0x71, 0x94}) + std::string(60, '\0');               // 94 77 8C 69
    list += Bytes({2, 0, 0, 0});
    EXPECT_EQ(pack.list, list);
}

TEST(QrbPackBuild, EmptyPackHoldsCountZero)
{
    qrbpack::PackBytes pack;
    std::string error;
    ASSERT_TRUE(qrbpack::BuildPack({}, pack, error));
    // Just the count word: 0 ^ W is W itself, and no entries follow.
    EXPECT_EQ(pack.list, Bytes({0xFD, 0xFD, 0xFD, 0xFD}));
    EXPECT_EQ(pack.data, "");
}

TEST(QrbPackBuild, BadNameFailsNamingTheFile)
{
    qrbpack::PackBytes pack;
    std::string error;
    EXPECT_FALSE(qrbpack::BuildPack({{"ok.png", "x"}, {"dir/.png", "y"}}, pack, error));
    // The message has to carry the path as the caller gave it, since the entry name is empty here
    // and would identify nothing.
    EXPECT_NE(error.find("dir/.png"), std::string::npos) << error;
}

TEST(QrbPackBuild, ReaderFindsEveryFileItWasBuiltFrom)
{
    std::string binary;
    // Holding each byte value once shows that the XOR is undone for the whole range, zero and
    // values above 0x7F included.
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    const std::vector<qrbpack::InputFile> files = {
        {"qrb/start.qrb", binary},
        {"NECEMEM.QRD", "vars"},
        {"grp/bg01.bmp", "BM.."},
        {"grp/bg01.png", "\x89PNG"},
        {"snd/voice.wav", "RIFF"},
        {"snd/bgm.ogg", "OggS"},
        {"notes.txt", "plain"},
        {Utf8(u8"grp/背景.png"), "sjis"},
        {"empty.qrb", ""},
    };
    // Rows must stay in the order of the files above, because the file index is also the expected
    // entry index and the offset is summed up along the way. bg01 appears twice with different
    // kinds, so a lookup by name alone would return the wrong picture for one of them.
    struct Want {
        const char* name; // Shift-JIS (the test is compiled with the engine's charset)
        int kind;
        size_t file;
    } wants[] = {
        {"start", 1, 0}, {"necemem", 1, 1}, {"bg01", 2, 2}, {"bg01", 3, 3}, {"voice", 4, 4},
        {"bgm", 5, 5},   {"notes", 0, 6},   {"背景", 3, 7}, {"empty", 1, 8},
    };
    qrbpack::PackBytes built;
    std::string error;
    ASSERT_TRUE(qrbpack::BuildPack(files, built, error)) << error;
    TempDir dir;
    dir.Write("GAME", built.data);
    dir.Write("GAME.lst", built.list);

    PackFile pack(String((dir.Path() + "GAME").c_str()));
    ASSERT_TRUE(pack.exists);
    ASSERT_TRUE(pack.ReadList());
    ASSERT_EQ(pack.count, static_cast<int32_t>(files.size()));
    uint32_t offset = 0;
    for (const Want& want : wants) {
        SCOPED_TRACE(files[want.file].fileName);
        ASSERT_TRUE(pack.Find(want.name, want.kind));
        EXPECT_EQ(pack.current, static_cast<int32_t>(want.file));
        const PackEntry& e = pack.entries[pack.current];
        EXPECT_EQ(e.offset, offset); // contents follow one another from 0
        offset += e.size;
        // For empty.qrb the buffer has length 0, and ReadEntry must still report success.
        std::string content(static_cast<size_t>(pack.GetEntrySize()), '\0');
        ASSERT_TRUE(pack.ReadEntry(content.data()));
        EXPECT_EQ(content, files[want.file].bytes);
    }
    // Scripts are stored scrambled, other contents as they are.
    EXPECT_EQ(built.data.substr(0, 4), Bytes({0x5A, 0x5B, 0x58, 0x59}));
    // Five neighbouring contents found as one unbroken run prove both that they are unscrambled
    // and that no padding separates them.
    EXPECT_NE(built.data.find("BM..\x89PNGRIFFOggSplain"), std::string::npos);
}

// The command-line program, next to this test program unless the environment names it.
std::string QrbPackProgram()
{
    if (const char* env = std::getenv("PELIQA_QRBPACK"))
        return env;
    char self[4096];
    // readlink writes no terminating zero and returns the length, so the string below is built
    // from n instead of from a C string.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "qrbpack";
    std::string path(self, static_cast<size_t>(n));
    // The + 1 keeps the slash; without any slash, npos + 1 wraps to 0 and the bare program name
    // remains.
    return path.substr(0, path.rfind('/') + 1) + "qrbpack";
}

int RunQrbPack(const std::string& args, const TempDir& dir)
{
    const std::string command = std::string("'").append(QrbPackProgram()) + "' " + args + " 2>'" + dir.Path() + "stderr'";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(QrbPackProgram, WritesDataAndListFiles)
{
    TempDir dir;
    dir.Write("in/bg01.png", "PIX");
    dir.Write("in/start.qrb", "ab");
    const std::string p = dir.Path();
    ASSERT_EQ(RunQrbPack("'" + p + "out/GAME' '" + p + "in/bg01.png' '" + p + "in/start.qrb'", dir), 1)
        << "the output folder does not exist yet";
    dir.MakeDir("out");
    ASSERT_EQ(RunQrbPack("'" + p + "out/GAME' '" + p + "in/bg01.png' '" + p + "in/start.qrb'", dir), 0)
        << dir.Read("stderr");
    qrbpack::PackBytes expected;
    std::string error;
    // Bare names are enough here, since the folder part of a path does not reach the pack.
    ASSERT_TRUE(qrbpack::BuildPack({{"bg01.png", "PIX"}, {"start.qrb", "ab"}}, expected, error));
    EXPECT_EQ(dir.Read("out/GAME"), expected.data);
    EXPECT_EQ(dir.Read("out/GAME.lst"), expected.list);
    EXPECT_EQ(dir.Read("stderr"), "");
}

TEST(QrbPackProgram, KeysOptionWritesAnotherBuildersKeys)
{
    TempDir dir;
    dir.Write("in/start.qrb", "ab");
    const std::string p = dir.Path();
    ASSERT_EQ(RunQrbPack("--keys 0xA7,60 '" + p + "GAME' '" + p + "in/start.qrb'", dir), 0) << dir.Read("stderr");
    qrbpack::PackBytes expected;
    std::string error;
    ASSERT_TRUE(qrbpack::BuildPack({{"start.qrb", "ab"}}, expected, error, {0xA7, 60}));
    EXPECT_EQ(dir.Read("GAME"), expected.data);
    EXPECT_EQ(dir.Read("GAME.lst"), expected.list);
    // 'a' ^ 60 is 0x61 ^ 0x3C = 0x5D. This checks the key directly, without leaning on BuildPack.
    EXPECT_EQ(dir.Read("GAME").substr(0, 1), std::string(1, static_cast<char>('a' ^ 60)));

    // 300 does not fit in a byte. A wrong option ends with status 2, as wrong usage does, while
    // inputs that cannot be packed end with 1.
    EXPECT_EQ(RunQrbPack("--keys 300,1 '" + p + "OUT' '" + p + "in/start.qrb'", dir), 2);
    EXPECT_NE(dir.Read("stderr").find("--keys"), std::string::npos) << dir.Read("stderr");
    EXPECT_FALSE(dir.Exists("OUT"));
}

TEST(QrbPackProgram, HelpPrintsTheUsageAndSucceedsWhileTooFewArgumentsFail)
{
    const std::string usage = "usage: qrbpack [--keys LIST,CONTENT] OUTPUT FILE...\n";
    const struct {
        const char* args;
        int status;
        bool onStdout; // the usage on standard output, else on standard error
    } rows[] = {
        {"--help", 0, true},
        {"-h", 0, true},
        {"", 2, false},
        {"only-output", 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        TempDir dir;
        EXPECT_EQ(RunQrbPack(std::string(row.args) + " >'" + dir.Path() + "stdout'", dir), row.status);
        const std::string shown = dir.Read(row.onStdout ? "stdout" : "stderr");
        EXPECT_EQ(shown.rfind(usage, 0), 0u) << shown;
        EXPECT_EQ(dir.Read(row.onStdout ? "stderr" : "stdout"), "");
    }
}

TEST(QrbPackProgram, BadInputFailsWithAMessageAndWritesNothing)
{
    struct Row {
        const char* what;
        std::string args;
        int status;
        const char* message;
    } rows[] = {
        {"no arguments", "", 2, "usage"},
        {"no input files", "OUT", 2, "usage"},
        {"missing input", "OUT in/missing.png", 1, "in/missing.png"},
        {"folder as input", "OUT in", 1, "in"},
        {"name empty without suffix", "OUT in/.png", 1, ".png"},
        {"name too long", "OUT in/" + std::string(64, 'n') + ".png", 1, "63"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dir;
        // Both files really exist, so these rows fail because of their names and not because the
        // input is missing. Writing them also creates the folder that the "in" row passes as a
        // file.
        dir.Write("in/.png", "x");
        dir.Write("in/" + std::string(64, 'n') + ".png", "x");
        std::string args;
        // Make every argument a path inside the folder.
        size_t start = 0;
        // Splits at single spaces, so "OUT in" becomes two quoted paths below the temporary
        // folder. A row's file names therefore cannot contain spaces, and an empty row passes no
        // arguments at all.
        while (start < row.args.size()) {
            size_t end = row.args.find(' ', start);
            if (end == std::string::npos)
                end = row.args.size();
            args += " '" + dir.Path() + row.args.substr(start, end - start) + "'";
            start = end + 1;
        }
        EXPECT_EQ(RunQrbPack(args, dir), row.status);
        const std::string message = dir.Read("stderr");
        EXPECT_NE(message.find(row.message), std::string::npos) << message;
        EXPECT_FALSE(dir.Exists("OUT"));
        EXPECT_FALSE(dir.Exists("OUT.lst"));
    }
}

} // namespace
