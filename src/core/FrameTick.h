#pragma once

// The per-frame work: mode cancellation, fades, transition pacing, then the current command.
void FrameTick();
