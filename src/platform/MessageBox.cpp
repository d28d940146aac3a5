#include "platform/MessageBox.h"

namespace platform {

namespace {
MessageBoxService* gMessageBox = nullptr;
}

void SetMessageBoxService(MessageBoxService* service) { gMessageBox = service; }

MsgResult ShowMessageBox(MsgOwner owner, const char* text, const char* caption, MsgButtons buttons)
{
    return gMessageBox->Show(owner, text ? text : "", caption ? caption : "", buttons);
}

} // namespace platform
