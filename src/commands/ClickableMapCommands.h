#pragma once

// Clickable maps, plain and chip: every command works on the map in use. An item index
// outside the map changes nothing; the command still completes.
int ReadyToClickableMap();          // 68
int ResetClickableMap();            // 69
int ClickableMapSelect();           // 70
int ResetClickableMapsChoise();     // 71
int ReadyToChipClickableMap();      // 107
int ResetChipClickableMap();        // 108
int ChipClickableMapSelect();       // 109
int ResetChipClickableMapsChoise(); // 110

// The states of commands 70 and 109.
int ClickableMapSelectReady();
int ClickableMapSelectWait();
int ChipClickableMapSelectReady();
int ChipClickableMapSelectWait();
