#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "core/String.h"
#include "pack/PackKeys.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"

// One record of a list file, 76 bytes on disk: offset, size, name, kind. In memory the
// fields are unscrambled, and name always holds a zero byte within its 64 bytes.
struct PackEntry {
    uint32_t offset;
    uint32_t size;
    char name[64];
    uint32_t kind;
};

// Kind of a file by the first of ".QRB", ".BMP", ".PNG", ".WAV", ".OGG" (1 to 5, in that
// order) found anywhere in its name, byte-exact and case-sensitive; 0 for none.
uint32_t GetFileKind(const String& name);

// A pack: a data file holding contents one after another, and dataPath + ".lst" naming them.
// The list and kind-1 contents (scripts, the variable file) are scrambled with two key bytes,
// learned from the pack when its list is read (PackKeys.h when they cannot be).
// Callers read entries[current] and the open stream or handle directly.
class PackFile {
public:
    PackFile();
    explicit PackFile(const String& name);
    ~PackFile();
    PackFile(const PackFile&) = delete;
    PackFile& operator=(const PackFile&) = delete;

    // Probes name and name + ".lst" with exclusive opens; sets exists. Keeps the list as it
    // is; the paths change only when both files are there.
    void Open(const String& name);
    // Loads and unscrambles the list, learning the keys first:
    // - the list key: every count a list can hold is below 2^24, so the stored count word's
    //   high byte is the key itself. The count it then gives must fit the list file (bytes
    //   behind the entries, as a builder that pads its lists leaves, are not read) and some
    //   name must read as a name;
    // - the content key: every kind-1 entry that reads as what it is with the key its head
    //   stores (the variable file's eight counts, a script's two counts and its first
    //   opcodes) votes for that key; the most votes win, a tie goes to the variable file's,
    //   then ours. Ours when no entry votes.
    // A list that is short, whose count does not fit, whose names do not read, or whose data
    // file does not open, is refused: refusal says why, standard error which pack and why, and
    // no entries are left, so every find fails. Entries that do not lie wholly inside the data
    // file are left out, so nothing found can claim more than the file holds; a list read with
    // no entry left (its count 0, or every entry outside) says so on standard error too, with
    // the reason in emptiness. current is -1 afterwards either way. report false says nothing
    // on standard error (a look at a pack that the engine does not open).
    bool ReadList(bool report = true);
    // First entry in list order named ToUpper(name) (byte for byte) with the given kind, or
    // either of two kinds; sets current. A miss keeps current. An empty name never matches.
    bool Find(const String& name, int kind);
    bool Find(const String& name, int kindA, int kindB);
    // This pack as a place where entries (Shift-JIS, as a search note names them) were looked
    // for; unread when its list was refused.
    platform::SearchPlace SearchedFor(const String& entriesLookedFor) const;
    // Size of the found entry; -1 before any find. Sizes of 2 GiB or more come out negative.
    int32_t GetEntrySize() const;
    // The found entry, or null.
    const PackEntry* CurrentEntry() const;
    // Reads the found entry whole into dest (its size in bytes), unscrambling kind 1, through
    // an exclusive open of its own. Fails when the entry lies outside the data file (it may
    // have shrunk since the list was read).
    bool ReadEntry(void* dest);

    // Mode 1 opens handle (exclusive, so the data file cannot be opened otherwise meanwhile),
    // any other mode opens stream (shared, as a "rb" stream). mode records the last request
    // even when it fails; a second open of the same kind fails until CloseData.
    bool OpenData(uint8_t openMode);
    // Positions the open file of the last mode at the found entry; fails when the entry does
    // not lie wholly inside the data file.
    bool SeekEntry();
    // Closes only the file of the last mode.
    void CloseData();
    // Hands the data handle over to a streamed WAV, which closes it when done. The pack then
    // records no handle, so it never closes it; OpenData(1) succeeds again once the taker has
    // closed it (until then the exclusive open itself fails). Null when no handle is open.
    std::unique_ptr<platform::File> TakeHandle();

    String dataPath;
    String listPath;
    bool exists;
    uint8_t mode;
    std::unique_ptr<PackEntry[]> entries;
    int32_t count;
    platform::File stream; // set while IsOpen()
    platform::File handle; // set while IsOpen()
    int32_t current;
    // The keys in use, learned by ReadList.
    uint8_t listKey;
    uint8_t contentKey;
    // Why the last ReadList refused the list; empty when it read it.
    std::string refusal;
    // Why the list the last ReadList read holds no entry; empty when it holds one or was refused.
    std::string emptiness;

private:
    bool ReadEntries();
    bool Refuse(const std::string& why);
    bool FindMatching(const String& name, int kindA, int kindB);
    // Whether the entry lies wholly inside a file of fileSize bytes (-1: a size that could not be had).
    static bool InsideFile(const PackEntry& entry, int64_t fileSize);
};
