/*
 * Answers message boxes without showing them: Show records each box with its notes, then returns a
 * result at once.
 */
#include "platform/headless/HeadlessServices.h"

namespace headless {

platform::MsgResult HeadlessMessageBox::Show(platform::MsgOwner owner, const char* text, const char* caption,
                                             platform::MsgButtons buttons)
{
    state->boxes.push_back({owner, text, caption, buttons, platform::BoxNotes()});
    // Returns before the queue is touched, so a prepared answer waits for the next box that asks a
    // question.
    if (buttons == platform::MsgButtons::Ok)
        return platform::MsgResult::Ok;
    if (state->answers.empty())
        return platform::MsgResult::No;
    const platform::MsgResult answer = state->answers.front();
    state->answers.pop_front();
    return answer;
}

} // namespace headless
