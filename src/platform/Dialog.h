#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/MessageBox.h"

namespace platform {

// A modal dialog described as a resource template describes one. Positions and sizes are in
// dialog units: a quarter of the dialog font's average character width across, an eighth of
// its height down. Texts are Shift-JIS.
enum class DialogItemKind { Label, Edit, Button, DefaultButton };

struct DialogItem {
    DialogItemKind kind;
    int32_t id; // 0 for labels, which send nothing and are never asked about
    const char* text;
    int32_t x, y, w, h;
    bool tabStop;
};

struct DialogTemplate {
    const char* title;
    int32_t width, height; // of the area inside the frame, centred on the main window
    const char* fontFace;
    int32_t fontPoints;
    std::vector<DialogItem> items; // in tab order
};

// Control ids with a meaning of their own: the default button, and the cancel that Escape
// and a close request send.
constexpr int32_t kDialogIdOk = 1;
constexpr int32_t kDialogIdCancel = 2;

// Results of a run besides the value a procedure ends with.
constexpr int32_t kDialogFailed = -1;    // the dialog could not be shown
constexpr int32_t kDialogAbandoned = -2; // the program is ending (the main loop sees its quit next)

// What a procedure may do to its running dialog.
class DialogWindow {
public:
    virtual ~DialogWindow() = default;
    // Replaces the text of an edit field.
    virtual void SetItemText(int32_t id, const char* text) = 0;
    // The text of an edit field, cut to at most maxBytes on a character boundary.
    virtual std::string GetItemText(int32_t id, size_t maxBytes) = 0;
    // Closes the dialog once the procedure returns; Run gives result.
    virtual void End(int32_t result) = 0;
    // A message box owned by the dialog, modal over it: as platform::ShowMessageBox.
    virtual MsgResult ShowMessageBox(const char* text, const char* caption, MsgButtons buttons = MsgButtons::Ok) = 0;
};

// The program's side of a dialog.
class DialogProcedure {
public:
    virtual ~DialogProcedure() = default;
    // Once, before the dialog is first seen.
    virtual void Init(DialogWindow& dialog) = 0;
    // A button was pressed (its id), or Escape or the close box (kDialogIdCancel). Return
    // presses the focused button, or the default button when the focus is elsewhere.
    virtual void Command(DialogWindow& dialog, int32_t id) = 0;
};

// Runs dialogs owned by the main window. Run returns only when the procedure has ended the
// dialog (or the program is ending); no frame runs in between, while the clocks keep running.
// The main window's close box does nothing meanwhile; its picture is kept and shown again.
class DialogService {
public:
    virtual ~DialogService() = default;
    virtual int32_t Run(const DialogTemplate& dialog, DialogProcedure& procedure) = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetDialogService(DialogService* service);
// kDialogFailed when no service is installed.
int32_t RunDialog(const DialogTemplate& dialog, DialogProcedure& procedure);

// Shift-JIS text cut to at most maxBytes without splitting a double-byte character.
std::string CutShiftJis(const std::string& text, size_t maxBytes);
// Typed text (UTF-8) as an edit field takes it: each character in Shift-JIS; characters
// without a Shift-JIS form, control characters and invalid UTF-8 are left out.
std::string TypedTextToShiftJis(const std::string& utf8);

} // namespace platform
