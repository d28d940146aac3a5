#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <initializer_list>

#include "platform/Input.h"
#include "platform/KeyCodes.h"
#include "platform/Window.h"
#include "platform/sdl/SdlServices.h"

namespace {

using platform::InputDevice;
using platform::InputResult;

// The real window and input over SDL's dummy video driver, so no display is needed. Events
// are put into SDL's queue as a fast tap would bring them: the press and its release in the
// same batch, with SDL's own key and button state already up again when the pass reads it.
class SdlInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError();
        window.input = &input;
        ASSERT_TRUE(window.Create("input", 640, 480)) << SDL_GetError();
        ASSERT_TRUE(input.Open());
        for (const InputDevice d : {InputDevice::Keyboard, InputDevice::Mouse}) {
            ASSERT_TRUE(input.CreateDevice(d));
            ASSERT_EQ(input.Acquire(d), InputResult::Ok);
        }
        Pass(); // whatever the window's creation queued
    }
    void TearDown() override
    {
        input.Close();
        window.Destroy();
        SDL_Quit();
    }

    // One pass of the main loop: the whole queue drained, then the states read.
    void Pass()
    {
        platform::WindowEvent event;
        for (int i = 0; i < 1000 && window.PollEvent(event); ++i) {
        }
        ASSERT_EQ(input.ReadKeyboard(keys), InputResult::Ok);
        ASSERT_EQ(input.ReadMouse(mouse), InputResult::Ok);
    }
    static void PushKey(Uint32 type, SDL_Scancode code)
    {
        SDL_Event e{};
        e.type = type;
        e.key.type = type;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.key.keysym.scancode = code;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }
    static void PushButton(Uint32 type, Uint8 button)
    {
        SDL_Event e{};
        e.type = type;
        e.button.type = type;
        e.button.button = button;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    }

    sdl::SdlWindow window;
    sdl::SdlInput input;
    uint8_t keys[256] = {};
    platform::MouseReading mouse;
};

TEST_F(SdlInputTest, APressReleasedInTheSameBatchShowsDownForOnePassThenUp)
{
    PushKey(SDL_KEYDOWN, SDL_SCANCODE_RETURN);
    PushKey(SDL_KEYUP, SDL_SCANCODE_RETURN);
    PushButton(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT);
    PushButton(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT);
    Pass();
    EXPECT_EQ(keys[DIK_RETURN], 0x80) << "the tap's press";
    EXPECT_EQ(mouse.buttons[0], 0x80);
    EXPECT_EQ(keys[DIK_SPACE], 0) << "no other key";
    EXPECT_EQ(mouse.buttons[1], 0);
    // Every read of the pass sees the same state.
    Pass();
    EXPECT_EQ(keys[DIK_RETURN], 0) << "its release, one pass later";
    EXPECT_EQ(mouse.buttons[0], 0);
    Pass();
    EXPECT_EQ(keys[DIK_RETURN], 0);
}

} // namespace
