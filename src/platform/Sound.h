#pragma once
#include <cstdint>
#include <memory>

namespace platform {

// A sound format, field for field a WAVEFORMATEX (18 bytes little-endian in a file).
struct WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;
};
constexpr uint16_t WAVE_FORMAT_PCM = 1;

// Results, numbered as the device's callers know them.
enum class SoundResult : uint32_t {
    Ok = 0,
    InvalidParam = 0x80070057,
    Failed = 0x80004005,
    InvalidCall = 0x88780032,
    BadFormat = 0x88780064,
    ControlUnavailable = 0x8878001E,
    PriorityLevelNeeded = 0x88780046,
    BufferLost = 0x88780096,
};

// Buffer capabilities. Only the primary flag, volume control and position notification
// change anything here; the others are accepted and kept.
constexpr uint32_t DSBCAPS_PRIMARYBUFFER = 0x00001;
constexpr uint32_t DSBCAPS_CTRLFREQUENCY = 0x00020;
constexpr uint32_t DSBCAPS_CTRLPAN = 0x00040;
constexpr uint32_t DSBCAPS_CTRLVOLUME = 0x00080;
constexpr uint32_t DSBCAPS_CTRLPOSITIONNOTIFY = 0x00100;
constexpr uint32_t DSBCAPS_GLOBALFOCUS = 0x08000;
constexpr uint32_t DSBCAPS_GETCURRENTPOSITION2 = 0x10000;
constexpr uint32_t DSBCAPS_LOCDEFER = 0x40000;

constexpr uint32_t DSSCL_PRIORITY = 2;
constexpr uint32_t DSBPLAY_LOOPING = 1;
constexpr uint32_t DSBSTATUS_PLAYING = 1;
constexpr uint32_t DSBSTATUS_BUFFERLOST = 2;
constexpr uint32_t DSBSTATUS_LOOPING = 4;
constexpr uint32_t DSBPN_OFFSETSTOP = 0xFFFFFFFF;

constexpr int32_t DSBVOLUME_MIN = -10000; // silence
constexpr int32_t DSBVOLUME_MAX = 0;      // the sound's own level

// Limits of a secondary buffer: its size and its rate.
constexpr uint32_t DSBSIZE_MIN = 4;
constexpr uint32_t DSBSIZE_MAX = 0x0FFFFFFF;
constexpr uint32_t DSBFREQUENCY_MIN = 100;
constexpr uint32_t DSBFREQUENCY_MAX = 200000;

struct BufferDesc {
    uint32_t dwFlags = 0;
    uint32_t dwBufferBytes = 0;          // 0 for the primary buffer
    const WaveFormat* lpwfxFormat = nullptr; // none for the primary buffer
};

// What a lock hands out: the second region has a length only when the range wraps past the
// buffer's end.
struct LockedRegions {
    uint8_t* first = nullptr;
    uint32_t firstBytes = 0;
    uint8_t* second = nullptr;
    uint32_t secondBytes = 0;
};

// Told when a buffer's play cursor reaches a position. Notify runs on the mixer's thread (or
// on the thread calling Play or Stop) with the buffer's lock held: it must return at once and
// must not call the sound device.
class NotifyTarget {
public:
    virtual ~NotifyTarget() = default;
    virtual void Notify() = 0;
};

struct NotifyPosition {
    uint32_t dwOffset;     // a byte offset in the buffer, or DSBPN_OFFSETSTOP
    NotifyTarget* target;  // not owned; must outlive the positions or the buffer's playing
};

// The position notifications of one buffer.
class AudioNotify {
public:
    virtual ~AudioNotify() = default;
    // Replaces the buffer's positions; refused while the buffer plays, for an offset past the
    // buffer, or a null target. A position fires when the play cursor reaches its offset: as
    // the cursor moves onto or past it, and at once when Play starts with the cursor on it (so
    // offset 0 fires at the start of a play from the start). DSBPN_OFFSETSTOP fires when the
    // buffer stops, by Stop or at the end of a play without looping.
    virtual SoundResult SetNotificationPositions(uint32_t count, const NotifyPosition* positions) = 0;
};

// One buffer of a device. The primary buffer only takes SetFormat and reports its frequency,
// volume and pan; the calls below about content and playing are for secondary buffers.
// A secondary buffer holds exactly the bytes it was made with, starts silent (0, or 0x80 for
// 8-bit sound), stopped, at position 0, at volume 0 and pan 0. Its methods may be called from
// any thread; every call is short.
class AudioBuffer {
public:
    // Releases the buffer; a playing buffer goes silent without a stop notification.
    virtual ~AudioBuffer() = default;

    // Primary buffer only: the output format. Needs the device's priority level.
    virtual SoundResult SetFormat(const WaveFormat& format) = 0;
    virtual SoundResult GetFrequency(uint32_t& frequency) = 0;
    virtual SoundResult GetVolume(int32_t& level) = 0;
    virtual SoundResult GetPan(int32_t& pan) = 0;
    // Hundredths of a decibel, DSBVOLUME_MIN (silence) to DSBVOLUME_MAX; anything else is
    // refused with InvalidParam and the level stays.
    virtual SoundResult SetVolume(int32_t level) = 0;

    // Writable regions for bytes bytes from offset, wrapping past the end into a second
    // region; they hold the buffer's current bytes. One lock at a time: a second Lock before
    // Unlock is refused. What is written reaches the buffer at Unlock; a buffer locked while
    // stopped is not heard until it is unlocked, so a load never plays half written.
    // BufferLost asks for Restore and another Lock.
    virtual SoundResult Lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) = 0;
    // Hands the regions back with the lengths written (at most those locked).
    virtual SoundResult Unlock(const LockedRegions& regions) = 0;
    virtual SoundResult Restore() = 0;

    // Plays from the current position, looping with DSBPLAY_LOOPING. A buffer that plays
    // already goes on from where it is, taking the new looping choice. Without looping it
    // stops at its end and stands at position 0 again.
    virtual SoundResult Play(uint32_t flags) = 0;
    // Halts where it is; Play goes on from there.
    virtual SoundResult Stop() = 0;
    // DSBSTATUS_PLAYING while playing, with DSBSTATUS_LOOPING when the play loops.
    virtual SoundResult GetStatus(uint32_t& status) = 0;
    // Byte offset, on a frame boundary; past the end is refused.
    virtual SoundResult SetCurrentPosition(uint32_t offset) = 0;
    // The play cursor; the write cursor is the same position (nothing is ahead of it).
    virtual SoundResult GetCurrentPosition(uint32_t& play, uint32_t& write) = 0;
    // The buffer's notifications, when it was made with DSBCAPS_CTRLPOSITIONNOTIFY; null
    // otherwise. The holder may outlive the buffer (its calls then change nothing heard).
    virtual std::unique_ptr<AudioNotify> QueryNotify() = 0;
};

// The sound device, as the engine holds it for its channels. Buffers made by a device stay
// valid after the device is released.
class AudioDevice {
public:
    virtual ~AudioDevice() = default;
    // DSSCL_PRIORITY lets the primary buffer's format be set.
    virtual SoundResult SetCooperativeLevel(uint32_t level) = 0;
    // The primary buffer (flags with DSBCAPS_PRIMARYBUFFER, size 0, no format), or a
    // secondary one of exactly dwBufferBytes in a PCM format of 1 or 2 channels, 8 or 16
    // bits, DSBFREQUENCY_MIN to DSBFREQUENCY_MAX samples per second, with the block align and
    // average rate those give; any other format is refused with BadFormat, a size outside
    // DSBSIZE_MIN..DSBSIZE_MAX with InvalidParam. buffer is set only on Ok.
    virtual SoundResult CreateSoundBuffer(const BufferDesc& desc, std::unique_ptr<AudioBuffer>& buffer) = 0;
};

// The process's sound output: 44100 Hz 16-bit stereo, fed by every playing secondary buffer.
// It keeps running while the window is inactive.
class SoundService {
public:
    virtual ~SoundService() = default;
    // A device over the output; null when there is no sound output at all.
    virtual std::unique_ptr<AudioDevice> CreateDevice() = 0;
};

// Installed by the backend before the engine starts; not owned.
void SetSoundService(SoundService* service);
SoundService& Sound();

} // namespace platform
