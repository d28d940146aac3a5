#pragma once

namespace platform {

enum class MsgOwner { None, MainWindow };
enum class MsgButtons { Ok, YesNo };
enum class MsgResult { Ok, Yes, No };

// A modal message box. Text and caption are Shift-JIS, zero-terminated; the backend converts
// them for display. The call returns only when the player has answered; no frame runs in
// between, while the clocks keep running. An Ok box answers Ok; a Yes/No box Yes or No.
class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    virtual MsgResult Show(MsgOwner owner, const char* text, const char* caption, MsgButtons buttons) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetMessageBoxService(MessageBoxService* service);

MsgResult ShowMessageBox(MsgOwner owner, const char* text, const char* caption,
                         MsgButtons buttons = MsgButtons::Ok);

} // namespace platform
