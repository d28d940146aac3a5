#pragma once
#include <cstddef>
#include <cstdint>

// The voices heard on one history page: where each message with a voice began (the pen x,
// and the pen y less the top of its window's text area; -1 unset) and the voice's name.
struct BacklogVoices {
    static constexpr int32_t kMaxVoices = 8;
    static constexpr int32_t kNameSize = 64;

    // No voices, every position -1, every name empty.
    void Reset();
    // A copy of other that can be trusted: the count within 0 .. kMaxVoices and every name
    // ended inside its field. For records that come from a save file.
    void AssignChecked(const BacklogVoices& other);

    int32_t count;
    int32_t positions[kMaxVoices][2]; // {x, y}
    char names[kMaxVoices][kNameSize];
};

// One page of the history.
struct BacklogEntry {
    static constexpr int32_t kTextSize = 1024;

    int32_t window; // the message window that showed it
    char text[kTextSize]; // the shown bytes with their control bytes, always NUL-terminated
    BacklogVoices voices;
    BacklogEntry* newer;
    BacklogEntry* older;
};

// A voice-replay icon of the page on screen.
struct HotspotNode {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    char name[BacklogVoices::kNameSize];
    HotspotNode* next;
};

class HotspotList {
public:
    HotspotList();
    ~HotspotList();
    HotspotList(const HotspotList&) = delete;
    HotspotList& operator=(const HotspotList&) = delete;

    // Every node gone, count 0, hover -1.
    void Clear();
    // A node with the rectangle {x, y, w, h} and the name (null: empty) at the end.
    void Append(const int32_t rect[4], const char* name);
    // Null at or above the count, or below 0.
    HotspotNode* At(int32_t index);
    // The first node whose rectangle holds the point, both edges included; -1 none.
    int32_t HitTest(int32_t px, int32_t py) const;

    HotspotNode* head;
    HotspotNode* tail;
    int32_t count;
    int32_t hover; // -1 none
};

// The last kMaxEntries pages that message windows have shown, with their voices, and the
// settings of the history view. The chain runs from newest to oldest.
class MsgBacklog {
public:
    static constexpr int32_t kMaxEntries = 100;

    MsgBacklog();
    ~MsgBacklog();
    MsgBacklog(const MsgBacklog&) = delete;
    MsgBacklog& operator=(const MsgBacklog&) = delete;

    // A new newest page of window with the pending voices, which are then reset. A text that is
    // the single byte 0x03 is no page: nothing is added and the voices stay pending. At
    // kMaxEntries the oldest page goes first. A text longer than the entry's field keeps its
    // first bytes, never half a double-byte character.
    void AddEntry(int32_t window, const char* text);
    // The voice of a message beginning at pos on the page being shown; false, nothing recorded,
    // when the page already has kMaxVoices. A null name records an empty one; a longer name
    // than the field keeps its first bytes.
    bool AddVoice(const int32_t pos[2], const char* name);
    // The entry n steps older than the newest (0 the newest), also left in cursor with
    // cursorPos n + 1; null, and the cursor cleared, when n is not below count or is negative.
    BacklogEntry* SeekBack(int32_t n);
    // Every entry gone and the pending voices reset; the view settings and hotspots stay.
    void Clear();

    // The restoring of a save, one record at a time from the oldest: the record's voices (made
    // safe) become the pending ones, then its text, read within textSize bytes, is added as
    // the newest entry of window.
    void RestoreEntry(int32_t window, const char* text, size_t textSize, const BacklogVoices& voices);

    int32_t count;
    int32_t cursorPos;
    BacklogEntry* oldest;
    BacklogEntry* cursor;
    BacklogEntry* newest;
    int32_t viewWindow;      // set by command 80
    int32_t backgroundLayer; // set by command 80
    BacklogVoices pending;
    int32_t iconLayer; // set by command 81
    int32_t iconSrcX;
    int32_t iconSrcY;
    int32_t iconW;
    int32_t iconH;
    HotspotList hotspots;
};

// Made at start-up, deleted at shutdown.
extern MsgBacklog* gBacklog;
// Entries skipped from the newest in the view, and the limit the last page drawing left: the
// index of the last entry shown when an older one did not fit, or the count when the oldest
// was on the page.
extern int32_t gBacklogScroll;
extern int32_t gBacklogLastShown;

// Start-up and shutdown: a fresh gBacklog, and gBacklog with whatever the view still held.
void CreateBacklog();
void DeleteBacklog();

// The history page at the present scroll onto the screen, over the picture as last composed
// without the layers hidden in view, with the voice icons and the system buttons, then shown.
// The entries are typed into the view window itself. Nothing happens when the view window
// does not exist. A scroll past the oldest entry is taken back to it first.
void DrawBacklog();
// Whether the history can scroll to older entries.
bool CanScrollBacklogBack();

// The view from its start to its end: the pictures of the last composition that the slots no
// longer hold are loaded at the start and kept until the end, and the picture without widgets
// that hover highlights restore from is put back at the end.
void BeginBacklogView();
void EndBacklogView();

// The icon under the pointer, redrawn when it changes (normal cell when left, hover cell when
// entered); the icon hit, -1 none.
int32_t UpdateBacklogHover();
// The voice of hotspot index replayed on the view window's voice channel (when it is 1 or
// more). An index the page does not have plays nothing.
void ReplayBacklogVoice(int32_t index);
