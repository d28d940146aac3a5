// Loads arbitrary bytes as a ".QRB" file through the stream loader, the way the script finder
// does, then runs what loaded for a bounded number of steps. Commands take one argument and
// expand it as a text, as most handlers do.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/Files.h"
#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"

namespace {

std::string gDir;
std::string gPath;

void RemoveTemp()
{
    std::remove(gPath.c_str());
    ::rmdir(gDir.c_str());
}

const std::string& InputPath()
{
    if (gPath.empty()) {
        char templ[] = "/tmp/peliqa-fuzz-qrb-XXXXXX";
        if (!::mkdtemp(templ))
            std::abort();
        gDir = templ;
        gPath = gDir + "/INPUT.QRB";
        std::atexit(RemoveTemp);
    }
    return gPath;
}

bool WriteInput(const uint8_t* data, size_t size)
{
    FILE* f = std::fopen(InputPath().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Four of each game and common store, two constants of each kind (the strings empty).
const uint8_t kNecemem[] = {
    4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0,
    7, 0, 0, 0, 0xF9, 0xFF, 0xFF, 0xFF, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static headless::HeadlessPlatform& platform = headless::Install();
    platform.boxes.clear();
    if (size > (1u << 20) || !WriteInput(input, size))
        return 0;

    QRBMachine m;
    gQRBMachine = &m;
    m.instructionBudget = 20000;
    if (!m.LoadNecememImage(kNecemem, sizeof kNecemem))
        std::abort();

    platform::File file;
    if (!file.OpenRead(InputPath().c_str(), platform::File::Share::Read))
        std::abort();
    const int32_t fileSize = static_cast<int32_t>(file.Size());
    // A size claimed past the end reads short and loads nothing.
    if (m.LoadQRBFile(file, fileSize + 1) || m.code != nullptr || m.instructionCount != 0)
        std::abort();
    if (!file.Seek(0))
        std::abort();
    const bool loaded = m.LoadQRBFile(file, fileSize);
    file.Close();
    if (!loaded) {
        gQRBMachine = nullptr;
        return 0;
    }

    char text[64];
    for (int step = 0; step < 40; ++step) {
        const int32_t result = m.Run();
        StackValue v;
        if (result == RunCommand) {
            m.Pop(v);
            m.Pop(v);
            ExpandStringArg(v, text, sizeof text);
            m.pc += 1;
            m.Push(ValueType::Int, 0);
        } else if (result == RunLine) {
            m.Pop(v);
        } else if (result == RunReturn) {
            String name;
            int32_t returnPc = 0;
            bool fromInterrupt = false;
            if (!m.PopFrame(name, returnPc, fromInterrupt))
                break;
            m.pc = returnPc;
        } else if (result != RunYield) {
            break;
        }
    }
    gQRBMachine = nullptr;
    return 0;
}
