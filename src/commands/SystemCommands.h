#pragma once

// Settings and system commands. The setters store the number of the common integer that
// holds a setting; the Parts that read the setting check it against the common ints.
int SetFullScreenVar();      // 62
int SetEffectEnableVar();    // 63
int SetInstantTextVar();     // 64
int ApplyFullScreen();       // 66
int SetSkipUnreadVar();      // 74
int ShowMessageBox();        // 77
int ShellExecuteOpen();      // 113
int CreateInputManager();    // 126
int SetMsgWindowStyleVars(); // 129
