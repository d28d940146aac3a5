#include <SDL.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sdl/SdlServices.h"

namespace sdl {

namespace {

void MixCallback(void* user, Uint8* stream, int len)
{
    static_cast<platform::Mixer*>(user)->Mix(reinterpret_cast<int16_t*>(stream), static_cast<uint32_t>(len) / 4);
}

// Standard error goes nowhere while it lives: the audio libraries under SDL print their own
// complaints about a missing device, and the one line of ours says all the player needs.
class QuietStandardError {
public:
    QuietStandardError()
    {
        std::fflush(stderr);
        saved = ::dup(2);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved >= 0 && null >= 0)
            ::dup2(null, 2);
        if (null >= 0)
            ::close(null);
    }
    ~QuietStandardError()
    {
        std::fflush(stderr);
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int saved = -1;
};

// The output in the mixer's own format; SDL converts when the hardware wants another.
uint32_t OpenOutput(platform::Mixer* mixer)
{
    const QuietStandardError quiet;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(platform::Mixer::kOutputRate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = MixCallback;
    want.userdata = mixer;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return 0;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, nullptr, 0);
    if (!device)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device;
}

} // namespace

std::unique_ptr<platform::AudioDevice> SdlSound::CreateDevice()
{
    if (!output) {
        output = OpenOutput(&mixer);
        if (!output) {
            // No sound card (a server, a container): the dummy driver takes the sound at the
            // speed of a real one, so lengths, ends and streams behave as they would.
            std::fprintf(stderr, "peliqa: no sound output (%s); playing silently\n", SDL_GetError());
            SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
            output = OpenOutput(&mixer);
        }
        if (!output)
            return nullptr;
        SDL_PauseAudioDevice(output, 0);
    }
    return mixer.CreateDevice();
}

void SdlSound::Close()
{
    if (!output)
        return;
    SDL_CloseAudioDevice(output);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    output = 0;
}

} // namespace sdl
