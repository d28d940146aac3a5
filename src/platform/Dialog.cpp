/*
 * Passes dialogs to the service installed last and converts typed text to Shift-JIS. RunDialog
 * needs a SetDialogService call first, or it returns kDialogFailed. The text helpers share no
 * state with it: one filters UTF-8 a character at a time, the other shortens Shift-JIS without
 * splitting a two-byte character.
 */
#include "platform/Dialog.h"

#include "platform/Text.h"

namespace platform {

namespace {

DialogService* gDialogs = nullptr;

// Length of the UTF-8 sequence at text[i] and its code point; 0 when it is not a valid one.
size_t Utf8Sequence(const std::string& text, size_t i, uint32_t& code)
{
    const uint8_t c = static_cast<uint8_t>(text[i]);
    size_t n;
    // The smallest code point that needs n bytes. Overlong forms fall below it: C0 80 decodes to
    // 0, under 0x80, and is refused.
    uint32_t min;
    if (c < 0x80) {
        code = c;
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        n = 2, code = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        n = 3, code = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        n = 4, code = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - i < n)
        return 0;
    for (size_t k = 1; k < n; ++k) {
        const uint8_t t = static_cast<uint8_t>(text[i + k]);
        if ((t & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (t & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return n;
}

} // namespace

void SetDialogService(DialogService* service) { gDialogs = service; }

int32_t RunDialog(const DialogTemplate& dialog, DialogProcedure& procedure)
{
    return gDialogs ? gDialogs->Run(dialog, procedure) : kDialogFailed;
}

std::string CutShiftJis(const std::string& text, size_t maxBytes)
{
    size_t end = 0;
    while (end < text.size()) {
        // A lead byte without a valid trail counts as one byte, so damaged text still moves
        // forward.
        const bool pair = end + 1 < text.size() && IsSjisLead(static_cast<uint8_t>(text[end])) &&
                          IsSjisTrail(static_cast<uint8_t>(text[end + 1]));
        const size_t step = pair ? 2 : 1;
        // With two pairs and maxBytes 3, end stops at 2 instead of halving the second pair.
        if (end + step > maxBytes)
            break;
        end += step;
    }
    return text.substr(0, end);
}

std::string TypedTextToShiftJis(const std::string& utf8)
{
    std::string out;
    size_t i = 0;
    while (i < utf8.size()) {
        uint32_t code = 0;
        const size_t n = Utf8Sequence(utf8, i, code);
        if (n == 0) {
            // Skips one byte only, so that a valid character right after a bad byte is still
            // found.
            ++i;
            continue;
        }
        // Control bytes would act as line ends and variable escapes once the text is shown.
        const bool control = code < 0x20 || (code >= 0x7F && code <= 0x9F);
        std::string sjis;
        if (!control && Utf8ToCp932(utf8.substr(i, n), sjis))
            out += sjis;
        i += n;
    }
    return out;
}

} // namespace platform
