// How late the real backend lets the engine's deadlines pass: a game of timed waits (command 14,
// command 15 with a time-out), auto-mode page turns, typed text and cross-fades runs through the
// main loop on the SDL backend, and each fire of a watched timer and each end of a timed wait is
// compared with the moment it was due. Prints the median and the worst lateness of each kind.
// Run it under an X server or with SDL_VIDEODRIVER=dummy.
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Engine.h"
#include "commands/LanguageCommands.h"
#include "core/EngineState.h"
#include "graphics/Compositor.h"
#include "platform/Clock.h"
#include "platform/sdl/Sdl.h"
#include "qrbasm/QrbAsm.h"
#include "screens/MessageFlow.h"

namespace {

// Waits of 2..18 ms, click waits with a time-out, cross-fades of 40 steps at 16 ms, pages
// typed at 16 ms a character and turned by auto mode.
const char* const kScript = R"(
    cmd 126
    cmd 63 1
    set cm:1 1
    cmd 16 2
    cmd 17 1
    cmd 19 0 "msgmask"
    cmd 18 0 "msgwin"
    cmd 21 0 20 330
    cmd 22 0 0 0 -1 -1
    cmd 23 0 0
    cmd 20 0 1
    cmd 29 1
    cmd 38 0 20 330 600 130 40 343 560 104
    cmd 43 0 16
    cmd 42 0 0
    cmd 130 0
    set gi:0 0
waits:
    PushRef gi 1
    PushValue gi 0
    PushLiteral int 17
    Mod
    PushLiteral int 2
    Add
    Assign
    Pop
    cmd 13
    cmd 14 gi:1
    PushRef gi 0
    Increment
    Pop
    PushValue gi 0
    PushLiteral int 200
    Compare lt
    JumpIfTrue waits
    set gi:0 0
clicks:
    cmd 15 7
    PushRef gi 0
    Increment
    Pop
    PushValue gi 0
    PushLiteral int 60
    Compare lt
    JumpIfTrue clicks
    cmd 18 1 "bg01"
    cmd 22 1 0 0 -1 -1
    cmd 20 1 1
    cmd 26 0 40 false 3
    cmd 18 1 "bg02"
    cmd 26 0 40 false 3
    cmd 18 1 "bg01"
    cmd 26 0 40 false 3
    cmd 18 1 "bg02"
    cmd 26 0 40 false 3
    set cm:4 5
    cmd 119 4
    cmd 121
    cmd 44 0 "\{page}Typed at sixteen milliseconds a letter,\{br}turned by auto mode.\{wait}" 2 0
    cmd 44 0 "\{page}A second page of typed text, and a\{br}little more of it on its second line.\{wait}" 2 1
    cmd 44 0 "\{page}The third page: short.\{wait}" 2 2
    cmd 44 0 "\{page}And the last page of the run, typed\{br}and turned like the others.\{wait}" 2 3
    cmd 1
    End
)";

const char* const kNecemem = "gameInts 8\ngameFlags 8\ngameStrings 4\ncommonInts 8\ncommonFlags 16\n";

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

int64_t NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The backend's clock, as it reads, also noting the first reading of each pass: a wait ends at
// the reading that finds its deadline passed, which is the first of its pass.
class NotingClock : public platform::Clock {
public:
    int64_t firstRead = -1;

    uint32_t TimeGetTime() override { return static_cast<uint32_t>(Read() / 1000000); }
    int64_t PerformanceCounter() override { return Read(); }
    int64_t PerformanceFrequency() override { return 1000000000; }
    platform::LocalTime Now() override
    {
        const time_t seconds = time(nullptr);
        tm local;
        localtime_r(&seconds, &local);
        return platform::LocalTime{static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                                   static_cast<uint16_t>(local.tm_wday), static_cast<uint16_t>(local.tm_mday),
                                   static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
                                   static_cast<uint16_t>(local.tm_sec), 0};
    }
    int64_t TimeSeconds() override { return static_cast<int64_t>(time(nullptr)); }

private:
    int64_t Read()
    {
        const int64_t now = NowNs();
        if (firstRead < 0)
            firstRead = now;
        return now;
    }
};

// The moment the millisecond clock reads `ms` (the clock is the counter in whole milliseconds,
// cut to 32 bits), near now.
int64_t MsDeadlineNs(uint32_t ms)
{
    const int64_t now = NowNs();
    const int32_t ahead = static_cast<int32_t>(ms - static_cast<uint32_t>(now / 1000000));
    return (now / 1000000 + ahead) * 1000000;
}

struct WatchedTimer {
    const char* name;
    IntervalTimer* timer;
    int64_t deadline = 0;
    int64_t interval = 0;
};

struct Figures {
    const char* name;
    std::vector<double> lateMs;

    void Print() const
    {
        if (lateMs.empty()) {
            std::printf("%-28s none\n", name);
            return;
        }
        std::vector<double> v = lateMs;
        std::sort(v.begin(), v.end());
        std::printf("%-28s n=%4zu  median %.3f ms  90%% %.3f ms  worst %.3f ms\n", name, v.size(), v[v.size() / 2],
                    v[v.size() * 9 / 10], v.back());
    }
};

} // namespace

int main()
{
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/peliqa-wake-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string dir = std::string(pattern) + "/";
    fs::copy(PELIQA_DEMO_DIR, dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::remove(dir + "STORY.QRB");
    fs::remove_all(dir + "sav");
    fs::create_directory(dir + "sav");
    std::vector<uint8_t> image;
    std::string error;
    if (!qrbasm::AssembleQrb(kScript, image, error) || !WriteFile(dir + "INIT.QRB", image)) {
        std::fprintf(stderr, "script: %s\n", error.c_str());
        return 1;
    }
    if (!qrbasm::AssembleNecemem(kNecemem, image, error) || !WriteFile(dir + "NECEMEM.QRD", image)) {
        std::fprintf(stderr, "variables: %s\n", error.c_str());
        return 1;
    }

    const std::string program = dir + "peliqa-wake";
    sdl::Install(program.c_str(), "");
    NotingClock clock;
    platform::SetClock(&clock);
    if (StartEngine() != 0)
        return 1;

    Figures waits{"timed wait (14)", {}}, clicks{"click wait time-out (15)", {}}, autoPages{"auto-mode page turn", {}};
    Figures fades{"transition timer", {}}, typing{"typing timer", {}};
    WatchedTimer watched[] = {{"transition", &gMainCompositor->timer}, {"typing", nullptr}};
    Figures* timerFigures[] = {&fades, &typing};
    const int64_t start = NowNs();
    int64_t commandSince = start;
    for (;;) {
        // The message windows exist once the script has made them.
        watched[1].timer = gMessageFlows;
        for (WatchedTimer& w : watched) {
            if (!w.timer)
                continue;
            w.deadline = w.timer->deadlineTicks;
            w.interval = w.timer->intervalTicks;
        }
        const CommandContext before = gEngineState.command;
        const bool autoMode = gEngineState.autoMode != 0;
        clock.firstRead = -1;
        const bool running = MainLoopPass();
        const int64_t now = clock.firstRead;
        if (!running)
            break;
        for (size_t i = 0; i < std::size(watched); ++i) {
            const WatchedTimer& w = watched[i];
            if (!w.timer)
                continue;
            // A fire moves the deadline one interval past the moment of the check; a new
            // interval set by a command is no fire.
            if (w.timer->deadlineTicks != w.deadline && w.timer->intervalTicks == w.interval && w.interval > 0) {
                const int64_t fired = w.timer->deadlineTicks - w.interval;
                // A deadline that passed before its command began was nobody's wait.
                if (w.deadline >= commandSince)
                    timerFigures[i]->lateMs.push_back((fired - (w.deadline + 1)) / 1e6);
            }
        }
        const CommandContext& after = gEngineState.command;
        if (after.command != before.command)
            commandSince = NowNs();
        const bool ended = after.command != before.command || after.state != before.state;
        if (!ended || before.state == 0)
            continue;
        if (before.command == 14 && before.state == 1)
            waits.lateMs.push_back(
                (now - MsDeadlineNs(gTimerBase + static_cast<uint32_t>(before.scratch[0]))) / 1e6);
        else if (before.command == 15 && before.state == 1 && before.scratch[0] != 0)
            clicks.lateMs.push_back(
                (now - MsDeadlineNs(gWaitClickStart + static_cast<uint32_t>(before.scratch[0]))) / 1e6);
        else if (before.command == 44 && before.state == 2 && autoMode)
            autoPages.lateMs.push_back((now - MsDeadlineNs(static_cast<uint32_t>(before.scratch[4]))) / 1e6);
    }
    const double seconds = (NowNs() - start) / 1e9;
    sdl::Uninstall();
    fs::remove_all(dir);

    std::printf("run took %.2f s\n", seconds);
    for (const Figures* f : {&waits, &clicks, &autoPages, &fades, &typing})
        f->Print();
    return 0;
}
