/*
 * Mixes sound buffers into interleaved 16-bit stereo and notifies listeners when a play cursor
 * reaches chosen positions. A device makes buffers, and each buffer shares a Voice with its
 * notification holder; voices other than primary ones are listed with the mixer, and Mix
 * resamples, scales and sums them in chunks. Control calls and Mix meet in the Voice, under its
 * mutex. Mix takes the list mutex first and a voice mutex second, so code that holds a voice mutex
 * must not ask for the list mutex. Buffers keep a plain pointer to the mixer, which must outlive
 * them.
 */
#include "platform/Mixer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace platform {

namespace {

// Frames mixed between two looks at the notification positions: 5.8 ms.
constexpr uint32_t kChunkFrames = 256;

bool IsPlayableFormat(const WaveFormat& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM)
        return false;
    if (f.nChannels != 1 && f.nChannels != 2)
        return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16)
        return false;
    if (f.nSamplesPerSec < DSBFREQUENCY_MIN || f.nSamplesPerSec > DSBFREQUENCY_MAX)
        return false;
    // The block size serves later as frame stride and as divisor, so it must agree with channels
    // and sample width: 2 channels of 16 bits give 4 bytes, and at 44100 frames a second 176400
    // bytes a second.
    const uint32_t align = f.nChannels * f.wBitsPerSample / 8u;
    return f.nBlockAlign == align && f.nAvgBytesPerSec == f.nSamplesPerSec * align;
}

// Levels are hundredths of a decibel: 0 gives exactly 1, -2000 gives 0.1. The minimum level is
// made true silence instead of a very small gain.
float GainOf(int32_t level)
{
    if (level <= DSBVOLUME_MIN)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, level / 2000.0));
}

// Shared by a device and its buffers, so a buffer can still read the cooperative level after the
// device object is gone.
struct DeviceState {
    std::atomic<uint32_t> level{0};
};

} // namespace

// One buffer's state, shared by the buffer object, its notification holder and the mixer.
struct Mixer::Voice {
    // Direct hands out the buffer's own memory and keeps the voice out of the mix until Unlock;
    // Copy hands out scratch while the old contents go on playing.
    enum class LockKind { None, Direct, Copy };

    std::mutex mutex;
    bool primary = false;
    uint32_t flags = 0;
    WaveFormat format;
    std::unique_ptr<uint8_t[]> data;
    uint32_t size = 0;
    uint32_t frames = 0; // whole frames in data
    uint64_t step = 0;   // source frames per output frame, 32.32

    bool playing = false;
    bool looping = false;
    uint64_t pos = 0; // source frame, 32.32
    int32_t volume = 0;
    float gain = 1.0f;

    LockKind lockKind = LockKind::None;
    uint32_t lockOffset = 0;
    uint32_t lockBytes = 0;
    uint8_t* lockFirst = nullptr;
    // Resized only while no lock is held, so the pointers Lock gave out stay valid until Unlock.
    std::vector<uint8_t> scratch;

    std::vector<NotifyPosition> positions;

    // Sample of channel c (0 or 1) of frame i, as a 16-bit value.
    int32_t Sample(uint32_t i, int c) const
    {
        // A mono frame answers both channels with its one sample. 8-bit samples are unsigned
        // around 128: bytes 0, 128 and 255 become -32768, 0 and 32512. 16-bit samples are read low
        // byte first.
        const uint32_t ch = format.nChannels == 2 ? static_cast<uint32_t>(c) : 0u;
        if (format.wBitsPerSample == 8)
            return (static_cast<int32_t>(data[i * format.nBlockAlign + ch]) - 128) * 256;
        const uint8_t* p = &data[i * format.nBlockAlign + ch * 2];
        return static_cast<int16_t>(static_cast<uint16_t>(p[0] | p[1] << 8));
    }

    // Fires every position the cursor reached moving `advanced` frames on from frame `from`.
    void FireCrossed(uint64_t from, uint64_t advanced)
    {
        if (advanced == 0)
            return;
        for (const NotifyPosition& p : positions) {
            if (p.dwOffset == DSBPN_OFFSETSTOP)
                continue;
            const uint64_t f = p.dwOffset / format.nBlockAlign;
            // Distance from the start frame to the position, going round the end. With 100 frames,
            // from 90 and advanced 20, frame 5 is 15 ahead and fires. Frame 90 itself is 0 ahead
            // and does not: it was reported when the cursor arrived there or when Play started.
            // After a full round or more, each position fires once per call.
            const uint64_t ahead = (f + frames - from) % frames;
            if (advanced >= frames || (ahead > 0 && ahead <= advanced))
                p.target->Notify();
        }
    }

    // Covers the frame playback starts on, which FireCrossed leaves out. Like the other Fire
    // methods it runs with the voice mutex held, so a target must not call back into the same
    // buffer.
    void FireAt(uint64_t frame)
    {
        for (const NotifyPosition& p : positions)
            if (p.dwOffset != DSBPN_OFFSETSTOP && p.dwOffset / format.nBlockAlign == frame)
                p.target->Notify();
    }

    void FireStop()
    {
        for (const NotifyPosition& p : positions)
            if (p.dwOffset == DSBPN_OFFSETSTOP)
                p.target->Notify();
    }

    // Adds n frames of this voice to acc (interleaved stereo).
    void MixInto(int32_t* acc, uint32_t n)
    {
        const uint64_t startPos = pos;
        const uint64_t startFrame = pos >> 32;
        const uint64_t end = static_cast<uint64_t>(frames) << 32;
        // A silent voice skips only the sample work; its cursor still moves and its notifications
        // still fire on time.
        const bool silent = gain == 0.0f;
        for (uint32_t i = 0; i < n; ++i) {
            if (!silent) {
                const uint32_t at = static_cast<uint32_t>(pos >> 32);
                // The top 15 of the 32 fraction bits: halfway between two frames gives 16384, and
                // multiplying the difference by that and shifting right by 15 adds half of it.
                const int32_t frac = static_cast<int32_t>((pos & 0xFFFFFFFFu) >> 17); // 15 bits
                for (int c = 0; c < 2; ++c) {
                    int32_t s = Sample(at, c);
                    if (frac) {
                        // The frame after the last is frame 0 in a loop, which keeps the seam
                        // smooth; a single play holds the last frame instead of reading past the
                        // data.
                        const uint32_t next = at + 1 < frames ? at + 1 : (looping ? 0 : at);
                        const int32_t t = Sample(next, c);
                        s += static_cast<int32_t>((static_cast<int64_t>(t - s) * frac) >> 15);
                    }
                    acc[2 * i + c] += gain == 1.0f ? s : static_cast<int32_t>(s * gain);
                }
            }
            pos += step;
            if (pos >= end) {
                if (!looping) {
                    // The last frame was the end: the cursor never plays position 0 again.
                    FireCrossed(startFrame, frames - startFrame - 1);
                    // The cursor goes back to the start, so the next Play begins at frame 0.
                    // Position notifications go out before the stop notification.
                    playing = false;
                    pos = 0;
                    FireStop();
                    return;
                }
                // The remainder is kept rather than set to 0, so the fraction carries over and the
                // loop's pitch does not drift.
                pos %= end;
            }
        }
        // The distance is taken from the start position, since pos may have wrapped: starting at
        // frame 90 of 100 and moving 20 frames gives 110 - 90 = 20, although the cursor now stands
        // at 10.
        const uint64_t unwrapped = (startPos + step * n) >> 32;
        FireCrossed(startFrame, unwrapped - startFrame);
    }
};

namespace {

// Shares ownership of the voice, so it can still be called after its buffer is destroyed; the
// voice is then no longer mixed and nothing fires.
class MixerNotify : public AudioNotify {
public:
    MixerNotify(std::shared_ptr<Mixer::Voice> voice, MixerHooks* hooks) : voice(std::move(voice)), hooks(hooks) {}

    SoundResult SetNotificationPositions(uint32_t count, const NotifyPosition* positions) override
    {
        if (hooks) {
            const SoundResult r = hooks->Check(SoundCall::SetNotify);
            if (r != SoundResult::Ok)
                return r;
        }
        // A count of 0 with a null array is allowed and clears the positions.
        if (count && !positions)
            return SoundResult::InvalidParam;
        std::lock_guard<std::mutex> lock(voice->mutex);
        if (voice->playing)
            return SoundResult::InvalidCall;
        // The whole list is checked before anything is stored, so a bad entry leaves the earlier
        // positions in force.
        for (uint32_t i = 0; i < count; ++i)
            if (!positions[i].target ||
                (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= voice->size))
                return SoundResult::InvalidParam;
        voice->positions.assign(positions, positions + count);
        return SoundResult::Ok;
    }

private:
    std::shared_ptr<Mixer::Voice> voice;
    MixerHooks* hooks;
};

} // namespace

class MixerBuffer : public AudioBuffer {
public:
    MixerBuffer(Mixer* mixer, std::shared_ptr<Mixer::Voice> voice, std::shared_ptr<DeviceState> device)
        : mixer(mixer), voice(std::move(voice)), device(std::move(device))
    {
        // A primary buffer holds settings only and has no samples, so it never enters the mixer's
        // list.
        if (!this->voice->primary)
            mixer->Add(this->voice.get());
    }

    ~MixerBuffer() override
    {
        // Remove waits for a running Mix, which holds the list mutex throughout. Once it returns,
        // the mixer no longer has the raw pointer to this voice. It must come before the voice
        // mutex is taken, to keep the lock order.
        if (!voice->primary)
            mixer->Remove(voice.get());
        std::lock_guard<std::mutex> lock(voice->mutex);
        voice->playing = false;
        voice->positions.clear();
    }

    SoundResult SetFormat(const WaveFormat& format) override
    {
        if (!voice->primary)
            return SoundResult::InvalidCall;
        // The level is read at each call, so raising it on the device also takes effect for
        // primary buffers made earlier.
        if (device->level.load() < DSSCL_PRIORITY)
            return SoundResult::PriorityLevelNeeded;
        if (!IsPlayableFormat(format))
            return SoundResult::BadFormat;
        std::lock_guard<std::mutex> lock(voice->mutex);
        // Only stored, and reported back by GetFrequency; the mix keeps its own output rate and
        // layout.
        voice->format = format;
        return SoundResult::Ok;
    }

    SoundResult GetFrequency(uint32_t& frequency) override
    {
        if (!voice->primary && !(voice->flags & DSBCAPS_CTRLFREQUENCY))
            return SoundResult::ControlUnavailable;
        std::lock_guard<std::mutex> lock(voice->mutex);
        frequency = voice->format.nSamplesPerSec;
        return SoundResult::Ok;
    }

    SoundResult GetVolume(int32_t& level) override
    {
        if (!(voice->flags & DSBCAPS_CTRLVOLUME))
            return SoundResult::ControlUnavailable;
        std::lock_guard<std::mutex> lock(voice->mutex);
        level = voice->volume;
        return SoundResult::Ok;
    }

    SoundResult GetPan(int32_t& pan) override
    {
        if (!(voice->flags & DSBCAPS_CTRLPAN))
            return SoundResult::ControlUnavailable;
        // The mix applies no pan, so the centre is reported.
        pan = 0;
        return SoundResult::Ok;
    }

    SoundResult SetVolume(int32_t level) override
    {
        if (!(voice->flags & DSBCAPS_CTRLVOLUME))
            return SoundResult::ControlUnavailable;
        if (level < DSBVOLUME_MIN || level > DSBVOLUME_MAX)
            return SoundResult::InvalidParam;
        std::lock_guard<std::mutex> lock(voice->mutex);
        voice->volume = level;
        // The gain is worked out here once, so the mixing loop needs no power function.
        voice->gain = GainOf(level);
        return SoundResult::Ok;
    }

    SoundResult Lock(uint32_t offset, uint32_t bytes, LockedRegions& regions) override
    {
        if (voice->primary)
            return SoundResult::InvalidCall;
        const SoundResult r = mixer->Check(SoundCall::Lock);
        if (r != SoundResult::Ok)
            return r;
        Mixer::Voice& v = *voice;
        std::lock_guard<std::mutex> lock(v.mutex);
        // One lock at a time: the lock fields and the scratch copy describe a single region.
        if (v.lockKind != Mixer::Voice::LockKind::None)
            return SoundResult::InvalidCall;
        if (offset >= v.size || bytes == 0 || bytes > v.size)
            return SoundResult::InvalidParam;
        // A region may run past the end and go on at the start: in 1000 bytes, offset 900 with 200
        // bytes gives 100 bytes at 900 and 100 at 0.
        const uint32_t firstBytes = std::min(bytes, v.size - offset);
        regions = LockedRegions();
        regions.firstBytes = firstBytes;
        regions.secondBytes = bytes - firstBytes;
        if (v.playing) {
            // The mixer goes on reading the buffer meanwhile: writes go to a copy.
            v.scratch.resize(bytes);
            // The copy starts with the current contents, so bytes the caller leaves untouched come
            // back unchanged on Unlock.
            std::memcpy(v.scratch.data(), &v.data[offset], firstBytes);
            if (regions.secondBytes)
                std::memcpy(v.scratch.data() + firstBytes, &v.data[0], regions.secondBytes);
            regions.first = v.scratch.data();
            regions.second = regions.secondBytes ? v.scratch.data() + firstBytes : nullptr;
            v.lockKind = Mixer::Voice::LockKind::Copy;
        } else {
            regions.first = &v.data[offset];
            regions.second = regions.secondBytes ? &v.data[0] : nullptr;
            v.lockKind = Mixer::Voice::LockKind::Direct;
        }
        v.lockOffset = offset;
        v.lockBytes = bytes;
        v.lockFirst = regions.first;
        return SoundResult::Ok;
    }

    SoundResult Unlock(const LockedRegions& regions) override
    {
        Mixer::Voice& v = *voice;
        std::lock_guard<std::mutex> lock(v.mutex);
        if (v.lockKind == Mixer::Voice::LockKind::None)
            return SoundResult::InvalidCall;
        // The split is worked out again from the stored offset and length, so the caller's sizes
        // are only compared with it. They may be smaller than what was locked, when less was
        // written.
        const uint32_t firstBytes = std::min(v.lockBytes, v.size - v.lockOffset);
        const uint32_t secondBytes = v.lockBytes - firstBytes;
        const bool valid = regions.first == v.lockFirst && regions.firstBytes <= firstBytes &&
                           regions.secondBytes <= secondBytes;
        if (valid && v.lockKind == Mixer::Voice::LockKind::Copy) {
            // Runs under the voice mutex, so a chunk is mixed from either the old or the new
            // contents, not from a half-done copy.
            std::memcpy(&v.data[v.lockOffset], v.scratch.data(), regions.firstBytes);
            if (regions.secondBytes)
                std::memcpy(&v.data[0], v.scratch.data() + firstBytes, regions.secondBytes);
        }
        // The lock ends even when the regions do not match. For a copy the writes are then
        // dropped; for a direct lock they are already in the buffer.
        v.lockKind = Mixer::Voice::LockKind::None;
        v.lockFirst = nullptr;
        return valid ? SoundResult::Ok : SoundResult::InvalidParam;
    }

    SoundResult Restore() override { return SoundResult::Ok; }

    SoundResult Play(uint32_t flags) override
    {
        if (voice->primary)
            return SoundResult::InvalidCall;
        const SoundResult r = mixer->Check(SoundCall::Play);
        if (r != SoundResult::Ok)
            return r;
        Mixer::Voice& v = *voice;
        std::lock_guard<std::mutex> lock(v.mutex);
        // Calling Play on a playing buffer changes only whether it loops; the cursor stays and no
        // notification is repeated. A stopped buffer resumes where it stood.
        v.looping = (flags & DSBPLAY_LOOPING) != 0;
        if (!v.playing) {
            v.playing = true;
            v.FireAt(v.pos >> 32);
        }
        return SoundResult::Ok;
    }

    SoundResult Stop() override
    {
        if (voice->primary)
            return SoundResult::InvalidCall;
        Mixer::Voice& v = *voice;
        std::lock_guard<std::mutex> lock(v.mutex);
        // A buffer that has already run to its end is not playing, so its stop notification is not
        // sent a second time. The cursor keeps its place.
        if (v.playing) {
            v.playing = false;
            v.FireStop();
        }
        return SoundResult::Ok;
    }

    SoundResult GetStatus(uint32_t& status) override
    {
        std::lock_guard<std::mutex> lock(voice->mutex);
        status = 0;
        if (voice->playing)
            status = DSBSTATUS_PLAYING | (voice->looping ? DSBSTATUS_LOOPING : 0);
        return SoundResult::Ok;
    }

    SoundResult SetCurrentPosition(uint32_t offset) override
    {
        if (voice->primary)
            return SoundResult::InvalidCall;
        const SoundResult r = mixer->Check(SoundCall::SetPosition);
        if (r != SoundResult::Ok)
            return r;
        std::lock_guard<std::mutex> lock(voice->mutex);
        if (offset >= voice->size)
            return SoundResult::InvalidParam;
        // Rounded down to a whole frame with the fraction cleared: offset 7 with 4-byte frames
        // becomes frame 1, byte 4.
        voice->pos = static_cast<uint64_t>(offset / voice->format.nBlockAlign) << 32;
        return SoundResult::Ok;
    }

    SoundResult GetCurrentPosition(uint32_t& play, uint32_t& write) override
    {
        if (voice->primary)
            return SoundResult::InvalidCall;
        std::lock_guard<std::mutex> lock(voice->mutex);
        play = static_cast<uint32_t>(voice->pos >> 32) * voice->format.nBlockAlign;
        // Both cursors are the same: the mixer reports no stretch of data ahead of the play cursor
        // that is already committed.
        write = play;
        return SoundResult::Ok;
    }

    std::unique_ptr<AudioNotify> QueryNotify() override
    {
        if (voice->primary || !(voice->flags & DSBCAPS_CTRLPOSITIONNOTIFY))
            return nullptr;
        // The interface returns only a pointer, so a refusal by the hook and a missing capability
        // look alike to the caller: null.
        if (mixer->Check(SoundCall::QueryNotify) != SoundResult::Ok)
            return nullptr;
        return std::make_unique<MixerNotify>(voice, mixer->hooks);
    }

    void Describe(MixerBufferInfo& info) const
    {
        std::lock_guard<std::mutex> lock(voice->mutex);
        info.primary = voice->primary;
        info.flags = voice->flags;
        info.format = voice->format;
        // A primary buffer has a null pointer and size 0 here, which gives an empty list.
        info.bytes.assign(voice->data.get(), voice->data.get() + voice->size);
        info.status = voice->playing ? DSBSTATUS_PLAYING | (voice->looping ? DSBSTATUS_LOOPING : 0) : 0;
        info.volume = voice->volume;
        info.position = voice->primary ? 0 : static_cast<uint32_t>(voice->pos >> 32) * voice->format.nBlockAlign;
        info.notifications = voice->positions.size();
    }

private:
    Mixer* mixer;
    std::shared_ptr<Mixer::Voice> voice;
    std::shared_ptr<DeviceState> device;
};

class MixerDevice : public AudioDevice {
public:
    explicit MixerDevice(Mixer* mixer) : mixer(mixer), state(std::make_shared<DeviceState>()) {}

    SoundResult SetCooperativeLevel(uint32_t level) override
    {
        // Level 0 is the state before the first call and cannot be set again.
        if (level < 1 || level > 3)
            return SoundResult::InvalidParam;
        state->level.store(level);
        return SoundResult::Ok;
    }

    SoundResult CreateSoundBuffer(const BufferDesc& desc, std::unique_ptr<AudioBuffer>& buffer) override
    {
        auto voice = std::make_shared<Mixer::Voice>();
        voice->flags = desc.dwFlags;
        if (desc.dwFlags & DSBCAPS_PRIMARYBUFFER) {
            // The hook is asked before the description is checked, so its refusal takes precedence
            // over a parameter error.
            const SoundResult r = mixer->Check(SoundCall::CreatePrimary);
            if (r != SoundResult::Ok)
                return r;
            if (desc.dwBufferBytes != 0 || desc.lpwfxFormat)
                return SoundResult::InvalidParam;
            voice->primary = true;
            // The output's own format until the engine sets one.
            voice->format = {WAVE_FORMAT_PCM, 2, Mixer::kOutputRate, Mixer::kOutputRate * 4, 4, 16, 0};
            buffer = std::make_unique<MixerBuffer>(mixer, std::move(voice), state);
            return SoundResult::Ok;
        }
        const SoundResult r = mixer->Check(SoundCall::CreateBuffer);
        if (r != SoundResult::Ok)
            return r;
        if (!desc.lpwfxFormat)
            return SoundResult::InvalidParam;
        if (!IsPlayableFormat(*desc.lpwfxFormat))
            return SoundResult::BadFormat;
        if (desc.dwBufferBytes < DSBSIZE_MIN || desc.dwBufferBytes > DSBSIZE_MAX)
            return SoundResult::InvalidParam;
        voice->format = *desc.lpwfxFormat;
        voice->size = desc.dwBufferBytes;
        // Bytes after the last whole frame are never played: 10 bytes of 4-byte frames make 2
        // frames.
        voice->frames = desc.dwBufferBytes / voice->format.nBlockAlign;
        // A voice at half the output rate gets 0x80000000, so each source frame spans two output
        // frames; at the output rate the step is exactly 1.0 and the fraction stays 0.
        voice->step = (static_cast<uint64_t>(voice->format.nSamplesPerSec) << 32) / Mixer::kOutputRate;
        // The non-throwing form turns a lack of memory into a result code instead of an exception.
        voice->data.reset(new (std::nothrow) uint8_t[voice->size]);
        if (!voice->data)
            return SoundResult::Failed;
        // Fresh buffers are silent: the zero level is 0x80 for unsigned 8-bit samples and 0 for
        // 16-bit ones.
        std::memset(voice->data.get(), voice->format.wBitsPerSample == 8 ? 0x80 : 0, voice->size);
        buffer = std::make_unique<MixerBuffer>(mixer, std::move(voice), state);
        return SoundResult::Ok;
    }

private:
    Mixer* mixer;
    std::shared_ptr<DeviceState> state;
};

Mixer::Mixer() : accumulator(2 * kChunkFrames) {}
Mixer::~Mixer() = default;

std::unique_ptr<AudioDevice> Mixer::CreateDevice() { return std::make_unique<MixerDevice>(this); }

void Mixer::Add(Voice* voice)
{
    std::lock_guard<std::mutex> lock(voicesMutex);
    voices.push_back(voice);
}

void Mixer::Remove(Voice* voice)
{
    std::lock_guard<std::mutex> lock(voicesMutex);
    voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
}

size_t Mixer::BufferCount()
{
    std::lock_guard<std::mutex> lock(voicesMutex);
    return voices.size();
}

void Mixer::Mix(int16_t* out, uint32_t frames)
{
    // Held for the whole call, so no voice can be added or removed between chunks; creating or
    // destroying a buffer waits until the mix is done.
    std::lock_guard<std::mutex> lock(voicesMutex);
    while (frames > 0) {
        // A request for 600 frames runs as 256, 256 and 88. Each voice's mutex is released between
        // chunks, so control calls can get in and take effect from the next chunk.
        const uint32_t n = std::min(frames, kChunkFrames);
        // Cleared for each chunk, so with no voice playing the output is silence.
        std::fill(accumulator.begin(), accumulator.begin() + 2 * n, 0);
        for (Voice* v : voices) {
            std::lock_guard<std::mutex> voiceLock(v->mutex);
            // A buffer being loaded is not heard until it is complete.
            if (v->playing && v->lockKind != Voice::LockKind::Direct)
                v->MixInto(accumulator.data(), n);
        }
        // Voices are summed in 32 bits and limited only here, so loud voices that cancel each
        // other out are not clipped on the way.
        for (uint32_t i = 0; i < 2 * n; ++i)
            out[i] = static_cast<int16_t>(std::clamp(accumulator[i], -32768, 32767));
        out += 2 * n;
        frames -= n;
    }
}

bool Mixer::Inspect(const AudioBuffer& buffer, MixerBufferInfo& info)
{
    // A buffer of another AudioBuffer implementation gives null here; info is then left untouched.
    const auto* own = dynamic_cast<const MixerBuffer*>(&buffer);
    if (!own)
        return false;
    own->Describe(info);
    return true;
}

} // namespace platform
