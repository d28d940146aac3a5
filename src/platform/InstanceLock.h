#pragma once
#include <string>

namespace platform {

// A named single-instance lock, held until released or until the process ends (so a crash
// never leaves a stale lock). The lock is a file named after the lock in the lock folder,
// locked with flock; the backend chooses the folder (the user's runtime folder for the real
// program, the test's own folder headless).
void SetInstanceLockFolder(const std::string& folder);

// True when this process now holds the lock; false when it is held already (by another
// process or by this one) or the lock file cannot be made. The name is Shift-JIS text.
bool AcquireInstanceLock(const char* name);
// Releases the lock taken by AcquireInstanceLock; nothing when none is held.
void ReleaseInstanceLock();

} // namespace platform
