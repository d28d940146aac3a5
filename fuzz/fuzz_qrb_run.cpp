// Runs arbitrary script and variable images. The first two bytes (little-endian) give the
// length of the variable-file image; the rest is the script image. Commands are answered the
// way the engine's handlers do: they pop, move pc on and push Int 0; 11 calls and 2 returns
// through the call frames, 116 stores a game string.
#include <cstddef>
#include <cstdint>

#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"

namespace {

void AnswerCommand(QRBMachine& m, int32_t command)
{
    StackValue arg;
    switch (command) {
    case 2: { // return from a called script
        String name;
        int32_t returnPc = 0;
        bool fromInterrupt = false;
        if (m.PopFrame(name, returnPc, fromInterrupt))
            m.pc = returnPc;
        return;
    }
    case 11: // call: the frame returns behind the call
        m.Pop(arg);
        m.pc += 1;
        m.PushFrame(false);
        m.Push(ValueType::Int, 0);
        return;
    case 116: { // store the pool text or a short text into the game string named by the popped value
        StackValue text;
        m.Pop(text);
        m.Pop(arg);
        const uint8_t* bytes = nullptr;
        int32_t length = 0;
        if (text.Is(ValueType::PoolString) && m.GetPoolString(text.value, bytes, length))
            m.SetGameString(arg.value, length, bytes);
        else
            m.SetGameString(arg.value, 3, "ab");
        m.pc += 1;
        m.Push(ValueType::Int, 0);
        return;
    }
    default:
        m.Pop(arg);
        m.pc += 1;
        m.Push(ValueType::Int, 0);
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size)
{
    static headless::HeadlessPlatform& platform = headless::Install();
    platform.boxes.clear();
    if (size < 2)
        return 0;
    size_t split = static_cast<size_t>(input[0]) | static_cast<size_t>(input[1]) << 8;
    const uint8_t* rest = input + 2;
    const size_t restSize = size - 2;
    if (split > restSize)
        split = restSize;

    QRBMachine m;
    m.instructionBudget = 20000; // keeps each input fast; yields are answered below
    m.LoadNecememImage(rest, split);
    m.LoadQRBImage(rest + split, restSize - split);

    for (int call = 0; call < 50; ++call) {
        const int32_t result = m.Run();
        if (result == RunCommand) {
            StackValue command;
            m.Pop(command);
            AnswerCommand(m, command.value);
        } else if (result == RunLine) {
            StackValue line;
            m.Pop(line);
        } else if (result == RunReturn) {
            m.pc += 1;
        } else if (result != RunYield) {
            break;
        }
    }
    // A script also reloads over a running machine.
    m.LoadQRBImage(rest + split, restSize - split);
    m.Run();
    return 0;
}
