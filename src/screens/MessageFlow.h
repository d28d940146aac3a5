#pragma once
#include <cstddef>
#include <cstdint>

#include "core/IntervalTimer.h"
#include "core/String.h"
#include "graphics/GlyphRenderer.h"
#include "graphics/Surface.h"

class MainWindow;

// What the step handler reports. Control bytes 4 to 31 come back as their own value.
namespace StepResult {
enum : int32_t {
    Drawn = 0,    // a character was drawn
    NewLine = 1,  // the character needs a new line, or control byte 1 was read
    PageWait = 2, // control byte 2: the page waits for a click
    NewPage = 3,  // control byte 3, or no room for another line
    End = 255,    // end of the text
};
}

// One message window: lays out and types a Shift-JIS text one character per step into a
// rectangle of its target, with wrapping, hanging of line-start-forbidden punctuation,
// indentation inside brackets, a drop shadow and the control bytes 0x01 (line end), 0x02
// (click wait) and 0x03 (new page). Every glyph of the page is drawn black into a private mask;
// the text and shadow colours are painted through it, so the page can be composited again over
// a fresh picture from the mask alone.
//
// Driving it: SetText, then the step handler until it gives End; after NewLine call the
// new-line handler, after NewPage the new-page handler, and step again (the character that did
// not fit is laid out again). The handlers are always called through the window's own fields.
//
// Everything drawn is clipped to the mask and to the target, whatever the geometry.
class MessageFlow : public IntervalTimer {
public:
    using Handler = int32_t (MessageFlow::*)();

    MessageFlow();
    ~MessageFlow();
    MessageFlow(const MessageFlow&) = delete;
    MessageFlow& operator=(const MessageFlow&) = delete;

    // Every field to its default and the default handlers, except the timer, the glyph
    // renderer, shown, voiceName and halfWidth. Frees nothing: callers release the surfaces.
    void Reset();
    // Takes a zero-terminated text of at most 1023 bytes (false, nothing changed, when longer);
    // pos, size and charCount start again, the page (pen, shown, mask, brackets) carries on.
    bool SetText(const char* newText);
    // Whether the next character fits: 0 on this line, 1 on a new line, 3 only on a new page.
    int32_t CheckFit();
    // Draws one character at the pen into the mask, composites it (and its shadow) onto the
    // target and advances the pen.
    void DrawGlyph(int32_t code);
    // The default handlers.
    int32_t Step();
    int32_t NewLine(); // 1 when the new line did not fit and the page was cleared
    int32_t NewPage();
    int32_t OnBegin();
    int32_t OnRelease();
    // A line end through the new-line handler; a page it clears (result 1) is kept, see
    // keptPage. A page already kept stays kept: only control bytes can have come since.
    int32_t NewLineKeepingPage();
    // The kept page leaves the mask.
    void DropKeptPage();
    // Whether the window shows a page: its own, or a kept one.
    bool ShowsPage() const { return !shown.IsEmpty() || !keptPage.IsEmpty(); }
    // The five handler fields := the defaults, unless handlerMode is set.
    void SetDefaultHandlers();
    // (Re)makes the three surfaces at the window size, filled with the colours and white.
    void CreateSurfaces();
    // Composites the whole page onto the target; the shadow is kept inside clipW x clipH.
    void BlitArea(int32_t clipW, int32_t clipH);
    // Composites one rectangle (target coordinates) of the page onto the target.
    void BlitRect(int32_t x, int32_t y, int32_t w, int32_t h);
    // Makes this window a re-typable copy of other's current page.
    void CopyFrom(const MessageFlow& other);
    String* GetVoiceName() { return &voiceName; }

    Surface* textColour;   // owned
    Surface* shadowColour; // owned
    Surface* mask;         // owned; white, with the page's glyphs in black
    Surface* target;       // not owned: the screen surface
    MainWindow* window;    // not owned
    GlyphRenderer glyph;
    Rect windowRect; // covered by the three surfaces, target coordinates
    Rect textArea;   // where text is laid out, target coordinates
    int32_t penX;    // left edge of the next character cell
    int32_t penY;    // top of the current line
    int32_t pos;     // index in text of the next byte
    int32_t size;    // length of text
    int32_t lineSpacing;
    int32_t charSpacing;
    String shown; // the page's bytes laid out so far, control bytes included
    char text[1024];
    String voiceName;
    int32_t voiceChannel;
    int32_t shadowDx;
    int32_t shadowDy;
    uint8_t halfWidth; // the character being laid out is a single byte
    uint8_t shadowOn;
    uint8_t bracketIndent;
    int32_t bracketDepth; // brackets opened on the page and not closed, never below 0
    int32_t charCount;    // characters drawn since SetText or the last control byte 3
    uint8_t kinsoku;
    uint8_t toBacklog;
    uint8_t instant;
    uint8_t textRGB[3];   // r, g, b
    uint8_t shadowRGB[3]; // r, g, b
    int32_t handlerMode;
    Handler beginHandler;
    Handler stepHandler;
    Handler newLineHandler;
    Handler newPageHandler;
    Handler endHandler;
    // A page that a line end at the bottom cleared, but that the screen still shows so it can
    // be read at a click wait or after the end of its text. The mask keeps its glyphs, for
    // redraws, and saves store it as the window's page; the message display takes it off when
    // the next character is laid out. Empty when no page is kept.
    String keptPage;

private:
    // Releases and deletes the three surfaces.
    void DeleteSurfaces();
    // The pen is where a new line would put it, or left of it, so wrapping cannot help.
    bool CannotWrap() const;
    void AppendShown(const char* bytes, int32_t n);
    void CountBracket(int32_t code, const int32_t* opening, size_t openingCount, const int32_t* closing,
        size_t closingCount);
    void WhitenMask();
    // Pen to the text area's top-left, no bracket open, mask white, shown empty, no page kept.
    void ClearPage();
};

// The message windows; messageFlowCount of gEngineState holds their number.
extern MessageFlow* gMessageFlows;

// Destroys every window, then makes count fresh ones (none for 0 or less) with the screen
// surface and the main window as target and window, without surfaces; sets the count.
void CreateMessageFlows(int32_t count);
// Destroys every window and the array; the count becomes 0.
void FreeMessageFlows();
// Window index of gMessageFlows, or null outside the windows that exist.
MessageFlow* GetMessageFlow(int32_t index);
