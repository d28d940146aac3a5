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

// A place a file was looked for: a path, or an entry of a pack (inPack names the entries
// looked for, Shift-JIS, and enginePath the pack's data file). A pack whose list was refused
// is unread: nothing was looked for in it, and the line says so.
struct SearchPlace {
    std::string enginePath;
    std::string inPack;
    bool unread = false;
};

// "searched " and the places, as standard error shows them, then "; the pack ... is not read"
// for each unread pack.
std::string DescribeSearch(const std::vector<SearchPlace>& places);

// The files looked for, as engine paths, when none of them is there.
class SearchNote : public BoxNote {
public:
    explicit SearchNote(const std::vector<std::string>& enginePaths);
    explicit SearchNote(std::vector<SearchPlace> places);
    std::string Describe() const override;

private:
    std::vector<SearchPlace> places;
};

// What a finder looked through in vain, kept for the box its caller shows about it (in a
// packed game a finder shows none of its own). A finder records its search when nothing was
// there and forgets it when it finds the file; boxes shown while a record is in force are
// followed by the last search recorded in the innermost one. Main thread only.
class SearchRecord : public BoxNote {
public:
    SearchRecord();
    ~SearchRecord() override;
    std::string Describe() const override { return line; }

private:
    friend void RecordSearch(const std::vector<SearchPlace>& places);
    friend void ForgetSearch();
    SearchRecord* outerRecord;
    std::string line;
};

void RecordSearch(const std::vector<SearchPlace>& places);
void ForgetSearch();

// What a box shown now is followed by: a line for the innermost note of each kind that says
// something, the position first.
std::vector<std::string> BoxNotes();

} // namespace platform
