// Movies decoded with FFmpeg: pictures scaled into the window's destination rectangle and
// shown by the main thread at each pass, sound resampled into a ring buffer of the sound
// device, whose play cursor is the movie's clock.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <strings.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/Events.h"
#include "platform/Files.h"
#include "platform/Sound.h"
#include "platform/Window.h"
#include "platform/sdl/SdlServices.h"

namespace sdl {

namespace {

using platform::MovieResult;

constexpr uint32_t kOutRate = 44100;
constexpr uint32_t kRingFrames = kOutRate;      // one second of sound
constexpr uint32_t kWakeFrames = kOutRate / 100; // the worker wakes every 10 ms of sound
constexpr uint32_t kAheadFrames = kOutRate / 2;  // sound decoded ahead of the cursor
// With less than this written ahead, silence goes in, so the cursor never replays old sound.
constexpr uint32_t kLowFrames = kOutRate / 10;
// Fill lets the queue grow to twice this while it still looks for sound.
constexpr size_t kMaxPictures = 12; // pictures decoded ahead
constexpr int kMaxProbePackets = 1024;
// Bounds the reading in one turn of Fill, so that sound and pictures are served even when packets
// give nothing wanted.
constexpr int kPacketsPerStep = 64;
constexpr int kIoBytes = 32768;
constexpr int kMaxSide = 4096;

// The events of a worker: 0 ends it, 1 is the sound cursor moving on.
constexpr uint32_t kQuitEvent = 0;
constexpr uint32_t kWakeEvent = 1;

// Monotonic, so a change of the system's date cannot move the movie's clock.
int64_t NowMs()
{
    timespec ts;
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Takes less than 1000 ms: the whole wait goes into the nanoseconds field, which must stay below
// one second.
void SleepMs(long ms)
{
    timespec ts{0, ms * 1000000L};
    ::nanosleep(&ts, nullptr);
}

int ReadFile(void* opaque, uint8_t* buf, int size)
{
    if (size <= 0)
        return 0;
    const size_t n = static_cast<platform::File*>(opaque)->Read(buf, static_cast<size_t>(size));
    // FFmpeg wants the end of the data as AVERROR_EOF, not as a count of zero.
    return n ? static_cast<int>(n) : AVERROR_EOF;
}

int64_t SeekFile(void* opaque, int64_t offset, int whence)
{
    auto* file = static_cast<platform::File*>(opaque);
    const int64_t size = file->Size();
    int64_t base = 0;
    // AVSEEK_FORCE is only a hint added to the mode and is masked off. AVSEEK_SIZE asks for the
    // length and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
        return size;
    case SEEK_SET:
        break;
    case SEEK_CUR:
        base = file->Tell();
        break;
    case SEEK_END:
        base = size;
        break;
    default:
        return -1;
    }
    // With base not negative, max - base cannot overflow, so the sum is tested before it is made.
    if (base < 0 || offset > std::numeric_limits<int64_t>::max() - base)
        return -1;
    const int64_t to = base + offset;
    return file->Seek(to) ? to : -1;
}

struct Picture {
    std::vector<uint8_t> pixels; // rows top-down, stride bytes apart
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
    // Due time in milliseconds from the start of the video stream, compared with the player's
    // clockMs.
    int64_t ms = 0;
};

// The file's container and its decoders, opened anew for every start from the beginning.
struct Demuxer {
    ~Demuxer() { Close(); }

    // Succeeds if at least one wanted stream has a decoder. A failure may leave parts allocated;
    // the next Close, from here or the destructor, frees them. The file is borrowed and must
    // outlive the container, since the callbacks read through it.
    bool Open(platform::File& file, bool aviOnly, bool wantVideo, bool wantAudio)
    {
        Close();
        if (!file.Seek(0))
            return false;
        auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBytes));
        if (!buffer)
            return false;
        io = avio_alloc_context(buffer, kIoBytes, 0, &file, ReadFile, nullptr, SeekFile);
        if (!io) {
            // Until the I/O context exists, nothing else owns the buffer.
            av_free(buffer);
            return false;
        }
        format = avformat_alloc_context();
        if (!format)
            return false;
        format->pb = io;
        format->flags |= AVFMT_FLAG_CUSTOM_IO;
        const AVInputFormat* avi = aviOnly ? av_find_input_format("avi") : nullptr;
        // A failed open frees the context itself.
        if (avformat_open_input(&format, nullptr, avi, nullptr) < 0) {
            format = nullptr;
            return false;
        }
        if (avformat_find_stream_info(format, nullptr) < 0)
            return false;
        if (wantVideo)
            OpenVideo();
        if (wantAudio)
            OpenAudio();
        return video || audio;
    }

    void Close()
    {
        // The decoders go first, then the container, then the I/O context that the container reads
        // through. Every pointer ends up null, so closing twice does no harm.
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        videoIndex = audioIndex = -1;
        if (format)
            avformat_close_input(&format);
        if (io) {
            // With custom I/O, closing the container leaves the context and its buffer to us. The
            // buffer is freed through io because FFmpeg may have replaced the one given in Open.
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    // Gives null when no stream or decoder fits; index is set only on success, so it stays -1
    // otherwise.
    AVCodecContext* OpenDecoder(AVMediaType type, int& index)
    {
        const AVCodec* codec = nullptr;
        const int found = av_find_best_stream(format, type, -1, -1, &codec, 0);
        if (found < 0 || !codec)
            return nullptr;
        AVCodecContext* context = avcodec_alloc_context3(codec);
        if (!context || avcodec_parameters_to_context(context, format->streams[found]->codecpar) < 0 ||
            avcodec_open2(context, codec, nullptr) < 0) {
            avcodec_free_context(&context);
            return nullptr;
        }
        index = found;
        return context;
    }

    void OpenVideo()
    {
        video = OpenDecoder(AVMEDIA_TYPE_VIDEO, videoIndex);
        if (!video)
            return;
        const AVStream* stream = format->streams[videoIndex];
        // Invalid time bases fall back to milliseconds, which keeps the later rescaling from
        // dividing by zero.
        timeBase = stream->time_base.num > 0 && stream->time_base.den > 0 ? stream->time_base : AVRational{1, 1000};
        start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
        const AVRational rate = av_guess_frame_rate(format, const_cast<AVStream*>(stream), nullptr);
        frameMs = 40;
        // The length of one frame, used when a frame has no time of its own. At 30000/1001 frames
        // a second it is 1000 * 1001 / 30000 = 33 ms.
        if (rate.num > 0 && rate.den > 0)
            frameMs = std::clamp<int64_t>(int64_t{1000} * rate.den / rate.num, 1, 1000);
    }

    void OpenAudio() { audio = OpenDecoder(AVMEDIA_TYPE_AUDIO, audioIndex); }

    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    int videoIndex = -1;
    int audioIndex = -1;
    AVRational timeBase{1, 1000};
    int64_t start = 0;
    int64_t frameMs = 40;
};

// Turns the ring's position notifications into the worker's wake event; it does no decoding
// itself.
class WakeTarget : public platform::NotifyTarget {
public:
    explicit WakeTarget(platform::EventGroup* group) : group(group) {}
    void Notify() override { group->Signal(kWakeEvent); }

private:
    platform::EventGroup* group;
};

} // namespace

// One open movie. The main thread opens, starts, stops and closes it; while it plays, the
// worker alone touches the decoders and the sound, and hands pictures over under a lock.
class MoviePlayer {
public:
    // wake keeps a pointer to events, so events must stay declared before it.
    MoviePlayer(SdlMovie* owner, uint32_t id) : owner(owner), id(id), wake(&events) {}
    ~MoviePlayer() { Close(); }

    bool Open(const char* type, const char* path);
    void SetWindow()
    {
        std::lock_guard<std::mutex> lock(pictureMutex);
        shown = true;
    }
    void SetDestination(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        std::lock_guard<std::mutex> lock(pictureMutex);
        destX = x;
        destY = y;
        // Sizes are held to 1..kMaxSide, so the scaler never gets an empty or huge target.
        // Pictures already decoded keep their old size.
        destWidth = std::clamp(w, 1, kMaxSide);
        destHeight = std::clamp(h, 1, kMaxSide);
    }
    bool Play();
    void Stop();
    bool SeekToStart();
    void Close();
    // Main thread: the newest picture due, into the window.
    void Present();

private:
    void EndWorker();
    void Run();
    void RunTimed();
    // One turn of the worker: the clock, decoding, sound, pictures; true at the end.
    bool Step();
    void Fill();
    void UpdateClock();
    void ReadPacket();
    void ReceiveVideo();
    void ReceiveAudio();
    void ConvertPicture(const AVFrame* frame);
    void ConvertSound(const AVFrame* frame);
    bool ResetResampler(const AVFrame* frame);
    void WriteSound();
    bool WriteRing(const int16_t* samples, uint32_t frames);
    void ClearRing();
    void Finish();
    void ResetDecoding();
    // Counted in frames: the vector holds two samples, left and right, for each.
    size_t SoundPending() const { return (sound.size() - soundRead) / 2; }

    // Not owned; it takes the end notifications.
    SdlMovie* owner;
    uint32_t id;
    platform::File file;
    Demuxer demux;
    bool aviOnly = true;
    bool useVideo = true;
    bool useAudio = true;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    int resamplerFormat = -1;
    int resamplerRate = 0;
    AVChannelLayout resamplerLayout{};

    // Decoding state: the worker's while it runs, the main thread's otherwise.
    std::deque<Picture> pictures;
    std::vector<int16_t> sound; // stereo, not yet in the ring
    size_t soundRead = 0;
    // No more packets will be read; queued pictures and sound may still be waiting to go out.
    bool demuxDone = false;
    int64_t nextPictureMs = 0;
    // When the last picture decoded so far has had its full time on the screen.
    int64_t videoEndMs = 0;
    int64_t clockMs = 0;
    // Used only without a ring, when the wall clock paces the movie.
    int64_t lastTick = 0;
    // This and the next two count on and do not wrap at the ring's end; written - played is how
    // much lies ahead of the cursor.
    uint64_t written = 0;    // frames of the ring's timeline written
    uint64_t played = 0;     // frames of it played
    uint64_t soundEnd = 0;   // the timeline's end of the movie's own sound
    uint32_t lastCursor = 0;

    // Shared with the worker.
    platform::EventGroup events{2};
    WakeTarget wake;
    std::unique_ptr<platform::AudioDevice> device;
    std::unique_ptr<platform::AudioBuffer> ring;
    std::unique_ptr<platform::AudioNotify> ringNotify;
    std::thread worker;
    std::atomic<bool> quit{false};
    std::atomic<bool> finished{false};
    std::atomic<bool> endPending{false}; // a play waits for its end notification

    std::mutex pictureMutex;
    bool shown = false;
    int32_t destX = 0, destY = 0, destWidth = 1, destHeight = 1;
    // The newest picture handed over by the worker, guarded by pictureMutex; fresh tells whether
    // the main thread has yet to take it.
    Picture due;
    bool fresh = false;
    Picture presented; // main thread
};

bool MoviePlayer::Open(const char* type, const char* path)
{
    // This type allows only the AVI container; with others FFmpeg finds out the format from the
    // data.
    aviOnly = ::strcasecmp(type, "AVIVideo") == 0;
    if (!file.OpenRead(path, platform::File::Share::Read))
        return false;
    if (!demux.Open(file, aviOnly, true, true))
        return false;
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    if (!packet || !frame)
        return false;
    if (demux.video)
        SetDestination(0, 0, demux.video->width, demux.video->height);
    // Something must decode: a stream that gives nothing is left out, and a movie whose
    // streams all give nothing does not open.
    for (int i = 0; i < kMaxProbePackets && !demuxDone; ++i) {
        // No worker runs yet, so the main thread may decode here. The loop stops once each opened
        // stream has given something, at the end of the data or at the packet limit.
        ReadPacket();
        if ((!demux.video || !pictures.empty()) && (!demux.audio || SoundPending() > 0))
            break;
        // Pictures enough to know it decodes; sound may come much later.
        if (pictures.size() > 1)
            pictures.pop_front();
    }
    useVideo = !pictures.empty();
    useAudio = demux.audio && SoundPending() > 0;
    if (!useVideo && !useAudio)
        return false;
    // The probe used up the start of the movie, so the file is opened again from the top with just
    // the streams that decoded.
    if (!demux.Open(file, aviOnly, useVideo, useAudio))
        return false;
    ResetDecoding();

    // The sound's ring; without a sound device the wall clock paces the movie.
    device = platform::Sound().CreateDevice();
    if (device) {
        const platform::WaveFormat format = {platform::WAVE_FORMAT_PCM, 2, kOutRate, kOutRate * 4, 4, 16, 0};
        platform::BufferDesc desc;
        desc.dwFlags = platform::DSBCAPS_CTRLVOLUME | platform::DSBCAPS_CTRLPOSITIONNOTIFY |
                       platform::DSBCAPS_GETCURRENTPOSITION2 | platform::DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = kRingFrames * 4;
        desc.lpwfxFormat = &format;
        std::vector<platform::NotifyPosition> positions;
        // One position for every 441 frames, 1764 bytes apart, so the one-second ring gets 100 of
        // them.
        for (uint32_t f = 0; f < kRingFrames; f += kWakeFrames)
            positions.push_back({f * 4, &wake});
        if (device->CreateSoundBuffer(desc, ring) != platform::SoundResult::Ok || !(ringNotify = ring->QueryNotify()) ||
            ringNotify->SetNotificationPositions(static_cast<uint32_t>(positions.size()), positions.data()) !=
                platform::SoundResult::Ok) {
            // A ring without notifications would never wake the worker. It is dropped, and the
            // wall clock takes over as if there were no device.
            ringNotify.reset();
            ring.reset();
        }
    }
    return true;
}

// Only while no worker runs, as nothing here is locked. The resampler goes too, because it may
// hold sound from before the jump.
void MoviePlayer::ResetDecoding()
{
    pictures.clear();
    sound.clear();
    soundRead = 0;
    demuxDone = false;
    nextPictureMs = 0;
    videoEndMs = 0;
    clockMs = 0;
    written = played = soundEnd = 0;
    lastCursor = 0;
    finished = false;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
}

bool MoviePlayer::Play()
{
    // Already playing: nothing is restarted. A worker that came to its end is still joinable and
    // must be joined before a new thread can be assigned to it.
    if (worker.joinable() && !finished)
        return true;
    EndWorker();
    // What the first moments need is in place before the sound starts.
    lastTick = NowMs();
    Fill();
    quit = false;
    finished = false;
    endPending = true;
    // EndWorker may have left the quit event set, which would end the new worker at its first
    // wait.
    events.ResetAll();
    if (ring) {
        if (ring->Play(platform::DSBPLAY_LOOPING) != platform::SoundResult::Ok) {
            endPending = false;
            return false;
        }
        events.BeginWatch();
        // The first turn need not wait for the cursor to reach a notification.
        events.Signal(kWakeEvent);
    }
    try {
        worker = ring ? std::thread(&MoviePlayer::Run, this) : std::thread(&MoviePlayer::RunTimed, this);
    } catch (const std::system_error&) {
        // Without a worker nobody would refill the looping ring, so what was begun above is
        // undone.
        if (ring) {
            events.EndWatch();
            ring->Stop();
        }
        endPending = false;
        return false;
    }
    return true;
}

void MoviePlayer::EndWorker()
{
    if (!worker.joinable())
        return;
    // RunTimed looks at the flag and Run waits for the event, so both are set. After the join the
    // decoding state belongs to the calling thread again.
    quit = true;
    events.Signal(kQuitEvent);
    worker.join();
}

// Keeps the decoded pictures, the sound and the clock, so a later Play goes on from here;
// SeekToStart is what rewinds.
void MoviePlayer::Stop()
{
    EndWorker();
    if (ring)
        ring->Stop();
    // Comes after the join, when the worker can post no more. A successful end still in the queue
    // would otherwise arrive after the stop.
    owner->DropEnds(id);
    // The exchange lets just one of Stop and Finish report a play.
    if (endPending.exchange(false))
        owner->Post(platform::MCI_NOTIFY_ABORTED, id);
}

bool MoviePlayer::SeekToStart()
{
    Stop();
    // Before ResetDecoding: filling the ring with silence moves written on by a whole ring, and
    // the reset takes it back to zero.
    ClearRing();
    ResetDecoding();
    if (!demux.Open(file, aviOnly, useVideo, useAudio)) {
        // Nothing more to play: a play ends at once.
        demuxDone = true;
        return false;
    }
    return true;
}

void MoviePlayer::Close()
{
    // First, since the worker uses all that is freed below. The file closes last because the
    // demuxer reads through it. A second call finds only null pointers and closed parts.
    Stop();
    ringNotify.reset();
    ring.reset();
    device.reset();
    demux.Close();
    sws_freeContext(scaler);
    scaler = nullptr;
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    av_packet_free(&packet);
    av_frame_free(&frame);
    file.Close();
}

// The worker's loop with a ring: it sleeps until the cursor passes a notification or an end is
// asked for. Ending by the quit event skips Finish, so endPending stays set for Stop to report.
void MoviePlayer::Run()
{
    for (;;) {
        if (events.WaitAny() == kQuitEvent)
            break;
        if (Step()) {
            Finish();
            break;
        }
    }
    events.EndWatch();
}

// Without a ring no cursor wakes the worker, so it takes a turn about every 5 ms and checks quit
// in between.
void MoviePlayer::RunTimed()
{
    while (!quit) {
        if (Step()) {
            Finish();
            break;
        }
        SleepMs(5);
    }
}

// Runs on the worker when the movie has played out. Setting finished lets the next Play join this
// thread rather than take it for a running one.
void MoviePlayer::Finish()
{
    if (ring)
        ring->Stop();
    finished = true;
    if (endPending.exchange(false))
        owner->Post(platform::MCI_NOTIFY_SUCCESSFUL, id);
}

bool MoviePlayer::Step()
{
    Fill();
    // The silence added by WriteSound is not counted in soundEnd; if it were, written would stay
    // ahead of the cursor and the movie would never end. A video longer than its sound is held
    // open by videoEndMs.
    return demuxDone && pictures.empty() && SoundPending() == 0 && clockMs >= videoEndMs && played >= soundEnd;
}

// Play calls this before the worker starts, and the worker on each turn after that, so the two
// never run it at once.
void MoviePlayer::Fill()
{
    UpdateClock();
    for (int i = 0; i < kPacketsPerStep && !demuxDone; ++i) {
        const bool wantPicture = demux.video && pictures.size() < kMaxPictures;
        // Sound may lie behind many pictures in the file, so reading goes on past the usual
        // picture limit, up to 24, until half a second of sound is decoded or in the ring.
        const bool wantSound = ring && demux.audio && pictures.size() < 2 * kMaxPictures &&
                               SoundPending() + (written - played) < kAheadFrames;
        if (!wantPicture && !wantSound)
            break;
        ReadPacket();
    }
    WriteSound();
    // The newest picture whose time has come; older ones due as well are skipped.
    bool got = false;
    Picture latest;
    // With the clock at 100 ms and pictures at 40, 80 and 120, the one at 40 is dropped, 80 is
    // handed over and 120 waits.
    while (!pictures.empty() && pictures.front().ms <= clockMs) {
        latest = std::move(pictures.front());
        pictures.pop_front();
        got = true;
    }
    if (got) {
        {
            std::lock_guard<std::mutex> lock(pictureMutex);
            due = std::move(latest);
            fresh = true;
        }
        // The main loop may be asleep: the picture is shown at its time.
        WakeMainLoop();
    }
}

void MoviePlayer::UpdateClock()
{
    if (!ring) {
        const int64_t now = NowMs();
        // Adds the time since the last turn. Play sets lastTick anew, so time spent stopped does
        // not count.
        clockMs += std::max<int64_t>(0, now - lastTick);
        lastTick = now;
        return;
    }
    uint32_t play = 0, write = 0;
    if (ring->GetCurrentPosition(play, write) != platform::SoundResult::Ok)
        return;
    const uint32_t cursor = play / 4;
    // The remainder handles the wrap: from 44000 to 300 the cursor moved (300 + 44100 - 44000) %
    // 44100 = 400 frames. This holds while calls come less than one ring, a second, apart.
    played += (cursor + kRingFrames - lastCursor) % kRingFrames;
    lastCursor = cursor;
    // Fell behind the cursor: what it played meanwhile is lost, go on from where it is.
    if (played > written)
        written = played;
    // Frames played to milliseconds: 22050 frames are 500 ms.
    clockMs = static_cast<int64_t>(played * 1000 / kOutRate);
}

// Reads one packet and pushes all it decodes to into pictures or sound. Packets of other streams
// are thrown away.
void MoviePlayer::ReadPacket()
{
    if (av_read_frame(demux.format, packet) < 0) {
        // The end, or data that cannot be read on: what the decoders hold comes out.
        if (demux.video && avcodec_send_packet(demux.video, nullptr) >= 0)
            ReceiveVideo();
        if (demux.audio && avcodec_send_packet(demux.audio, nullptr) >= 0)
            ReceiveAudio();
        demuxDone = true;
        return;
    }
    if (demux.video && packet->stream_index == demux.videoIndex) {
        if (avcodec_send_packet(demux.video, packet) >= 0)
            ReceiveVideo();
    } else if (demux.audio && packet->stream_index == demux.audioIndex) {
        if (avcodec_send_packet(demux.audio, packet) >= 0)
            ReceiveAudio();
    }
    av_packet_unref(packet);
}

// One packet may give no frame or several. Taking them until the decoder has no more leaves it
// ready for the next packet.
void MoviePlayer::ReceiveVideo()
{
    while (avcodec_receive_frame(demux.video, frame) >= 0) {
        ConvertPicture(frame);
        av_frame_unref(frame);
    }
}

void MoviePlayer::ReceiveAudio()
{
    while (avcodec_receive_frame(demux.audio, frame) >= 0) {
        ConvertSound(frame);
        av_frame_unref(frame);
    }
}

void MoviePlayer::ConvertPicture(const AVFrame* picture)
{
    // Times from the start of the stream; a frame without one follows the one before.
    constexpr int64_t kSane = int64_t{1} << 60;
    const int64_t ts = picture->best_effort_timestamp;
    int64_t ms = nextPictureMs;
    // Both values lie within 2^60, so the subtraction cannot overflow. With a time base of 1/25, a
    // start of 10 and a timestamp of 35, the frame is due at 25 * 40 = 1000 ms.
    if (ts != AV_NOPTS_VALUE && ts > -kSane && ts < kSane && demux.start > -kSane && demux.start < kSane)
        ms = std::max<int64_t>(0, av_rescale_q(ts - demux.start, demux.timeBase, AVRational{1, 1000}));
    // Moved on before the checks below, so a frame that cannot be converted still takes up its
    // time.
    nextPictureMs = ms + demux.frameMs;
    videoEndMs = std::max(videoEndMs, nextPictureMs);

    if (picture->width <= 0 || picture->height <= 0 || picture->width > 16384 || picture->height > 16384)
        return;
    int32_t width, height;
    {
        // The lock covers only the copy of the size; the slow scaling runs without it, so the main
        // thread is not held up.
        std::lock_guard<std::mutex> lock(pictureMutex);
        width = destWidth;
        height = destHeight;
    }
    // Reuses the scaler while sizes and format stay the same, and replaces it when the movie or
    // the destination changes.
    scaler = sws_getCachedContext(scaler, picture->width, picture->height, static_cast<AVPixelFormat>(picture->format),
                                  width, height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!scaler)
        return;
    Picture out;
    out.width = width;
    out.height = height;
    // Rows are rounded up to a multiple of 32 bytes: a width of 100 needs 300 bytes and gets 320.
    out.stride = (width * 3 + 31) & ~31;
    out.ms = ms;
    out.pixels.resize(static_cast<size_t>(out.stride) * height);
    uint8_t* planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {out.stride, 0, 0, 0};
    if (sws_scale(scaler, picture->data, picture->linesize, 0, picture->height, planes, strides) <= 0)
        return;
    pictures.push_back(std::move(out));
}

// Builds a converter from the frame's sound format to 16-bit stereo at kOutRate. On failure
// resampler is null, and the caller drops that frame's sound.
bool MoviePlayer::ResetResampler(const AVFrame* piece)
{
    swr_free(&resampler);
    av_channel_layout_uninit(&resamplerLayout);
    AVChannelLayout in{};
    // A frame that only tells its number of channels, or has an invalid layout, gets FFmpeg's
    // usual layout for that number.
    if (piece->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_check(&piece->ch_layout) != 1)
        av_channel_layout_default(&in, piece->ch_layout.nb_channels);
    else if (av_channel_layout_copy(&in, &piece->ch_layout) < 0)
        return false;
    AVChannelLayout out{};
    av_channel_layout_default(&out, 2);
    const bool made = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_S16, kOutRate, &in,
                                          static_cast<AVSampleFormat>(piece->format), piece->sample_rate, 0,
                                          nullptr) >= 0 &&
                      swr_init(resampler) >= 0;
    av_channel_layout_uninit(&out);
    if (!made) {
        swr_free(&resampler);
        av_channel_layout_uninit(&in);
        return false;
    }
    // The copied layout's contents pass to the member, so in is not released here.
    resamplerLayout = in;
    resamplerFormat = piece->format;
    resamplerRate = piece->sample_rate;
    return true;
}

void MoviePlayer::ConvertSound(const AVFrame* piece)
{
    if (piece->nb_samples <= 0 || piece->sample_rate <= 0 || piece->ch_layout.nb_channels <= 0)
        return;
    if (!resampler || piece->format != resamplerFormat || piece->sample_rate != resamplerRate ||
        av_channel_layout_compare(&piece->ch_layout, &resamplerLayout) != 0) {
        if (!ResetResampler(piece))
            return;
    }
    // An upper bound that includes samples held back in the resampler. The vector grows by that
    // much and is cut to the real count after the conversion.
    const int room = swr_get_out_samples(resampler, piece->nb_samples);
    if (room <= 0)
        return;
    // All of it went to the ring, so the storage is used again instead of growing for the whole
    // movie.
    if (soundRead > 0 && soundRead == sound.size()) {
        sound.clear();
        soundRead = 0;
    }
    const size_t at = sound.size();
    sound.resize(at + static_cast<size_t>(room) * 2);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(sound.data() + at)};
    const int n = swr_convert(resampler, out, room, const_cast<const uint8_t**>(piece->extended_data),
                              piece->nb_samples);
    sound.resize(at + static_cast<size_t>(std::max(n, 0)) * 2);
}

void MoviePlayer::WriteSound()
{
    if (!ring) {
        // Nothing hears it.
        sound.clear();
        soundRead = 0;
        return;
    }
    // Two wake intervals stay free, 44100 - 882 = 43218 frames at most ahead, so writing does not
    // run into the sound at the cursor.
    const uint64_t limit = kRingFrames - 2 * kWakeFrames;
    while (SoundPending() > 0 && written - played < limit) {
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(SoundPending(), limit - (written - played)));
        if (!WriteRing(sound.data() + soundRead, n))
            break;
        soundRead += size_t{n} * 2;
        // Only real sound moves this; the silence below does not.
        soundEnd = written;
    }
    if (soundRead == sound.size()) {
        sound.clear();
        soundRead = 0;
    }
    // With 1000 frames ahead, 3410 frames of silence bring it up to 4410. The ring loops, so
    // without them the cursor would run into old sound.
    if (written - played < kLowFrames)
        WriteRing(nullptr, static_cast<uint32_t>(kLowFrames - (written - played)));
}

// Writes at the end of the timeline; null samples mean silence. If the lock fails, written stays
// as it was and the caller can try the same frames later. One call must not ask for more than
// kRingFrames.
bool MoviePlayer::WriteRing(const int16_t* samples, uint32_t frames)
{
    platform::LockedRegions regions;
    // The place in the ring in bytes. At 44000 written, 300 frames go in as 100 up to the ring's
    // end and 200 from its start, the second region.
    const uint32_t offset = static_cast<uint32_t>(written % kRingFrames) * 4;
    platform::SoundResult locked = ring->Lock(offset, frames * 4, regions);
    if (locked == platform::SoundResult::BufferLost) {
        ring->Restore();
        locked = ring->Lock(offset, frames * 4, regions);
    }
    if (locked != platform::SoundResult::Ok)
        return false;
    if (samples) {
        std::memcpy(regions.first, samples, regions.firstBytes);
        if (regions.secondBytes)
            std::memcpy(regions.second, reinterpret_cast<const uint8_t*>(samples) + regions.firstBytes,
                        regions.secondBytes);
    } else {
        std::memset(regions.first, 0, regions.firstBytes);
        if (regions.secondBytes)
            std::memset(regions.second, 0, regions.secondBytes);
    }
    ring->Unlock(regions);
    written += frames;
    return true;
}

// Called with the ring stopped. Silence over its whole length keeps sound from before the seek
// from being heard.
void MoviePlayer::ClearRing()
{
    if (!ring)
        return;
    ring->SetCurrentPosition(0);
    written = 0;
    WriteRing(nullptr, kRingFrames);
}

void MoviePlayer::Present()
{
    {
        std::lock_guard<std::mutex> lock(pictureMutex);
        // Before SetWindow the newest picture just stays due, and the first pass afterwards shows
        // it.
        if (!shown || !fresh)
            return;
        fresh = false;
        // Swapping is quick under the lock. The main thread then reads the pixels unlocked, since
        // the worker never touches presented.
        std::swap(presented, due);
    }
    platform::PixelSource source;
    source.bits = presented.pixels.data();
    source.width = presented.width;
    source.height = presented.height;
    source.stride = presented.stride;
    source.bottomUp = false;
    int32_t x, y;
    {
        std::lock_guard<std::mutex> lock(pictureMutex);
        x = destX;
        y = destY;
    }
    platform::Window().Present(source, x, y, presented.width, presented.height, 0, 0);
}

SdlMovie::SdlMovie() = default;
// Defined here because destroying the players needs MoviePlayer's full definition.
SdlMovie::~SdlMovie() { CloseAll(); }

MovieResult SdlMovie::Open(const char* type, const char* path, uint32_t& id)
{
    if (!type || !path)
        return MovieResult::CannotOpen;
    const uint32_t next = nextId;
    auto player = std::make_unique<MoviePlayer>(this, next);
    if (!player->Open(type, path))
        return MovieResult::CannotOpen;
    // An id is used up only by a movie that opened. After the largest value the count goes on at
    // 1, so 0 is never given out.
    nextId = next + 1 ? next + 1 : 1;
    players[next] = std::move(player);
    id = next;
    return MovieResult::Ok;
}

// The pointer is borrowed and ends with the movie's Close; an unknown id gives null.
MoviePlayer* SdlMovie::Find(uint32_t id)
{
    const auto it = players.find(id);
    return it == players.end() ? nullptr : it->second.get();
}

MovieResult SdlMovie::SetWindow(uint32_t id)
{
    MoviePlayer* player = Find(id);
    if (!player)
        return MovieResult::InvalidDevice;
    player->SetWindow();
    return MovieResult::Ok;
}

MovieResult SdlMovie::PutDestination(uint32_t id, int32_t x, int32_t y, int32_t width, int32_t height)
{
    MoviePlayer* player = Find(id);
    if (!player)
        return MovieResult::InvalidDevice;
    if (width <= 0 || height <= 0)
        return MovieResult::Failed;
    player->SetDestination(x, y, width, height);
    return MovieResult::Ok;
}

// Ok also when the movie is already playing. The end is reported later through PollNotify.
MovieResult SdlMovie::Play(uint32_t id)
{
    MoviePlayer* player = Find(id);
    if (!player)
        return MovieResult::InvalidDevice;
    return player->Play() ? MovieResult::Ok : MovieResult::Failed;
}

MovieResult SdlMovie::SeekToStart(uint32_t id)
{
    MoviePlayer* player = Find(id);
    if (!player)
        return MovieResult::InvalidDevice;
    return player->SeekToStart() ? MovieResult::Ok : MovieResult::Failed;
}

MovieResult SdlMovie::Stop(uint32_t id)
{
    MoviePlayer* player = Find(id);
    if (!player)
        return MovieResult::InvalidDevice;
    player->Stop();
    return MovieResult::Ok;
}

MovieResult SdlMovie::Close(uint32_t id)
{
    const auto it = players.find(id);
    if (it == players.end())
        return MovieResult::InvalidDevice;
    // Ends the worker before the entry goes. A play cut short here still posts its aborted
    // notification, which DropEnds leaves in the queue.
    it->second->Close();
    players.erase(it);
    DropEnds(id);
    return MovieResult::Ok;
}

void SdlMovie::PresentFrames()
{
    for (auto& [id, player] : players)
        player->Present();
}

// Gives one notification a call, oldest first; event is left alone when there is none.
bool SdlMovie::PollNotify(platform::WindowEvent& event)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    if (queue.empty())
        return false;
    event = queue.front();
    queue.pop_front();
    return true;
}

void SdlMovie::CloseAll()
{
    // Before taking the queue's lock: closing a player calls DropEnds and perhaps Post, which lock
    // the same mutex and would deadlock. The notifications posted here are then cleared.
    for (auto& [id, player] : players)
        player->Close();
    players.clear();
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.clear();
}

// Called from the worker by Finish and from the main thread by Stop, hence the lock. The main loop
// is woken after it is released, so that it does not wake just to wait.
void SdlMovie::Post(int32_t code, uint32_t id)
{
    {
        std::lock_guard<std::mutex> lock(queueMutex);
        queue.push_back({platform::WindowEvent::Kind::MovieNotify, code, static_cast<int32_t>(id)});
    }
    WakeMainLoop();
}

void SdlMovie::DropEnds(uint32_t id)
{
    std::lock_guard<std::mutex> lock(queueMutex);
    queue.erase(std::remove_if(queue.begin(), queue.end(),
                               [id](const platform::WindowEvent& e) {
                                   // Takes out only successful ends of this movie; aborted ones
                                   // and those of other movies stay.
                                   return e.a == platform::MCI_NOTIFY_SUCCESSFUL &&
                                          e.b == static_cast<int32_t>(id);
                               }),
                queue.end());
}

} // namespace sdl
