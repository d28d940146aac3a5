#pragma once
#include <cstdint>

// Command 44: one message typed into a message window, with its voice, page waits, skip and
// auto mode. Sub-states in CommandContext::state:
// 0 MessageFlowReady, 1 MessageFlowStep, 2 MessageFlowWaitClick, 3 MessageFlowWaitChar,
// 4 MessageFlowInstant.
int MessageFlowCommand();
int MessageFlowReady();
int MessageFlowStep();
int MessageFlowWaitClick();
int MessageFlowWaitChar();
int MessageFlowInstant();

// When an auto-mode page that waits from now turns: perChar milliseconds for each of the
// charCount characters of the page, or one second after the voice ends when it ends later.
// voiceStart is the tick count at which the voice started (0 for none), voiceMs its length (0
// for a streamed one, which never extends the wait). Tick counts wrap.
uint32_t AutoModeDeadline(uint32_t now, int32_t perChar, int32_t charCount, uint32_t voiceStart, uint32_t voiceMs);

// The modes and the wait icons.
int StartSkip();          // 76
int EnableWaitIcon();     // 89
int SetWaitIcon();        // 90
int SetAutoModeWaitVar(); // 119
int StoreSystemVarIndex(); // 120
int StartAutoMode();      // 121
int StopAutoMode();       // 122

