/*
 * Runs the qrbpack program through a shell and checks how its output starts and which status it
 * exits with, for help requests and for too few arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/Processes.h"

namespace {

namespace fs = std::filesystem;

// Beside the test program, as the build puts it.
std::string ToolPath()
{
    // With an error code passed, a failed lookup gives an empty path, which the test turns into a
    // skip, instead of throwing.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : (self.parent_path() / "qrbpack").string();
}

TEST(QrbPackCliTest, HelpPrintsTheUsageAndSucceedsWhileTooFewArgumentsFail)
{
    const std::string tool = ToolPath();
    if (tool.empty() || !fs::exists(tool))
        GTEST_SKIP() << "qrbpack program not found";
    const struct {
        std::string args;
        std::string out; // the start of standard output and error together
        int status;
    } rows[] = {
        {"--help", "usage: qrbpack [--keys LIST,CONTENT] OUTPUT FILE...\n", 0},
        {"-h", "usage: qrbpack [--keys LIST,CONTENT] OUTPUT FILE...\n", 0},
        {"", "usage: qrbpack [--keys LIST,CONTENT] OUTPUT FILE...\n", 2},
        {"only-output", "usage: qrbpack [--keys LIST,CONTENT] OUTPUT FILE...\n", 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.args);
        // The shell adds the status as a last line, such as "exit 2"; the empty row passes no
        // argument at all.
        const std::string out = RunAndRead("'" + tool + "' " + row.args + " 2>&1; echo \"exit $?\"");
        EXPECT_EQ(out.rfind(row.out, 0), 0u) << out;
        // The newline on each side keeps "exit 2" from matching "exit 20".
        EXPECT_NE(out.find("\nexit " + std::to_string(row.status) + "\n"), std::string::npos) << out;
    }
}

} // namespace
