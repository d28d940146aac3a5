// Reads arbitrary bytes as the common data "SAVE__.ZQV" of a machine with a fixed variable
// file, then saves and reads back: flags read as 0 or 1 only, and what was saved comes back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"

namespace {

const std::string& SaveDir()
{
    return fuzz::TempFolder("/tmp/peliqa-fuzz-zqv-XXXXXX");
}

constexpr int32_t kInts = 3;
constexpr int32_t kFlags = 5;
// Two game ints, then three common ints and five common flags.
const uint8_t kNecemem[] = {
    2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, kInts, 0, 0, 0, kFlags, 0, 0, 0,
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static headless::HeadlessPlatform& platform = headless::Install();
    platform.boxes.clear();
    if (size > 4096 || !fuzz::WriteInputFile(SaveDir() + "/SAVE__.ZQV", input, size))
        return 0;

    QRBMachine m;
    if (!m.LoadNecememImage(kNecemem, sizeof kNecemem))
        std::abort();
    m.saveDir.Assign((SaveDir() + "/").c_str());
    const bool complete = m.LoadCommonData();
    if (complete != (size >= 8 * kInts + 2 * kFlags))
        std::abort();
    for (int32_t j = 0; j < kFlags; ++j)
        if (m.CommonFlags[j] > 1)
            std::abort();

    int32_t ints[kInts];
    uint8_t flags[kFlags];
    for (int32_t i = 0; i < kInts; ++i)
        ints[i] = m.CommonInts[i];
    for (int32_t j = 0; j < kFlags; ++j)
        flags[j] = m.CommonFlags[j];
    if (!m.SaveCommonData())
        std::abort();
    QRBMachine back;
    back.LoadNecememImage(kNecemem, sizeof kNecemem);
    back.saveDir = m.saveDir;
    if (!back.LoadCommonData())
        std::abort();
    for (int32_t i = 0; i < kInts; ++i)
        if (back.CommonInts[i] != ints[i])
            std::abort();
    for (int32_t j = 0; j < kFlags; ++j)
        if (back.CommonFlags[j] != flags[j])
            std::abort();
    return 0;
}
