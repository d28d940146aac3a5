#include "script/TextArgs.h"

#include <cstring>

#include "core/String.h"
#include "platform/MessageBox.h"

namespace {

// Game strings may hold escapes that name other game strings, themselves included; deeper
// than this a nested string counts as empty, so a loop of references ends.
constexpr int kMaxNesting = 16;
constexpr int32_t kNestedBufferSize = 1024;

void ShowAccessViolation()
{
    platform::ShowMessageBox(platform::MsgOwner::None, "アクセスバイオレーションしてます＞＜", "err");
}

const SizedBuffer* GameStringAt(int32_t index)
{
    const QRBMachine& m = *gQRBMachine;
    if (index < 0 || index >= m.counts.gameStringCount || !m.GameStrings) {
        ShowAccessViolation();
        return nullptr;
    }
    return &m.GameStrings[index];
}

// Writes into dst while keeping one byte for the terminator.
class Writer {
public:
    Writer(char* d, int32_t size) : dst(d), dstSize(size) {}
    bool Put(char c)
    {
        if (w + 1 >= dstSize)
            return false;
        dst[w++] = c;
        return true;
    }
    bool Put(const char* text)
    {
        for (; *text; ++text)
            if (!Put(*text))
                return false;
        return true;
    }
    bool Finish(bool ok)
    {
        dst[w] = '\0';
        return ok;
    }

private:
    char* dst;
    int32_t dstSize;
    int32_t w = 0;
};

bool Expand(const uint8_t* src, int32_t length, char* dst, int32_t dstSize, int depth)
{
    if (dstSize <= 0)
        return false;
    Writer out(dst, dstSize);
    int32_t r = 0;
    while (r < length) {
        const uint8_t c = src[r];
        if (c < 0x04 || c > 0x06) {
            if (!out.Put(static_cast<char>(c)))
                return out.Finish(false);
            ++r;
            continue;
        }
        // An escape cut off by the end of its text ends the text there.
        if (length - r < 5)
            break;
        int32_t k;
        std::memcpy(&k, src + r + 1, 4);
        r += 5;
        bool ok = true;
        if (c == 0x04) {
            ok = out.Put(String(gQRBMachine->GetGameInt(k)).c_str());
        } else if (c == 0x06) {
            ok = out.Put(String(gQRBMachine->GetCommonInt(k)).c_str());
        } else if (const SizedBuffer* nested = GameStringAt(k)) {
            char local[kNestedBufferSize];
            local[0] = '\0';
            if (depth < kMaxNesting)
                Expand(nested->bytes.get(), nested->length, local, kNestedBufferSize, depth + 1);
            ok = out.Put(local);
        }
        if (!ok)
            return out.Finish(false);
    }
    return out.Finish(true);
}

} // namespace

bool ExpandEmbeddedVars(const SizedBuffer& src, char* dst, int32_t dstSize)
{
    return Expand(src.bytes.get(), src.length, dst, dstSize, 0);
}

bool ExpandStringArg(const StackValue& value, char* dst, int32_t dstSize)
{
    const QRBMachine& m = *gQRBMachine;
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (value.Is(ValueType::GameStringRef)) {
        if (const SizedBuffer* s = GameStringAt(value.value)) {
            bytes = s->bytes.get();
            length = s->length;
        }
    } else if (value.Is(ValueType::ConstStringRef)) {
        if (value.value < 0 || value.value >= m.counts.constStringCount || !m.ConstStrings) {
            ShowAccessViolation();
        } else {
            bytes = m.ConstStrings[value.value].bytes.get();
            length = m.ConstStrings[value.value].length;
        }
    } else if (value.Is(ValueType::PoolString)) {
        // A pool offset outside the pool gives an empty text.
        if (!m.GetPoolString(value.value, bytes, length)) {
            bytes = nullptr;
            length = 0;
        }
    } else {
        return false;
    }
    // A copy first: a nested expansion must not see a string change under it.
    SizedBuffer source;
    source.Assign(bytes, length);
    return ExpandEmbeddedVars(source, dst, dstSize);
}
