/*
 * Takes script arguments off the machine's stack for the command handlers and puts their results
 * back. Arguments come off last pushed first, so a handler pops them in reverse. A handler that is
 * done ends through Complete, after its pops, because the result goes onto the same stack.
 */
#include "commands/CommandArgs.h"

#include <cstring>

#include "platform/MessageBox.h"
#include "script/TextArgs.h"

StackValue PopValue()
{
    StackValue v;
    gQRBMachine->Pop(v);
    return v;
}

// The raw value, whatever its type: for a reference this is the index, not the number stored
// there, which is what StoreGameInt needs.
int32_t PopNumber()
{
    return PopValue().value;
}

void ExpandText(const StackValue& v, char* dst, int32_t size)
{
    std::memset(dst, 0, static_cast<size_t>(size));
    ExpandStringArg(v, dst, size);
}

void PopText(char* dst, int32_t size)
{
    ExpandText(PopValue(), dst, size);
}

bool ReadInt(const StackValue& v, int32_t& out)
{
    if (v.Is(ValueType::Int))
        out = v.value;
    else if (v.Is(ValueType::GameIntRef))
        out = gQRBMachine->GetGameInt(v.value);
    else if (v.Is(ValueType::CommonIntRef))
        out = gQRBMachine->GetCommonInt(v.value);
    else
        return false;
    return true;
}

bool ReadBool(const StackValue& v, int32_t& out)
{
    if (v.Is(ValueType::Bool)) {
        out = v.value;
    } else if (v.Is(ValueType::GameFlagRef)) {
        const QRBMachine& m = *gQRBMachine;
        if (v.value < 0 || v.value >= m.counts.gameFlagCount || !m.GameFlags) {
            // A bad index is reported but still counts as a bool, so the caller goes on with 0.
            ShowAccessViolation();
            out = 0;
        } else {
            out = m.GameFlags[v.value];
        }
    } else {
        return false;
    }
    return true;
}

void StoreGameInt(int32_t index, int32_t value)
{
    if (index < 0 || index >= gQRBMachine->counts.gameIntCount || !gQRBMachine->GameInts) {
        ShowAccessViolation();
        return;
    }
    gQRBMachine->GameInts[index] = value;
}

void ShowAccessViolation()
{
    platform::ShowMessageBox(platform::MsgOwner::None, "アクセスバイオレーションしてます＞＜", "err");
}

void ShowError(const char* text)
{
    platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, "error");
}

int Complete(int32_t result)
{
    gQRBMachine->pc += 1;
    gQRBMachine->Push(ValueType::Int, result);
    return 1;
}
