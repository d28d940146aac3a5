// Loads arbitrary bytes as a ".QRB" file through the stream loader, the way the script finder
// does, then runs what loaded for a bounded number of steps. Commands take one argument and
// expand it as a text, as most handlers do.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/Files.h"
#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"

namespace {

const std::string& InputPath()
{
    static const std::string path = fuzz::TempFolder("/tmp/peliqa-fuzz-qrb-XXXXXX") + "/INPUT.QRB";
    return path;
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
    if (size > (1u << 20) || !fuzz::WriteInputFile(InputPath(), input, size))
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
