/*
 * Runs the shared mixer on simulated time. Advance turns milliseconds into sample frames and mixes
 * them in pieces, while Check, registered with the mixer as its hook, decides from the test state
 * whether a buffer call fails. CreateDevice wraps the mixer's device so that live devices are
 * counted in that same state. The state pointer must be set before any of these three run.
 */
#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/Events.h"
#include "platform/headless/HeadlessServices.h"

namespace headless {

namespace {

// Counts itself among the test's devices while it lives.
class HeadlessDevice : public platform::AudioDevice {
public:
    HeadlessDevice(std::unique_ptr<platform::AudioDevice> inner, int* count) : inner(std::move(inner)), count(count)
    {
        // The counter lies in the test state, which must therefore outlive every device handed
        // out.
        ++*count;
    }
    ~HeadlessDevice() override { --*count; }

    platform::SoundResult SetCooperativeLevel(uint32_t level) override { return inner->SetCooperativeLevel(level); }
    platform::SoundResult CreateSoundBuffer(const platform::BufferDesc& desc,
                                            std::unique_ptr<platform::AudioBuffer>& buffer) override
    {
        return inner->CreateSoundBuffer(desc, buffer);
    }

private:
    std::unique_ptr<platform::AudioDevice> inner;
    int* count;
};

} // namespace

HeadlessSound::HeadlessSound() { mixer.SetHooks(this); }

std::unique_ptr<platform::AudioDevice> HeadlessSound::CreateDevice()
{
    if (state->noSoundDevice)
        return nullptr;
    return std::make_unique<HeadlessDevice>(mixer.CreateDevice(), &state->soundDevices);
}

platform::SoundResult HeadlessSound::Check(platform::SoundCall call)
{
    using platform::SoundCall;
    using platform::SoundResult;
    // lostLocks is tested and then lowered, so two threads must not be in here together.
    std::lock_guard<std::mutex> lock(checkMutex);
    switch (call) {
    case SoundCall::CreatePrimary:
        return state->failPrimaryBuffer ? SoundResult::Failed : SoundResult::Ok;
    case SoundCall::CreateBuffer:
        return state->failSoundBuffer ? SoundResult::Failed : SoundResult::Ok;
    case SoundCall::Lock:
        // Each lock uses up one loss: with lostLocks at 2, two locks report BufferLost and the
        // third succeeds.
        if (state->lostLocks > 0) {
            --state->lostLocks;
            return SoundResult::BufferLost;
        }
        return SoundResult::Ok;
    case SoundCall::QueryNotify:
    case SoundCall::SetNotify:
        return state->failNotify ? SoundResult::Failed : SoundResult::Ok;
    case SoundCall::SetPosition:
        return state->failSetPosition ? SoundResult::Failed : SoundResult::Ok;
    case SoundCall::Play:
        return state->failPlay ? SoundResult::Failed : SoundResult::Ok;
    }
    return SoundResult::Ok;
}

void HeadlessSound::Advance(uint32_t ms)
{
    // The remainder is carried in mixFraction, so many short steps give as many frames as one long
    // step. At a rate of 44100, a 1 ms step gives 44 frames and carries 100; the tenth gives 45
    // and carries 0.
    const uint64_t total = static_cast<uint64_t>(ms) * platform::Mixer::kOutputRate + state->mixFraction;
    const uint64_t frames = total / 1000;
    state->mixFraction = static_cast<uint32_t>(total % 1000);
    // Stream workers catch up with every notification before the clock goes on, so what
    // they write is in place as it would be in real time.
    platform::WaitForIdleWatchers();
    if (!state->captureSound && mixer.BufferCount() == 0)
        return;
    // In pieces, so a long step costs no more memory than a short one.
    constexpr uint64_t kPiece = 4096;
    // Two samples for each frame.
    std::vector<int16_t> piece(2 * kPiece);
    for (uint64_t done = 0; done < frames;) {
        const uint32_t n = static_cast<uint32_t>(std::min(kPiece, frames - done));
        mixer.Mix(piece.data(), n);
        platform::WaitForIdleWatchers();
        if (state->captureSound)
            state->mixedSound.insert(state->mixedSound.end(), piece.begin(), piece.begin() + 2 * n);
        done += n;
    }
}

} // namespace headless
