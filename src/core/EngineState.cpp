/*
 * Clears the engine-wide state and fits a window title into its fixed buffer. The constructor and
 * start-up share Zero(), and start-up sets its own defaults after it, such as a contextDepth of
 * -1.
 */
#include "core/EngineState.h"

#include <cstring>

#include "core/String.h"

EngineState::EngineState()
{
    Zero();
}

// Cleared field by field because volumeVars owns memory: a memset over the whole struct would lose
// the array without freeing it. A new field needs its own line here.
void EngineState::Zero()
{
    std::memset(windowTitle, 0, sizeof windowTitle);
    std::memset(subtitle, 0, sizeof subtitle);
    screenWidth = 0;
    screenHeight = 0;
    spare = 0;
    transitionPending = 0;
    runDuringTransition = 0;
    messageFlowCount = 0;
    channelCount = 0;
    soundPackCount = 0;
    command = CommandContext{};
    contextDepth = 0;
    for (CommandContext& c : contextStack)
        c = CommandContext{};
    fullScreenVar = 0;
    effectsVar = 0;
    instantTextVar = 0;
    skipUnreadVar = 0;
    autoWaitVar = 0;
    spareVar = 0;
    windowFrameVar = 0;
    buttonLayoutVar = 0;
    volumeVars.reset();
    rclickEnabled = 0;
    skipMode = 0;
    autoMode = 0;
    thumbnailWidth = 0;
    thumbnailHeight = 0;
}

void SetWindowTitleText(const char* text)
{
    char* title = gEngineState.windowTitle;
    const size_t limit = sizeof gEngineState.windowTitle - 1;
    size_t n = 0;
    while (text[n] != '\0' && n < limit) {
        if (IsSjisDoubleByte(text + n)) {
            // A pair must fit whole. With 62 bytes taken, a two-byte character would reach 64,
            // past the limit of 63, so the title ends at 62.
            if (n + 2 > limit)
                break;
            n += 2;
        } else {
            ++n;
        }
    }
    // memmove allows text to point into the title buffer itself.
    std::memmove(title, text, n);
    // Since n is at most 63, this writes at least the terminator, and it clears what a longer old
    // title left behind.
    std::memset(title + n, 0, sizeof gEngineState.windowTitle - n);
}
