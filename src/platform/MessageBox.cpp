/*
 * Passes boxes to the installed service and keeps two linked stacks threaded through the note
 * objects themselves: one of all notes, one of the search records among them. Constructors push
 * and destructors put the saved outer pointer back, so these objects must end in reverse order of
 * construction. RecordSearch writes into the top record, and BoxNotes walks the notes outward to
 * collect the lines for a box.
 */
#include "platform/MessageBox.h"

#include <utility>

#include "platform/Files.h"
#include "platform/Text.h"

namespace platform {

namespace {
MessageBoxService* gMessageBox = nullptr;
BoxNote* gInnermostNote = nullptr;
SearchRecord* gInnermostRecord = nullptr;
} // namespace

void SetMessageBoxService(MessageBoxService* service) { gMessageBox = service; }

MsgResult ShowMessageBox(MsgOwner owner, const char* text, const char* caption, MsgButtons buttons)
{
    return gMessageBox->Show(owner, text ? text : "", caption ? caption : "", buttons);
}

BoxNote::BoxNote(BoxNoteKind kind) : kind(kind), outer(gInnermostNote) { gInnermostNote = this; }

BoxNote::~BoxNote()
{
    // Notes live on the stack, so the innermost one goes first.
    gInnermostNote = outer;
}

std::string DescribeSearch(const std::vector<SearchPlace>& places)
{
    std::string line;
    // Gathered apart so that unread packs come last whatever their order: a, unread p, b gives
    // "searched a, b; the pack p is not read".
    std::string unread;
    for (const SearchPlace& place : places) {
        if (place.unread) {
            unread += "; the pack " + DisplayPath(place.enginePath) + " is not read";
            continue;
        }
        line += line.empty() ? "searched " : ", ";
        if (!place.inPack.empty())
            line += Cp932ToUtf8Lossy(place.inPack) + " in the pack ";
        line += DisplayPath(place.enginePath);
    }
    return line + unread;
}

SearchNote::SearchNote(const std::vector<std::string>& enginePaths) : BoxNote(BoxNoteKind::Search)
{
    for (const std::string& path : enginePaths)
        places.push_back({path, {}});
}

SearchNote::SearchNote(std::vector<SearchPlace> places) : BoxNote(BoxNoteKind::Search), places(std::move(places)) {}

std::string SearchNote::Describe() const { return DescribeSearch(places); }

// The base constructor has already linked this as a note; the second link lets RecordSearch reach
// it past plain notes opened later.
SearchRecord::SearchRecord() : BoxNote(BoxNoteKind::Search), outerRecord(gInnermostRecord) { gInnermostRecord = this; }

SearchRecord::~SearchRecord() { gInnermostRecord = outerRecord; }

void RecordSearch(const std::vector<SearchPlace>& places)
{
    if (gInnermostRecord)
        gInnermostRecord->line = DescribeSearch(places);
}

void ForgetSearch()
{
    if (gInnermostRecord)
        gInnermostRecord->line.clear();
}

std::vector<std::string> BoxNotes()
{
    std::vector<std::string> lines;
    for (const BoxNoteKind kind : {BoxNoteKind::Position, BoxNoteKind::Search}) {
        for (const BoxNote* note = gInnermostNote; note; note = note->outer) {
            if (note->kind != kind)
                continue;
            std::string line = note->Describe();
            // A silent note does not end the walk: an empty record inside a SearchNote lets the
            // outer note's line through.
            if (line.empty())
                continue;
            lines.push_back(std::move(line));
            break;
        }
    }
    return lines;
}

} // namespace platform
