#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <time.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/GameBuilder.h"
#include "support/TempDir.h"

namespace {

// <chrono> cannot be used here: its "µs" has no Shift-JIS form.
int64_t NowMs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The real program, started the way a player starts it: through a link named after the game
// inside the game folder, with SDL's dummy video driver and no display.
class Program {
public:
    Program(const std::string& link, const std::string& runtimeDir, const std::string& errFile)
    {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
            ::unsetenv("DISPLAY");
            const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(err, 2);
            ::execl(link.c_str(), link.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    // The exit code, or -1 when it has not ended within the time.
    int Wait(int64_t limitMs)
    {
        const int64_t end = NowMs() + limitMs;
        while (NowMs() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
            ::usleep(10000);
        }
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }

private:
    pid_t pid;
};

std::string ProgramPath()
{
    return PELIQA_PROGRAM_PATH;
}

TEST(ProgramTest, RunsAGameThroughALinkAndKeepsOneInstance)
{
    const std::string program = ProgramPath();
    TempDir game, runtime;
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "commonInts 2\n");
    // Sets common int 1, waits two seconds on the real clock, then ends.
    build.Script("qrb/INIT.QRB", R"(
        set cm:1 1234
        cmd 13
        cmd 14 2000
        End
    )");
    game.MakeDir("sav");
    const std::string link = game.Path() + "novel";
    ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);

    Program first(link, runtime.Path(), game.Path() + "first.err");
    ::usleep(500000);
    const int64_t secondStart = NowMs();
    Program second(link, runtime.Path(), game.Path() + "second.err");
    EXPECT_EQ(second.Wait(5000), 1);
    EXPECT_LT(NowMs() - secondStart, 1500);
    EXPECT_EQ(game.Read("second.err"), "") << "a second start shows nothing";
    EXPECT_FALSE(game.Exists("sav/SAVE__.ZQV")) << "the first is still running";

    EXPECT_EQ(first.Wait(20000), 0);
    EXPECT_EQ(game.Read("first.err"), "");
    const std::string data = game.Read("sav/SAVE__.ZQV");
    ASSERT_EQ(data.size(), 16u);
    auto word = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, data.data() + at, 4);
        return v;
    };
    EXPECT_EQ(word(4) ^ word(12), 1234u);
    EXPECT_EQ(word(0) ^ word(8), 0u);
}

TEST(ProgramTest, ScriptErrorShowsItsBoxOnStandardError)
{
    const std::string program = ProgramPath();
    TempDir game, runtime;
    GameBuilder build(game);
    build.Necemem("NECEMEM.QRD", "gameInts 1\n");
    build.Script("INIT.QRB", "PushLiteral int 1\nPushLiteral bool 1\nAdd\nEnd\n");
    const std::string link = game.Path() + "GAME";
    ASSERT_EQ(::symlink(program.c_str(), link.c_str()), 0);
    Program run(link, runtime.Path(), game.Path() + "err");
    EXPECT_EQ(run.Wait(10000), 0);
    EXPECT_EQ(game.Read("err"), "[QRBError] Error code is -2\n[error] fail to save CommonData\n");
}

} // namespace
