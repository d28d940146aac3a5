#include "platform/sdl/SdlServices.h"

namespace sdl {

// The desktop's own opener, given the target as its one argument: no shell sees the text.
bool SdlShell::Open(const std::string& target)
{
    return platform::StartDetached({"xdg-open", target});
}

} // namespace sdl
