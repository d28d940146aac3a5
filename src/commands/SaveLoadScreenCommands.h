#pragma once

// The save/load slot screen: built over three frames, cleared, waited on for a choice, and
// single slots rewritten. A slot index outside the screen changes nothing; the command still
// completes.
int ReadyToSaveLoadClickableMapCommand(); // 97
int ResetSaveLoadClickableMap();          // 98
int SaveLoadClickableMapSelect();         // 99
int ResetSaveLoadClickableMapsChoise();   // 100

// The states of commands 97 and 99.
int ReadyToSaveLoadClickableMap();
int ReadyToSaveLoadClickableMap1();
int ReadyToSaveLoadClickableMap2();
int SaveLoadClickableMapSelectReady();
int SaveLoadClickableMapSelectWait();
