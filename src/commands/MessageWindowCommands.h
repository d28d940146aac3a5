#pragma once

// The message windows: creating them, their geometry, font, colours and behaviour, and the
// commands that act on a window's current page.
int CreateMsgWindows();         // 29
int SetMsgFont();               // 30
int SetMsgFontStyle();          // 31
int SetMsgAntialias();          // 32
int SetMsgGlyphAlign();         // 33
int SetMsgShadow();             // 34
int SetMsgTextColor();          // 35
int SetMsgShadowColor();        // 36
int SetMsgShadowOffset();       // 37
int SetMsgWindowRect();         // 38
int SetMsgWindowMode();         // 39
int SetMsgKinsoku();            // 40
int SetMsgBracketIndent();      // 41
int SetMsgBacklog();            // 42
int SetMsgTextSpeed();          // 43
int SetMsgVoiceChannel();       // 52
int SetMsgInstant();            // 53
int SetMsgSpacing();            // 75
int ShowMsgWindowsInEffect();   // 86
int ReplayMsgBoxSound();        // 112
int RedrawText();               // 128
int RebuildMsgWindowSurfaces(); // 130
