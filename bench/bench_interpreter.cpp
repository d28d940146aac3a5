// Interpreter throughput: a counting loop of variable reads, arithmetic, a compare and a
// conditional jump, the mix compiled scripts spend their time in.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/LittleEndian.h"

#include "script/QRBMachine.h"

namespace {

std::vector<uint8_t> Image(const std::vector<Instruction>& code)
{
    std::vector<uint8_t> out;
    AppendLe32(out, static_cast<uint32_t>(code.size()));
    AppendLe32(out, 0);
    for (const Instruction& ins : code) {
        AppendLe32(out, ins.opcode);
        AppendLe32(out, static_cast<uint32_t>(ins.a));
        AppendLe32(out, static_cast<uint32_t>(ins.b));
    }
    return out;
}

// while (i < limit) { sum = sum + i * 3 - (i % 7); i = i + 1; }  with i = game int 0, sum = 1.
// 24 instructions per iteration.
std::vector<Instruction> CountingLoop(int32_t limit)
{
    return {
        {OpPushValue, 0, 0},     // 0: i
        {OpPushLiteral, 0, limit},
        {OpCompare, 2, 0},       // i < limit
        {OpJumpIfFalse, 0, 26},
        {OpPushRef, 1, 0},       // 4: sum =
        {OpPushValue, 1, 0},
        {OpPushValue, 0, 0},
        {OpPushLiteral, 0, 3},
        {OpMul, 0, 0},
        {OpAdd, 0, 0},
        {OpPushValue, 0, 0},
        {OpPushLiteral, 0, 7},
        {OpMod, 0, 0},
        {OpSub, 0, 0},
        {OpAssign, 0, 0},
        {OpPop, 0, 0},
        {OpPushRef, 0, 0},       // 16: i = i + 1
        {OpPushValue, 0, 0},
        {OpPushLiteral, 0, 1},
        {OpAdd, 0, 0},
        {OpAssign, 0, 0},
        {OpPop, 0, 0},
        {OpNopA, 0, 0},
        {OpJump, 0, 0},          // 23
        {OpEnd, 0, 0},
        {OpEnd, 0, 0},
        {OpEnd, 0, 0},           // 26
    };
}

constexpr int32_t kIterations = 100000;
constexpr int64_t kInstructionsPerIteration = 24;
// The last test (i < limit false) and the jump out, plus OpEnd.
constexpr int64_t kFinalInstructions = 5;

void BM_InterpreterLoop(benchmark::State& state)
{
    QRBMachine m;
    uint8_t variables[32] = {2}; // two game ints, nothing else
    m.LoadNecememImage(variables, sizeof variables);
    const std::vector<uint8_t> image = Image(CountingLoop(kIterations));
    m.LoadQRBImage(image.data(), image.size());
    // Check the count: a budget one short of the instructions before OpEnd stops right there.
    m.instructionBudget = static_cast<int32_t>(kIterations * kInstructionsPerIteration + kFinalInstructions - 1);
    m.GameInts[0] = 0;
    if (m.Run() != RunYield || m.pc != 26) {
        state.SkipWithError("the loop does not run the instructions it is counted with");
        return;
    }
    m.instructionBudget = QRBMachine::kDefaultInstructionBudget;
    for (auto _ : state) {
        m.pc = 0;
        m.sp = -1;
        m.GameInts[0] = 0;
        m.GameInts[1] = 0;
        const int32_t result = m.Run();
        if (result != RunEnd) {
            state.SkipWithError("the loop did not end");
            break;
        }
        benchmark::DoNotOptimize(m.GameInts[1]);
    }
    state.SetItemsProcessed(state.iterations() *
                            (kIterations * kInstructionsPerIteration + kFinalInstructions));
    state.counters["instructions/run"] =
        static_cast<double>(kIterations * kInstructionsPerIteration + kFinalInstructions);
}
BENCHMARK(BM_InterpreterLoop)->Unit(benchmark::kMillisecond);

} // namespace
