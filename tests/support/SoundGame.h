#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "platform/Mixer.h"
#include "platform/Sound.h"
#include "script/QRBMachine.h"
#include "sound/SoundBuffer.h"
#include "sound/SoundChannels.h"
#include "sound/SoundManager.h"
#include "support/EngineHarness.h"
#include "support/SoundFixtures.h"

// A 16-bit mono WAV at rate Hz of ms milliseconds whose samples count up from start: the
// start tells which file a channel holds.
inline std::string CounterWav(uint32_t ms, uint16_t start = 0, uint32_t rate = 44100)
{
    WavSpec spec;
    spec.rate = rate;
    spec.data = CounterPcm16(rate * ms / 1000, 1, start);
    return MakeWav(spec);
}

// A game for the sound tests: common ints 0..7 hold volume settings (0 is 100, 1 is 50, 2 is
// 0 unless the script changes them), game int 15 marks where the script stands.
class SoundGame : public testing::Test {
protected:
    static constexpr int32_t kMark = 15;

    // Runs the engine on INIT = setup, then stop points and a park the test moves past.
    void Start(const std::string& script)
    {
        H().Folder().MakeDir("sav");
        H().Build().Necemem("NECEMEM.QRD", "gameInts 16\ngameStrings 4\ncommonInts 8\ncommonFlags 8\n");
        H().Build().Script("INIT.QRB", "    set cm:0 100\n    set cm:1 50\n    set cm:2 0\n" + script + Park());
        ASSERT_EQ(H().Start(), 0);
    }

    // A stop: the mark is set, then a timer wait that only a second of the clock ends.
    static std::string Stop(int n)
    {
        return "    set gi:15 " + std::to_string(n) + "\n    cmd 13\n    cmd 14 1000\n";
    }
    // The end of the script: the mark 999, then waits that nothing in a test ends.
    static std::string Park()
    {
        return "    set gi:15 999\npark:\n    cmd 13\n    cmd 14 100000000\n    Jump park\n";
    }
    int32_t Mark() const { return gQRBMachine ? gQRBMachine->GameInts[kMark] : -1; }
    bool AtStop(int n) const
    {
        const CommandContext& c = gEngineState.command;
        return Mark() == n && c.command == 14 && c.state == 1;
    }
    // Runs to stop n (the script has done everything before it).
    ::testing::AssertionResult ReachStop(int n)
    {
        if (!H().StepUntil([&] { return AtStop(n) || (n == 999 && Mark() == 999 && gEngineState.command.command == 14); }))
            return ::testing::AssertionFailure() << "the script never reached stop " << n << " (mark " << Mark() << ")";
        return ::testing::AssertionSuccess();
    }
    // Lets the script go on past the stop it stands at.
    void PassStop() { H().Frame(1000); }
    ::testing::AssertionResult Parked() { return ReachStop(999); }

    SoundBuffer* Buffer(int32_t channel) { return gSoundManager ? gSoundManager->GetChannel(channel) : nullptr; }
    // The channel holds a sound.
    bool Holds(int32_t channel)
    {
        SoundBuffer* b = Buffer(channel);
        return b && b->buffer;
    }
    platform::MixerBufferInfo Info(int32_t channel)
    {
        platform::MixerBufferInfo info;
        SoundBuffer* b = Buffer(channel);
        EXPECT_TRUE(b && b->buffer && platform::Mixer::Inspect(*b->buffer, info)) << "channel " << channel;
        return info;
    }
    uint32_t Status(int32_t channel)
    {
        SoundBuffer* b = Buffer(channel);
        return b ? b->GetStatus() : 0;
    }
    // The level the mixer applies to the channel.
    int32_t Level(int32_t channel) { return Info(channel).volume; }

    std::vector<std::string> Boxes() { return H().Boxes(); }
    void ClearBoxes() { H().Platform().boxes.clear(); }

    // The first sample a channel holds.
    int16_t FirstSample(int32_t channel)
    {
        const platform::MixerBufferInfo info = Info(channel);
        return info.bytes.size() >= 2 ? static_cast<int16_t>(info.bytes[0] | info.bytes[1] << 8) : -1;
    }

    void Fresh() { harness = std::make_unique<EngineHarness>(); }
    EngineHarness& H() { return *harness; }

    std::unique_ptr<EngineHarness> harness = std::make_unique<EngineHarness>();
};
