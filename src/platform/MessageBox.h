#pragma once
#include <string>
#include <vector>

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

// Where boxes come from, for whoever reads standard error (a box's own text never says it):
// code that knows keeps a note in force while a box may come from there. Notes nest; a box is
// followed by the innermost note of each kind, the position first. Main thread only.
enum class BoxNoteKind { Position, Search };

class BoxNote {
public:
    explicit BoxNote(BoxNoteKind kind);
    virtual ~BoxNote();
    BoxNote(const BoxNote&) = delete;
    BoxNote& operator=(const BoxNote&) = delete;
    // One line of UTF-8, as standard error takes it, without a line end; an empty one says
    // nothing. Paths keep their folders as they are on disk (DisplayPath).
    virtual std::string Describe() const = 0;

private:
    friend std::vector<std::string> BoxNotes();
    BoxNoteKind kind;
    BoxNote* outer;
};

// The files looked for, as engine paths, when none of them is there.
class SearchNote : public BoxNote {
public:
    explicit SearchNote(std::vector<std::string> enginePaths);
    std::string Describe() const override;

private:
    std::vector<std::string> paths;
};

// What a box shown now is followed by: a line for the innermost note of each kind that says
// something, the position first.
std::vector<std::string> BoxNotes();

} // namespace platform
