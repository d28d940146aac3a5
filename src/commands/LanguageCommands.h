#pragma once
#include <cstdint>

// Script flow, waits, variables and strings: the commands of the scripting language itself.
int RunQRB();
int Quit();
int ReturnQRB();
int LoadQRB();
int CallQRB();
int SetWindowTitle();
int StartTimer();
int WaitTimer();
int WaitClick();
int GetRandom();
int CompareString();
int ClearGameVariables();
int MidString();
int ConcatString();
int GetDateTime();
int NumberToString();

// The caption while a script reports line markers: title, subtitle, script name,
// ".QRB=Line : " and the line.
void ShowQRBLineInTitle(int32_t line);
