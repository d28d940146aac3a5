#pragma once

// Settings and system commands.
int CreateInputManager();
