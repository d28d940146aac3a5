#pragma once
#include <cstdint>
#include <vector>

#include "core/EngineState.h"
#include "script/QRBMachine.h"
#include "script/SizedBuffer.h"

// A save block: everything a saved game needs to come back as it was. In memory it is three
// typed objects; SaveBlock.h turns them into the little-endian bytes of a save file and back.
// No object holds a pointer into the live engine, so the engine may change freely between
// building a block and writing it.

// The header, the only part the slot screen reads.
struct SaveHeader {
    SaveHeader();

    int32_t size;   // bytes of the whole block
    char title[33]; // at most 32 bytes of the save title, then 0
    char date[18];  // "MM月DD日 HH時mm分" in Shift-JIS, then 0
};

struct SavedWaitIcon {
    int32_t layer;
    int32_t x;
    int32_t y;
    int32_t srcX;
    int32_t srcY;
    int32_t w;
    int32_t h;
    int32_t frameCount;
    int32_t intervalMs;
    uint8_t enabled;
};

// The voices kept for a history entry: where each voice icon goes and what it plays.
struct SavedBacklogVoices {
    static constexpr int32_t kMaxVoices = 8;
    int32_t count;
    int32_t x[kMaxVoices];
    int32_t y[kMaxVoices];
    char names[kMaxVoices][64];
};

// The fixed part of a block. Fields marked "snapshot" come from the save point, the others
// from the live engine when the block is built.
struct SaveBody {
    // Zero in every field.
    SaveBody();

    // Engine state.
    char windowTitle[64];
    char subtitle[64];
    int32_t screenWidth;
    int32_t screenHeight;
    int32_t spare;
    uint8_t transitionPending;
    uint8_t runDuringTransition;
    int32_t messageFlowCount;
    int32_t channelCount;
    int32_t soundPackCount;
    CommandContext command;
    int32_t contextDepth;
    CommandContext contextStack[kContextStackSize];
    uint8_t rclickEnabled; // snapshot
    uint8_t skipMode;

    // The normal screen's compositor.
    int32_t layerCount;
    int32_t maskCount;
    int32_t brightMode;
    int32_t brightLevel;
    int32_t prevBrightMode;
    int32_t prevBrightLevel;
    int32_t transitionIntervalMs;

    // The interpreter (snapshot).
    char scriptName[64];
    StackValue stack[QRBMachine::kStackSize];
    int32_t sp;
    CallFrame frames[QRBMachine::kFrameCount];
    int32_t fp;
    int32_t pc;
    NecememHeader counts;

    // The message history.
    int32_t backlogCount;
    int32_t backlogViewWindow;
    int32_t backlogBackgroundLayer;
    int32_t backlogIconLayer;
    int32_t backlogIconSrcX;
    int32_t backlogIconSrcY;
    int32_t backlogIconW;
    int32_t backlogIconH;
    SavedBacklogVoices backlogPending;

    // System buttons (snapshot).
    int32_t buttonCount;
    int32_t buttonLayer;
    int32_t spaceKeyButton;
    int32_t wheelButton;

    // The normal clickable map; all but the count stay 0 while it has no items.
    int32_t mapCount;
    int32_t mapLayer;
    int32_t mapHoverChannel;
    int32_t mapClickChannel;
    char mapHoverFile[64];
    char mapClickFile[64];

    // The choice menu; the question stays 0 while no menu is shown.
    int32_t choiceCount;
    char question[1024];

    SavedWaitIcon waitIcons[3];
};

struct SavedLayer {
    int32_t mask;
    int32_t dstX;
    int32_t dstY;
    int32_t srcX;
    int32_t srcY;
    int32_t width;
    int32_t height;
    char name[64];
    int32_t mode;
    int32_t level;
    uint8_t visible;
    uint8_t hideInView;
};

struct SavedChannel {
    int32_t pack;
    int32_t volumePercent;
    char name[64];
    uint8_t streamed;
    uint8_t looping; // the buffer was looping when the block was built
};

struct SavedMessageFlow {
    int32_t intervalMs;
    int32_t windowRect[4]; // x, y, w, h
    int32_t textArea[4];
    int32_t penX;
    int32_t penY;
    int32_t pos;
    int32_t size;
    int32_t lineSpacing;
    int32_t charSpacing;
    char shown[1024];
    char text[1024];
    char voiceName[64];
    int32_t voiceChannel;
    int32_t shadowDx;
    int32_t shadowDy;
    uint8_t halfWidth;
    uint8_t shadowOn;
    uint8_t bracketIndent;
    int32_t bracketDepth;
    uint8_t kinsoku;
    uint8_t toBacklog;
    uint8_t instant;
    uint8_t textRGB[3];
    uint8_t shadowRGB[3];
    int32_t handlerMode;
    int32_t fontHeight;
    int32_t fontWeight;
    char faceName[64];
    uint8_t antiAliased; // 1: gray glyphs, else one-bit
    uint8_t placement;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
};

struct SavedBacklogEntry {
    int32_t window;
    char text[1024];
    SavedBacklogVoices voices;
};

struct SavedSystemButton {
    int32_t x;
    int32_t y;
    int32_t srcX;
    int32_t srcY;
    int32_t w;
    int32_t h;
    int32_t hitX;
    int32_t hitY;
    int32_t hitW;
    int32_t hitH;
    uint8_t enabled;
    uint8_t visible;
    char script[64];
    int32_t hoverChannel;
    int32_t clickChannel;
    char hoverFile[64];
    char clickFile[64];
};

// One item of a clickable map: where it is picked, its cell, and its overlay.
struct SavedMapItem {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    int32_t srcX;
    int32_t srcY;
    int32_t drawW;
    int32_t drawH;
    int32_t ovlX;
    int32_t ovlY;
    int32_t ovlW;
    int32_t ovlH;
    int32_t ovlSrcX;
    int32_t ovlSrcY;
    int32_t ovlDrawW;
    int32_t ovlDrawH;
    uint8_t enabled;
};

struct SavedChoiceItem {
    int32_t x;
    int32_t y;
    int32_t w;
    int32_t h;
    char text[96];
};

// The arrays behind the body, in file order. Each holds as many records as its count in the
// body says (none for a count of 0 or less); every builder and reader keeps that so.
struct SaveExtras {
    // Empties every array.
    void Clear();

    std::vector<int32_t> gameInts;
    std::vector<uint8_t> gameFlags;
    std::vector<SizedBuffer> gameStrings;
    std::vector<SavedLayer> layers;
    std::vector<SavedLayer> prevLayers;
    std::vector<SavedLayer> masks;
    std::vector<SavedLayer> prevMasks;
    std::vector<SavedChannel> channels;
    std::vector<SavedMessageFlow> windows;
    std::vector<SavedBacklogEntry> backlog; // newest entry first
    std::vector<SavedSystemButton> buttons;
    std::vector<SavedMapItem> mapItems;
    std::vector<SavedChoiceItem> choices;
};

// What a save point keeps: the interpreter, the right-click flag and the system buttons as
// they stood at the latest interruption (or command 91 or 117). All zero until the first.
struct SavePointSnapshot {
    SavePointSnapshot();

    char scriptName[64];
    StackValue stack[QRBMachine::kStackSize];
    int32_t sp;
    CallFrame frames[QRBMachine::kFrameCount];
    int32_t fp;
    int32_t pc;
    NecememHeader counts;
    std::vector<int32_t> gameInts;
    std::vector<uint8_t> gameFlags;
    std::vector<SizedBuffer> gameStrings;
    uint8_t rclickEnabled;
    int32_t buttonCount;
    std::vector<SavedSystemButton> buttons;
    int32_t buttonLayer;
    int32_t spaceKeyButton;
    int32_t wheelButton;
};

extern SavePointSnapshot gSavePointSnapshot;

// The working block of one save or load command; null outside it.
extern SaveHeader* gSaveHeader;
extern SaveBody* gSaveBody;
extern SaveExtras* gSaveExtras;
// The title data of commands 91 and 92, alive for the whole process.
extern SaveHeader gTitleDataHeader;
extern SaveBody gTitleDataBody;
extern SaveExtras gTitleDataExtras;

// Takes a save point: the interpreter and the buttons into the snapshot, then the thumbnail
// of the screen at the thumbnail size in force.
void PrepareSaveData();
void SnapshotQRBMachine();
void SnapshotSystemButtons();

// Builds a block from the snapshot and the live engine; the arrays extras held before are
// replaced. Texts longer than their fields are cut there, never inside a double-byte
// character.
void MakeSaveData(SaveHeader* header, SaveBody* body, SaveExtras* extras);
// Writes a block back into the engine. The block must be one this engine built, or one that
// DecodeSaveBlock read and CheckSaveBlockFits accepted; every lookup stays inside the arrays
// the block holds and the objects it fills.
void ApplySaveData(const SaveHeader* header, const SaveBody* body, const SaveExtras* extras);

// The working block made empty, and freed again (shutdown frees one a quit left behind).
void CreateWorkingSaveBlock();
void FreeWorkingSaveBlock();
void FreeTitleDataExtras();
void FreeSaveSnapshotVars();
void FreeSaveSnapshotButtons();

// Why a block is refused; Ok when it is accepted.
enum class SaveBlockCheck {
    Ok,
    TooShort,        // less than a header and a body
    SizeMismatch,    // the size field differs from the bytes of the block
    Truncated,       // the arrays ask for more bytes than the block holds
    TrailingBytes,   // bytes are left behind the last array
    BadCount,        // a count below 0 or above what its objects can hold
    BadLength,       // a game string with a negative length
    BadIndex,        // a stack, frame or context position outside its array
    Unterminated,    // a text field without its 0 byte
    WindowTooLarge,  // a message window larger than the screen
    // The running game cannot take it:
    OtherScreen,     // the screen size differs
    OtherStores,     // a variable store size differs
    OtherChannels,   // the channel count, the pack count or a channel's pack differs
    UnsafeName,      // a file name that leaves the game's folder
    NotResumable,    // a restored command is not one that a save resumes
};

// Whether a block read from a save file fits the running game: the same screen, variable
// stores, channels and sound packs; file names that stay inside the game's folder; and, once
// the context stack is unwound, only commands that a save resumes (a wait that an
// interruption stopped, or the save commands themselves). A block that names no script (a
// save made before any save point) is never applied: its load ends when the script is not
// found, so nothing else is asked of it.
SaveBlockCheck CheckSaveBlockFits(const SaveBody& body, const SaveExtras& extras);

// The restored context stack unwound into the current context. An interruption pushes one
// context and one call frame marked as interrupting; the contexts beyond the interrupting
// frames the saved interpreter still holds belong to the interruption the save point stopped,
// so the current context becomes the first of them.
void UnwindSavedContexts(CommandContext& current, int32_t& depth, const CommandContext* stack,
    const CallFrame* frames, int32_t fp);

// The loaded menu goes to the innermost choice command waiting in the unwound contexts, whose
// menu a save holds: shown in its window when that command is the one the load resumes, put
// aside at its context depth when it waits under an interrupting script the load resumes (the
// script's return brings the menu back). With no choice command waiting it is dropped.
void PlaceLoadedChoiceMenu();
