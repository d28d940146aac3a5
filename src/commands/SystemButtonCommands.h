#pragma once

// The system buttons and the right-click process. A button index outside the buttons changes
// nothing; the command still completes.
int CreateSystemButtons();  // 54
int SetSystemButtonImage(); // 55
int EnableSystemButton();   // 56
int ShowSystemButton();     // 57
int SetSystemButton();      // 58
int SetSystemButtonSound(); // 59
int EnableRightClick();     // 73
int LeaveRClickMode();      // 85
int SetSpaceKeyButton();    // 87
int SetWheelButton();       // 88
