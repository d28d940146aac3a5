#include "platform/MessageBox.h"

#include <utility>

#include "platform/Files.h"

namespace platform {

namespace {
MessageBoxService* gMessageBox = nullptr;
BoxNote* gInnermostNote = nullptr;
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

SearchNote::SearchNote(std::vector<std::string> enginePaths) : BoxNote(BoxNoteKind::Search), paths(std::move(enginePaths))
{
}

std::string SearchNote::Describe() const
{
    std::string line;
    for (const std::string& path : paths)
        line += (line.empty() ? "searched " : ", ") + DisplayPath(path);
    return line;
}

std::vector<std::string> BoxNotes()
{
    std::vector<std::string> lines;
    for (const BoxNoteKind kind : {BoxNoteKind::Position, BoxNoteKind::Search}) {
        for (const BoxNote* note = gInnermostNote; note; note = note->outer) {
            if (note->kind != kind)
                continue;
            std::string line = note->Describe();
            if (line.empty())
                continue;
            lines.push_back(std::move(line));
            break;
        }
    }
    return lines;
}

} // namespace platform
