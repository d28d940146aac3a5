#pragma once

// Command 79: a choice among texts shown below the page of a message window; the number of the
// chosen text goes into a game integer. Sub-states in CommandContext::state:
// 0 ChoiceMenuReady, 1 ChoiceMenuSelect, 2 ChoiceMenuEnd.
int ChoiceMenuCommand();
int ChoiceMenuReady();
int ChoiceMenuSelect();
int ChoiceMenuEnd();

// A script that interrupted a command has returned to it: the menu of that command, put aside
// by a menu of the interrupting script, is shown again.
void ResumePutAsideMenu();
