/*
 * Runs the qrbasm program through the shell in a temporary folder and checks its exit status, its
 * messages and the files it leaves. The fixture finds the program and keeps what it wrote to
 * standard error; the expected output comes from calling the qrbasm library directly, so these
 * tests cover the choice of kind, the file names and the failures, not the encoding itself.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "qrbasm/QrbAsm.h"
#include "support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// ctest names the program; run by hand, it sits beside the test program.
std::string ToolPath()
{
    if (const char* env = std::getenv("PELIQA_QRBASM"))
        return env;
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    // An empty path makes SetUp skip the tests.
    return ec ? std::string() : (self.parent_path() / "qrbasm").string();
}

class QrbAsmCli : public testing::Test {
protected:
    void SetUp() override
    {
        tool = ToolPath();
        if (tool.empty() || !fs::exists(tool))
            GTEST_SKIP() << "qrbasm program not found";
    }

    // Runs qrbasm in dir; returns its exit status, stderr in err.
    int Run(const std::string& args)
    {
        // args stays unquoted so that the shell splits it into separate arguments. The redirection
        // comes after the cd, so err.txt lands in the temporary folder.
        const std::string command = "cd '" + dir.Path() + "' && '" + tool + "' " + args + " 2> err.txt";
        const int status = std::system(command.c_str());
        err = dir.Read("err.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string tool;
    TempDir dir;
    std::string err;
};

// After C++ unescaping the second line reads cmd 20 "hello\{br}".
const char kScript[] = "Line 1\ncmd 20 \"hello\\{br}\"\nEnd\n";
const char kVars[] = "gameInts 2\nconstInt 0 7\n";

std::string Expected(bool variableFile)
{
    std::vector<uint8_t> image;
    std::string error;
    const bool ok = variableFile ? qrbasm::AssembleNecemem(kVars, image, error)
                                 : qrbasm::AssembleQrb(kScript, image, error);
    EXPECT_TRUE(ok) << error;
    return std::string(image.begin(), image.end());
}

TEST_F(QrbAsmCli, ChoosesTheKindAndTheOutputName)
{
    struct Row {
        const char* input;
        const char* args;
        bool variableFile;
        const char* output;
    };
    // Without -o the extension is replaced by .QRB or .QRD, or added when there is none. The kind
    // follows --qrb or --qrd, else the names: "-o NECEMEM.qrd" makes vars.txt a variable file,
    // while --qrb overrules the .qrds of x.qrds.
    const Row rows[] = {
        {"INIT.qrbs", "INIT.qrbs", false, "INIT.QRB"},
        {"start.txt", "-o START.QRB start.txt", false, "START.QRB"},
        {"noext", "noext", false, "noext.QRB"},
        {"NECEMEM.qrds", "NECEMEM.qrds", true, "NECEMEM.QRD"},
        {"vars.txt", "-o NECEMEM.qrd vars.txt", true, "NECEMEM.qrd"},
        {"vars2.txt", "--qrd vars2.txt", true, "vars2.QRD"},
        {"x.qrds", "--qrb -o x.bin x.qrds", false, "x.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        dir.Write(row.input, row.variableFile ? kVars : kScript);
        ASSERT_EQ(Run(row.args), 0) << err;
        EXPECT_EQ(dir.Read(row.output), Expected(row.variableFile));
    }
}

TEST_F(QrbAsmCli, FailuresExitNonZeroAndWriteNothing)
{
    dir.Write("bad.qrbs", "End\nJump missing\n");
    dir.Write("bad.qrds", "gameInts 1\n\nconstFlag 0 300\n");
    // Its default output name would be its own name, so the program has to ask for -o.
    dir.Write("SAME.QRB", "End\n");
    // A folder with a script's name: it exists but cannot be read as a file.
    dir.MakeDir("folder.qrbs");
    struct Row {
        const char* args;
        const char* message;
        const char* absent;
    };
    const Row rows[] = {
        {"bad.qrbs", "bad.qrbs: line 2: unknown label 'missing'", "bad.QRB"},
        {"bad.qrds", "bad.qrds: line 3: ", "bad.QRD"},
        {"SAME.QRB", "give -o", nullptr},
        {"nothere.qrbs", "cannot read", "nothere.QRB"},
        {"folder.qrbs", "cannot read", "folder.QRB"},
        {"", "usage", nullptr},
        {"-x bad.qrbs", "usage", nullptr},
        {"-o", "usage", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.args);
        EXPECT_NE(Run(row.args), 0);
        EXPECT_NE(err.find(row.message), std::string::npos) << err;
        // Null where no output name follows from the arguments, or where, as with SAME.QRB, the
        // file is there as the input.
        if (row.absent) {
            EXPECT_FALSE(dir.Exists(row.absent));
        }
    }
    // The refused run must have left its input as it was.
    EXPECT_EQ(dir.Read("SAME.QRB"), "End\n");
}

} // namespace
