#pragma once
#include <cstdint>
#include <memory>

// The running command's progress.
struct CommandContext {
    int32_t command;     // index in the command table
    int32_t state;       // sub-state of a command that works over several frames
    int32_t scratch[16]; // values a command keeps from frame to frame
    uint8_t messageWindowsShown; // message windows are drawn over transition frames
};

constexpr int32_t kContextStackSize = 8;

// Engine-wide values that nearly every command reads or writes; copied into every save.
struct EngineState {
    EngineState();
    // Zeroes every field and frees volumeVars (start-up does this before setting defaults).
    void Zero();

    char windowTitle[64];
    char subtitle[64];
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t spare;
    uint8_t transitionPending;
    uint8_t runDuringTransition;
    int32_t messageFlowCount;
    int32_t channelCount;
    int32_t soundPackCount;
    CommandContext command;
    int32_t contextDepth;
    CommandContext contextStack[kContextStackSize];
    int32_t fullScreenVar;
    int32_t effectsVar;
    int32_t instantTextVar;
    int32_t skipUnreadVar;
    int32_t autoWaitVar;
    int32_t spareVar;
    int32_t windowFrameVar;
    int32_t buttonLayoutVar;
    std::unique_ptr<int32_t[]> volumeVars; // one per sound channel
    uint8_t rclickEnabled;
    uint8_t skipMode;
    uint8_t autoMode;
    int32_t thumbnailWidth;
    int32_t thumbnailHeight;
};

extern EngineState gEngineState;

// The reference of StartTimer and the start of the running WaitClick, in tick-count ms; not
// part of a save, zeroed with the engine state at start-up.
extern uint32_t gTimerBase;
extern uint32_t gWaitClickStart;

// Copies at most 63 bytes of text into windowTitle, never splitting a Shift-JIS character,
// always terminated.
void SetWindowTitleText(const char* text);
