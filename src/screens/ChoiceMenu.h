#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "core/String.h"

class MessageFlow;

// One choice: its layout rectangle in screen coordinates, which is also where the pointer picks
// it, and its text.
struct ChoiceItem {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    String text;
};

// The choice menu shown below the page of a message window: the page is the question, each
// choice an indented paragraph of the same window. A non-zero count means a menu is shown,
// which keeps skip and auto mode from starting and makes the redraws draw the menu instead of
// the window's page. The menu travels with the save data.
class ChoiceMenu {
public:
    ChoiceMenu();
    ~ChoiceMenu();
    ChoiceMenu(const ChoiceMenu&) = delete;
    ChoiceMenu& operator=(const ChoiceMenu&) = delete;

    // No window, no items, nothing under the pointer, the question emptied; no menu put aside.
    void Clear();
    // n fresh items with empty texts and no rectangles (the shown menu cleared first when items
    // exist). A negative n, or one that cannot be allocated, gives no items.
    void Resize(int32_t n);
    // A menu begins for the command running at context depth level. A menu shown by a command
    // further out is put aside whole (its command waits under an interrupting script), and
    // none is shown; a menu shown or put aside at this level or deeper is gone for good.
    void Begin(int32_t level);
    // The shown menu ends; none is shown. A menu it put aside stays aside: its command waits
    // until the interrupting script returns.
    void End();
    // The command at context depth level goes on, the script that interrupted it returned.
    // Menus put aside deeper are gone; the one put aside at this level is shown again, window,
    // items, question and hover as they were, and the answer is true. A window made anew since
    // is found again by the command, which holds its index.
    bool Resume(int32_t level);
    // The shown menu is put aside for the command at context depth level; none is shown. A
    // load that resumes a script which interrupted that command does so: the menu comes back
    // with the script's return.
    void PutAside(int32_t level);
    // The menu put aside at context depth level; a count of 0 when there is none.
    struct PutAsideView {
        int32_t count;
        const ChoiceItem* items;
        const String* question;
    };
    PutAsideView PutAsideAt(int32_t level) const;
    // Stores the text and lays item i out below the pen (item 0) or below item i - 1, one
    // full-width cell in from the text area's left edge. Always true; an index outside the
    // items does nothing.
    bool SetItem(int32_t i, const String& text);
    // Types item i into the window at its place, every line starting at the indent. An item
    // that finds no room in the text area ends where the room ends.
    void DrawItem(int32_t i);
    // Types the question from the top of the text area, then every item.
    void Draw();
    // Null outside the items.
    ChoiceItem* GetItem(int32_t i);
    String* GetQuestion() { return &question; }
    // What the message history keeps of the menu: the question, then each item's text with
    // the line end 0x01 after it.
    String HistoryText() const;
    // Whether window is still one of the message windows: scripts can make the windows again
    // while the menu waits.
    bool WindowAlive() const;

    MessageFlow* window; // not owned
    std::unique_ptr<ChoiceItem[]> items;
    int32_t count;
    int32_t hover; // the item under the pointer, -1 none
    String question; // the window's page when the menu began, control bytes included
    int32_t depth; // context depth of the command showing the menu

private:
    struct AsideMenu {
        MessageFlow* window;
        std::unique_ptr<ChoiceItem[]> items;
        int32_t count;
        int32_t hover;
        String question;
        int32_t depth;
    };
    void ClearShown();

    std::vector<AsideMenu> aside; // innermost last
};

extern ChoiceMenu gChoiceMenu;

// Item i drawn afresh from the picture beneath, tinted blue when on, with its text over it.
void HighlightChoice(int32_t item, bool on);
// Moves or animates the choice cursor (wait icon 1) from the item oldItem to newItem, left of
// the item on its first line; -1 is no item.
void DrawChoiceCursor(int32_t newItem, int32_t oldItem);
