#pragma once

// The message history view and its settings.
int SetBacklogWindow();     // 80
int SetBacklogVoiceIcon();  // 81
// Command 82, sub-states in CommandContext::state: 0 ShowBacklogReady, 1 ShowBacklogWait,
// 2 ShowBacklogEnd.
int ShowBacklog();
int ShowBacklogReady();
int ShowBacklogWait();
int ShowBacklogEnd();
// Scroll one entry older (83) or newer (84) and draw the page, also outside the view.
int BacklogScrollBack();
int BacklogScrollForward();
