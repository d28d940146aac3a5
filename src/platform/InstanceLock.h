#pragma once
#include <string>

namespace platform {

// A named single-instance lock, held until released or until the process ends (so a crash
// never leaves a stale lock). The lock is a file named after the lock in the lock folder,
// locked with flock; the backend chooses the folder (the user's runtime folder for the real
// program, the test's own folder headless). When no lock file can be made in the folder, the
// fallback folder is tried, made first (for this user alone) when it is missing.
void SetInstanceLockFolder(const std::string& folder, const std::string& fallback = std::string());

// True when this process now holds the lock. False when it is held already (by another process
// or by this one); false with the lock file's path and the reason in unavailable when no lock
// could be made at all, in neither folder. The name is Shift-JIS text.
bool AcquireInstanceLock(const char* name, std::string* unavailable = nullptr);
// Releases the lock taken by AcquireInstanceLock; nothing when none is held.
void ReleaseInstanceLock();

} // namespace platform
