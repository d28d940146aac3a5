/*
 * Holds the installed sound service, which must be set before Sound() dereferences it.
 */
#include "platform/Sound.h"

namespace platform {

namespace {

SoundService* gSound = nullptr;

} // namespace

void SetSoundService(SoundService* service) { gSound = service; }
SoundService& Sound() { return *gSound; }

} // namespace platform
