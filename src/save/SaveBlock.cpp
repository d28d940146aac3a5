/*
 * Turns the saved state of a game into one flat run of bytes and back. EncodeSaveBlock asks
 * SaveBlockSize for the length, makes a zero-filled block and writes header, body and arrays
 * through the Put functions; DecodeSaveBlock walks the same order through the Get functions and
 * stops at the first thing that does not hold, naming it as a SaveBlockCheck. Numbers are
 * little-endian at fixed offsets rather than memory images of the structs, so a Put and its Get
 * must change together. The body holds the counts, and the arrays behind it carry no marks of
 * their own: their order and record sizes are the format. ScrambleSaveBlock is a separate pass
 * that neither of the two calls.
 */
#include "save/SaveBlock.h"

#include <cstring>
#include <iterator>

#include "core/LittleEndian.h"
#include "graphics/Compositor.h"
#include "screens/ClickableMap.h"
#include "screens/SystemButtons.h"

namespace {

// The text up to its 0 byte; a field always keeps room for the 0 byte, whatever it held.
template <size_t N>
void PutText(uint8_t* p, const char (&field)[N])
{
    // No 0 byte is written here: the end of the text and the rest of the field come from the
    // zero-filled block of EncodeSaveBlock. Of a 64-byte field at most 63 bytes are copied, so the
    // last one stays 0 and GetText finds an end.
    std::memcpy(p, field, strnlen(field, N - 1));
}

// The text up to its 0 byte, the rest of the field zero; false when the field has no 0 byte.
template <size_t N>
bool GetText(const uint8_t* p, char (&field)[N])
{
    // The search stays inside the field's N bytes, so a text without an end cannot run on into the
    // next field.
    const void* end = std::memchr(p, 0, N);
    if (end == nullptr)
        return false;
    const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(end) - p);
    // Cleared first, so nothing of an earlier text survives behind the new one. Bytes the block
    // holds behind the 0 byte are not taken over. As the 0 byte lies within N, n is at most N - 1
    // and the field stays terminated.
    std::memset(field, 0, N);
    std::memcpy(field, p, n);
    return true;
}

// ---- fixed records ----

constexpr size_t kContextBytes = 76;
constexpr size_t kVoicesBytes = 580;
// The name's room of 128 bytes, a 4-byte return position and one flag byte make 133, filled up to
// 136 so that the next frame's numbers stay on a multiple of 4.
constexpr size_t kFrameBytes = 136;
// Nine numbers take 36 bytes and the flag one more; three unused bytes fill the record up to 40.
constexpr size_t kWaitIconBytes = 40;

// Two numbers, sixteen scratch numbers and a flag: the scratch runs from 8 to 71, the flag sits at
// 72, and 73 to 75 stay zero to fill kContextBytes.
void PutContext(uint8_t* p, const CommandContext& c)
{
    WriteLe32(p + 0, c.command);
    WriteLe32(p + 4, c.state);
    for (int i = 0; i < 16; ++i)
        WriteLe32(p + 8 + 4 * i, c.scratch[i]);
    p[72] = c.messageWindowsShown;
}

// Nothing is checked here, so there is no result to return; the depth that picks among the stacked
// contexts is checked at the end of GetBody.
void GetContext(const uint8_t* p, CommandContext& c)
{
    c.command = ReadLeInt32(p + 0);
    c.state = ReadLeInt32(p + 4);
    for (int i = 0; i < 16; ++i)
        c.scratch[i] = ReadLeInt32(p + 8 + 4 * i);
    c.messageWindowsShown = p[72];
}

// The count, then every position, then every name.
static_assert(4 + (8 + 64) * SavedBacklogVoices::kMaxVoices == kVoicesBytes);

// Every slot is written, used or not, so the record has the same size whatever the count. With 8
// slots the positions take 4 to 67 and the names start at 68; slot 2 has its x at 20, its y at 24
// and its name at 196.
void PutVoices(uint8_t* p, const SavedBacklogVoices& v)
{
    WriteLe32(p + 0, v.count);
    for (int i = 0; i < SavedBacklogVoices::kMaxVoices; ++i) {
        WriteLe32(p + 4 + 8 * i, v.x[i]);
        WriteLe32(p + 8 + 8 * i, v.y[i]);
        PutText(p + 68 + 64 * i, v.names[i]);
    }
}

SaveBlockCheck GetVoices(const uint8_t* p, SavedBacklogVoices& v)
{
    v.count = ReadLeInt32(p + 0);
    // The count is refused before any slot is read. A full list, count equal to kMaxVoices, is
    // still good.
    if (v.count < 0 || v.count > SavedBacklogVoices::kMaxVoices)
        return SaveBlockCheck::BadCount;
    // Slots past the count are read too, so a name without an end in an unused slot also makes the
    // record fail.
    for (int i = 0; i < SavedBacklogVoices::kMaxVoices; ++i) {
        v.x[i] = ReadLeInt32(p + 4 + 8 * i);
        v.y[i] = ReadLeInt32(p + 8 + 8 * i);
        if (!GetText(p + 68 + 64 * i, v.names[i]))
            return SaveBlockCheck::Unterminated;
    }
    return SaveBlockCheck::Ok;
}

void PutWaitIcon(uint8_t* p, const SavedWaitIcon& w)
{
    // The order of this list is the order in the file: entry i lies at 4 * i, so frameCount, entry
    // 7, is at 28. GetWaitIcon must list the same fields in the same order.
    const int32_t fields[] = {w.layer, w.x, w.y, w.srcX, w.srcY, w.w, w.h, w.frameCount, w.intervalMs};
    for (size_t i = 0; i < std::size(fields); ++i)
        WriteLe32(p + 4 * i, fields[i]);
    p[36] = w.enabled;
}

void GetWaitIcon(const uint8_t* p, SavedWaitIcon& w)
{
    // Pointers to the fields in the order PutWaitIcon writes them; a field added to one list alone
    // would shift the ones behind it.
    int32_t* const fields[] = {&w.layer, &w.x, &w.y, &w.srcX, &w.srcY, &w.w, &w.h, &w.frameCount, &w.intervalMs};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = ReadLeInt32(p + 4 * i);
    w.enabled = p[36];
}

// ---- array records ----

void PutLayer(uint8_t* p, const SavedLayer& l)
{
    // Seven numbers fill 0 to 27, which is why the name starts at 28. It has room for 64 bytes, up
    // to the mode at 92.
    const int32_t fields[] = {l.mask, l.dstX, l.dstY, l.srcX, l.srcY, l.width, l.height};
    for (size_t i = 0; i < std::size(fields); ++i)
        WriteLe32(p + 4 * i, fields[i]);
    PutText(p + 28, l.name);
    WriteLe32(p + 92, l.mode);
    WriteLe32(p + 96, l.level);
    p[100] = l.visible;
    p[101] = l.hideInView;
}

// Used for the current and the previous layers and for both lists of masks, which share this
// record. On a name without an end the numbers are already in the record, but the caller gets the
// failure.
SaveBlockCheck GetLayer(const uint8_t* p, SavedLayer& l)
{
    int32_t* const fields[] = {&l.mask, &l.dstX, &l.dstY, &l.srcX, &l.srcY, &l.width, &l.height};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = ReadLeInt32(p + 4 * i);
    if (!GetText(p + 28, l.name))
        return SaveBlockCheck::Unterminated;
    l.mode = ReadLeInt32(p + 92);
    l.level = ReadLeInt32(p + 96);
    l.visible = p[100];
    l.hideInView = p[101];
    return SaveBlockCheck::Ok;
}

// The name lies between the numbers and the flags, at 8 to 71; the two flag bytes follow at 72 and
// 73.
void PutChannel(uint8_t* p, const SavedChannel& c)
{
    WriteLe32(p + 0, c.pack);
    WriteLe32(p + 4, c.volumePercent);
    PutText(p + 8, c.name);
    p[72] = c.streamed;
    p[73] = c.looping;
}

SaveBlockCheck GetChannel(const uint8_t* p, SavedChannel& c)
{
    c.pack = ReadLeInt32(p + 0);
    c.volumePercent = ReadLeInt32(p + 4);
    if (!GetText(p + 8, c.name))
        return SaveBlockCheck::Unterminated;
    c.streamed = p[72];
    c.looping = p[73];
    return SaveBlockCheck::Ok;
}

// The largest record here: two texts with 1024 bytes of room each, at 60 and 1084, make up most of
// it. Numbers keep to multiples of 4 while flags and colours are packed as single bytes, which
// leaves small gaps that stay zero.
void PutMessageFlow(uint8_t* p, const SavedMessageFlow& w)
{
    WriteLe32(p + 0, w.intervalMs);
    for (int i = 0; i < 4; ++i) {
        // The two rectangles are filled in one loop but lie one after the other: windowRect at 4
        // to 19, textArea at 20 to 35.
        WriteLe32(p + 4 + 4 * i, w.windowRect[i]);
        WriteLe32(p + 20 + 4 * i, w.textArea[i]);
    }
    const int32_t fields[] = {w.penX, w.penY, w.pos, w.size, w.lineSpacing, w.charSpacing};
    for (size_t i = 0; i < std::size(fields); ++i)
        WriteLe32(p + 36 + 4 * i, fields[i]);
    PutText(p + 60, w.shown);
    PutText(p + 1084, w.text);
    PutText(p + 2108, w.voiceName);
    WriteLe32(p + 2172, w.voiceChannel);
    WriteLe32(p + 2176, w.shadowDx);
    WriteLe32(p + 2180, w.shadowDy);
    p[2184] = w.halfWidth;
    p[2185] = w.shadowOn;
    p[2186] = w.bracketIndent;
    // The three flags before end at 2186; byte 2187 is skipped so that this number starts on a
    // multiple of 4.
    WriteLe32(p + 2188, w.bracketDepth);
    p[2192] = w.kinsoku;
    p[2193] = w.toBacklog;
    p[2194] = w.instant;
    std::memcpy(p + 2195, w.textRGB, 3);
    std::memcpy(p + 2198, w.shadowRGB, 3);
    // The colours take 2195 to 2200, three bytes each; 2201 to 2203 are a gap.
    WriteLe32(p + 2204, w.handlerMode);
    WriteLe32(p + 2208, w.fontHeight);
    WriteLe32(p + 2212, w.fontWeight);
    PutText(p + 2216, w.faceName);
    p[2280] = w.antiAliased;
    p[2281] = w.placement;
    p[2282] = w.italic;
    p[2283] = w.underline;
    p[2284] = w.strikeOut;
}

// Needs the screen size beside the record, so DecodeSaveBlock wraps it in a lambda to give it the
// shape ArrayReader::Records calls.
SaveBlockCheck GetMessageFlow(const uint8_t* p, SavedMessageFlow& w, int32_t screenWidth, int32_t screenHeight)
{
    w.intervalMs = ReadLeInt32(p + 0);
    for (int i = 0; i < 4; ++i) {
        w.windowRect[i] = ReadLeInt32(p + 4 + 4 * i);
        w.textArea[i] = ReadLeInt32(p + 20 + 4 * i);
    }
    // The window's three surfaces are made at its size: a file must not make it ask for
    // gigabytes. The screen is the largest window a game shows.
    if (w.windowRect[2] > screenWidth || w.windowRect[3] > screenHeight)
        return SaveBlockCheck::WindowTooLarge;
    int32_t* const fields[] = {&w.penX, &w.penY, &w.pos, &w.size, &w.lineSpacing, &w.charSpacing};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = ReadLeInt32(p + 36 + 4 * i);
    // The four texts are checked together, out of file order: the face name lies far behind the
    // others, at 2216.
    if (!GetText(p + 60, w.shown) || !GetText(p + 1084, w.text) || !GetText(p + 2108, w.voiceName) ||
        !GetText(p + 2216, w.faceName))
        return SaveBlockCheck::Unterminated;
    w.voiceChannel = ReadLeInt32(p + 2172);
    w.shadowDx = ReadLeInt32(p + 2176);
    w.shadowDy = ReadLeInt32(p + 2180);
    w.halfWidth = p[2184];
    w.shadowOn = p[2185];
    w.bracketIndent = p[2186];
    w.bracketDepth = ReadLeInt32(p + 2188);
    w.kinsoku = p[2192];
    w.toBacklog = p[2193];
    w.instant = p[2194];
    std::memcpy(w.textRGB, p + 2195, 3);
    std::memcpy(w.shadowRGB, p + 2198, 3);
    w.handlerMode = ReadLeInt32(p + 2204);
    w.fontHeight = ReadLeInt32(p + 2208);
    w.fontWeight = ReadLeInt32(p + 2212);
    w.antiAliased = p[2280];
    w.placement = p[2281];
    w.italic = p[2282];
    w.underline = p[2283];
    w.strikeOut = p[2284];
    return SaveBlockCheck::Ok;
}

// The text has room for 1024 bytes, 4 to 1027, and the voices fill the last 580, so the record
// ends at 1608.
void PutBacklogEntry(uint8_t* p, const SavedBacklogEntry& e)
{
    WriteLe32(p + 0, e.window);
    PutText(p + 4, e.text);
    PutVoices(p + 1028, e.voices);
}

SaveBlockCheck GetBacklogEntry(const uint8_t* p, SavedBacklogEntry& e)
{
    e.window = ReadLeInt32(p + 0);
    if (!GetText(p + 4, e.text))
        return SaveBlockCheck::Unterminated;
    // The outcome of the voices is the outcome of the entry, so a bad voice count is reported as
    // BadCount and not as a fault of the text.
    return GetVoices(p + 1028, e.voices);
}

// Ten numbers fill 0 to 39. The script name starts right behind the two flags at 42, as text needs
// no alignment, and ends before 106; the gap up to 108 brings the channels back to a multiple of
// 4.
void PutButton(uint8_t* p, const SavedSystemButton& b)
{
    const int32_t fields[] = {b.x, b.y, b.srcX, b.srcY, b.w, b.h, b.hitX, b.hitY, b.hitW, b.hitH};
    for (size_t i = 0; i < std::size(fields); ++i)
        WriteLe32(p + 4 * i, fields[i]);
    p[40] = b.enabled;
    p[41] = b.visible;
    PutText(p + 42, b.script);
    WriteLe32(p + 108, b.hoverChannel);
    WriteLe32(p + 112, b.clickChannel);
    PutText(p + 116, b.hoverFile);
    PutText(p + 180, b.clickFile);
}

SaveBlockCheck GetButton(const uint8_t* p, SavedSystemButton& b)
{
    int32_t* const fields[] = {&b.x, &b.y, &b.srcX, &b.srcY, &b.w, &b.h, &b.hitX, &b.hitY, &b.hitW, &b.hitH};
    for (size_t i = 0; i < std::size(fields); ++i)
        *fields[i] = ReadLeInt32(p + 4 * i);
    b.enabled = p[40];
    b.visible = p[41];
    if (!GetText(p + 42, b.script) || !GetText(p + 116, b.hoverFile) || !GetText(p + 180, b.clickFile))
        return SaveBlockCheck::Unterminated;
    b.hoverChannel = ReadLeInt32(p + 108);
    b.clickChannel = ReadLeInt32(p + 112);
    return SaveBlockCheck::Ok;
}

// The one place that fixes the order of a map item's numbers, shared by PutMapItem and GetMapItem
// so that the two cannot drift apart. The index must be 0 to 15; it is not checked. The pointer is
// into the item passed in and lives no longer than it.
int32_t* MapItemFields(SavedMapItem& m, size_t i)
{
    int32_t* const fields[] = {&m.x, &m.y, &m.w, &m.h, &m.srcX, &m.srcY, &m.drawW, &m.drawH, &m.ovlX, &m.ovlY,
        &m.ovlW, &m.ovlH, &m.ovlSrcX, &m.ovlSrcY, &m.ovlDrawW, &m.ovlDrawH};
    return fields[i];
}

void PutMapItem(uint8_t* p, const SavedMapItem& m)
{
    // MapItemFields hands out writable pointers and so cannot take the const record; a local copy
    // serves for reading.
    SavedMapItem copy = m;
    for (size_t i = 0; i < 16; ++i)
        WriteLe32(p + 4 * i, *MapItemFields(copy, i));
    p[64] = m.enabled;
}

// Any bytes make a valid item, so this cannot fail; it returns a check because
// ArrayReader::Records expects one from each reader.
SaveBlockCheck GetMapItem(const uint8_t* p, SavedMapItem& m)
{
    for (size_t i = 0; i < 16; ++i)
        *MapItemFields(m, i) = ReadLeInt32(p + 4 * i);
    m.enabled = p[64];
    return SaveBlockCheck::Ok;
}

void PutChoice(uint8_t* p, const SavedChoiceItem& c)
{
    WriteLe32(p + 0, c.x);
    WriteLe32(p + 4, c.y);
    WriteLe32(p + 8, c.w);
    WriteLe32(p + 12, c.h);
    PutText(p + 16, c.text);
}

// The numbers are filled in even when the text has no end; the result decides whether the record
// counts.
SaveBlockCheck GetChoice(const uint8_t* p, SavedChoiceItem& c)
{
    c.x = ReadLeInt32(p + 0);
    c.y = ReadLeInt32(p + 4);
    c.w = ReadLeInt32(p + 8);
    c.h = ReadLeInt32(p + 12);
    return GetText(p + 16, c.text) ? SaveBlockCheck::Ok : SaveBlockCheck::Unterminated;
}

// ---- header and body ----

void PutHeader(uint8_t* p, const SaveHeader& h)
{
    // The title has 33 bytes, 4 to 36, so the date starts at the odd offset 37. DecodeSaveBlock
    // reads the header with these same offsets.
    WriteLe32(p + 0, h.size);
    PutText(p + 4, h.title);
    PutText(p + 37, h.date);
}

// Fixes the order of the eight store counts for both directions, as MapItemFields does for map
// items; the index must be 0 to 7.
int32_t* StoreCounts(NecememHeader& c, int i)
{
    int32_t* const fields[8] = {&c.gameIntCount, &c.gameFlagCount, &c.gameStringCount, &c.constIntCount,
        &c.constFlagCount, &c.constStringCount, &c.commonIntCount, &c.commonFlagCount};
    return fields[i];
}

// Offsets count from the start of the body, behind the header. Bytes not written here keep the
// zero of the fresh block, so this must not be pointed at used memory.
void PutBody(uint8_t* p, const SaveBody& b)
{
    PutText(p + 0, b.windowTitle);
    PutText(p + 64, b.subtitle);
    WriteLe32(p + 128, b.screenWidth);
    WriteLe32(p + 132, b.screenHeight);
    WriteLe32(p + 136, b.spare);
    p[140] = b.transitionPending;
    p[141] = b.runDuringTransition;
    WriteLe32(p + 144, b.messageFlowCount);
    WriteLe32(p + 148, b.channelCount);
    WriteLe32(p + 152, b.soundPackCount);
    PutContext(p + 156, b.command);
    WriteLe32(p + 232, b.contextDepth);
    for (int i = 0; i < kContextStackSize; ++i)
        PutContext(p + 236 + kContextBytes * i, b.contextStack[i]);
    // 844 to 879 are where the engine keeps what a save leaves out: zero.
    p[880] = b.rclickEnabled;
    p[881] = b.skipMode;
    // Bytes 882 to 891 are left out and stay zero.
    WriteLe32(p + 892, b.layerCount);
    WriteLe32(p + 896, b.maskCount);
    WriteLe32(p + 900, b.brightMode);
    WriteLe32(p + 904, b.brightLevel);
    WriteLe32(p + 908, b.prevBrightMode);
    WriteLe32(p + 912, b.prevBrightLevel);
    WriteLe32(p + 916, b.transitionIntervalMs);
    PutText(p + 920, b.scriptName);
    // The whole stack is written, not only the part up to sp, so what follows has a fixed place.
    // Each entry takes 8 bytes, type first: entry 3 has its type at 1008 and its value at 1012.
    for (int i = 0; i < QRBMachine::kStackSize; ++i) {
        WriteLe32(p + 984 + 8 * i, b.stack[i].type);
        WriteLe32(p + 988 + 8 * i, b.stack[i].value);
    }
    WriteLe32(p + 7128, b.sp);
    for (int i = 0; i < QRBMachine::kFrameCount; ++i) {
        // Frames follow the stack and its sp without a gap; frame 1 starts at 7132 + 136 = 7268,
        // with its return position at 7396.
        uint8_t* f = p + 7132 + kFrameBytes * i;
        PutText(f, b.frames[i].scriptName);
        WriteLe32(f + 128, b.frames[i].returnPc);
        f[132] = b.frames[i].fromInterrupt;
    }
    WriteLe32(p + 11484, b.fp);
    WriteLe32(p + 11488, b.pc);
    // A copy again, because StoreCounts gives writable pointers and the body is const.
    NecememHeader counts = b.counts;
    for (int i = 0; i < 8; ++i)
        WriteLe32(p + 11492 + 4 * i, *StoreCounts(counts, i));
    const int32_t backlog[] = {b.backlogCount, b.backlogViewWindow, b.backlogBackgroundLayer, b.backlogIconLayer,
        b.backlogIconSrcX, b.backlogIconSrcY, b.backlogIconW, b.backlogIconH};
    for (size_t i = 0; i < std::size(backlog); ++i)
        WriteLe32(p + 11524 + 4 * i, backlog[i]);
    PutVoices(p + 11556, b.backlogPending);
    WriteLe32(p + 12136, b.buttonCount);
    WriteLe32(p + 12140, b.buttonLayer);
    WriteLe32(p + 12144, b.spaceKeyButton);
    WriteLe32(p + 12148, b.wheelButton);
    WriteLe32(p + 12152, b.mapCount);
    WriteLe32(p + 12156, b.mapLayer);
    WriteLe32(p + 12160, b.mapHoverChannel);
    WriteLe32(p + 12164, b.mapClickChannel);
    PutText(p + 12168, b.mapHoverFile);
    PutText(p + 12232, b.mapClickFile);
    WriteLe32(p + 12296, b.choiceCount);
    PutText(p + 12300, b.question);
    for (int i = 0; i < 3; ++i)
        PutWaitIcon(p + 13324 + kWaitIconBytes * i, b.waitIcons[i]);
}

// Reads everything first and judges indexes and counts at the end. A failure can therefore leave
// the body filled with values that were never accepted, so it may be used only after Ok.
SaveBlockCheck GetBody(const uint8_t* p, SaveBody& b)
{
    if (!GetText(p + 0, b.windowTitle) || !GetText(p + 64, b.subtitle))
        return SaveBlockCheck::Unterminated;
    b.screenWidth = ReadLeInt32(p + 128);
    b.screenHeight = ReadLeInt32(p + 132);
    b.spare = ReadLeInt32(p + 136);
    b.transitionPending = p[140];
    b.runDuringTransition = p[141];
    b.messageFlowCount = ReadLeInt32(p + 144);
    b.channelCount = ReadLeInt32(p + 148);
    b.soundPackCount = ReadLeInt32(p + 152);
    GetContext(p + 156, b.command);
    b.contextDepth = ReadLeInt32(p + 232);
    for (int i = 0; i < kContextStackSize; ++i)
        GetContext(p + 236 + kContextBytes * i, b.contextStack[i]);
    b.rclickEnabled = p[880];
    b.skipMode = p[881];
    b.layerCount = ReadLeInt32(p + 892);
    b.maskCount = ReadLeInt32(p + 896);
    b.brightMode = ReadLeInt32(p + 900);
    b.brightLevel = ReadLeInt32(p + 904);
    b.prevBrightMode = ReadLeInt32(p + 908);
    b.prevBrightLevel = ReadLeInt32(p + 912);
    b.transitionIntervalMs = ReadLeInt32(p + 916);
    if (!GetText(p + 920, b.scriptName))
        return SaveBlockCheck::Unterminated;
    for (int i = 0; i < QRBMachine::kStackSize; ++i) {
        b.stack[i].type = ReadLe32(p + 984 + 8 * i);
        b.stack[i].value = ReadLeInt32(p + 988 + 8 * i);
    }
    b.sp = ReadLeInt32(p + 7128);
    for (int i = 0; i < QRBMachine::kFrameCount; ++i) {
        const uint8_t* f = p + 7132 + kFrameBytes * i;
        if (!GetText(f, b.frames[i].scriptName))
            return SaveBlockCheck::Unterminated;
        b.frames[i].returnPc = ReadLeInt32(f + 128);
        b.frames[i].fromInterrupt = f[132];
    }
    b.fp = ReadLeInt32(p + 11484);
    b.pc = ReadLeInt32(p + 11488);
    for (int i = 0; i < 8; ++i)
        *StoreCounts(b.counts, i) = ReadLeInt32(p + 11492 + 4 * i);
    int32_t* const backlog[] = {&b.backlogCount, &b.backlogViewWindow, &b.backlogBackgroundLayer, &b.backlogIconLayer,
        &b.backlogIconSrcX, &b.backlogIconSrcY, &b.backlogIconW, &b.backlogIconH};
    for (size_t i = 0; i < std::size(backlog); ++i)
        *backlog[i] = ReadLeInt32(p + 11524 + 4 * i);
    // The voices' own failure, a bad count or a name without an end, is passed on as it is.
    if (const SaveBlockCheck c = GetVoices(p + 11556, b.backlogPending); c != SaveBlockCheck::Ok)
        return c;
    b.buttonCount = ReadLeInt32(p + 12136);
    b.buttonLayer = ReadLeInt32(p + 12140);
    b.spaceKeyButton = ReadLeInt32(p + 12144);
    b.wheelButton = ReadLeInt32(p + 12148);
    b.mapCount = ReadLeInt32(p + 12152);
    b.mapLayer = ReadLeInt32(p + 12156);
    b.mapHoverChannel = ReadLeInt32(p + 12160);
    b.mapClickChannel = ReadLeInt32(p + 12164);
    if (!GetText(p + 12168, b.mapHoverFile) || !GetText(p + 12232, b.mapClickFile))
        return SaveBlockCheck::Unterminated;
    b.choiceCount = ReadLeInt32(p + 12296);
    if (!GetText(p + 12300, b.question))
        return SaveBlockCheck::Unterminated;
    for (int i = 0; i < 3; ++i)
        GetWaitIcon(p + 13324 + kWaitIconBytes * i, b.waitIcons[i]);

    // Positions the engine indexes its arrays with.
    if (b.contextDepth < -1 || b.contextDepth >= kContextStackSize)
        return SaveBlockCheck::BadIndex;
    // -1 is allowed for the three positions: it stands before the first entry, so nothing is in
    // use. The script position pc has no such state and must be 0 or more; its upper end is not
    // checked here, as the script's length is not known.
    if (b.sp < -1 || b.sp >= QRBMachine::kStackSize || b.fp < -1 || b.fp >= QRBMachine::kFrameCount || b.pc < 0)
        return SaveBlockCheck::BadIndex;
    // Must come after the check of fp, which keeps the index inside the array. Only frames in use
    // count: with fp at 1, frames 0 and 1 are checked, and with fp at -1 none is.
    for (int32_t i = 0; i <= b.fp; ++i)
        if (b.frames[i].returnPc < 0)
            return SaveBlockCheck::BadIndex;
    // Counts of the objects a load makes; the store sizes are compared with the game's own.
    const int32_t counts[] = {b.messageFlowCount, b.channelCount, b.soundPackCount, b.layerCount, b.maskCount,
        b.backlogCount, b.buttonCount, b.mapCount, b.choiceCount};
    for (int32_t c : counts)
        if (c < 0)
            return SaveBlockCheck::BadCount;
    // These four have a fixed maximum in the engine; a count equal to it passes. The other counts
    // are bounded by the bytes of the block when ArrayReader reads their records.
    if (b.layerCount > Compositor::kMaxSlots || b.maskCount > Compositor::kMaxSlots ||
        b.buttonCount > SystemButtons::kMaxButtons || b.mapCount > ClickableMap::kMaxItems)
        return SaveBlockCheck::BadCount;
    return SaveBlockCheck::Ok;
}

// A negative count is taken as an empty array. The result has 64 bits so that multiplying it by a
// record size cannot overflow as it could in 32.
uint64_t Positive(int32_t count)
{
    return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// Reads the records of one array from the bytes behind the body.
class ArrayReader {
public:
    // The size must be at least kSaveFixedBytes, which DecodeSaveBlock checks first: pos never
    // goes past size, and size - pos would wrap to a huge number otherwise. The bytes are only
    // pointed to and must outlive the reader.
    ArrayReader(const uint8_t* data, size_t size) : data(data), size(size), pos(kSaveFixedBytes) {}

    // Reads one array and leaves pos at the start of the next, so calls must come in the order
    // EncodeSaveBlock writes. The room is found by dividing, which cannot overflow: with 100 bytes
    // left and records of 40, 2 fit and a count of 3 is Truncated. When a record fails, the list
    // keeps its full length with the later records unread.
    template <typename T, typename Get>
    SaveBlockCheck Records(int32_t count, size_t recordBytes, std::vector<T>& out, Get get)
    {
        out.clear();
        const uint64_t n = Positive(count);
        // The count is weighed against the bytes left before anything is allocated.
        if (n > (size - pos) / recordBytes)
            return SaveBlockCheck::Truncated;
        out.resize(static_cast<size_t>(n));
        for (T& record : out) {
            if (const SaveBlockCheck c = get(data + pos, record); c != SaveBlockCheck::Ok)
                return c;
            pos += recordBytes;
        }
        return SaveBlockCheck::Ok;
    }

    // Plain numbers of 4 bytes each; no value is refused, so only a lack of bytes can fail.
    SaveBlockCheck Ints(int32_t count, std::vector<int32_t>& out)
    {
        return Records(count, 4, out, [](const uint8_t* p, int32_t& v) {
            v = ReadLeInt32(p);
            return SaveBlockCheck::Ok;
        });
    }

    // One byte for each flag, taken as it is and not reduced to 0 or 1.
    SaveBlockCheck Flags(int32_t count, std::vector<uint8_t>& out)
    {
        return Records(count, 1, out, [](const uint8_t* p, uint8_t& v) {
            v = *p;
            return SaveBlockCheck::Ok;
        });
    }

    // Strings differ in length, so Records cannot read them: each is a 4-byte length and then that
    // many bytes, with no 0 byte needed.
    SaveBlockCheck Strings(int32_t count, std::vector<SizedBuffer>& out)
    {
        out.clear();
        const uint64_t n = Positive(count);
        // Every string takes its 4-byte length at least.
        if (n > (size - pos) / 4)
            return SaveBlockCheck::Truncated;
        out.resize(static_cast<size_t>(n));
        for (SizedBuffer& s : out) {
            // Asked again for each string, because the bytes of earlier ones use up room the first
            // check counted. With 12 bytes left, 3 strings pass that check, but a first string of
            // 5 bytes takes 9 and leaves 3, too few for the next length.
            if (size - pos < 4)
                return SaveBlockCheck::Truncated;
            const int32_t length = ReadLeInt32(data + pos);
            pos += 4;
            // The engine never stores a negative length.
            if (length < 0)
                return SaveBlockCheck::BadLength;
            // The length is known not to be negative here, so the cast keeps its value. A length
            // equal to the bytes left is good, and so is 0.
            if (static_cast<uint64_t>(length) > size - pos)
                return SaveBlockCheck::Truncated;
            s.Assign(data + pos, length);
            pos += static_cast<size_t>(length);
        }
        return SaveBlockCheck::Ok;
    }

    bool AtEnd() const { return pos == size; }

private:
    const uint8_t* data;
    size_t size;
    size_t pos;
};

} // namespace

// Must add up exactly what EncodeSaveBlock writes, array for array: the block is made at this size
// and nothing checks the writing against its end.
uint64_t SaveBlockSize(const SaveBody& body, const SaveExtras& extras)
{
    uint64_t size = kSaveFixedBytes;
    size += 4 * Positive(body.counts.gameIntCount);
    size += Positive(body.counts.gameFlagCount);
    const uint64_t strings = Positive(body.counts.gameStringCount);
    for (uint64_t i = 0; i < strings; ++i) {
        // The length is paid for even when the string is empty or absent from the extras. Two
        // strings of 3 and 0 bytes take 4 + 3 + 4 = 11.
        size += 4;
        if (i < extras.gameStrings.size())
            size += Positive(extras.gameStrings[static_cast<size_t>(i)].length);
    }
    // Doubled because layers and masks are each stored twice, current and previous: 3 layers and 1
    // mask make 8 records.
    size += 2 * kSavedLayerBytes * (Positive(body.layerCount) + Positive(body.maskCount));
    size += kSavedChannelBytes * Positive(body.channelCount);
    size += kSavedMessageFlowBytes * Positive(body.messageFlowCount);
    size += kSavedBacklogEntryBytes * Positive(body.backlogCount);
    size += kSavedSystemButtonBytes * Positive(body.buttonCount);
    size += kSavedMapItemBytes * Positive(body.mapCount);
    size += kSavedChoiceItemBytes * Positive(body.choiceCount);
    return size;
}

// Appends to out and keeps what is already there. The size goes into a signed 32-bit field, so a
// larger block is refused before out is touched.
bool EncodeSaveBlock(const SaveHeader& header, const SaveBody& body, const SaveExtras& extras,
    std::vector<uint8_t>& out)
{
    const uint64_t size = SaveBlockSize(body, extras);
    if (size > INT32_MAX)
        return false;
    const size_t start = out.size();
    out.resize(start + static_cast<size_t>(size), 0);
    // Taken only after the resize, which may move the bytes.
    uint8_t* const block = out.data() + start;
    // The caller's size is ignored: the header gets the computed one, which DecodeSaveBlock
    // compares with the length it is given.
    SaveHeader h = header;
    h.size = static_cast<int32_t>(size);
    PutHeader(block, h);
    PutBody(block + kSaveHeaderBytes, body);

    // Each array writes exactly the records its count asks for; a record the extras lack
    // (they never should) stays zero.
    uint8_t* p = block + kSaveFixedBytes;
    // The position moves on by a whole record even when the list has run out, so the arrays behind
    // still start where the reader looks for them. Entries beyond the count are not written.
    auto records = [&p](int32_t count, size_t recordBytes, const auto& list, auto put) {
        const uint64_t n = Positive(count);
        for (uint64_t i = 0; i < n; ++i, p += recordBytes)
            if (i < list.size())
                put(p, list[static_cast<size_t>(i)]);
    };
    records(body.counts.gameIntCount, 4, extras.gameInts, [](uint8_t* q, int32_t v) { WriteLe32(q, v); });
    records(body.counts.gameFlagCount, 1, extras.gameFlags, [](uint8_t* q, uint8_t v) { *q = v; });
    const uint64_t strings = Positive(body.counts.gameStringCount);
    for (uint64_t i = 0; i < strings; ++i) {
        const SizedBuffer* s = i < extras.gameStrings.size() ? &extras.gameStrings[static_cast<size_t>(i)] : nullptr;
        const int32_t length = s ? s->length : 0;
        WriteLe32(p, length);
        p += 4;
        // An absent string has length 0, so its null pointer is never followed.
        if (length > 0) {
            std::memcpy(p, s->bytes.get(), static_cast<size_t>(length));
            p += length;
        }
    }
    // From here on the order must match the chain in DecodeSaveBlock. Swapping two arrays of the
    // same record, such as layers and prevLayers, would still decode as Ok but with their contents
    // exchanged.
    records(body.layerCount, kSavedLayerBytes, extras.layers, PutLayer);
    records(body.layerCount, kSavedLayerBytes, extras.prevLayers, PutLayer);
    records(body.maskCount, kSavedLayerBytes, extras.masks, PutLayer);
    records(body.maskCount, kSavedLayerBytes, extras.prevMasks, PutLayer);
    records(body.channelCount, kSavedChannelBytes, extras.channels, PutChannel);
    records(body.messageFlowCount, kSavedMessageFlowBytes, extras.windows, PutMessageFlow);
    records(body.backlogCount, kSavedBacklogEntryBytes, extras.backlog, PutBacklogEntry);
    records(body.buttonCount, kSavedSystemButtonBytes, extras.buttons, PutButton);
    records(body.mapCount, kSavedMapItemBytes, extras.mapItems, PutMapItem);
    records(body.choiceCount, kSavedChoiceItemBytes, extras.choices, PutChoice);
    return true;
}

// Expects plain bytes, so a scrambled block must go through ScrambleSaveBlock first. On any result
// but Ok the three outputs may be partly filled and must not be used.
SaveBlockCheck DecodeSaveBlock(const uint8_t* data, size_t size, SaveHeader& header, SaveBody& body,
    SaveExtras& extras)
{
    // Before the first check, so that even an early failure leaves no records of an earlier load.
    extras.Clear();
    if (data == nullptr || size < kSaveFixedBytes)
        return SaveBlockCheck::TooShort;
    header.size = ReadLeInt32(data);
    // The sign is checked before the cast, which would turn -1 into a huge number. The sizes must
    // be equal: a block cut short and one with bytes added are both refused here.
    if (header.size < 0 || static_cast<uint64_t>(header.size) != size)
        return SaveBlockCheck::SizeMismatch;
    if (!GetText(data + 4, header.title) || !GetText(data + 37, header.date))
        return SaveBlockCheck::Unterminated;
    if (const SaveBlockCheck c = GetBody(data + kSaveHeaderBytes, body); c != SaveBlockCheck::Ok)
        return c;

    // The body had to come first: it gives the counts for each array, and the screen size that
    // limits the message windows.
    ArrayReader r(data, size);
    const int32_t screenW = body.screenWidth;
    const int32_t screenH = body.screenHeight;
    SaveBlockCheck c = SaveBlockCheck::Ok;
    // The chain stops at the first array that fails, and c holds its reason. Each read starts
    // where the one before ended, so the order cannot be changed here alone.
    if ((c = r.Ints(body.counts.gameIntCount, extras.gameInts)) != SaveBlockCheck::Ok ||
        (c = r.Flags(body.counts.gameFlagCount, extras.gameFlags)) != SaveBlockCheck::Ok ||
        (c = r.Strings(body.counts.gameStringCount, extras.gameStrings)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.layerCount, kSavedLayerBytes, extras.layers, GetLayer)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.layerCount, kSavedLayerBytes, extras.prevLayers, GetLayer)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.maskCount, kSavedLayerBytes, extras.masks, GetLayer)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.maskCount, kSavedLayerBytes, extras.prevMasks, GetLayer)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.channelCount, kSavedChannelBytes, extras.channels, GetChannel)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.messageFlowCount, kSavedMessageFlowBytes, extras.windows,
             [screenW, screenH](const uint8_t* p, SavedMessageFlow& w) {
                 return GetMessageFlow(p, w, screenW, screenH);
             })) != SaveBlockCheck::Ok ||
        (c = r.Records(body.backlogCount, kSavedBacklogEntryBytes, extras.backlog, GetBacklogEntry)) !=
            SaveBlockCheck::Ok ||
        (c = r.Records(body.buttonCount, kSavedSystemButtonBytes, extras.buttons, GetButton)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.mapCount, kSavedMapItemBytes, extras.mapItems, GetMapItem)) != SaveBlockCheck::Ok ||
        (c = r.Records(body.choiceCount, kSavedChoiceItemBytes, extras.choices, GetChoice)) != SaveBlockCheck::Ok)
        return c;
    // Bytes left over mean that the counts and the size do not belong together, for example a
    // choiceCount one lower than the records stored.
    return r.AtEnd() ? SaveBlockCheck::Ok : SaveBlockCheck::TrailingBytes;
}

// Each byte is XORed with the low 8 bits of its index, so the same call scrambles and restores: at
// index 258 the key is 2, 0x41 becomes 0x43, and a second pass gives 0x41 again. Indexes count
// from data, so both passes must start at the same byte of the block.
void ScrambleSaveBlock(uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        data[i] ^= static_cast<uint8_t>(i % 256);
}
