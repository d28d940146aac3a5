/*
 * Keeps the pointer to the installed window service; SetWindowService must run before Window,
 * which dereferences it.
 */
#include "platform/Window.h"

namespace platform {

namespace {
WindowService* gWindow = nullptr;
}

void SetWindowService(WindowService* service) { gWindow = service; }
WindowService& Window() { return *gWindow; }

} // namespace platform
