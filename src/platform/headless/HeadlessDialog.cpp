/*
 * Plays dialogs from a script instead of showing them. Run builds a Form with the template's edit
 * fields, lets the procedure fill it in Init, then applies queued actions until the procedure
 * calls End or the queue is empty. Texts and presses go through the same Form the procedure reads
 * and writes, and the finished record is added to the state's dialogs.
 */
#include "platform/headless/HeadlessServices.h"

namespace headless {

namespace {

// The running dialog: its edit fields and whether the procedure ended it.
class Form : public platform::DialogWindow {
public:
    // Only edit items get an entry, so setting the text of another item does nothing and reading
    // it gives an empty string.
    explicit Form(const platform::DialogTemplate& dialog)
    {
        for (const platform::DialogItem& item : dialog.items)
            if (item.kind == platform::DialogItemKind::Edit)
                fields[item.id] = std::string();
    }

    void SetItemText(int32_t id, const char* text) override
    {
        if (auto it = fields.find(id); it != fields.end())
            it->second = text ? text : "";
    }
    std::string GetItemText(int32_t id, size_t maxBytes) override
    {
        auto it = fields.find(id);
        // The limit applies to the copy handed out; the field keeps its full text.
        return it == fields.end() ? std::string() : platform::CutShiftJis(it->second, maxBytes);
    }
    void End(int32_t value) override
    {
        // Only marks the end: the procedure's current call runs on, and Run leaves its loop when
        // it next checks the flag.
        ended = true;
        result = value;
    }
    // Recorded with the others, owned by the main window the dialog belongs to.
    platform::MsgResult ShowMessageBox(const char* text, const char* caption, platform::MsgButtons buttons) override
    {
        return platform::ShowMessageBox(platform::MsgOwner::MainWindow, text, caption, buttons);
    }

    std::map<int32_t, std::string> fields;
    bool ended = false;
    int32_t result = 0;
};

} // namespace

int32_t HeadlessDialog::Run(const platform::DialogTemplate& dialog, platform::DialogProcedure& procedure)
{
    RecordedDialog record;
    record.title = dialog.title ? dialog.title : "";
    for (const platform::DialogItem& item : dialog.items)
        record.items.push_back({item.kind, item.id, item.text ? item.text : ""});
    // The failed dialog is still recorded, with its title and items but no steps, and the
    // procedure is never called.
    if (state->failDialog) {
        record.result = platform::kDialogFailed;
        state->dialogs.push_back(record);
        return platform::kDialogFailed;
    }

    Form form(dialog);
    procedure.Init(form);
    record.fieldsAtStart = form.fields;
    // Init may already have ended the dialog; then no action is taken from the queue.
    while (!form.ended) {
        if (state->dialogActions.empty()) {
            record.ranOut = true;
            form.result = platform::kDialogFailed;
            break;
        }
        // Copied and removed before it is applied, so a dialog opened from within Command starts
        // with the action after this one.
        const DialogAction action = state->dialogActions.front();
        state->dialogActions.pop_front();
        auto field = form.fields.find(action.id);
        switch (action.kind) {
        case DialogAction::Kind::SetText:
            // An id without an edit field changes nothing, but the action is used up and recorded
            // as a step.
            if (field != form.fields.end())
                field->second = action.text;
            break;
        case DialogAction::Kind::Type:
            if (field != form.fields.end())
                field->second += platform::TypedTextToShiftJis(action.text);
            break;
        case DialogAction::Kind::Press:
            procedure.Command(form, action.id);
            break;
        }
        // Recorded after the action took effect, so fields and the box count include what Command
        // changed: a press that shows the first box gives 1.
        record.steps.push_back({action, form.fields, state->boxes.size()});
    }
    record.result = form.result;
    state->dialogs.push_back(record);
    return form.result;
}

} // namespace headless
