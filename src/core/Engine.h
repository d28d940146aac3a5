#pragma once

// The program's entry: takes the single-instance lock, starts the engine, runs the main loop
// until the quit message and shuts down. Returns 1 when the engine did not start, else 0.
int PeliqaMain();

// The steps of PeliqaMain, for tests that drive the loop themselves.
// StartEngine: lock, InitEngine, LoadInitScript; 0 when the game runs, 1 when it did not start.
int StartEngine();
bool InitEngine();
bool CreateMainWindow();
bool LoadInitScript();
// Releases everything made so far, in order; tolerates objects never made.
void ShutdownEngine();
// One pass: drains the window's events, runs one frame; after the pass that saw the quit
// event, shuts down and returns false.
bool MainLoopPass();
