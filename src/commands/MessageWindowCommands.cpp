/*
 * Runs the script commands that configure the message windows, replay a window's voice and redraw
 * its text. Each command pops its arguments from the script stack, last pushed first, so the
 * window index usually comes off last. Setters write the values into the MessageFlow found by that
 * index, where the message typing code reads them later. Arguments are popped before the window is
 * tested, so an unknown index still leaves the stack balanced and the command completes.
 */
#include "commands/MessageWindowCommands.h"

#include <cstring>

#include "commands/CommandArgs.h"
#include "core/EngineState.h"
#include "core/String.h"
#include "graphics/Compositor.h"
#include "graphics/Surface.h"
#include "platform/MessageBox.h"
#include "screens/ChoiceMenu.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "script/QRBMachine.h"
#include "script/TextArgs.h"
#include "sound/SoundChannels.h"
#include "window/MainWindow.h"

namespace {

constexpr int32_t kGray8Bitmap = 6;
constexpr int32_t kMonoBitmap = 1;

uint8_t PopFlag()
{
    // Testing against zero before narrowing matters: 256 gives 1 here, while a plain cast to a
    // byte would give 0.
    return PopValue().value != 0 ? 1 : 0;
}

// The window named by the popped value; null for an index outside the windows, whose
// command then only completes.
MessageFlow* PopWindow()
{
    return GetMessageFlow(PopValue().value);
}

// r, g, b and the window, popped in that reverse order; the low byte of each value.
void PopColour(uint8_t rgb[3], MessageFlow*& w)
{
    const int32_t b = PopNumber();
    const int32_t g = PopNumber();
    const int32_t r = PopNumber();
    w = PopWindow();
    // Values outside 0 to 255 wrap instead of being clamped: 256 becomes 0 and -1 becomes 255.
    rgb[0] = static_cast<uint8_t>(r);
    rgb[1] = static_cast<uint8_t>(g);
    rgb[2] = static_cast<uint8_t>(b);
}

// A face name of at most 31 bytes, the rest of the field zero; a longer name is cut before the
// character that does not fit whole.
void SetFaceName(platform::LogFont& font, const char* face)
{
    // Clearing the whole field first supplies the terminator, since the copy below moves only the
    // name's own bytes.
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    const int32_t limit = static_cast<int32_t>(sizeof font.lfFaceName) - 1;
    int32_t n = 0;
    while (face[n] != 0) {
        const int32_t step = IsSjisDoubleByte(face + n) ? 2 : 1;
        // With a limit of 31, a two-byte character starting at byte 30 would need 32, so the loop
        // stops and 30 bytes are copied.
        if (n + step > limit)
            break;
        n += step;
    }
    std::memcpy(font.lfFaceName, face, static_cast<size_t>(n));
}

} // namespace

int CreateMsgWindows()
{
    CreateMessageFlows(PopNumber());
    return Complete();
}

int SetMsgFont()
{
    const int32_t weight = PopNumber();
    const int32_t height = PopNumber();
    const StackValue faceArg = PopValue();
    MessageFlow* w = PopWindow();
    // The expanded name may be longer than the font field; SetFaceName does the final cut.
    char face[64] = {};
    ExpandStringArg(faceArg, face, sizeof face);
    if (w != nullptr) {
        SetFaceName(w->glyph.font, face);
        w->glyph.font.lfHeight = height;
        w->glyph.font.lfWeight = weight;
    }
    return Complete();
}

int SetMsgFontStyle()
{
    const uint8_t strikeOut = PopFlag();
    const uint8_t underline = PopFlag();
    const uint8_t italic = PopFlag();
    if (MessageFlow* w = PopWindow()) {
        w->glyph.font.lfItalic = italic;
        w->glyph.font.lfUnderline = underline;
        w->glyph.font.lfStrikeOut = strikeOut;
    }
    return Complete();
}

int SetMsgAntialias()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->glyph.format = on ? kGray8Bitmap : kMonoBitmap;
    return Complete();
}

int SetMsgGlyphAlign()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->glyph.bottomAlign = on;
    return Complete();
}

int SetMsgShadow()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->shadowOn = on;
    return Complete();
}

int SetMsgTextColor()
{
    uint8_t rgb[3];
    MessageFlow* w;
    PopColour(rgb, w);
    // PopColour has already taken all four values, so skipping the copy for a null window loses
    // only the colour.
    if (w != nullptr)
        std::memcpy(w->textRGB, rgb, sizeof rgb);
    return Complete();
}

int SetMsgShadowColor()
{
    uint8_t rgb[3];
    MessageFlow* w;
    PopColour(rgb, w);
    if (w != nullptr)
        std::memcpy(w->shadowRGB, rgb, sizeof rgb);
    return Complete();
}

int SetMsgShadowOffset()
{
    const int32_t dy = PopNumber();
    const int32_t dx = PopNumber();
    if (MessageFlow* w = PopWindow()) {
        w->shadowDx = dx;
        w->shadowDy = dy;
    }
    return Complete();
}

int SetMsgWindowRect()
{
    // The text area was pushed after the window rectangle, so it comes off first, each from h back
    // to x.
    Rect text;
    text.h = PopNumber();
    text.w = PopNumber();
    text.y = PopNumber();
    text.x = PopNumber();
    Rect window;
    window.h = PopNumber();
    window.w = PopNumber();
    window.y = PopNumber();
    window.x = PopNumber();
    if (MessageFlow* w = PopWindow()) {
        w->windowRect = window;
        w->textArea = text;
    }
    return Complete();
}

int SetMsgWindowMode()
{
    const int32_t mode = PopNumber();
    if (MessageFlow* w = PopWindow()) {
        (w->*w->endHandler)();
        // The end handler runs while the old mode is still stored, and the begin handler runs with
        // the new one in place; keep this order.
        w->handlerMode = mode;
        (w->*w->beginHandler)();
    }
    return Complete();
}

int SetMsgKinsoku()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->kinsoku = on;
    return Complete();
}

int SetMsgBracketIndent()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->bracketIndent = on;
    return Complete();
}

// The flag is read each time a page is finished, so a change affects the next page to end, not
// entries already added.
int SetMsgBacklog()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->toBacklog = on;
    return Complete();
}

int SetMsgTextSpeed()
{
    const int32_t ms = PopNumber();
    if (MessageFlow* w = PopWindow())
        w->SetInterval(ms);
    return Complete();
}

// MessageFlowReady loads the voice into this channel, and the end of the text stops whichever
// channel is set by then.
int SetMsgVoiceChannel()
{
    const int32_t channel = PopNumber();
    if (MessageFlow* w = PopWindow())
        w->voiceChannel = channel;
    return Complete();
}

// MessageFlowReady reads this once as a message begins, so a change takes effect from the next
// message.
int SetMsgInstant()
{
    const uint8_t on = PopFlag();
    if (MessageFlow* w = PopWindow())
        w->instant = on;
    return Complete();
}

int SetMsgSpacing()
{
    const int32_t lineSpacing = PopNumber();
    const int32_t charSpacing = PopNumber();
    if (MessageFlow* w = PopWindow()) {
        w->charSpacing = charSpacing;
        w->lineSpacing = lineSpacing;
    }
    return Complete();
}

int ShowMsgWindowsInEffect()
{
    gEngineState.command.messageWindowsShown = PopFlag();
    return Complete();
}

int ReplayMsgBoxSound()
{
    MessageFlow* w = PopWindow();
    // MessageFlowReady clears the name for a message without a voice, so nothing is replayed then.
    // The file is loaded again because the channel may hold another voice by now.
    if (w != nullptr && !w->voiceName.IsEmpty()) {
        if (!LoadVoice(w->voiceName.c_str(), w->voiceChannel)) {
            // Playing the channel now would replay whatever it held before.
            platform::ShowMessageBox(platform::MsgOwner::MainWindow, "Voiceファイルロードに失敗 in ReplayMsgBoxSound()",
                "Warning");
        } else if (!PlayVoice(w->voiceChannel)) {
            platform::ShowMessageBox(platform::MsgOwner::MainWindow, "Voice再生に失敗 in ReplayMsgBoxSound()", "error");
        }
    }
    return Complete();
}

int RedrawText()
{
    // The top value is unused but must be popped to reach the window index below it.
    PopValue();
    const int32_t index = PopNumber();
    if (ChoiceMenuShown()) {
        gChoiceMenu.Draw();
    } else {
        // An open choice menu takes precedence over the window; otherwise only an existing window
        // that shows a page is drawn.
        const MessageFlow* w = GetMessageFlow(index);
        if (w != nullptr && w->ShowsPage())
            DrawMessageWindow(index);
    }
    PresentScreen();
    return Complete();
}

// SetMsgWindowRect only stores the rectangles; the surfaces are made again here.
int RebuildMsgWindowSurfaces()
{
    if (MessageFlow* w = PopWindow())
        w->CreateSurfaces();
    return Complete();
}
