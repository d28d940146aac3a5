// The stream operations of SoundBuffer: the openers, the stream buffer, the start and the
// worker that refills the half the play cursor has just left.
#include <algorithm>
#include <cstring>
#include <limits>

#include "sound/OggReader.h"
#include "sound/SoundBuffer.h"
#include "sound/StreamEvents.h"
#include "sound/StreamThread.h"
#include "sound/WaveReader.h"

namespace {

using platform::SoundResult;

// A static buffer's capabilities with deferred placement.
constexpr uint32_t kStreamFlags = platform::DSBCAPS_CTRLFREQUENCY | platform::DSBCAPS_CTRLPAN |
                                  platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPOSITIONNOTIFY |
                                  platform::DSBCAPS_GLOBALFOCUS | platform::DSBCAPS_GETCURRENTPOSITION2 |
                                  platform::DSBCAPS_LOCDEFER;
static_assert(kStreamFlags == 0x581E0);

// A decoder that gives only errors ends the sound rather than keep the worker busy.
constexpr int kMaxDecodeErrorsInRow = 64;

// Two seconds of the format; 0 (which no device takes) when that does not fit.
int32_t TwoSeconds(const platform::WaveFormat& format)
{
    const uint64_t bytes = uint64_t{format.nAvgBytesPerSec} * 2;
    return bytes <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ? static_cast<int32_t>(bytes) : 0;
}

// Decodes up to len bytes, stopping at the end of the sound; ended tells whether it came.
uint32_t DecodeUntilEnd(OggReader& reader, uint8_t* dest, uint32_t len, bool& ended)
{
    ended = !reader.streamOpen;
    if (ended)
        return 0;
    const uint32_t align = reader.format.nBlockAlign;
    uint32_t total = 0;
    int errors = 0;
    while (align > 0 && len - total >= align) {
        int section = 0;
        const long n = ov_read(&reader.vf, reinterpret_cast<char*>(dest + total), static_cast<int>(len - total), 0,
                               2, 1, &section);
        if (n > 0) {
            total += static_cast<uint32_t>(n);
            errors = 0;
        } else if (n == 0 || ++errors >= kMaxDecodeErrorsInRow) {
            ended = true;
            break;
        }
    }
    return total;
}

} // namespace

bool SoundBuffer::OpenWaveStreamFile(const char* path, platform::AudioDevice* device)
{
    Release();
    waveReader = std::make_unique<WaveReader>();
    if (!waveReader->OpenFile(path) || !waveReader->FindData())
        return false;
    bufferBytes = TwoSeconds(waveReader->GetFormat());
    return CreateWaveStream(bufferBytes, device);
}

bool SoundBuffer::OpenWaveStreamHandle(std::unique_ptr<platform::File>& file, int32_t offset, uint32_t size,
                                       platform::AudioDevice* device)
{
    Release();
    waveReader = std::make_unique<WaveReader>();
    bool ok = file && waveReader->OpenHandle(*file, offset, size) && waveReader->FindData();
    if (ok) {
        bufferBytes = TwoSeconds(waveReader->GetFormat());
        ok = CreateWaveStream(bufferBytes, device);
    }
    if (!ok) {
        // The caller keeps the file, so the reader lets go of it.
        waveReader->Close();
        return false;
    }
    ownedHandle = std::move(file);
    return true;
}

bool SoundBuffer::OpenOggStreamFile(const char* path, platform::AudioDevice* device)
{
    Release();
    oggReader = std::make_unique<OggReader>();
    if (!oggReader->OpenStream(path))
        return false;
    bufferBytes = TwoSeconds(oggReader->format);
    return CreateOggStream(bufferBytes, device);
}

bool SoundBuffer::CreateWaveStream(int32_t bytes, platform::AudioDevice* device)
{
    if (!waveReader)
        return false;
    return CreateStream(waveReader->GetFormat(), bytes, device);
}

bool SoundBuffer::CreateOggStream(int32_t bytes, platform::AudioDevice* device)
{
    if (!oggReader)
        return false;
    return CreateStream(oggReader->format, bytes, device);
}

bool SoundBuffer::CreateStream(const platform::WaveFormat& format, int32_t bytes, platform::AudioDevice* device)
{
    if (!device || bytes <= 0)
        return false;
    platform::BufferDesc desc;
    desc.dwFlags = kStreamFlags;
    desc.dwBufferBytes = static_cast<uint32_t>(bytes);
    desc.lpwfxFormat = &format;
    if (device->CreateSoundBuffer(desc, buffer) != SoundResult::Ok)
        return false;
    ReadSettings();
    events = std::make_unique<StreamEvents>();
    bufferBytes = bytes;
    halfBytes = bytes / 2;
    streamReady = 1;
    notify = buffer->QueryNotify();
    if (!notify)
        return false;
    const platform::NotifyPosition positions[3] = {
        {0, &events->targets[0]},
        {static_cast<uint32_t>(halfBytes), &events->targets[1]},
        {platform::DSBPN_OFFSETSTOP, &events->targets[2]},
    };
    notifyReady = notify->SetNotificationPositions(3, positions) == SoundResult::Ok;
    return notifyReady != 0;
}

void SoundBuffer::EndWorker()
{
    if (!thread)
        return;
    if (buffer && (GetStatus() & platform::DSBSTATUS_PLAYING))
        Stop();
    events->group.Signal(kStreamStopEvent);
    thread->Join();
    thread.reset();
}

bool SoundBuffer::StartStream(bool noPrefill, bool looping)
{
    // A stream whose notifications are not in place would never be refilled.
    if (!streamReady || !notifyReady || !buffer || !events || (!waveReader && !oggReader))
        return false;
    // One worker per stream: one left from an earlier start ends first.
    EndWorker();
    events->group.ResetAll();
    const bool ogg = !waveReader;
    thread = std::make_unique<StreamThread>();
    if (!thread->Create(ogg ? OggStreamThreadProc : WaveStreamThreadProc, this, &events->group)) {
        thread.reset();
        return false;
    }
    // Normal priority: a half is refilled in a small part of the second the other one plays.
    // The looping choice is in place before the prefill, which ends a sound that does not
    // loop with silence instead of its start.
    loop = looping ? 1 : 0;
    soundEnded = 0;
    wakesAfterEnd = 0;
    if (!noPrefill) {
        if (ogg)
            FillOggHalf(0);
        else
            FillWaveHalf(0);
    }
    nextHalf = 1;
    // The device buffer always loops; whether the sound does is the stream's own flag.
    if (buffer->SetCurrentPosition(0) != SoundResult::Ok || buffer->Play(platform::DSBPLAY_LOOPING) != SoundResult::Ok) {
        // The thread never ran: it ends without running.
        thread->Join();
        thread.reset();
        return false;
    }
    thread->Resume();
    return true;
}

void SoundBuffer::WaveStreamThreadProc(void* param) { static_cast<SoundBuffer*>(param)->RunStream(false); }

void SoundBuffer::OggStreamThreadProc(void* param) { static_cast<SoundBuffer*>(param)->RunStream(true); }

void SoundBuffer::RunStream(bool ogg)
{
    for (;;) {
        // Which half began does not matter: the first wake-up is the start of half 0, and
        // each one after it the start of the half the cursor enters.
        const uint32_t woken = events->group.WaitAny();
        if (woken != 0 && woken != 1)
            return;
        // The cursor has entered the half after the one holding the end: all was heard.
        if (!loop && soundEnded && ++wakesAfterEnd >= 2) {
            buffer->Stop();
            return;
        }
        if (ogg)
            FillOggHalf(nextHalf);
        else
            FillWaveHalf(nextHalf);
        nextHalf = 1 - nextHalf;
    }
}

bool SoundBuffer::LockHalf(int32_t half, platform::LockedRegions& regions)
{
    const uint32_t offset = static_cast<uint32_t>(half) * static_cast<uint32_t>(halfBytes);
    SoundResult locked = buffer->Lock(offset, static_cast<uint32_t>(halfBytes), regions);
    if (locked == SoundResult::BufferLost) {
        buffer->Restore();
        locked = buffer->Lock(offset, static_cast<uint32_t>(halfBytes), regions);
    }
    return locked == SoundResult::Ok;
}

void SoundBuffer::FillSilence(uint8_t* dest, uint32_t len) const
{
    const bool eightBit = waveReader && waveReader->GetFormat().wBitsPerSample == 8;
    std::memset(dest, eightBit ? 0x80 : 0, len);
}

void SoundBuffer::ReadWaveUntilEnd(uint8_t* dest, uint32_t len)
{
    uint32_t done = 0;
    if (!soundEnded) {
        const uint32_t remaining = waveReader->dataChunk.cksize;
        const uint32_t n = std::min(remaining, len);
        // What cannot be read comes out as silence, never as what the half held before.
        waveReader->ReadLooping(static_cast<int32_t>(n), dest);
        done = n;
        if (remaining <= len)
            soundEnded = 1;
    }
    FillSilence(dest + done, len - done);
}

void SoundBuffer::ReadOggUntilEnd(uint8_t* dest, uint32_t len)
{
    uint32_t done = 0;
    if (!soundEnded) {
        bool ended = false;
        done = DecodeUntilEnd(*oggReader, dest, len, ended);
        if (ended)
            soundEnded = 1;
    }
    FillSilence(dest + done, len - done);
}

void SoundBuffer::FillWaveHalf(int32_t half)
{
    platform::LockedRegions regions;
    if (!LockHalf(half, regions))
        return;
    // A half never wraps past the buffer's end, so the second region stays empty in practice.
    uint8_t* parts[2] = {regions.first, regions.second};
    const uint32_t lengths[2] = {regions.firstBytes, regions.secondBytes};
    for (int i = 0; i < 2; ++i) {
        if (!lengths[i])
            continue;
        if (loop)
            waveReader->ReadLooping(static_cast<int32_t>(lengths[i]), parts[i]);
        else
            ReadWaveUntilEnd(parts[i], lengths[i]);
    }
    buffer->Unlock(regions);
}

void SoundBuffer::FillOggHalf(int32_t half)
{
    platform::LockedRegions regions;
    if (!LockHalf(half, regions))
        return;
    uint8_t* parts[2] = {regions.first, regions.second};
    const uint32_t lengths[2] = {regions.firstBytes, regions.secondBytes};
    for (int i = 0; i < 2; ++i) {
        if (!lengths[i])
            continue;
        if (loop)
            oggReader->ReadStream(parts[i], static_cast<int32_t>(lengths[i]));
        else
            ReadOggUntilEnd(parts[i], lengths[i]);
    }
    buffer->Unlock(regions);
}
