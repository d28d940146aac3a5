#include "save/SaveData.h"

#include <cstring>
#include <initializer_list>

#include "core/EngineState.h"
#include "core/String.h"
#include "graphics/Compositor.h"
#include "graphics/ImageFiles.h"
#include "graphics/Surface.h"
#include "platform/Clock.h"
#include "platform/Sound.h"
#include "save/SaveBlock.h"
#include "screens/ChoiceMenu.h"
#include "screens/ClickableMap.h"
#include "screens/MessageDisplay.h"
#include "screens/MessageFlow.h"
#include "screens/MessageHistory.h"
#include "screens/SystemButtons.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"

SavePointSnapshot gSavePointSnapshot;
SaveHeader* gSaveHeader = nullptr;
SaveBody* gSaveBody = nullptr;
SaveExtras* gSaveExtras = nullptr;
SaveHeader gTitleDataHeader;
SaveBody gTitleDataBody;
SaveExtras gTitleDataExtras;

SaveHeader::SaveHeader()
{
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

SaveBody::SaveBody()
{
    // Plain data only: zero is every field's empty value.
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

SavePointSnapshot::SavePointSnapshot()
    : scriptName{}, stack{}, sp(0), frames{}, fp(0), pc(0), counts{}, rclickEnabled(0), buttonCount(0),
      buttonLayer(0), spaceKeyButton(0), wheelButton(0)
{
}

void SaveExtras::Clear()
{
    gameInts.clear();
    gameFlags.clear();
    gameStrings.clear();
    layers.clear();
    prevLayers.clear();
    masks.clear();
    prevMasks.clear();
    channels.clear();
    windows.clear();
    backlog.clear();
    buttons.clear();
    mapItems.clear();
    choices.clear();
}

namespace {

constexpr int32_t kGrayGlyphs = 6; // GGO_GRAY8_BITMAP
constexpr int32_t kMonoGlyphs = 1; // GGO_BITMAP
constexpr size_t kFaceNameLimit = 31;

size_t Positive(int32_t count)
{
    return count > 0 ? static_cast<size_t>(count) : 0;
}

// How many of the first n bytes of text can be kept without splitting a double-byte
// character.
size_t WholeCharacters(const char* text, size_t length, size_t limit)
{
    size_t n = 0;
    while (n < length && n < limit) {
        const size_t step = (n + 1 < length && IsSjisDoubleByte(text + n)) ? 2 : 1;
        if (n + step > limit)
            break;
        n += step;
    }
    return n;
}

// A field of N bytes from a text of the given length: as much as fits before the 0 byte,
// the rest zero.
void PutField(char* field, size_t fieldSize, const char* text, size_t length)
{
    std::memset(field, 0, fieldSize);
    if (text == nullptr)
        return;
    std::memcpy(field, text, WholeCharacters(text, length, fieldSize - 1));
}

template <size_t N>
void PutField(char (&field)[N], const String& text)
{
    PutField(field, N, text.c_str(), static_cast<size_t>(text.GetLength()));
}

template <size_t N>
void PutField(char (&field)[N], const char* text, size_t maxLength)
{
    PutField(field, N, text, strnlen(text, maxLength));
}

// The text of a field up to its 0 byte (or its end).
template <size_t N>
String FieldText(const char (&field)[N])
{
    char text[N + 1];
    const size_t n = strnlen(field, N);
    std::memcpy(text, field, n);
    text[n] = '\0';
    return String(text);
}

// "cleared when empty, otherwise assigned".
template <size_t N>
void TakeText(String& target, const char (&field)[N])
{
    const String text = FieldText(field);
    if (text.IsEmpty())
        target.Clear();
    else
        target = text;
}

void PutTwoDigits(char* p, uint32_t v)
{
    p[0] = static_cast<char>('0' + v / 10 % 10);
    p[1] = static_cast<char>('0' + v % 10);
}

// "MM月DD日 HH時mm分": the kanji as their Shift-JIS bytes, whatever the build's text encoding.
void PutDate(char (&date)[18], const platform::LocalTime& t)
{
    std::memset(date, 0, sizeof date);
    PutTwoDigits(date + 0, t.month);
    std::memcpy(date + 2, "\x8C\x8E", 2);
    PutTwoDigits(date + 4, t.day);
    std::memcpy(date + 6, "\x93\xFA", 2);
    date[8] = ' ';
    PutTwoDigits(date + 9, t.hour);
    std::memcpy(date + 11, "\x8E\x9E", 2);
    PutTwoDigits(date + 13, t.minute);
    std::memcpy(date + 15, "\x95\xAA", 2);
}

SavedSystemButton SaveButton(const SystemButton& b)
{
    SavedSystemButton r{};
    r.x = b.x;
    r.y = b.y;
    r.srcX = b.srcX;
    r.srcY = b.srcY;
    r.w = b.w;
    r.h = b.h;
    r.hitX = b.hitX;
    r.hitY = b.hitY;
    r.hitW = b.hitW;
    r.hitH = b.hitH;
    r.enabled = b.enabled;
    r.visible = b.visible;
    PutField(r.script, b.script);
    r.hoverChannel = b.hoverChannel;
    r.clickChannel = b.clickChannel;
    PutField(r.hoverFile, b.hoverFile);
    PutField(r.clickFile, b.clickFile);
    return r;
}

SavedLayer SaveLayer(const LayerSlot* slot)
{
    SavedLayer r{};
    if (!slot)
        return r;
    r.mask = slot->mask;
    r.dstX = slot->dstX;
    r.dstY = slot->dstY;
    r.srcX = slot->srcX;
    r.srcY = slot->srcY;
    r.width = slot->width;
    r.height = slot->height;
    PutField(r.name, slot->name);
    r.mode = slot->mode;
    r.level = slot->level;
    r.visible = slot->visible;
    r.hideInView = slot->hideInView;
    return r;
}

void ApplyLayer(LayerSlot* slot, const SavedLayer& r)
{
    if (!slot)
        return;
    slot->mask = r.mask;
    slot->dstX = r.dstX;
    slot->dstY = r.dstY;
    slot->srcX = r.srcX;
    slot->srcY = r.srcY;
    slot->width = r.width;
    slot->height = r.height;
    TakeText(slot->name, r.name);
    slot->mode = r.mode;
    slot->level = r.level;
    slot->visible = r.visible;
    slot->hideInView = r.hideInView;
}

SavedMessageFlow SaveMessageFlow(const MessageFlow* w)
{
    SavedMessageFlow r{};
    if (!w)
        return r;
    r.intervalMs = w->intervalMs;
    const Rect* rects[] = {&w->windowRect, &w->textArea};
    int32_t* fields[] = {r.windowRect, r.textArea};
    for (int i = 0; i < 2; ++i) {
        fields[i][0] = rects[i]->x;
        fields[i][1] = rects[i]->y;
        fields[i][2] = rects[i]->w;
        fields[i][3] = rects[i]->h;
    }
    r.penX = w->penX;
    r.penY = w->penY;
    r.pos = w->pos;
    r.size = w->size;
    r.lineSpacing = w->lineSpacing;
    r.charSpacing = w->charSpacing;
    // A page kept on the screen after a line end cleared it is the page the window shows; the
    // load keeps it again, since it ends in a line end that runs off the bottom. Cut to the
    // field, it would lose that line end and come back as the window's page under a pen at the
    // top left: one that does not fit is saved as the window's own page, already in the history.
    const bool keptFits = !w->keptPage.IsEmpty() && static_cast<size_t>(w->keptPage.GetLength()) < sizeof r.shown;
    PutField(r.shown, keptFits ? w->keptPage : w->shown);
    PutField(r.text, w->text, sizeof w->text);
    PutField(r.voiceName, w->voiceName);
    r.voiceChannel = w->voiceChannel;
    r.shadowDx = w->shadowDx;
    r.shadowDy = w->shadowDy;
    r.halfWidth = w->halfWidth;
    r.shadowOn = w->shadowOn;
    r.bracketIndent = w->bracketIndent;
    r.bracketDepth = w->bracketDepth;
    r.kinsoku = w->kinsoku;
    r.toBacklog = w->toBacklog;
    r.instant = w->instant;
    std::memcpy(r.textRGB, w->textRGB, 3);
    std::memcpy(r.shadowRGB, w->shadowRGB, 3);
    r.handlerMode = w->handlerMode;
    const platform::LogFont& font = w->glyph.font;
    r.fontHeight = font.lfHeight;
    r.fontWeight = font.lfWeight;
    PutField(r.faceName, font.lfFaceName, sizeof font.lfFaceName);
    r.antiAliased = w->glyph.format == kGrayGlyphs ? 1 : 0;
    r.placement = w->glyph.bottomAlign;
    r.italic = font.lfItalic == 1 ? 1 : 0;
    r.underline = font.lfUnderline == 1 ? 1 : 0;
    r.strikeOut = font.lfStrikeOut == 1 ? 1 : 0;
    return r;
}

void ApplyMessageFlow(MessageFlow& w, const SavedMessageFlow& r)
{
    w.SetInterval(r.intervalMs);
    w.windowRect = Rect{r.windowRect[0], r.windowRect[1], r.windowRect[2], r.windowRect[3]};
    w.textArea = Rect{r.textArea[0], r.textArea[1], r.textArea[2], r.textArea[3]};
    w.penX = r.penX;
    w.penY = r.penY;
    w.lineSpacing = r.lineSpacing;
    w.charSpacing = r.charSpacing;
    TakeText(w.shown, r.shown);
    const String text = FieldText(r.text);
    if (text.IsEmpty())
        w.text[0] = '\0';
    else
        w.SetText(text.c_str());
    w.pos = r.pos;
    w.size = r.size;
    TakeText(w.voiceName, r.voiceName);
    w.voiceChannel = r.voiceChannel;
    w.shadowDx = r.shadowDx;
    w.shadowDy = r.shadowDy;
    w.halfWidth = r.halfWidth;
    w.shadowOn = r.shadowOn;
    w.bracketIndent = r.bracketIndent;
    w.bracketDepth = r.bracketDepth;
    w.kinsoku = r.kinsoku;
    w.toBacklog = r.toBacklog;
    w.instant = r.instant;
    std::memcpy(w.textRGB, r.textRGB, 3);
    std::memcpy(w.shadowRGB, r.shadowRGB, 3);
    w.handlerMode = r.handlerMode;
    (w.*w.beginHandler)();
    platform::LogFont& font = w.glyph.font;
    font.lfHeight = r.fontHeight;
    font.lfWeight = r.fontWeight;
    std::memset(font.lfFaceName, 0, sizeof font.lfFaceName);
    const String face = FieldText(r.faceName);
    std::memcpy(font.lfFaceName, face.c_str(),
        WholeCharacters(face.c_str(), static_cast<size_t>(face.GetLength()), kFaceNameLimit));
    w.glyph.format = r.antiAliased == 1 ? kGrayGlyphs : kMonoGlyphs;
    w.glyph.bottomAlign = r.placement;
    font.lfItalic = r.italic == 1 ? 1 : 0;
    font.lfUnderline = r.underline == 1 ? 1 : 0;
    font.lfStrikeOut = r.strikeOut == 1 ? 1 : 0;
    w.CreateSurfaces();
}

// A store of the game made the given size (none for 0 or less) and filled from the saved
// values; one of that size already there is reused.
template <typename T>
void RefillStore(std::unique_ptr<T[]>& store, int32_t oldCount, int32_t count, const std::vector<T>& values)
{
    const size_t n = Positive(count);
    if (store == nullptr || oldCount != count)
        store.reset(n > 0 ? new T[n]() : nullptr);
    for (size_t i = 0; i < n; ++i)
        store[i] = i < values.size() ? values[i] : T{};
}

// Only exactly these commands may be made current by a load: the waits that an interruption
// stops (which its return resumes) and, as the current command of a save made from plain
// script code, the two save commands, which then run once more.
struct Resumable {
    int32_t command;
    int32_t state;
};
constexpr Resumable kInterruptedWaits[] = {
    {44, 2},  // message page wait
    {79, 1},  // choice menu
    {70, 1},  // clickable map selection
    {82, 1},  // history view
    {109, 1}, // chip map selection
};
constexpr Resumable kSaveCommands[] = {{95, 0}, {117, 0}};
constexpr Resumable kChoiceWait{79, 1};

// The innermost choice command that waits for its answer, the running command first, then the
// interrupted ones from the last interrupted; null when none waits. level is the context depth
// the command ran at, which its menu carries.
const CommandContext* InnermostChoiceWait(const EngineState& e, int32_t& level)
{
    const auto waits = [](const CommandContext& c) { return c.command == kChoiceWait.command && c.state == kChoiceWait.state; };
    if (waits(e.command)) {
        level = e.contextDepth;
        return &e.command;
    }
    for (int32_t k = e.contextDepth < kContextStackSize ? e.contextDepth : kContextStackSize - 1; k >= 0; --k)
        if (waits(e.contextStack[k])) {
            level = k - 1;
            return &e.contextStack[k];
        }
    return nullptr;
}

template <size_t N>
bool OneOf(const CommandContext& c, const Resumable (&list)[N])
{
    for (const Resumable& r : list)
        if (c.command == r.command && c.state == r.state)
            return true;
    return false;
}

// A name the engine turns into a path below the game's folder: it must stay there.
template <size_t N>
bool SafeName(const char (&field)[N])
{
    const size_t n = strnlen(field, N);
    if (n == N)
        return false;
    if (n > 0 && (field[0] == '\\' || field[0] == '/'))
        return false;
    size_t start = 0;
    for (size_t i = 0; i <= n; ++i) {
        if (i < n && field[i] == ':')
            return false;
        if (i == n || field[i] == '\\' || field[i] == '/') {
            if (i - start == 2 && field[start] == '.' && field[start + 1] == '.')
                return false;
            start = i + 1;
        }
    }
    return true;
}

bool SafeVoices(const SavedBacklogVoices& v)
{
    for (const auto& name : v.names)
        if (!SafeName(name))
            return false;
    return true;
}

// One record per channel: its settings, and whether its buffer loops now (a worker may stop a
// stream at any moment, so this is the status as read here). No buffer loops while a movie
// plays: there is no sound manager then.
void SaveChannels(const SaveBody& body, SaveExtras& extras)
{
    extras.channels.assign(Positive(body.channelCount), SavedChannel{-1, 100, {}, 0, 0});
    for (size_t j = 0; j < extras.channels.size(); ++j) {
        SavedChannel& r = extras.channels[j];
        const int32_t channel = static_cast<int32_t>(j);
        if (const ChannelConfig* config = GetChannelConfig(channel)) {
            r.pack = config->pack;
            r.volumePercent = config->volumePercent;
            PutField(r.name, config->name, sizeof config->name);
            r.streamed = config->streamed;
        }
        if (SoundBuffer* buffer = GetChannelBuffer(channel))
            r.looping = (buffer->GetStatus() & platform::DSBSTATUS_LOOPING) != 0 ? 1 : 0;
    }
}

// The channel settings made anew from the records; the buffers, fades and volume settings
// stay as they are.
void ApplyChannels(const SaveExtras& extras)
{
    for (int32_t j = 0; j < gEngineState.channelCount; ++j) {
        ChannelConfig* config = GetChannelConfig(j);
        if (!config)
            continue;
        *config = ChannelConfig{};
        if (static_cast<size_t>(j) >= extras.channels.size())
            continue;
        const SavedChannel& r = extras.channels[static_cast<size_t>(j)];
        config->pack = r.pack;
        config->volumePercent = r.volumePercent;
        std::memcpy(config->name, r.name, strnlen(r.name, sizeof config->name - 1));
        config->streamed = r.streamed;
    }
}

void SaveVoices(SavedBacklogVoices& r, const BacklogVoices& v)
{
    r.count = v.count;
    for (int i = 0; i < SavedBacklogVoices::kMaxVoices; ++i) {
        r.x[i] = v.positions[i][0];
        r.y[i] = v.positions[i][1];
        PutField(r.names[i], v.names[i], sizeof v.names[i]);
    }
}

BacklogVoices LoadVoices(const SavedBacklogVoices& r)
{
    BacklogVoices v{};
    v.Reset();
    v.count = r.count;
    for (int i = 0; i < SavedBacklogVoices::kMaxVoices; ++i) {
        v.positions[i][0] = r.x[i];
        v.positions[i][1] = r.y[i];
        std::memcpy(v.names[i], r.names[i], strnlen(r.names[i], sizeof v.names[i] - 1));
    }
    return v;
}

// The history's entries from the newest, its view settings and the voices of the page being
// shown. The chain is walked without the history's cursor, which a view may be using.
void SaveBacklog(SaveBody& b, SaveExtras& x)
{
    const MsgBacklog* log = gBacklog;
    if (!log)
        return;
    const BacklogEntry* entry = log->newest;
    for (int32_t k = 0; k < log->count && entry; ++k, entry = entry->older) {
        SavedBacklogEntry r{};
        r.window = entry->window;
        PutField(r.text, entry->text, sizeof entry->text);
        SaveVoices(r.voices, entry->voices);
        x.backlog.push_back(r);
    }
    b.backlogCount = static_cast<int32_t>(x.backlog.size());
    b.backlogViewWindow = log->viewWindow;
    b.backlogBackgroundLayer = log->backgroundLayer;
    b.backlogIconLayer = log->iconLayer;
    b.backlogIconSrcX = log->iconSrcX;
    b.backlogIconSrcY = log->iconSrcY;
    b.backlogIconW = log->iconW;
    b.backlogIconH = log->iconH;
    SaveVoices(b.backlogPending, log->pending);
}

// The entries again from the oldest, each with its own voices, then the settings and the
// pending voices.
void ApplyBacklog(const SaveBody& b, const SaveExtras& x)
{
    MsgBacklog* log = gBacklog;
    if (!log)
        return;
    log->Clear();
    for (size_t k = x.backlog.size(); k-- > 0;) {
        const SavedBacklogEntry& r = x.backlog[k];
        log->RestoreEntry(r.window, r.text, sizeof r.text, LoadVoices(r.voices));
    }
    log->viewWindow = b.backlogViewWindow;
    log->backgroundLayer = b.backlogBackgroundLayer;
    log->iconLayer = b.backlogIconLayer;
    log->iconSrcX = b.backlogIconSrcX;
    log->iconSrcY = b.backlogIconSrcY;
    log->iconW = b.backlogIconW;
    log->iconH = b.backlogIconH;
    log->pending.AssignChecked(LoadVoices(b.backlogPending));
}

SavedMapItem SaveMapItem(const ClickableMapItem& i)
{
    return SavedMapItem{i.x, i.y, i.w, i.h, i.srcX, i.srcY, i.drawW, i.drawH, i.ovlX, i.ovlY, i.ovlW, i.ovlH,
        i.ovlSrcX, i.ovlSrcY, i.ovlDrawW, i.ovlDrawH, i.enabled};
}

// The normal screen's map; a map without items leaves its fields zero.
void SaveClickableMap(SaveBody& b, SaveExtras& x)
{
    const ClickableMap& map = gMainClickableMap;
    b.mapCount = map.count > 0 ? map.count : 0;
    if (map.count <= 0)
        return;
    b.mapLayer = map.layer;
    b.mapHoverChannel = map.hoverChannel;
    b.mapClickChannel = map.clickChannel;
    PutField(b.mapHoverFile, map.hoverFile);
    PutField(b.mapClickFile, map.clickFile);
    for (int32_t i = 0; i < map.count; ++i) {
        const ClickableMapItem* item = map.Get(i);
        x.mapItems.push_back(item ? SaveMapItem(*item) : SavedMapItem{});
    }
    b.mapCount = static_cast<int32_t>(x.mapItems.size());
}

// The map's picture is linked again by the load.
void ApplyClickableMap(const SaveBody& b, const SaveExtras& x)
{
    ClickableMap& map = gMainClickableMap;
    map.Clear();
    map.layer = b.mapLayer;
    map.hoverChannel = b.mapHoverChannel;
    map.clickChannel = b.mapClickChannel;
    TakeText(map.hoverFile, b.mapHoverFile);
    TakeText(map.clickFile, b.mapClickFile);
    if (b.mapCount <= 0 || !map.Resize(b.mapCount))
        return;
    for (int32_t i = 0; i < map.count; ++i) {
        ClickableMapItem* item = map.Get(i);
        if (!item || static_cast<size_t>(i) >= x.mapItems.size())
            continue;
        const SavedMapItem& r = x.mapItems[static_cast<size_t>(i)];
        *item = ClickableMapItem{r.x, r.y, r.w, r.h, r.srcX, r.srcY, r.drawW, r.drawH, r.ovlX, r.ovlY, r.ovlW,
            r.ovlH, r.ovlSrcX, r.ovlSrcY, r.ovlDrawW, r.ovlDrawH, r.enabled};
    }
}

// The engine-state part: captions, screen, transition bytes, object counts and the command
// contexts; the right-click flag as it stood at the save point.
void SaveEngineState(SaveBody& b, const SavePointSnapshot& s)
{
    const EngineState& e = gEngineState;
    PutField(b.windowTitle, e.windowTitle, sizeof e.windowTitle);
    PutField(b.subtitle, e.subtitle, sizeof e.subtitle);
    b.screenWidth = e.screenWidth;
    b.screenHeight = e.screenHeight;
    b.spare = e.spare;
    b.transitionPending = e.transitionPending;
    b.runDuringTransition = e.runDuringTransition;
    b.messageFlowCount = e.messageFlowCount;
    b.channelCount = e.channelCount;
    b.soundPackCount = e.soundPackCount;
    b.command = e.command;
    b.contextDepth = e.contextDepth;
    for (int i = 0; i < kContextStackSize; ++i)
        b.contextStack[i] = e.contextStack[i];
    b.rclickEnabled = s.rclickEnabled;
    b.skipMode = e.skipMode;
}

// The context stack is unwound by the load itself.
void ApplyEngineState(const SaveBody& b)
{
    EngineState& e = gEngineState;
    std::memset(e.windowTitle, 0, sizeof e.windowTitle);
    std::memcpy(e.windowTitle, b.windowTitle, strnlen(b.windowTitle, sizeof b.windowTitle - 1));
    std::memset(e.subtitle, 0, sizeof e.subtitle);
    std::memcpy(e.subtitle, b.subtitle, strnlen(b.subtitle, sizeof b.subtitle - 1));
    e.screenWidth = b.screenWidth;
    e.screenHeight = b.screenHeight;
    e.spare = b.spare;
    e.transitionPending = b.transitionPending;
    e.runDuringTransition = b.runDuringTransition;
    e.messageFlowCount = b.messageFlowCount;
    e.channelCount = b.channelCount;
    e.soundPackCount = b.soundPackCount;
    e.command = b.command;
    e.contextDepth = b.contextDepth;
    for (int i = 0; i < kContextStackSize; ++i)
        e.contextStack[i] = b.contextStack[i];
    e.rclickEnabled = b.rclickEnabled;
    e.skipMode = b.skipMode;
}

// The layers of the normal screen, whichever compositor is current.
void SaveCompositor(SaveBody& b, SaveExtras& x)
{
    Compositor* c = gMainCompositor;
    if (!c)
        return;
    b.layerCount = c->layerCount;
    b.maskCount = c->maskCount;
    for (int32_t i = 0; i < c->layerCount; ++i) {
        x.layers.push_back(SaveLayer(c->GetLayer(i)));
        x.prevLayers.push_back(SaveLayer(c->GetPrevLayer(i)));
    }
    for (int32_t i = 0; i < c->maskCount; ++i) {
        x.masks.push_back(SaveLayer(c->GetMask(i)));
        x.prevMasks.push_back(SaveLayer(c->GetPrevMask(i)));
    }
    b.brightMode = c->brightMode;
    b.brightLevel = c->brightLevel;
    b.prevBrightMode = c->prevBrightMode;
    b.prevBrightLevel = c->prevBrightLevel;
    b.transitionIntervalMs = c->timer.intervalMs;
}

// The normal screen's slots; their pictures are loaded again by name afterwards.
//
// A save holds no transition's state, so the release leaves none: whatever the running scene
// animated belongs to that scene. A transition that the block waits for has no kind then, and
// the frame function ends it without a step, since the rebuilt screen already shows its new
// picture.
void ApplyCompositor(const SaveBody& b, const SaveExtras& x)
{
    Compositor* c = gMainCompositor;
    if (!c)
        return;
    c->Release();
    c->AttachSurfaces(gScreenSurface, gBackSurface, gWorkSurface);
    if (b.layerCount > 0)
        c->AllocSlots(b.layerCount, false);
    if (b.maskCount > 0)
        c->AllocSlots(b.maskCount, true);
    for (int32_t i = 0; i < c->layerCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (k < x.layers.size())
            ApplyLayer(c->GetLayer(i), x.layers[k]);
        if (k < x.prevLayers.size())
            ApplyLayer(c->GetPrevLayer(i), x.prevLayers[k]);
    }
    for (int32_t i = 0; i < c->maskCount; ++i) {
        const size_t k = static_cast<size_t>(i);
        if (k < x.masks.size())
            ApplyLayer(c->GetMask(i), x.masks[k]);
        if (k < x.prevMasks.size())
            ApplyLayer(c->GetPrevMask(i), x.prevMasks[k]);
    }
    c->brightMode = b.brightMode;
    c->brightLevel = b.brightLevel;
    c->prevBrightMode = b.prevBrightMode;
    c->prevBrightLevel = b.prevBrightLevel;
    c->timer.SetInterval(b.transitionIntervalMs);
}

// The interpreter as it stood at the save point.
void SaveInterpreter(SaveBody& b, SaveExtras& x, const SavePointSnapshot& s)
{
    std::memcpy(b.scriptName, s.scriptName, sizeof b.scriptName);
    b.scriptName[sizeof b.scriptName - 1] = '\0';
    std::memcpy(b.stack, s.stack, sizeof b.stack);
    b.sp = s.sp;
    std::memcpy(b.frames, s.frames, sizeof b.frames);
    for (CallFrame& f : b.frames)
        f.scriptName[sizeof f.scriptName - 1] = '\0';
    b.fp = s.fp;
    b.pc = s.pc;
    b.counts = s.counts;
    x.gameInts = s.gameInts;
    x.gameFlags = s.gameFlags;
    x.gameInts.resize(Positive(b.counts.gameIntCount), 0);
    x.gameFlags.resize(Positive(b.counts.gameFlagCount), 0);
    x.gameStrings.resize(Positive(b.counts.gameStringCount));
    for (size_t i = 0; i < x.gameStrings.size() && i < s.gameStrings.size(); ++i)
        x.gameStrings[i].Assign(s.gameStrings[i].bytes.get(), s.gameStrings[i].length);
}

// The interpreter, the game variables and the save title of the header.
void ApplyInterpreter(const SaveHeader& header, const SaveBody& b, const SaveExtras& x)
{
    if (!gQRBMachine)
        return;
    QRBMachine& m = *gQRBMachine;
    std::memcpy(m.stack, b.stack, sizeof m.stack);
    m.sp = b.sp;
    std::memcpy(m.frames, b.frames, sizeof m.frames);
    m.fp = b.fp;
    m.pc = b.pc;
    // The store sizes come back with the stores, so every index check matches them.
    const NecememHeader old = m.counts;
    m.counts = b.counts;
    RefillStore(m.GameInts, old.gameIntCount, b.counts.gameIntCount, x.gameInts);
    RefillStore(m.GameFlags, old.gameFlagCount, b.counts.gameFlagCount, x.gameFlags);
    m.AllocGameStringVars(b.counts.gameStringCount);
    for (size_t i = 0; i < x.gameStrings.size() && i < Positive(m.counts.gameStringCount); ++i)
        m.SetGameString(static_cast<int32_t>(i), x.gameStrings[i].length, x.gameStrings[i].bytes.get());
    const String title = FieldText(header.title);
    if (title.IsEmpty())
        m.title.Clear();
    else
        m.title = title;
}

void SaveMessageFlows(const SaveBody& b, SaveExtras& x)
{
    for (int32_t i = 0; i < b.messageFlowCount; ++i)
        x.windows.push_back(SaveMessageFlow(GetMessageFlow(i)));
}

// The windows are made anew.
void ApplyMessageFlows(const SaveBody& b, const SaveExtras& x)
{
    CreateMessageFlows(b.messageFlowCount);
    for (int32_t i = 0; i < b.messageFlowCount; ++i) {
        MessageFlow* w = GetMessageFlow(i);
        if (w && static_cast<size_t>(i) < x.windows.size())
            ApplyMessageFlow(*w, x.windows[static_cast<size_t>(i)]);
    }
}

// The system buttons as they stood at the save point.
void SaveSystemButtons(SaveBody& b, SaveExtras& x, const SavePointSnapshot& s)
{
    b.buttonCount = s.buttonCount;
    b.buttonLayer = s.buttonLayer;
    b.spaceKeyButton = s.spaceKeyButton;
    b.wheelButton = s.wheelButton;
    x.buttons = s.buttons;
    x.buttons.resize(Positive(b.buttonCount), SavedSystemButton{});
}

// The sheet is linked again by the load.
void ApplySystemButtons(const SaveBody& b, const SaveExtras& x)
{
    SystemButtons* sb = gSystemButtons;
    if (!sb)
        return;
    sb->Clear();
    sb->Resize(b.buttonCount);
    sb->layer = b.buttonLayer;
    sb->spaceKeyButton = b.spaceKeyButton;
    sb->wheelButton = b.wheelButton;
    for (int32_t i = 0; i < sb->count; ++i) {
        SystemButton* button = sb->Get(i);
        if (!button || static_cast<size_t>(i) >= x.buttons.size())
            continue;
        const SavedSystemButton& r = x.buttons[static_cast<size_t>(i)];
        button->x = r.x;
        button->y = r.y;
        button->srcX = r.srcX;
        button->srcY = r.srcY;
        button->w = r.w;
        button->h = r.h;
        button->hitX = r.hitX;
        button->hitY = r.hitY;
        button->hitW = r.hitW;
        button->hitH = r.hitH;
        button->enabled = r.enabled;
        button->visible = r.visible;
        TakeText(button->script, r.script);
        // The channels come back with their sounds: a button whose channels stayed at
        // their defaults would be silent after every load.
        button->hoverChannel = r.hoverChannel;
        button->clickChannel = r.clickChannel;
        if (r.hoverChannel > 0)
            TakeText(button->hoverFile, r.hoverFile);
        else
            button->hoverFile.Clear();
        if (r.clickChannel > 0)
            TakeText(button->clickFile, r.clickFile);
        else
            button->clickFile.Clear();
    }
}

// The menu shown. With none shown, a menu of an interrupting script may have ended before the
// script returned: the menu it put aside for the innermost choice command still waiting is the
// one saved. The shown menu is always that command's own, so the load knows whose menu it holds.
void SaveChoiceMenu(SaveBody& b, SaveExtras& x)
{
    ChoiceMenu::PutAsideView menu{gChoiceMenu.count, gChoiceMenu.GetItem(0), &gChoiceMenu.question};
    int32_t level = 0;
    if (menu.count == 0 && InnermostChoiceWait(gEngineState, level))
        menu = gChoiceMenu.PutAsideAt(level);
    b.choiceCount = menu.count;
    if (menu.count <= 0)
        return;
    PutField(b.question, *menu.question);
    for (int32_t i = 0; i < menu.count; ++i) {
        SavedChoiceItem r{};
        if (const ChoiceItem* item = menu.items ? &menu.items[i] : nullptr) {
            r.x = item->x;
            r.y = item->y;
            r.w = item->w;
            r.h = item->h;
            PutField(r.text, item->text);
        }
        x.choices.push_back(r);
    }
}

// The menu's window is linked by the load.
void ApplyChoiceMenu(const SaveBody& b, const SaveExtras& x)
{
    gChoiceMenu.Clear();
    if (b.choiceCount <= 0)
        return;
    gChoiceMenu.Resize(b.choiceCount);
    TakeText(gChoiceMenu.question, b.question);
    for (int32_t i = 0; i < gChoiceMenu.count; ++i) {
        ChoiceItem* item = gChoiceMenu.GetItem(i);
        if (!item || static_cast<size_t>(i) >= x.choices.size())
            continue;
        const SavedChoiceItem& r = x.choices[static_cast<size_t>(i)];
        item->x = r.x;
        item->y = r.y;
        item->w = r.w;
        item->h = r.h;
        TakeText(item->text, r.text);
    }
}

void SaveWaitIcons(SaveBody& b)
{
    for (int i = 0; i < WaitIconTable::kIconCount; ++i) {
        const WaitIcon& icon = gWaitIcons.icons[i];
        SavedWaitIcon& r = b.waitIcons[i];
        r.layer = icon.layer;
        r.x = icon.x;
        r.y = icon.y;
        r.srcX = icon.srcX;
        r.srcY = icon.srcY;
        r.w = icon.w;
        r.h = icon.h;
        r.frameCount = icon.frameCount;
        r.intervalMs = icon.timer.intervalMs;
        r.enabled = icon.enabled;
    }
}

// Each icon keeps the frame it is on.
void ApplyWaitIcons(const SaveBody& b)
{
    for (int i = 0; i < WaitIconTable::kIconCount; ++i) {
        WaitIcon& icon = gWaitIcons.icons[i];
        const SavedWaitIcon& r = b.waitIcons[i];
        icon.layer = r.layer;
        icon.x = r.x;
        icon.y = r.y;
        icon.srcX = r.srcX;
        icon.srcY = r.srcY;
        icon.w = r.w;
        icon.h = r.h;
        icon.frameCount = r.frameCount;
        icon.enabled = r.enabled;
        icon.timer.SetInterval(r.intervalMs);
    }
}

// The title of the live interpreter, at most 32 bytes (a double-byte character that the cut
// would split is left out), the date, and the size the body and arrays come to.
void SaveHeaderFields(SaveHeader& header, const SaveBody& b, const SaveExtras& x)
{
    if (gQRBMachine)
        PutField(header.title, gQRBMachine->title);
    PutDate(header.date, platform::GetLocalTime());
    const uint64_t size = SaveBlockSize(b, x);
    header.size = size <= INT32_MAX ? static_cast<int32_t>(size) : INT32_MAX;
}
} // namespace

// ---- save point ---------------------------------------------------------------------------

void SnapshotQRBMachine()
{
    SavePointSnapshot& s = gSavePointSnapshot;
    if (!gQRBMachine)
        return;
    const QRBMachine& m = *gQRBMachine;
    PutField(s.scriptName, m.GetScriptName());
    std::memcpy(s.stack, m.stack, sizeof s.stack);
    s.sp = m.sp;
    std::memcpy(s.frames, m.frames, sizeof s.frames);
    s.fp = m.fp;
    s.pc = m.pc;
    s.counts = m.counts;
    // A store that exists has exactly its count of entries.
    const size_t ints = m.GameInts ? Positive(m.counts.gameIntCount) : 0;
    s.gameInts.assign(Positive(m.counts.gameIntCount), 0);
    for (size_t i = 0; i < ints; ++i)
        s.gameInts[i] = m.GameInts[i];
    const size_t flags = m.GameFlags ? Positive(m.counts.gameFlagCount) : 0;
    s.gameFlags.assign(Positive(m.counts.gameFlagCount), 0);
    for (size_t i = 0; i < flags; ++i)
        s.gameFlags[i] = m.GameFlags[i];
    const size_t strings = m.GameStrings ? Positive(m.counts.gameStringCount) : 0;
    s.gameStrings.clear();
    s.gameStrings.resize(Positive(m.counts.gameStringCount));
    for (size_t i = 0; i < strings; ++i)
        s.gameStrings[i].Assign(m.GameStrings[i].bytes.get(), m.GameStrings[i].length);
    s.rclickEnabled = gEngineState.rclickEnabled;
}

void SnapshotSystemButtons()
{
    SavePointSnapshot& s = gSavePointSnapshot;
    if (!gSystemButtons)
        return;
    SystemButtons& sb = *gSystemButtons;
    s.buttonCount = sb.count;
    s.buttonLayer = sb.layer;
    s.spaceKeyButton = sb.spaceKeyButton;
    s.wheelButton = sb.wheelButton;
    s.buttons.assign(Positive(sb.count), SavedSystemButton{});
    for (size_t i = 0; i < s.buttons.size(); ++i)
        if (const SystemButton* b = sb.Get(static_cast<int32_t>(i)))
            s.buttons[i] = SaveButton(*b);
}

void PrepareSaveData()
{
    SnapshotQRBMachine();
    SnapshotSystemButtons();
    if (!gThumbnailSurface)
        return;
    Surface& thumbnail = *gThumbnailSurface;
    const int32_t w = gEngineState.thumbnailWidth;
    const int32_t h = gEngineState.thumbnailHeight;
    if (thumbnail.GetWidth() != w || thumbnail.GetHeight() != h) {
        thumbnail.Free();
        // A thumbnail larger than the picture readers take could never be loaded back with
        // its save: it keeps the size and gets no picture, as a size of 0 would.
        const bool readable = w <= kMaxImageSide && h <= kMaxImageSide && int64_t{w} * h <= kMaxImagePixels;
        if (readable) {
            thumbnail.Create(w, h, 24);
        } else {
            thumbnail.header.biWidth = w;
            thumbnail.header.biHeight = h;
        }
    }
    if (w > 0 && h > 0 && thumbnail.HasPixels() && gScreenSurface)
        thumbnail.StretchFrom(gScreenSurface, 0, 0, w, h, 0, 0, gEngineState.screenWidth, gEngineState.screenHeight);
}

// ---- building a block ---------------------------------------------------------------------

void MakeSaveData(SaveHeader* header, SaveBody* body, SaveExtras* extras)
{
    if (!header || !body || !extras)
        return;
    *header = SaveHeader();
    *body = SaveBody();
    extras->Clear();
    const SavePointSnapshot& s = gSavePointSnapshot;
    SaveBody& b = *body;
    SaveExtras& x = *extras;

    SaveEngineState(b, s);
    SaveCompositor(b, x);
    SaveChannels(b, x);
    SaveInterpreter(b, x, s);
    SaveMessageFlows(b, x);
    SaveBacklog(b, x);
    SaveSystemButtons(b, x, s);
    SaveClickableMap(b, x);
    SaveChoiceMenu(b, x);
    SaveWaitIcons(b);
    SaveHeaderFields(*header, b, x);
}

// ---- applying a block ---------------------------------------------------------------------

void ApplySaveData(const SaveHeader* header, const SaveBody* body, const SaveExtras* extras)
{
    if (!header || !body || !extras)
        return;
    const SaveBody& b = *body;
    const SaveExtras& x = *extras;

    ApplyEngineState(b);
    ApplyCompositor(b, x);
    ApplyChannels(x);
    ApplyInterpreter(*header, b, x);
    ApplyMessageFlows(b, x);
    ApplyBacklog(b, x);
    ApplySystemButtons(b, x);
    ApplyClickableMap(b, x);
    ApplyChoiceMenu(b, x);
    ApplyWaitIcons(b);
}

// ---- blocks and their lifetime ------------------------------------------------------------

void CreateWorkingSaveBlock()
{
    FreeWorkingSaveBlock();
    gSaveHeader = new SaveHeader();
    gSaveBody = new SaveBody();
    gSaveExtras = new SaveExtras();
}

void FreeWorkingSaveBlock()
{
    delete gSaveHeader;
    gSaveHeader = nullptr;
    delete gSaveBody;
    gSaveBody = nullptr;
    delete gSaveExtras;
    gSaveExtras = nullptr;
}

void FreeTitleDataExtras()
{
    gTitleDataExtras.Clear();
}

void FreeSaveSnapshotVars()
{
    gSavePointSnapshot.gameInts.clear();
    gSavePointSnapshot.gameFlags.clear();
    gSavePointSnapshot.gameStrings.clear();
}

void FreeSaveSnapshotButtons()
{
    gSavePointSnapshot.buttons.clear();
}

// ---- checking a block from a file ---------------------------------------------------------

void UnwindSavedContexts(CommandContext& current, int32_t& depth, const CommandContext* stack,
    const CallFrame* frames, int32_t fp)
{
    int32_t interrupts = 0;
    for (int32_t i = 0; i <= fp && i < QRBMachine::kFrameCount; ++i)
        if (frames[i].fromInterrupt)
            ++interrupts;
    if (depth >= interrupts && depth < kContextStackSize) {
        current = stack[interrupts];
        depth = interrupts - 1;
    }
}

void PlaceLoadedChoiceMenu()
{
    if (gChoiceMenu.count == 0)
        return;
    int32_t level = 0;
    const CommandContext* c = InnermostChoiceWait(gEngineState, level);
    if (!c) {
        // No command waits for it: it would only stand in place of the text.
        gChoiceMenu.Clear();
    } else if (c == &gEngineState.command) {
        gChoiceMenu.window = GetMessageFlow(c->scratch[2]);
        gChoiceMenu.depth = level;
    } else {
        gChoiceMenu.PutAside(level);
    }
}

SaveBlockCheck CheckSaveBlockFits(const SaveBody& b, const SaveExtras& x)
{
    // A save made before any save point names no script: its load ends where the script is
    // looked for, before anything of the block is applied.
    if (b.scriptName[0] == '\0')
        return SaveBlockCheck::Ok;
    if (b.screenWidth != gEngineState.screenWidth || b.screenHeight != gEngineState.screenHeight)
        return SaveBlockCheck::OtherScreen;
    // The constant and common stores are not made again by a load, and the game stores never
    // change size once the variable file is loaded: every size must be the game's own.
    if (!gQRBMachine || std::memcmp(&b.counts, &gQRBMachine->counts, sizeof b.counts) != 0)
        return SaveBlockCheck::OtherStores;
    // Channel buffers, fades, volume settings and sound packs are made once by the scripts.
    if (b.channelCount != gEngineState.channelCount || b.soundPackCount != gEngineState.soundPackCount)
        return SaveBlockCheck::OtherChannels;

    bool safe = SafeName(b.scriptName) && SafeName(b.mapHoverFile) && SafeName(b.mapClickFile) &&
                SafeVoices(b.backlogPending);
    for (int32_t i = 0; i <= b.fp && i < QRBMachine::kFrameCount; ++i)
        safe = safe && SafeName(b.frames[i].scriptName);
    for (const std::vector<SavedLayer>* list : {&x.layers, &x.prevLayers, &x.masks, &x.prevMasks})
        for (const SavedLayer& l : *list)
            safe = safe && SafeName(l.name);
    for (const SavedChannel& c : x.channels)
        safe = safe && SafeName(c.name);
    for (const SavedMessageFlow& w : x.windows)
        safe = safe && SafeName(w.voiceName);
    for (const SavedBacklogEntry& entry : x.backlog)
        safe = safe && SafeVoices(entry.voices);
    for (const SavedSystemButton& button : x.buttons)
        safe = safe && SafeName(button.script) && SafeName(button.hoverFile) && SafeName(button.clickFile);
    if (!safe)
        return SaveBlockCheck::UnsafeName;

    CommandContext current = b.command;
    int32_t depth = b.contextDepth;
    UnwindSavedContexts(current, depth, b.contextStack, b.frames, b.fp);
    if (!OneOf(current, kInterruptedWaits) && !OneOf(current, kSaveCommands))
        return SaveBlockCheck::NotResumable;
    for (int32_t i = 0; i <= depth && i < kContextStackSize; ++i)
        if (!OneOf(b.contextStack[i], kInterruptedWaits))
            return SaveBlockCheck::NotResumable;
    return SaveBlockCheck::Ok;
}
