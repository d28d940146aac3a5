/*
 * Draws a message box into the game window and runs a nested event loop until a button is chosen,
 * the program is asked to end or waiting for events fails. The text is wrapped and the layout
 * fixed once, before the loop; after that, events change only the focus, the held button and the
 * armed key, and the picture is redrawn when one of these needs it. Focus changes swallowed by the
 * loop go back to the queue on return. A box can also be written to standard error as text.
 */
#include "platform/sdl/SdlBox.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>

#include "platform/Text.h"
#include "platform/sdl/SdlServices.h"

namespace sdl {

namespace {

constexpr int32_t kLineGap = 3;

// The text as lines no wider than maxWidth: broken at its line ends and, where a line is too
// long, after its last space or else before the character that does not fit. Other control
// bytes are left out.
std::vector<std::string> WrapText(Font& font, const std::string& text, int32_t maxWidth)
{
    std::vector<std::string> lines;
    std::string line;
    int32_t lineW = 0;
    size_t lastSpace = std::string::npos; // in line
    // Ends the current line and starts the next with rest. lastSpace is an index into the old
    // line, so it must be forgotten here; nothing is lost, since rest is either empty or the part
    // after the last space.
    auto breakLine = [&](const std::string& rest) {
        lines.push_back(line);
        line = rest;
        lineW = font.Width(line);
        lastSpace = std::string::npos;
    };
    for (size_t i = 0; i < text.size();) {
        uint32_t code;
        const size_t n = CharAt(text, i, code);
        const std::string ch = text.substr(i, n);
        i += n;
        if (code == '\n') {
            breakLine({});
            continue;
        }
        if (code < 0x20)
            continue;
        const int32_t advance = font.Get(code).advance;
        // A line may fill maxWidth exactly: at 60 with characters 12 wide, five fit and the sixth,
        // reaching 72, breaks. The test for an empty line lets a character wider than maxWidth
        // stand alone instead of breaking forever onto empty lines.
        if (lineW + advance > maxWidth && !line.empty()) {
            if (code == ' ') {
                // The space at a break is not shown.
                breakLine({});
                continue;
            }
            // Moves the unfinished word down: with "ab cde" and an f that does not fit, lastSpace
            // is 2, "ab" is finished and "cde" starts the next line, where f joins it. A space at
            // index 0 does not count, as breaking there would leave an empty line.
            if (lastSpace != std::string::npos && lastSpace > 0) {
                const std::string rest = line.substr(lastSpace + 1);
                line.resize(lastSpace);
                breakLine(rest);
            }
            // Tested again because there may have been no space to break at, or the moved word may
            // still leave too little room; then the break falls right before this character.
            if (lineW + advance > maxWidth && !line.empty())
                breakLine({});
        }
        // Noted before the character is appended, so the size is the index the space is about to
        // get.
        if (code == ' ')
            lastSpace = line.size();
        line += ch;
        lineW += advance;
    }
    // The last line is added even when empty, so empty text still gives one line and the box keeps
    // a text row.
    lines.push_back(line);
    return lines;
}

} // namespace

void FocusChanges::See(const SDL_Event& e)
{
    if (e.type == SDL_WINDOWEVENT &&
        (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || e.window.event == SDL_WINDOWEVENT_FOCUS_LOST)) {
        // A later change overwrites an earlier one: lost and then gained leaves only gained to
        // hand back.
        last = e.window.event;
        windowId = e.window.windowID;
    }
}

FocusChanges::~FocusChanges()
{
    if (last == 0)
        return;
    // The event is built anew with the stored window id, so whoever reads it next can match it to
    // its window as with a real one.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.timestamp = SDL_GetTicks();
    e.window.windowID = windowId;
    e.window.event = last;
    SDL_PushEvent(&e);
}

void ReportBox(const std::string& text, const std::string& caption)
{
    std::string report = "[";
    report += platform::Cp932ToUtf8Lossy(caption);
    report += "] ";
    report += platform::Cp932ToUtf8Lossy(text);
    report += '\n';
    // The notes are added as they are, while caption and text are first converted to UTF-8.
    for (const std::string& note : platform::BoxNotes())
        report += "  " + note + "\n";
    std::fputs(report.c_str(), stderr);
    std::fflush(stderr);
}

platform::MsgResult RunWindowBox(SdlWindow& window, DialogFonts& fonts, const std::vector<uint8_t>& under,
                                 const std::string& text, const std::string& caption, platform::MsgButtons buttons,
                                 bool& quitRequested)
{
    const bool yesNo = buttons == platform::MsgButtons::YesNo;
    const platform::MsgResult escapeAnswer = yesNo ? platform::MsgResult::No : platform::MsgResult::Ok;
    const int32_t width = window.Image().Width(), height = window.Image().Height();
    // The picture must match the window image at three bytes a pixel, 921600 bytes for 640 x 480,
    // because it is copied whole into the canvas. A quit that is already pending answers at once,
    // without showing a box.
    if (quitRequested || width <= 0 || height <= 0 || under.size() != static_cast<size_t>(width) * height * 3)
        return escapeAnswer;

    Font& font = fonts.text;
    const char* labels[2] = {yesNo ? "はい(Y)" : "OK", "いいえ(N)"};
    const platform::MsgResult answers[2] = {yesNo ? platform::MsgResult::Yes : platform::MsgResult::Ok,
                                            platform::MsgResult::No};
    const int32_t count = yesNo ? 2 : 1;
    const int32_t buttonW = fonts.UnitsX(50), buttonH = fonts.UnitsY(14);
    const int32_t gap = fonts.UnitsX(4), margin = fonts.UnitsX(7);
    // With the default base units of 6 and 12, a button is 75 x 21 and the gap 6, so a Yes/No row
    // is 2 * 75 + 6 = 156 wide.
    const int32_t rowW = count * buttonW + (count - 1) * gap;
    const int32_t lineHeight = font.em + kLineGap;

    // The widest client area the window holds; the text wraps a little inside that.
    const int32_t maxClientW = std::max(1, width - 2 * kBorder);
    const int32_t maxClientH = std::max(1, height - 2 * kBorder - kCaptionHeight);
    // Three quarters of the window, less if the margins need it, but at least one em: a width of
    // 640 with margins of 11 gives min(480, 612) = 480.
    const int32_t wrapW = std::max(font.em, std::min(width * 3 / 4, maxClientW - 2 * margin));
    const std::vector<std::string> lines = WrapText(font, text, wrapW);
    int32_t textW = 0;
    for (const std::string& line : lines)
        textW = std::max(textW, font.Width(line));
    const int32_t titleW = fonts.title.Width(caption) + 8;
    const int32_t clientW = std::min(maxClientW, std::max({textW, rowW, titleW}) + 2 * margin);
    const int32_t textH = static_cast<int32_t>(lines.size()) * lineHeight;
    // The three margins lie above the text, between text and buttons, and below the buttons.
    const int32_t clientH = std::min(maxClientH, 3 * margin + textH + buttonH);
    const Rect box = CentredFrame(width, height, clientW, clientH);
    const int32_t cx = box.x + kBorder, cy = box.y + kBorder + kCaptionHeight;
    Rect buttonRects[2];
    // Placed from the bottom of the client area, so the buttons stay inside the box when its
    // height had to be limited.
    for (int32_t i = 0; i < count; ++i)
        buttonRects[i] = {cx + (clientW - rowW) / 2 + i * (buttonW + gap), cy + clientH - margin - buttonH, buttonW,
                          buttonH};

    // Text input is remembered and switched off while the box is up, then switched on again at the
    // end only if it was on before.
    const bool typing = SDL_IsTextInputActive() == SDL_TRUE;
    SDL_StopTextInput();
    Canvas canvas(width, height);
    int32_t focused = 0, held = -1;
    bool heldInside = false, redraw = true;
    // The key whose press this loop has seen. A release counts only if it matches, so a key
    // already held when the box opened cannot answer it.
    SDL_Keycode armed = SDLK_UNKNOWN;
    int32_t chosen = -1;
    // Its destructor runs on return, when this loop no longer reads the queue; pushed any earlier,
    // the event would be taken here again.
    FocusChanges focus;
    while (chosen < 0 && !quitRequested) {
        if (redraw) {
            // Each redraw starts from the untouched background, so nothing of the previous drawing
            // shows through.
            canvas.pixels = under;
            DrawFrame(canvas, fonts.title, box, caption);
            // What does not fit is cut at the button row.
            canvas.Clip(cx, cy, clientW, std::max(0, clientH - margin - buttonH));
            for (size_t i = 0; i < lines.size(); ++i)
                font.DrawText(canvas, lines[i], cx + margin,
                              cy + margin + static_cast<int32_t>(i) * lineHeight + font.ascent, kBlack);
            for (int32_t i = 0; i < count; ++i)
                DrawButton(canvas, font, buttonRects[i], labels[i], i == focused, i == held && heldInside,
                           i == focused);
            window.ShowPicture(canvas.pixels.data());
            redraw = false;
        }
        SDL_Event e;
        // If waiting fails, the loop ends with nothing chosen and the box answers as for Escape.
        if (!SDL_WaitEvent(&e))
            break;
        switch (e.type) {
        case SDL_QUIT:
            quitRequested = true;
            break;
        case SDL_WINDOWEVENT:
            focus.See(e);
            // The close box does nothing; the window only needs its picture again.
            redraw |= e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                      e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            break;
        case SDL_KEYDOWN: {
            const SDL_Keycode k = e.key.keysym.sym;
            const bool back = k == SDLK_LEFT || k == SDLK_UP || (k == SDLK_TAB && (e.key.keysym.mod & KMOD_SHIFT));
            if (k == SDLK_TAB || k == SDLK_LEFT || k == SDLK_RIGHT || k == SDLK_UP || k == SDLK_DOWN) {
                // Going back adds count - 1 so the value never turns negative: with two buttons,
                // back from 0 gives (0 + 1) % 2 = 1. With one button the focus stays at 0.
                focused = (focused + (back ? count - 1 : 1)) % count;
                redraw = true;
            } else if (e.key.repeat == 0) {
                armed = k;
            }
            break;
        }
        case SDL_KEYUP: {
            // A key answers as it goes up: it is no longer held when the game reads the keys.
            const SDL_Keycode k = e.key.keysym.sym;
            if (k != armed)
                break;
            armed = SDLK_UNKNOWN;
            // The choice is an index into answers. Escape takes the last button, which is No at
            // index 1 or the single OK at index 0.
            if (k == SDLK_RETURN || k == SDLK_KP_ENTER || k == SDLK_SPACE)
                chosen = focused;
            else if (k == SDLK_ESCAPE)
                chosen = count - 1;
            else if (yesNo && k == SDLK_y)
                chosen = 0;
            else if (yesNo && k == SDLK_n)
                chosen = 1;
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT)
                break;
            for (int32_t i = 0; i < count; ++i) {
                if (Inside(buttonRects[i], e.button.x, e.button.y)) {
                    // Pressing only holds the button and moves the focus to it; the answer waits
                    // for the release.
                    held = focused = i;
                    heldInside = redraw = true;
                }
            }
            break;
        case SDL_MOUSEMOTION:
            if (held >= 0) {
                const bool inside = Inside(buttonRects[held], e.motion.x, e.motion.y);
                // Redraws only when the pointer crosses the button's edge, not on every movement.
                redraw |= inside != heldInside;
                heldInside = inside;
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && held >= 0) {
                // Letting go outside the button drops the press, and the box stays open.
                if (heldInside)
                    chosen = held;
                held = -1;
                redraw = true;
            }
            break;
        default:
            break;
        }
    }

    window.ShowPicture(under.data());
    if (typing)
        SDL_StartTextInput();
    return chosen < 0 ? escapeAnswer : answers[chosen];
}

} // namespace sdl
