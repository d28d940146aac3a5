/*
 * Appends each target to the shared state and reports success.
 */
#include "platform/headless/HeadlessServices.h"

namespace headless {

bool HeadlessShell::Open(const std::string& target)
{
    state->desktopOpens.push_back(target);
    return true;
}

} // namespace headless
