// Loads arbitrary bytes as "NECEMEM.QRD" through the stream loader, then touches the ends of
// every store it made and expands each constant string, as the commands would.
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
    static const std::string path = fuzz::TempFolder("/tmp/peliqa-fuzz-qrd-XXXXXX") + "/NECEMEM.QRD";
    return path;
}

volatile uint32_t gSink;

// The first and last element of a store of count elements: a store smaller than its count
// shows here.
template <typename T>
void TouchInts(const std::unique_ptr<T[]>& store, int32_t count)
{
    if (!store)
        return;
    if (count <= 0)
        std::abort(); // a store exists only for a positive count
    gSink = gSink + static_cast<uint32_t>(store[0]) + static_cast<uint32_t>(store[count - 1]);
}

void TouchStrings(const std::unique_ptr<SizedBuffer[]>& store, int32_t count)
{
    if (!store)
        return;
    if (count <= 0)
        std::abort();
    for (int32_t i : {0, count - 1}) {
        const SizedBuffer& s = store[i];
        if (s.length < 0 || (s.length > 0) != (s.bytes != nullptr))
            std::abort();
        if (s.length > 0)
            gSink = gSink + s.bytes[0] + s.bytes[s.length - 1];
    }
}

void TouchAll(const QRBMachine& m)
{
    TouchInts(m.GameInts, m.counts.gameIntCount);
    TouchInts(m.GameFlags, m.counts.gameFlagCount);
    TouchStrings(m.GameStrings, m.counts.gameStringCount);
    TouchInts(m.ConstInts, m.counts.constIntCount);
    TouchInts(m.ConstFlags, m.counts.constFlagCount);
    TouchStrings(m.ConstStrings, m.counts.constStringCount);
    TouchInts(m.CommonInts, m.counts.commonIntCount);
    TouchInts(m.CommonFlags, m.counts.commonFlagCount);
}

bool Load(QRBMachine& m)
{
    platform::File file;
    if (!file.OpenRead(InputPath().c_str(), platform::File::Share::Read))
        std::abort();
    return m.LoadNecememFile(file, static_cast<int32_t>(file.Size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static headless::HeadlessPlatform& platform = headless::Install();
    platform.boxes.clear();
    if (size > (1u << 20) || !fuzz::WriteInputFile(InputPath(), input, size))
        return 0;

    QRBMachine m;
    gQRBMachine = &m;
    if (Load(m)) {
        TouchAll(m);
        char text[256];
        const int32_t strings = m.ConstStrings ? m.counts.constStringCount : 0;
        for (int32_t i = 0; i < strings && i < 64; ++i)
            ExpandStringArg({static_cast<uint32_t>(ValueType::ConstStringRef), i}, text, sizeof text);
        ExpandStringArg({static_cast<uint32_t>(ValueType::ConstStringRef), strings}, text, sizeof text);
        // A second load over stores that exist keeps their sizes.
        Load(m);
        TouchAll(m);
    }
    gQRBMachine = nullptr;
    return 0;
}
