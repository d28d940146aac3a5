#pragma once

// Saving and loading: the title data kept in memory and the return to it, the save title,
// the thumbnail size, and the slot save files.
int SetTitleData();     // 91
int TitleBack();        // 92: TitleBackReset, then TitleBackSetTitleData
int SetQRBTitle();      // 93
int SetThumbnailSize(); // 94
int Save();             // 95
int LoadCommand();      // 96: Load, then LoadDataSet
int SaveCurrentState(); // 117

int TitleBackReset();
int TitleBackSetTitleData();
int Load();
int LoadDataSet();
