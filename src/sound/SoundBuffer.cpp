/*
 * Loads whole sounds into a device buffer, plays and stops them, and empties the channel again. A
 * loader opens a short-lived reader; CreateFromWave or CreateFromOgg then releases the old
 * contents, takes size and format from the reader and passes CreateStatic a lambda that copies the
 * samples into the locked buffer. Release also serves the destructor, and it ends a stream's
 * worker before freeing what that worker uses.
 */
#include "sound/SoundBuffer.h"

#include "sound/OggReader.h"
#include "sound/StreamEvents.h"
#include "sound/StreamThread.h"
#include "sound/WaveReader.h"

namespace {

using platform::SoundResult;

// Frequency, pan and volume control, position notification, sound while the window is in the
// background, the precise play cursor.
constexpr uint32_t kStaticFlags = platform::DSBCAPS_CTRLFREQUENCY | platform::DSBCAPS_CTRLPAN |
                                  platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPOSITIONNOTIFY |
                                  platform::DSBCAPS_GLOBALFOCUS | platform::DSBCAPS_GETCURRENTPOSITION2;
static_assert(kStaticFlags == 0x181E0);
constexpr uint32_t kPrimaryFlags =
    platform::DSBCAPS_PRIMARYBUFFER | platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPAN;
static_assert(kPrimaryFlags == 0xC1);

// size x 1000 / rate / bytes per sample / channels, each division truncating; a format that
// would divide by zero has no length (no device takes it either).
uint32_t DurationMs(uint32_t size, const platform::WaveFormat& format)
{
    const uint32_t sampleBytes = format.wBitsPerSample / 8u;
    if (format.nSamplesPerSec == 0 || sampleBytes == 0 || format.nChannels == 0)
        return 0;
    // One second of 16-bit stereo at 44100 Hz is 176400 bytes: 176400000 / 44100 = 4000, / 2 =
    // 2000, / 2 = 1000 ms. The product needs 64 bits, as it passes the 32-bit range from 4294968
    // bytes on.
    return static_cast<uint32_t>(uint64_t{size} * 1000 / format.nSamplesPerSec / sampleBytes / format.nChannels);
}

} // namespace

// Release sets these same defaults again; a field added here has to be reset there too, or a
// reused channel keeps its old value.
SoundBuffer::SoundBuffer()
    : frequency(0), volume(0), pan(0), streamReady(0), loop(1), bufferBytes(0), halfBytes(0), nextHalf(1),
      durationMs(0), notifyReady(0), soundEnded(0), wakesAfterEnd(0)
{
}

SoundBuffer::~SoundBuffer() { Release(); }

void SoundBuffer::Release()
{
    // A playing stream's stop notification tells its worker to leave.
    if (buffer && (GetStatus() & platform::DSBSTATUS_PLAYING))
        Stop();
    // Nothing the worker uses goes before it has ended. Its stop event is signalled here too,
    // for a worker that no notification would wake.
    if (thread) {
        if (events)
            events->group.Signal(kStreamStopEvent);
        thread->Join();
        thread.reset();
    }
    events.reset();
    notify.reset();
    if (waveReader) {
        waveReader->Close();
        waveReader.reset();
    }
    if (oggReader) {
        oggReader->Close();
        oggReader.reset();
    }
    buffer.reset();
    // Goes after waveReader, since a streamed WAV reads from this file.
    ownedHandle.reset();
    frequency = 0;
    volume = 0;
    pan = 0;
    streamReady = 0;
    loop = 1;
    bufferBytes = 0;
    halfBytes = 0;
    nextHalf = 1;
    durationMs = 0;
    notifyReady = 0;
    soundEnded = 0;
    wakesAfterEnd = 0;
}

// Copies the device's starting values into the fields, so they match the buffer before any setter
// runs. Needs a buffer.
void SoundBuffer::ReadSettings()
{
    buffer->GetFrequency(frequency);
    buffer->GetVolume(volume);
    buffer->GetPan(pan);
}

bool SoundBuffer::CreatePrimary(int32_t rate, platform::AudioDevice* device)
{
    if (!device)
        return false;
    // DirectSound wants no size and no format in a primary buffer's description; the format
    // follows through SetFormat.
    platform::BufferDesc desc;
    desc.dwFlags = kPrimaryFlags;
    if (device->CreateSoundBuffer(desc, buffer) != SoundResult::Ok)
        return false;
    const uint32_t hz = static_cast<uint32_t>(rate);
    const platform::WaveFormat format = {platform::WAVE_FORMAT_PCM, 2, hz, hz * 4, 4, 16, 0};
    if (buffer->SetFormat(format) != SoundResult::Ok)
        return false;
    ReadSettings();
    return true;
}

// A template so that each reader type can pass its own lambda; it is private and used just below,
// so its definition can stay here.
template <typename Fill>
bool SoundBuffer::CreateStatic(const platform::WaveFormat& format, uint32_t size, platform::AudioDevice* device,
                               Fill fill)
{
    if (!device)
        return false;
    platform::BufferDesc desc;
    desc.dwFlags = kStaticFlags;
    desc.dwBufferBytes = size;
    desc.lpwfxFormat = &format;
    if (device->CreateSoundBuffer(desc, buffer) != SoundResult::Ok)
        return false;
    ReadSettings();
    platform::LockedRegions regions;
    SoundResult locked = buffer->Lock(0, size, regions);
    // Restore brings back a lost buffer's memory but not its contents, which does not matter here
    // because fill writes them next. The second Lock shows whether it worked.
    if (locked == SoundResult::BufferLost) {
        buffer->Restore();
        locked = buffer->Lock(0, size, regions);
    }
    if (locked != SoundResult::Ok)
        return false;
    const bool filled = fill(regions);
    // Unlocks before the result of fill is looked at, so a failed read does not leave the buffer
    // locked.
    const bool unlocked = buffer->Unlock(regions) == SoundResult::Ok;
    if (!filled || !unlocked)
        return false;
    streamReady = 0;
    return true;
}

bool SoundBuffer::CreateFromWave(WaveReader* reader, platform::AudioDevice* device)
{
    // Frees the channel's own waveReader too, so reader must be a different object.
    Release();
    const uint32_t size = reader->dataChunk.cksize;
    const platform::WaveFormat format = reader->GetFormat();
    durationMs = DurationMs(size, format);
    return CreateStatic(format, size, device, [reader](platform::LockedRegions& regions) {
        bool ok = reader->Read(static_cast<int32_t>(regions.firstBytes), regions.first);
        if (ok && regions.secondBytes)
            ok = reader->Read(static_cast<int32_t>(regions.secondBytes), regions.second);
        return ok;
    });
}

bool SoundBuffer::CreateFromOgg(OggReader* reader, platform::AudioDevice* device)
{
    Release();
    const uint32_t size = reader->totalBytes > 0 ? static_cast<uint32_t>(reader->totalBytes) : 0;
    durationMs = DurationMs(size, reader->format);
    return CreateStatic(reader->format, size, device, [reader](platform::LockedRegions& regions) {
        // Decode returns true for a short stream as well, so its result is not tested; once the
        // reader has loaded, only the device side can fail.
        reader->Decode(regions.first, static_cast<int32_t>(regions.firstBytes));
        return true;
    });
}

bool SoundBuffer::LoadWaveFile(const char* path, platform::AudioDevice* device)
{
    WaveReader reader;
    // FindData comes first because CreateFromWave takes its size from dataChunk and reads from
    // where the reader stands.
    if (!reader.OpenFile(path) || !reader.FindData())
        return false;
    const bool loaded = CreateFromWave(&reader, device);
    reader.Close();
    return loaded;
}

bool SoundBuffer::LoadWaveFromHandle(platform::File& file, int32_t offset, uint32_t size,
                                     platform::AudioDevice* device)
{
    WaveReader reader;
    if (!reader.OpenHandle(file, offset, size) || !reader.FindData())
        return false;
    const bool loaded = CreateFromWave(&reader, device);
    reader.Close();
    return loaded;
}

bool SoundBuffer::LoadOggFile(const char* path, platform::AudioDevice* device)
{
    OggReader reader;
    if (!reader.LoadFile(path))
        return false;
    const bool loaded = CreateFromOgg(&reader, device);
    reader.Close();
    return loaded;
}

bool SoundBuffer::LoadOggFromFile(platform::File& file, int32_t size, platform::AudioDevice* device)
{
    // There is no offset parameter as in LoadWaveFromHandle: the caller places the file at the
    // entry first.
    OggReader reader;
    if (!reader.LoadFromFile(file, size))
        return false;
    const bool loaded = CreateFromOgg(&reader, device);
    reader.Close();
    return loaded;
}

bool SoundBuffer::Play(bool looping)
{
    if (!buffer)
        return true;
    // looping goes to the device alone; the loop field stays as it is.
    return buffer->Play(looping ? platform::DSBPLAY_LOOPING : 0) == SoundResult::Ok;
}

bool SoundBuffer::Stop()
{
    return buffer && buffer->Stop() == SoundResult::Ok;
}

uint32_t SoundBuffer::GetStatus()
{
    uint32_t status = 0;
    if (!buffer || buffer->GetStatus(status) != SoundResult::Ok)
        return 0;
    return status;
}

bool SoundBuffer::SetVolume(int32_t level)
{
    if (!buffer || buffer->SetVolume(level) != SoundResult::Ok)
        return false;
    // Stored only once the device has accepted the level, so a refused one leaves the old value.
    volume = level;
    return true;
}
