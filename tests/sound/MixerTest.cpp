/*
 * Drives the mixer through the headless platform: buffers are created on a device, locked, filled
 * and played, while Advance moves a virtual clock by milliseconds. Results are read back through
 * the cursor position, the status, Mixer::Inspect, the notification counters and the captured
 * output. In the default mono format one millisecond is about 44 frames or 88 bytes, which ties
 * the buffer sizes and offsets to the times the tests advance.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>

#include "platform/Mixer.h"
#include "platform/Sound.h"
#include "platform/headless/Headless.h"

namespace {

using namespace platform;

// Counts notifications; the counter is atomic, so Notify may come from another thread than the one
// that reads it.
class Counter : public NotifyTarget {
public:
    void Notify() override { ++count; }
    std::atomic<int> count{0};
};

const WaveFormat kMono16 = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};

class MixerTest : public testing::Test {
protected:
    void SetUp() override
    {
        hp = &headless::Install();
        device = Sound().CreateDevice();
        ASSERT_NE(device, nullptr);
    }

    std::unique_ptr<AudioBuffer> Make(uint32_t bytes, const WaveFormat& format = kMono16,
                                      uint32_t flags = 0x181E0)
    {
        BufferDesc desc;
        desc.dwFlags = flags;
        desc.dwBufferBytes = bytes;
        desc.lpwfxFormat = &format;
        std::unique_ptr<AudioBuffer> buffer;
        // EXPECT and not ASSERT, because a fatal assertion can only be used in a function
        // returning void.
        EXPECT_EQ(device->CreateSoundBuffer(desc, buffer), SoundResult::Ok);
        return buffer;
    }

    uint32_t Position(AudioBuffer& b)
    {
        uint32_t play = 0, write = 0;
        EXPECT_EQ(b.GetCurrentPosition(play, write), SoundResult::Ok);
        return play;
    }

    headless::HeadlessPlatform* hp = nullptr;
    std::unique_ptr<AudioDevice> device;
};

TEST_F(MixerTest, BuffersTakeOnlyPlayablePcmFormatsAndSizes)
{
    struct Row {
        const char* name;
        // Fields run tag, channels, rate, bytes per second, block align, bits and extra size.
        // Block align must be channels * bits / 8 and bytes per second must be rate * block align:
        // stereo 16 at 200000 Hz gives 4 and 800000.
        WaveFormat format;
        // Must be a whole number of frames: 3 bytes do not divide into frames of 2.
        uint32_t bytes;
        SoundResult result;
    };
    const Row rows[] = {
        {"mono 16", kMono16, 100, SoundResult::Ok},
        {"stereo 8 at 100 Hz", {1, 2, 100, 200, 2, 8, 0}, 4, SoundResult::Ok},
        {"stereo 16 at 200000 Hz", {1, 2, 200000, 800000, 4, 16, 0}, 400, SoundResult::Ok},
        {"ADPCM", {2, 1, 22050, 11025, 512, 4, 32}, 100, SoundResult::BadFormat},
        {"no channels", {1, 0, 22050, 0, 0, 16, 0}, 100, SoundResult::BadFormat},
        {"three channels", {1, 3, 22050, 132300, 6, 16, 0}, 100, SoundResult::BadFormat},
        {"24-bit", {1, 1, 22050, 66150, 3, 24, 0}, 100, SoundResult::BadFormat},
        {"99 Hz", {1, 1, 99, 198, 2, 16, 0}, 100, SoundResult::BadFormat},
        {"200001 Hz", {1, 1, 200001, 400002, 2, 16, 0}, 100, SoundResult::BadFormat},
        {"block align wrong", {1, 2, 22050, 88200, 2, 16, 0}, 100, SoundResult::BadFormat},
        {"average rate wrong", {1, 1, 22050, 22050, 2, 16, 0}, 100, SoundResult::BadFormat},
        {"3 bytes", kMono16, 3, SoundResult::InvalidParam},
        {"past the largest size", kMono16, DSBSIZE_MAX + 1, SoundResult::InvalidParam},
    };
    for (const Row& row : rows) {
        BufferDesc desc;
        desc.dwFlags = 0x181E0;
        desc.dwBufferBytes = row.bytes;
        desc.lpwfxFormat = &row.format;
        std::unique_ptr<AudioBuffer> buffer;
        EXPECT_EQ(device->CreateSoundBuffer(desc, buffer), row.result) << row.name;
        // A refused request must leave the pointer empty.
        EXPECT_EQ(buffer != nullptr, row.result == SoundResult::Ok) << row.name;
    }
    // Giving no format at all is reported as a bad parameter, not as a bad format.
    BufferDesc none;
    none.dwBufferBytes = 100;
    std::unique_ptr<AudioBuffer> buffer;
    EXPECT_EQ(device->CreateSoundBuffer(none, buffer), SoundResult::InvalidParam);
}

TEST_F(MixerTest, NewBufferIsSilentStoppedAtItsStartAndAtFullLevel)
{
    const WaveFormat eight = {1, 1, 22050, 22050, 1, 8, 0};
    auto buffer = Make(10, eight);
    MixerBufferInfo info;
    ASSERT_TRUE(Mixer::Inspect(*buffer, info));
    // Unsigned 8-bit samples have their zero line at 0x80, so silence is not zero bytes.
    EXPECT_EQ(info.bytes, std::vector<uint8_t>(10, 0x80));
    EXPECT_EQ(info.status, 0u);
    EXPECT_EQ(info.position, 0u);
    // The start values differ from the expected ones, so a getter that writes nothing is noticed.
    int32_t level = 1, pan = 1;
    uint32_t frequency = 0;
    EXPECT_EQ(buffer->GetVolume(level), SoundResult::Ok);
    EXPECT_EQ(buffer->GetPan(pan), SoundResult::Ok);
    EXPECT_EQ(buffer->GetFrequency(frequency), SoundResult::Ok);
    EXPECT_EQ(level, 0);
    EXPECT_EQ(pan, 0);
    EXPECT_EQ(frequency, 22050u);
}

TEST_F(MixerTest, PositionsFireWhenTheCursorReachesThemAndStopFiresOnStop)
{
    auto buffer = Make(88200); // one second
    Counter start, half, stop;
    auto notify = buffer->QueryNotify();
    ASSERT_NE(notify, nullptr);
    const NotifyPosition positions[] = {{0, &start}, {44100, &half}, {DSBPN_OFFSETSTOP, &stop}};
    ASSERT_EQ(notify->SetNotificationPositions(3, positions), SoundResult::Ok);

    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), SoundResult::Ok);
    EXPECT_EQ(start.count, 1); // the cursor stands on 0 as the play starts
    EXPECT_EQ(half.count, 0);
    // Byte 44100 is reached after 44100 / 88200 s = 500 ms, so one millisecond earlier nothing may
    // fire.
    hp->Advance(499);
    EXPECT_EQ(half.count, 0);
    hp->Advance(1);
    EXPECT_EQ(half.count, 1);
    EXPECT_EQ(start.count, 1);
    hp->Advance(500);
    // The wrap at 1000 ms brings the cursor back to 0, which fires that position again.
    EXPECT_EQ(start.count, 2);
    // Changing positions is refused while playing.
    EXPECT_EQ(notify->SetNotificationPositions(3, positions), SoundResult::InvalidCall);
    hp->Advance(500);
    EXPECT_EQ(half.count, 2);
    // Looping past the end is no stop.
    EXPECT_EQ(stop.count, 0);
    ASSERT_EQ(buffer->Stop(), SoundResult::Ok);
    EXPECT_EQ(stop.count, 1);
    // The buffer already stands still, so a second Stop reports nothing.
    ASSERT_EQ(buffer->Stop(), SoundResult::Ok);
    EXPECT_EQ(stop.count, 1);
    hp->Advance(2000);
    EXPECT_EQ(start.count, 2);
    EXPECT_EQ(half.count, 2);
}

TEST_F(MixerTest, EndOfAPlayWithoutLoopFiresStopButNotTheStart)
{
    auto buffer = Make(8820); // 100 ms
    Counter start, stop;
    auto notify = buffer->QueryNotify();
    const NotifyPosition positions[] = {{0, &start}, {DSBPN_OFFSETSTOP, &stop}};
    ASSERT_EQ(notify->SetNotificationPositions(2, positions), SoundResult::Ok);
    ASSERT_EQ(buffer->Play(0), SoundResult::Ok);
    hp->Advance(150);
    // The one comes from Play. The cursor goes back to 0 at the end, but that return does not
    // count as reaching 0.
    EXPECT_EQ(start.count, 1);
    EXPECT_EQ(stop.count, 1);
    EXPECT_EQ(Position(*buffer), 0u);
    uint32_t status = 99;
    ASSERT_EQ(buffer->GetStatus(status), SoundResult::Ok);
    EXPECT_EQ(status, 0u);
}

TEST_F(MixerTest, NotificationsAreRefusedOutsideTheBufferAndWithoutTheirCapability)
{
    auto buffer = Make(1000);
    Counter c;
    auto notify = buffer->QueryNotify();
    // Offsets run from 0 to 999 here, so 1000 is the first one outside.
    const NotifyPosition past[] = {{1000, &c}};
    const NotifyPosition noTarget[] = {{0, nullptr}};
    EXPECT_EQ(notify->SetNotificationPositions(1, past), SoundResult::InvalidParam);
    EXPECT_EQ(notify->SetNotificationPositions(1, noTarget), SoundResult::InvalidParam);
    auto plain = Make(1000, kMono16, DSBCAPS_CTRLVOLUME);
    EXPECT_EQ(plain->QueryNotify(), nullptr);
    // The holder outliving its buffer changes nothing heard.
    buffer.reset();
    const NotifyPosition ok[] = {{0, &c}};
    EXPECT_EQ(notify->SetNotificationPositions(1, ok), SoundResult::Ok);
}

TEST_F(MixerTest, WritesToAPlayingBufferArriveAtUnlockAndTheMixReadsOnMeanwhile)
{
    auto buffer = Make(400); // 200 frames, looping
    ASSERT_EQ(buffer->Play(DSBPLAY_LOOPING), SoundResult::Ok);
    LockedRegions r;
    // 200 bytes from 300 run over the end of the 400: the first region is 300 to 399, the second 0
    // to 99.
    ASSERT_EQ(buffer->Lock(300, 200, r), SoundResult::Ok);
    EXPECT_EQ(r.firstBytes, 100u);
    EXPECT_EQ(r.secondBytes, 100u);
    ASSERT_NE(r.second, nullptr);
    LockedRegions again;
    EXPECT_EQ(buffer->Lock(0, 10, again), SoundResult::InvalidCall);
    std::memset(r.first, 0x11, r.firstBytes);
    std::memset(r.second, 0x22, r.secondBytes);
    hp->captureSound = true;
    // One millisecond reads 44 frames, bytes 0 to 87, which lie in the second region already
    // filled with 0x22; silence shows that pending bytes are not heard before Unlock.
    hp->Advance(1);
    EXPECT_EQ(hp->mixedSound, std::vector<int16_t>(hp->mixedSound.size(), 0));
    ASSERT_EQ(buffer->Unlock(r), SoundResult::Ok);
    MixerBufferInfo info;
    ASSERT_TRUE(Mixer::Inspect(*buffer, info));
    EXPECT_EQ(info.bytes[0], 0x22);
    EXPECT_EQ(info.bytes[99], 0x22);
    // Bytes 100 to 299 lay outside the lock and keep their silence.
    EXPECT_EQ(info.bytes[100], 0);
    EXPECT_EQ(info.bytes[300], 0x11);
    EXPECT_EQ(buffer->Unlock(r), SoundResult::InvalidCall);
    EXPECT_EQ(buffer->Lock(0, 401, again), SoundResult::InvalidParam);
    EXPECT_EQ(buffer->Lock(400, 1, again), SoundResult::InvalidParam);
}

TEST_F(MixerTest, BufferLockedWhileStoppedIsNotHeardUntilUnlocked)
{
    auto buffer = Make(400);
    LockedRegions r;
    ASSERT_EQ(buffer->Lock(0, 400, r), SoundResult::Ok);
    ASSERT_EQ(buffer->Play(0), SoundResult::Ok);
    hp->captureSound = true;
    hp->Advance(1);
    // Play succeeds on the locked buffer, but the cursor waits at the start.
    EXPECT_EQ(Position(*buffer), 0u);
    for (uint32_t i = 0; i < 200; ++i) {
        r.first[2 * i] = 0x00;
        // Low byte first, so the sample is 0x1000.
        r.first[2 * i + 1] = 0x10; // 4096
    }
    ASSERT_EQ(buffer->Unlock(r), SoundResult::Ok);
    hp->Advance(1);
    // Two advances of 1 ms give 44 stereo frames each. Frame 44 is the first one mixed after
    // Unlock, and 2 * 87 + 1 is the right channel of the last frame.
    ASSERT_EQ(hp->mixedSound.size(), 2u * 88);
    EXPECT_EQ(hp->mixedSound[0], 0);
    EXPECT_EQ(hp->mixedSound[2 * 44], 4096);
    EXPECT_EQ(hp->mixedSound[2 * 87 + 1], 4096);
}

TEST_F(MixerTest, PrimaryBufferSetsItsFormatOnlyAtThePriorityLevel)
{
    BufferDesc desc;
    desc.dwFlags = 0xC1;
    std::unique_ptr<AudioBuffer> primary;
    ASSERT_EQ(device->CreateSoundBuffer(desc, primary), SoundResult::Ok);
    const WaveFormat format = {1, 2, 44100, 176400, 4, 16, 0};
    // Refused until the device has the priority level; the same call then succeeds.
    EXPECT_EQ(primary->SetFormat(format), SoundResult::PriorityLevelNeeded);
    ASSERT_EQ(device->SetCooperativeLevel(DSSCL_PRIORITY), SoundResult::Ok);
    EXPECT_EQ(primary->SetFormat(format), SoundResult::Ok);
    uint32_t frequency = 0;
    EXPECT_EQ(primary->GetFrequency(frequency), SoundResult::Ok);
    EXPECT_EQ(frequency, 44100u);
    EXPECT_NE(primary->Play(0), SoundResult::Ok);
    // The primary buffer is alive at this point but is not counted.
    EXPECT_EQ(headless::SoundBuffersAlive(), 0u);
    // A primary buffer takes no size of its own, so giving one is refused.
    desc.dwBufferBytes = 4;
    std::unique_ptr<AudioBuffer> sized;
    EXPECT_EQ(device->CreateSoundBuffer(desc, sized), SoundResult::InvalidParam);
}

} // namespace
