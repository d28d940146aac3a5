#pragma once
#include <cstdint>
#include <memory>

#include "platform/Files.h"
#include "platform/Sound.h"

class WaveReader;
class OggReader;
class StreamThread;
struct StreamEvents;

// One sound channel: a device buffer holding one sound at a time, either whole (a static
// sound, played once or looping) or as a stream refilled by a worker. The primary buffer is
// one too; only CreatePrimary and Release are used on it.
class SoundBuffer {
public:
    SoundBuffer();
    ~SoundBuffer();
    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Frees everything the channel holds and returns every field to its default; a second
    // release finds nothing to free.
    void Release();
    // The device's output format: 16-bit stereo PCM at rate Hz.
    bool CreatePrimary(int32_t rate, platform::AudioDevice* device);
    // A static buffer holding the reader's whole "data" chunk; the reader stands at its start.
    bool CreateFromWave(WaveReader* reader, platform::AudioDevice* device);
    // A static buffer holding the reader's whole decoded sound.
    bool CreateFromOgg(OggReader* reader, platform::AudioDevice* device);
    // The loaders: a reader for one load, a static buffer, the reader closed again. A file
    // that does not open leaves the channel as it was; once it opens, what the channel held
    // is released before the new buffer is made.
    bool LoadWaveFile(const char* path, platform::AudioDevice* device);
    // A WAV of size bytes at offset inside file (a sound pack's entry), which stays open.
    bool LoadWaveFromHandle(platform::File& file, int32_t offset, uint32_t size, platform::AudioDevice* device);
    bool LoadOggFile(const char* path, platform::AudioDevice* device);
    // size bytes of Ogg Vorbis from file's current position (a sound pack entry).
    bool LoadOggFromFile(platform::File& file, int32_t size, platform::AudioDevice* device);

    // Plays from the current position; a sound played to its end starts again from its start,
    // one playing already goes on. True also for an empty channel.
    bool Play(bool loop);
    // Halts where it is; false when empty.
    bool Stop();
    // DSBSTATUS_PLAYING, DSBSTATUS_LOOPING; 0 when empty.
    uint32_t GetStatus();
    // Hundredths of a decibel, -10000 (silence) to 0; volume keeps the last level accepted.
    bool SetVolume(int32_t level);

    // Streams: a buffer of two seconds of the sound's format whose halves a worker refills
    // while the other half plays. The openers release what the channel held and prepare a
    // silent stream; StartStream plays it.
    bool OpenWaveStreamFile(const char* path, platform::AudioDevice* device);
    // A WAV of size bytes at offset inside file (a sound pack's entry). On success the channel
    // takes the file (file becomes null) and closes it at its release; on failure the caller
    // keeps it.
    bool OpenWaveStreamHandle(std::unique_ptr<platform::File>& file, int32_t offset, uint32_t size,
                              platform::AudioDevice* device);
    bool OpenOggStreamFile(const char* path, platform::AudioDevice* device);
    // The stream buffer of bufferBytes in the reader's format, its events and notifications
    // at the start of each half and at a stop.
    bool CreateWaveStream(int32_t bufferBytes, platform::AudioDevice* device);
    bool CreateOggStream(int32_t bufferBytes, platform::AudioDevice* device);
    // Starts the worker and the playing; false unless the channel holds a prepared stream. A
    // looping stream runs until stopped; one without looping plays its sound to the end and
    // then stops by itself.
    bool StartStream(bool noPrefill, bool loop);
    // Refills one half from the reader.
    void FillWaveHalf(int32_t half);
    void FillOggHalf(int32_t half);
    // The workers; param is the SoundBuffer.
    static void WaveStreamThreadProc(void* param);
    static void OggStreamThreadProc(void* param);

    std::unique_ptr<platform::AudioBuffer> buffer;
    uint32_t frequency;
    int32_t volume;
    int32_t pan;
    uint8_t streamReady;
    uint8_t loop;
    int32_t bufferBytes;
    int32_t halfBytes;
    std::unique_ptr<platform::AudioNotify> notify;
    std::unique_ptr<WaveReader> waveReader;
    std::unique_ptr<OggReader> oggReader;
    std::unique_ptr<StreamEvents> events;
    std::unique_ptr<StreamThread> thread;
    int32_t nextHalf;
    // Length of a static sound in milliseconds; 0 for a stream.
    uint32_t durationMs;
    // A sound pack's data file that a streamed WAV reads from, closed at the release.
    std::unique_ptr<platform::File> ownedHandle;

private:
    // Makes the static buffer, locks it whole (restoring a lost buffer once) and hands the
    // regions to fill; false when any of that fails, after unlocking.
    template <typename Fill>
    bool CreateStatic(const platform::WaveFormat& format, uint32_t size, platform::AudioDevice* device, Fill fill);
    void ReadSettings();
    bool CreateStream(const platform::WaveFormat& format, int32_t bytes, platform::AudioDevice* device);
    // The worker's loop, and the end of a thread that may be left from an earlier start.
    void RunStream(bool ogg);
    void EndWorker();
    // Locks one half, restoring a lost buffer once.
    bool LockHalf(int32_t half, platform::LockedRegions& regions);
    // A non-looping stream's reads: the sound up to its end, then silence.
    void ReadWaveUntilEnd(uint8_t* dest, uint32_t len);
    void ReadOggUntilEnd(uint8_t* dest, uint32_t len);
    void FillSilence(uint8_t* dest, uint32_t len) const;

    // The notifications are in place: the stream can start.
    uint8_t notifyReady;
    // Without looping: the end of the sound has been written, and notifications since.
    uint8_t soundEnded;
    int32_t wakesAfterEnd;
};
