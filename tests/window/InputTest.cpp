/*
 * Checks keyboard and mouse input against a headless platform whose key, button and wheel state
 * the tests write by hand. A change there becomes visible only at the next poll or engine frame,
 * and a release exists only as a difference between two polls, so the tests press, poll, let go
 * and poll again. The first tests drive a manager directly, the next ones the window's activation
 * and the key table, and the last ones a whole engine running a small script. The manager, main
 * window and engine state are globals shared by all of these, so a test that sets one has to clear
 * it before the next runs.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL_scancode.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/EngineState.h"
#include "platform/Input.h"
#include "platform/KeyCodes.h"
#include "platform/headless/Headless.h"
#include "script/QRBMachine.h"
#include "support/EngineHarness.h"
#include "window/InputManager.h"
#include "window/MainWindow.h"

namespace {

// The values index the platform's mouseButtons array and are passed as button numbers to the query
// functions, so their order is part of the tests.
enum Button { kLeft, kRight, kMiddle, kFourth };

// A key or a mouse button, as a test holds it down.
struct Control {
    const char* name;
    // Selects the array that code indexes: mouseButtons when true, keys when false. Number 1 is
    // therefore the right button in one case and the Escape key in the other.
    bool isButton;
    int code; // DIK code or button number
};

const Control kReturnKey{"Return", false, DIK_RETURN};
// The engine tests pick entries by position, for example kControls[10] for the left button and
// kControls[5] for left Ctrl. Reordering the table changes what their rows mean without any
// compile error.
const Control kControls[] = {
    {"Return", false, DIK_RETURN},     {"numeric Enter", false, DIK_NUMPADENTER},
    {"left Shift", false, DIK_LSHIFT}, {"right Shift", false, DIK_RSHIFT},
    {"Escape", false, DIK_ESCAPE},     {"left Ctrl", false, DIK_LCONTROL},
    {"right Ctrl", false, DIK_RCONTROL}, {"Space", false, DIK_SPACE},
    {"Tab", false, DIK_TAB},           {"A", false, DIK_A},
    {"left button", true, kLeft},      {"right button", true, kRight},
    {"middle button", true, kMiddle},  {"fourth button", true, kFourth},
};

// Changes only the simulated device. The manager keeps its old picture until it polls. 0x80 is the
// high bit by which DirectInput marks a key or button as down.
void Hold(headless::HeadlessPlatform& hp, const Control& c, bool down)
{
    if (c.isButton)
        hp.mouseButtons[c.code] = down ? 0x80 : 0;
    else
        hp.keys[c.code] = down ? 0x80 : 0;
}

// ---- the manager on its own ----------------------------------------------------------------

class InputManagerTest : public testing::Test {
protected:
    // The platform has to be installed before Create opens devices on it. The global is set last:
    // if Create fails, the ASSERT returns with the global still null, and gtest still runs
    // TearDown, which frees the manager.
    void SetUp() override
    {
        hp = &headless::Install();
        manager = new InputManager();
        ASSERT_EQ(manager->Create(), 0);
        gInputManager = manager;
    }
    // Clears the global before the delete, so it never points at a freed manager.
    // NothingCountsWithoutAManager depends on finding it null.
    void TearDown() override
    {
        gInputManager = nullptr;
        delete manager;
    }
    // The two flags mean different things. For the keyboard, true moves the last reading into
    // previousKeys before the new one is taken; for the mouse, true allows a lost device to be
    // acquired again.
    void Poll()
    {
        manager->PollKeyboard(true);
        manager->PollMouse(true);
    }

    headless::HeadlessPlatform* hp = nullptr;
    // Owned by the fixture; gInputManager is only a second pointer to the same object, through
    // which the free query functions work.
    InputManager* manager = nullptr;
};

TEST_F(InputManagerTest, HeldWhileDownReleasedOnceWhenItGoesUp)
{
    // All controls go through one manager. The last poll of a round leaves the control up in both
    // the current and the previous state, so the next round starts with no release pending.
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        auto held = [&] { return c.isButton ? IsMouseButtonDown(c.code) : IsKeyDown(static_cast<uint8_t>(c.code)); };
        auto released = [&] {
            return c.isButton ? IsMouseButtonReleased(c.code) : IsKeyReleased(static_cast<uint8_t>(c.code));
        };
        Poll();
        EXPECT_FALSE(held());
        Hold(*hp, c, true);
        // The second round compares down with down, which shows that holding on neither drops the
        // held state nor counts as a release.
        for (int i = 0; i < 2; ++i) {
            Poll();
            EXPECT_TRUE(held());
            EXPECT_FALSE(released());
        }
        Hold(*hp, c, false);
        Poll();
        EXPECT_FALSE(held());
        EXPECT_TRUE(released());
        // The poll before had down as previous and up as current, hence a release. This one
        // compares up with up, so the release has lasted exactly one poll.
        Poll();
        EXPECT_FALSE(released());
    }
}

TEST_F(InputManagerTest, DecisionIsReturnEnterShiftOrLeftButtonReleased)
{
    // Matched by text against Control::name, so a renamed entry in kControls has to be renamed
    // here as well.
    const std::set<std::string> decisions = {"Return", "numeric Enter", "left Shift", "right Shift", "left button"};
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        const bool decision = decisions.count(c.name) != 0;
        Hold(*hp, c, true);
        Poll();
        // A press is not a decision; only letting go is, which is why the expected value changes
        // in the poll after Hold(..., false).
        EXPECT_FALSE(IsDecisionReleased());
        Hold(*hp, c, false);
        Poll();
        EXPECT_EQ(IsDecisionReleased(), decision);
        // A third poll with it still up: the release is gone.
        Poll();
        EXPECT_FALSE(IsDecisionReleased());
    }
}

// Ctrl is read as a state and not as an edge: it holds on three polls in a row and is gone on the
// first poll after the keys go up, where a decision would only just begin to count.
TEST_F(InputManagerTest, CtrlHeldOnEveryPollWhileEitherKeyIsDown)
{
    const struct {
        const char* name;
        // Keys held together in this row. An empty list presses nothing and checks the resting
        // state.
        std::vector<uint8_t> down;
        bool held;
    } rows[] = {
        {"left Ctrl", {DIK_LCONTROL}, true},
        {"right Ctrl", {DIK_RCONTROL}, true},
        {"both", {DIK_LCONTROL, DIK_RCONTROL}, true},
        {"Shift and Alt", {DIK_LSHIFT, 0x38}, false},
        {"nothing", {}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        for (uint8_t k : row.down)
            hp->keys[k] = 0x80;
        for (int i = 0; i < 3; ++i) {
            Poll();
            EXPECT_EQ(IsCtrlHeld(), row.held) << "poll " << i;
        }
        // The platform lives through all rows, so keys left down here would still count in the
        // next row.
        for (uint8_t k : row.down)
            hp->keys[k] = 0;
        Poll();
        EXPECT_FALSE(IsCtrlHeld());
    }
}

// A release belongs to the first poll that sees the control up. Code that polls twice in one frame
// therefore hides it from whatever asks after the second poll; the engine test on polling order
// shows the effect in a running game.
TEST_F(InputManagerTest, SecondPollInTheSameFrameSeesNoRelease)
{
    hp->keys[DIK_RETURN] = 0x80;
    hp->mouseButtons[kLeft] = 0x80;
    PollInput();
    hp->keys[DIK_RETURN] = 0;
    hp->mouseButtons[kLeft] = 0;
    PollInput();
    EXPECT_TRUE(IsKeyReleased(DIK_RETURN));
    EXPECT_TRUE(IsMouseButtonReleased(kLeft));
    PollInput();
    EXPECT_FALSE(IsKeyReleased(DIK_RETURN));
    EXPECT_FALSE(IsMouseButtonReleased(kLeft));
    EXPECT_FALSE(IsDecisionReleased());
}

// With false the poll reads the keys but leaves previousKeys alone. For Return, previous is 0x80
// and current 0 after two polls; the false poll keeps that pair, so the release is reported again,
// and the next true poll makes both 0 and ends it.
TEST_F(InputManagerTest, KeyboardPollWithoutKeepPreviousComparesAgainstTheOlderState)
{
    hp->keys[DIK_RETURN] = 0x80;
    manager->PollKeyboard(true);
    hp->keys[DIK_RETURN] = 0;
    manager->PollKeyboard(true);
    EXPECT_TRUE(IsKeyReleased(DIK_RETURN));
    manager->PollKeyboard(false);
    EXPECT_TRUE(IsKeyReleased(DIK_RETURN));
    EXPECT_EQ(manager->previousKeys[DIK_RETURN], 0x80);
    manager->PollKeyboard(true);
    EXPECT_FALSE(IsKeyReleased(DIK_RETURN));
}

TEST_F(InputManagerTest, WheelMovementIsTakenByTheFirstMousePoll)
{
    const struct {
        const char* name;
        int32_t moved;
        int32_t first;
    } rows[] = {
        {"one notch forward", platform::kWheelNotch, platform::kWheelNotch},
        {"two notches back", -2 * platform::kWheelNotch, -2 * platform::kWheelNotch},
        {"still", 0, 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Movement waiting in the device. A poll takes it out, so it is already 0 again when the
        // next row sets its own.
        hp->wheel = row.moved;
        manager->PollMouse(true);
        EXPECT_EQ(WheelMovement(), row.first);
        // Whatever the previous poll held, the next one has no movement left.
        manager->PollMouse(true);
        EXPECT_EQ(WheelMovement(), 0);
        // The older movement moves into previousWheel. In the second row that is two notches back,
        // while the current movement is 0.
        EXPECT_EQ(manager->previousWheel, row.first);
    }
}

// One poll has to notice the loss, acquire the device and read it. If it only acquired, Space
// would not show as down and the release of A would come a poll late.
TEST_F(InputManagerTest, LostKeyboardIsAcquiredAgainByThePoll)
{
    hp->keys[DIK_A] = 0x80;
    Poll();
    hp->keyboardAcquired = false; // the window left the foreground
    hp->keys[DIK_A] = 0;
    hp->keys[DIK_SPACE] = 0x80;
    manager->PollKeyboard(true);
    EXPECT_TRUE(hp->keyboardAcquired);
    EXPECT_TRUE(IsKeyDown(DIK_SPACE));
    EXPECT_TRUE(IsKeyReleased(DIK_A));

    // Refused again: the keys stay as they were, so nothing changes in that poll.
    hp->keyboardAcquired = false;
    hp->keyboardAcquireFails = true;
    hp->keys[DIK_SPACE] = 0;
    // The current state still becomes the previous one although the reading fails. That is why the
    // release of A from the poll before is gone, and why Space, down in both states, is not
    // released.
    manager->PollKeyboard(true);
    EXPECT_TRUE(IsKeyDown(DIK_SPACE));
    EXPECT_FALSE(IsKeyReleased(DIK_SPACE));
    EXPECT_FALSE(IsKeyReleased(DIK_A));
}

// The refused retry must lose nothing: button state and waiting wheel movement both survive until
// a later poll is allowed to take the device back.
TEST_F(InputManagerTest, LostMouseIsAcquiredAgainOnlyWhenRetryIsAllowed)
{
    hp->mouseButtons[kLeft] = 0x80;
    manager->PollMouse(true);
    hp->mouseAcquired = false;
    hp->mouseButtons[kLeft] = 0;
    hp->wheel = platform::kWheelNotch;

    manager->PollMouse(false);
    EXPECT_FALSE(hp->mouseAcquired);
    // No reading: no movement, and the button is not taken as let go.
    EXPECT_EQ(WheelMovement(), 0);
    EXPECT_TRUE(IsMouseButtonDown(kLeft));
    EXPECT_FALSE(IsMouseButtonReleased(kLeft));
    // The notch is still in the device because no reading took place; the poll below delivers it
    // together with the release of the button.
    EXPECT_EQ(hp->wheel, platform::kWheelNotch);

    manager->PollMouse(true);
    EXPECT_TRUE(hp->mouseAcquired);
    EXPECT_EQ(WheelMovement(), platform::kWheelNotch);
    EXPECT_TRUE(IsMouseButtonReleased(kLeft));
}

TEST_F(InputManagerTest, PollInputRetriesTheMouseOnlyInAnActiveWindow)
{
    MainWindow window;
    // Points at a local object, so it has to be null again before this test returns. The checks in
    // the loop are EXPECTs, which do not leave early and skip that reset.
    gMainWindow = &window;
    const struct {
        const char* name;
        uint8_t active;
        bool acquired;
    } rows[] = {{"active", 1, true}, {"inactive", 0, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.active = row.active;
        // Taken away anew for each row, since the active row ends with the mouse acquired and
        // would otherwise satisfy or spoil the next one.
        hp->mouseAcquired = false;
        PollInput();
        EXPECT_EQ(hp->mouseAcquired, row.acquired);
    }
    gMainWindow = nullptr;
}

// Create works in order: input system, keyboard, acquiring the keyboard, mouse. It stops at the
// first step that fails, so a refused keyboard means that no mouse is made. A refused mouse is no
// failure: the result is 0 and the device exists.
TEST(InputManagerCreateTest, CreateReportsTheStepThatFailed)
{
    const struct {
        const char* name;
        std::function<void(headless::HeadlessPlatform&)> fault;
        int32_t result;
        bool keyboard, mouse;
    } rows[] = {
        {"all there", [](auto&) {}, 0, true, true},
        {"no input system", [](auto& hp) { hp.inputUnavailable = true; }, 1, false, false},
        {"no keyboard", [](auto& hp) { hp.noKeyboard = true; }, 2, false, false},
        {"keyboard refused", [](auto& hp) { hp.keyboardAcquireFails = true; }, 5, true, false},
        {"no mouse", [](auto& hp) { hp.noMouse = true; }, 6, true, false},
        {"mouse refused", [](auto& hp) { hp.mouseAcquireFails = true; }, 0, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh platform for each row, without the fault of the row before. The row's own fault
        // must be set before Create runs.
        headless::HeadlessPlatform& hp = headless::Install();
        row.fault(hp);
        auto* m = new InputManager();
        EXPECT_EQ(m->Create(), row.result);
        // Only result 1 leaves the manager without an input system. After 2, 5 or 6 it holds
        // whatever was made up to that point, and the destructor has to give that back.
        EXPECT_EQ(m->directInput, row.result != 1);
        EXPECT_EQ(m->keyboard, row.keyboard);
        EXPECT_EQ(m->mouse, row.mouse);
        EXPECT_EQ(hp.keyboardMade, row.keyboard);
        EXPECT_EQ(hp.mouseMade, row.mouse);
        hp.inputCalls.clear();

        // A device that was not made is never read: its poll changes nothing.
        hp.keys[DIK_RETURN] = 0x80;
        hp.mouseButtons[kLeft] = 0x80;
        m->PollKeyboard(true);
        m->PollMouse(true);
        // Result 5 means the keyboard exists but still refuses, because the fault stays switched
        // on during the poll. The mouse line below excludes the refused mouse in the same way.
        EXPECT_EQ(m->keys[DIK_RETURN] != 0, row.keyboard && row.result != 5);
        EXPECT_EQ(m->buttons[kLeft] != 0, row.mouse && row.result == 0 && !hp.mouseAcquireFails);

        delete m;
        EXPECT_FALSE(hp.inputOpen);
        EXPECT_FALSE(hp.keyboardMade);
        EXPECT_FALSE(hp.mouseMade);
        // The expected order is keyboard, then mouse. A device that was made is given up even when
        // it could never be acquired, as in the two refused rows.
        std::vector<std::string> released;
        if (row.keyboard)
            released.push_back("unacquire keyboard");
        if (row.mouse)
            released.push_back("unacquire mouse");
        // The polls above may have logged attempts to acquire, so only entries that start with
        // "unacquire" are compared. rfind with position 0 matches at the start of the text and
        // nowhere else.
        std::vector<std::string> calls;
        for (const std::string& call : hp.inputCalls)
            if (call.rfind("unacquire", 0) == 0)
                calls.push_back(call);
        EXPECT_EQ(calls, released);
    }
    // Leaves the following tests a platform without the last row's refused mouse.
    headless::Install();
}

TEST(InputManagerCreateTest, NothingCountsWithoutAManager)
{
    headless::HeadlessPlatform& hp = headless::Install();
    // A precondition on the earlier tests: a manager left in the global would make the polls below
    // read the devices.
    ASSERT_EQ(gInputManager, nullptr);
    hp.keys[DIK_LCONTROL] = 0x80;
    hp.keys[DIK_RETURN] = 0x80;
    hp.mouseButtons[kLeft] = 0x80;
    PollInput();
    hp.keys[DIK_RETURN] = 0;
    hp.mouseButtons[kLeft] = 0;
    PollInput();
    EXPECT_FALSE(IsCtrlHeld());
    EXPECT_FALSE(IsDecisionReleased());
    EXPECT_FALSE(IsKeyDown(DIK_LCONTROL));
    EXPECT_FALSE(IsMouseButtonDown(kLeft));
    EXPECT_EQ(WheelMovement(), 0);
    // Both are counters, so a sum of 0 shows that PollInput touched neither device. The false
    // answers above are then not the result of a reading.
    EXPECT_EQ(hp.keyboardReads + hp.mouseReads, 0);
}

TEST(MainWindowInputTest, ActivationAcquiresMouseThenKeyboardOnceAManagerIsAttached)
{
    headless::HeadlessPlatform& hp = headless::Install();
    MainWindow window;
    // With no manager attached, a change of activation only sets the active flag and makes no
    // device call.
    window.OnActivateApp(false);
    window.OnActivateApp(true);
    EXPECT_TRUE(hp.inputCalls.empty());
    EXPECT_EQ(window.active, 1);

    InputManager manager;
    ASSERT_EQ(manager.Create(), 0);
    window.input = &manager;
    // Drops the calls made by Create, which acquires the keyboard first. The window works the
    // other way round, mouse before keyboard, both when giving up and when taking back.
    hp.inputCalls.clear();
    window.OnActivateApp(false);
    EXPECT_EQ(window.active, 0);
    EXPECT_FALSE(hp.keyboardAcquired);
    EXPECT_FALSE(hp.mouseAcquired);
    window.OnActivateApp(true);
    EXPECT_EQ(window.active, 1);
    EXPECT_TRUE(hp.keyboardAcquired);
    EXPECT_TRUE(hp.mouseAcquired);
    const std::vector<std::string> expected = {"unacquire mouse", "unacquire keyboard", "acquire mouse",
                                               "acquire keyboard"};
    EXPECT_EQ(hp.inputCalls, expected);
    // Locals are destroyed in reverse order, so the manager goes before the window. The link is
    // cut while both still exist.
    window.input = nullptr;
}

// ---- the key table of the real backend -----------------------------------------------------

TEST(KeyTableTest, ScancodesGiveTheirDirectInputCodes)
{
    // The codes are plain numbers and not DIK names, so the table is checked independently of
    // KeyCodes.h. Many keys of the extended block have the code of their older twin plus 0x80:
    // Return is 0x1C and numeric Enter 0x9C, left Ctrl 0x1D and right Ctrl 0x9D.
    const struct {
        // An int, because the last rows hold values that are no scancode: -1 and SDL_NUM_SCANCODES
        // lie just outside the range, and the lookup has to answer 0 for them.
        int scancode;
        uint8_t dik;
    } rows[] = {
        {SDL_SCANCODE_ESCAPE, 0x01}, {SDL_SCANCODE_1, 0x02}, {SDL_SCANCODE_2, 0x03}, {SDL_SCANCODE_3, 0x04},
        {SDL_SCANCODE_4, 0x05}, {SDL_SCANCODE_5, 0x06}, {SDL_SCANCODE_6, 0x07}, {SDL_SCANCODE_7, 0x08},
        {SDL_SCANCODE_8, 0x09}, {SDL_SCANCODE_9, 0x0A}, {SDL_SCANCODE_0, 0x0B}, {SDL_SCANCODE_MINUS, 0x0C},
        {SDL_SCANCODE_EQUALS, 0x0D}, {SDL_SCANCODE_BACKSPACE, 0x0E}, {SDL_SCANCODE_TAB, 0x0F},
        {SDL_SCANCODE_Q, 0x10}, {SDL_SCANCODE_W, 0x11}, {SDL_SCANCODE_E, 0x12}, {SDL_SCANCODE_R, 0x13},
        {SDL_SCANCODE_T, 0x14}, {SDL_SCANCODE_Y, 0x15}, {SDL_SCANCODE_U, 0x16}, {SDL_SCANCODE_I, 0x17},
        {SDL_SCANCODE_O, 0x18}, {SDL_SCANCODE_P, 0x19}, {SDL_SCANCODE_LEFTBRACKET, 0x1A},
        {SDL_SCANCODE_RIGHTBRACKET, 0x1B}, {SDL_SCANCODE_RETURN, 0x1C}, {SDL_SCANCODE_LCTRL, 0x1D},
        {SDL_SCANCODE_A, 0x1E}, {SDL_SCANCODE_S, 0x1F}, {SDL_SCANCODE_D, 0x20}, {SDL_SCANCODE_F, 0x21},
        {SDL_SCANCODE_G, 0x22}, {SDL_SCANCODE_H, 0x23}, {SDL_SCANCODE_J, 0x24}, {SDL_SCANCODE_K, 0x25},
        {SDL_SCANCODE_L, 0x26}, {SDL_SCANCODE_SEMICOLON, 0x27}, {SDL_SCANCODE_APOSTROPHE, 0x28},
        {SDL_SCANCODE_GRAVE, 0x29}, {SDL_SCANCODE_LSHIFT, 0x2A}, {SDL_SCANCODE_BACKSLASH, 0x2B},
        {SDL_SCANCODE_NONUSHASH, 0x2B}, {SDL_SCANCODE_Z, 0x2C}, {SDL_SCANCODE_X, 0x2D}, {SDL_SCANCODE_C, 0x2E},
        {SDL_SCANCODE_V, 0x2F}, {SDL_SCANCODE_B, 0x30}, {SDL_SCANCODE_N, 0x31}, {SDL_SCANCODE_M, 0x32},
        {SDL_SCANCODE_COMMA, 0x33}, {SDL_SCANCODE_PERIOD, 0x34}, {SDL_SCANCODE_SLASH, 0x35},
        {SDL_SCANCODE_RSHIFT, 0x36}, {SDL_SCANCODE_KP_MULTIPLY, 0x37}, {SDL_SCANCODE_LALT, 0x38},
        {SDL_SCANCODE_SPACE, 0x39}, {SDL_SCANCODE_CAPSLOCK, 0x3A}, {SDL_SCANCODE_F1, 0x3B},
        {SDL_SCANCODE_F2, 0x3C}, {SDL_SCANCODE_F3, 0x3D}, {SDL_SCANCODE_F4, 0x3E}, {SDL_SCANCODE_F5, 0x3F},
        {SDL_SCANCODE_F6, 0x40}, {SDL_SCANCODE_F7, 0x41}, {SDL_SCANCODE_F8, 0x42}, {SDL_SCANCODE_F9, 0x43},
        {SDL_SCANCODE_F10, 0x44}, {SDL_SCANCODE_NUMLOCKCLEAR, 0x45}, {SDL_SCANCODE_SCROLLLOCK, 0x46},
        {SDL_SCANCODE_KP_7, 0x47}, {SDL_SCANCODE_KP_8, 0x48}, {SDL_SCANCODE_KP_9, 0x49},
        {SDL_SCANCODE_KP_MINUS, 0x4A}, {SDL_SCANCODE_KP_4, 0x4B}, {SDL_SCANCODE_KP_5, 0x4C},
        {SDL_SCANCODE_KP_6, 0x4D}, {SDL_SCANCODE_KP_PLUS, 0x4E}, {SDL_SCANCODE_KP_1, 0x4F},
        {SDL_SCANCODE_KP_2, 0x50}, {SDL_SCANCODE_KP_3, 0x51}, {SDL_SCANCODE_KP_0, 0x52},
        {SDL_SCANCODE_KP_PERIOD, 0x53}, {SDL_SCANCODE_NONUSBACKSLASH, 0x56}, {SDL_SCANCODE_F11, 0x57},
        {SDL_SCANCODE_F12, 0x58}, {SDL_SCANCODE_F13, 0x64}, {SDL_SCANCODE_F14, 0x65}, {SDL_SCANCODE_F15, 0x66},
        {SDL_SCANCODE_INTERNATIONAL2, 0x70}, {SDL_SCANCODE_INTERNATIONAL1, 0x73},
        {SDL_SCANCODE_INTERNATIONAL4, 0x79}, {SDL_SCANCODE_INTERNATIONAL5, 0x7B},
        {SDL_SCANCODE_INTERNATIONAL3, 0x7D}, {SDL_SCANCODE_KP_COMMA, 0x7E}, {SDL_SCANCODE_LANG5, 0x94},
        {SDL_SCANCODE_KP_ENTER, 0x9C}, {SDL_SCANCODE_RCTRL, 0x9D}, {SDL_SCANCODE_KP_DIVIDE, 0xB5},
        {SDL_SCANCODE_PRINTSCREEN, 0xB7}, {SDL_SCANCODE_RALT, 0xB8}, {SDL_SCANCODE_PAUSE, 0xC5},
        {SDL_SCANCODE_HOME, 0xC7}, {SDL_SCANCODE_UP, 0xC8}, {SDL_SCANCODE_PAGEUP, 0xC9},
        {SDL_SCANCODE_LEFT, 0xCB}, {SDL_SCANCODE_RIGHT, 0xCD}, {SDL_SCANCODE_END, 0xCF},
        {SDL_SCANCODE_DOWN, 0xD0}, {SDL_SCANCODE_PAGEDOWN, 0xD1}, {SDL_SCANCODE_INSERT, 0xD2},
        {SDL_SCANCODE_DELETE, 0xD3}, {SDL_SCANCODE_LGUI, 0xDB}, {SDL_SCANCODE_RGUI, 0xDC},
        {SDL_SCANCODE_APPLICATION, 0xDD},
        // Keys the engine has no code for.
        {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_MUTE, 0}, {SDL_SCANCODE_LANG1, 0}, {SDL_SCANCODE_KP_EQUALS, 0},
        {SDL_SCANCODE_AUDIONEXT, 0}, {-1, 0}, {256, 0},
        {SDL_NUM_SCANCODES, 0},
    };
    for (const auto& row : rows)
        EXPECT_EQ(platform::DikFromKeyUsage(row.scancode), row.dik) << "scancode " << row.scancode;
}

TEST(KeyTableTest, OnlyTheTwoBackslashKeysShareACode)
{
    // The table turned round: for each DIK code, the scancodes that lead to it. Scancodes that
    // give 0 are left out, so entry 0 stays empty. If two keys shared a code, the engine could not
    // tell them apart.
    std::vector<int> byDik[256];
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s)
        if (const uint8_t dik = platform::DikFromKeyUsage(s))
            byDik[dik].push_back(s);
    for (int dik = 0; dik < 256; ++dik) {
        // The expected order follows from the loop above, which visits scancodes upwards, and the
        // backslash comes before the non-US hash key.
        if (dik == 0x2B)
            EXPECT_EQ(byDik[dik], (std::vector<int>{SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_NONUSHASH}));
        else
            EXPECT_LE(byDik[dik].size(), 1u) << "DIK " << dik;
    }
}

// ---- through the engine ---------------------------------------------------------------------

const char kNecemem[] = "gameInts 8\ngameStrings 2\ncommonInts 2\ncommonFlags 2\n";

// A game of its own; the input manager it made goes with it.
struct Game {
    // Declared before hp, which is initialised from it. Swapping the two would call Platform() on
    // a harness that does not exist yet.
    EngineHarness h;
    headless::HeadlessPlatform& hp = h.Platform();
    // A destructor's body runs before the members are destroyed, so the manager gives its devices
    // back while the harness and its platform are still alive.
    ~Game() { DeleteInputManager(); }
    // Writes both files before the engine starts and reads them. Faults on the platform have to be
    // set before this call if they are to affect the making of the manager.
    void Start(const std::string& init)
    {
        h.Build().Necemem("NECEMEM.QRD", kNecemem);
        h.Build().Script("INIT.QRB", init);
        ASSERT_EQ(h.Start(), 0);
    }
};

// True while the named command is the current one and still in its waiting state. It turns false
// as soon as the wait ends or the script reaches another command.
bool WaitingIn(int32_t command)
{
    return gEngineState.command.command == command && gEngineState.command.state == 1;
}

// Makes the input manager, then waits in `wait` with its argument, the result going to gi:0,
// then sets gi:1 and waits for good.
std::string WaitScript(bool makeInput, int32_t command, int32_t arg)
{
    // gi:0 starts at 99, so a result that was never written differs from the results 0 and 1.
    // WaitScript(true, 15, 500) runs command 126, then command 15 with 500 as its argument. The
    // std::string around the first part is needed because two character pointers cannot be added.
    return std::string(makeInput ? "cmd 126\n" : "") + "set gi:0 99\nPushRef gi 0\nPushLiteral int " +
           std::to_string(arg) + "\nCommand " + std::to_string(command) +
           "\nAssign\nPop\nset gi:1 1\ncmd 15 0\nEnd\n";
}

// Needs a started game, as gQRBMachine is used unchecked. kNecemem declares 8 game ints, so i runs
// from 0 to 7.
int32_t GameInt(int32_t i) { return gQRBMachine->GameInts[i]; }

TEST(EngineInputTest, CreateInputManagerMakesOneManagerAndAttachesIt)
{
    Game g;
    // Runs command 126 twice and keeps the results in gi:0 and gi:1. Both hold 99 beforehand, so a
    // 0 proves that the command wrote it.
    g.Start("set gi:0 99\nPushRef gi 0\nCommand 126\nAssign\nPop\nset gi:1 99\nPushRef gi 1\nCommand 126\n"
            "Assign\nPop\ncmd 15 0\nEnd\n");
    InputManager* first = nullptr;
    ASSERT_TRUE(g.h.StepUntil([&] {
        // Remembers the first manager that appears while stepping. If the second command replaced
        // it, the comparison after the loop would see another pointer.
        if (!first)
            first = gInputManager;
        return WaitingIn(15);
    }));
    ASSERT_NE(gInputManager, nullptr);
    EXPECT_EQ(gInputManager, first);
    EXPECT_EQ(gMainWindow->input, gInputManager);
    EXPECT_EQ(GameInt(0), 0);
    EXPECT_EQ(GameInt(1), 0);
    EXPECT_TRUE(g.h.Boxes().empty());
    // The second command made nothing: one set-up of each device.
    const std::vector<std::string> calls = {"acquire keyboard", "acquire mouse"};
    EXPECT_EQ(g.hp.inputCalls, calls);
    EXPECT_TRUE(g.hp.keyboardAcquired);
    EXPECT_TRUE(g.hp.mouseAcquired);

    // From now on the window gives the devices up and takes them back.
    g.hp.inputCalls.clear();
    // Both events wait for the same frame and are handled in the order they were pushed, so the
    // devices are given up first and then taken back.
    g.hp.events.push_back({platform::WindowEvent::Kind::ActivateApp, 0});
    g.hp.events.push_back({platform::WindowEvent::Kind::ActivateApp, 1});
    ASSERT_TRUE(g.h.Frame(0));
    const std::vector<std::string> activation = {"unacquire mouse", "unacquire keyboard", "acquire mouse",
                                                 "acquire keyboard"};
    EXPECT_EQ(g.hp.inputCalls, activation);
}

TEST(EngineInputTest, FailedCreationIsReportedOnceAndTheGameGoesOnWithWhatWasMade)
{
    const struct {
        const char* name;
        std::function<void(headless::HeadlessPlatform&)> fault;
        // Without a mouse, Create fails only after the keyboard has been made and acquired, so
        // keys still work. Without the input system there is nothing to read.
        bool keyboardWorks;
    } rows[] = {
        {"no input system", [](auto& hp) { hp.inputUnavailable = true; }, false},
        {"no mouse", [](auto& hp) { hp.noMouse = true; }, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Game g;
        row.fault(g.hp);
        g.Start(WaitScript(true, 15, 0));
        ASSERT_TRUE(g.h.StepUntil([] { return WaitingIn(15); }));
        const std::vector<std::string> boxes = {"error: DirectInputマネージャ生成に失敗"};
        EXPECT_EQ(g.h.Boxes(), boxes);
        EXPECT_EQ(g.hp.boxes[0].owner, platform::MsgOwner::None);
        ASSERT_NE(gInputManager, nullptr);
        // The manager stays in the global after the failure, but it is not attached to the window,
        // so activation does not reach its devices.
        EXPECT_EQ(gMainWindow->input, nullptr);

        // The mouse gives nothing; the keyboard only when it was made.
        g.hp.mouseButtons[kLeft] = 0x80;
        ASSERT_TRUE(g.h.Frame(0));
        g.hp.mouseButtons[kLeft] = 0;
        ASSERT_TRUE(g.h.Frame(0));
        EXPECT_EQ(GameInt(1), 0);
        g.hp.keys[DIK_RETURN] = 0x80;
        ASSERT_TRUE(g.h.Frame(0));
        g.hp.keys[DIK_RETURN] = 0;
        ASSERT_TRUE(g.h.Frame(0));
        // The release is polled in the frame before; this one gives the script room to go on and
        // set gi:1.
        ASSERT_TRUE(g.h.Frame(0));
        EXPECT_EQ(GameInt(1), row.keyboardWorks ? 1 : 0);
        // 1 is the result of a wait ended by a release; 99 shows that the wait never returned one.
        EXPECT_EQ(GameInt(0), row.keyboardWorks ? 1 : 99);
        EXPECT_EQ(g.h.Boxes().size(), 1u);
    }
}

TEST(EngineInputTest, NothingCountsBeforeCreateInputManager)
{
    Game g;
    g.Start(WaitScript(false, 15, 0));
    ASSERT_TRUE(g.h.StepUntil([] { return WaitingIn(15); }));
    // One wait faces all the controls in turn. With the argument 0 it has no time limit, so it
    // could end only through input.
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        Hold(g.hp, c, true);
        ASSERT_TRUE(g.h.Frame(0));
        Hold(g.hp, c, false);
        ASSERT_TRUE(g.h.Frame(0));
        EXPECT_TRUE(WaitingIn(15));
    }
    // Nor do the frame function's cancellation keys.
    g.hp.keys[DIK_RETURN] = 0x80;
    // With a manager, Return held down would end auto mode in this frame, as the next test shows.
    gEngineState.autoMode = 1;
    ASSERT_TRUE(g.h.Frame(0));
    EXPECT_EQ(gEngineState.autoMode, 1);
    EXPECT_EQ(g.hp.keyboardReads + g.hp.mouseReads, 0);
    EXPECT_EQ(gInputManager, nullptr);
}

// A control that is merely held down ends these modes, unlike a click wait, which needs the
// release. Ctrl ends auto mode but leaves skip mode running, while Escape and the right button end
// both although neither is a decision.
TEST(EngineInputTest, FrameFunctionEndsSkipAndAutoModesOnInput)
{
    const struct {
        Control control;
        bool endsSkip, endsAuto;
    } rows[] = {
        {kControls[0], true, true},   {kControls[1], true, true},   {kControls[2], true, true},
        {kControls[3], true, true},   {kControls[4], true, true},   {kControls[5], false, true},
        {kControls[6], false, true},  {kControls[7], false, false}, {kControls[8], false, false},
        {kControls[9], false, false}, {kControls[10], true, true},  {kControls[11], true, true},
        {kControls[12], false, false}, {kControls[13], false, false},
    };
    // Catches a control added to kControls without a row here. It compares only the counts and
    // does not notice a changed order.
    static_assert(std::size(rows) == std::size(kControls));
    for (const auto& row : rows) {
        for (bool skip : {true, false}) {
            SCOPED_TRACE(std::string(row.control.name) + (skip ? " in skip mode" : " in auto mode"));
            // A new game for each control and mode, so that no key state or mode is carried over.
            Game g;
            g.Start(WaitScript(true, 15, 0));
            ASSERT_TRUE(g.h.StepUntil([] { return WaitingIn(15); }));
            Hold(g.hp, row.control, true);
            (skip ? gEngineState.skipMode : gEngineState.autoMode) = 1;
            ASSERT_TRUE(g.h.Frame(0));
            const uint8_t mode = skip ? gEngineState.skipMode : gEngineState.autoMode;
            EXPECT_EQ(mode, (skip ? row.endsSkip : row.endsAuto) ? 0 : 1);
        }
    }
}

// The frame function polls when auto mode is on, and the wait polls after it. In the second row
// that first poll sees Return go from down to up; the wait's own poll then compares up with up and
// goes on waiting. With auto mode off, the wait's poll is the first and finds the release.
TEST(EngineInputTest, FrameFunctionPollsBeforeTheWaitAndTakesTheRelease)
{
    const struct {
        const char* name;
        bool autoModeOnRelease;
        bool ended;
    } rows[] = {
        {"only the wait polls", false, true},
        {"the auto-mode poll comes first", true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Game g;
        g.Start(WaitScript(true, 15, 0));
        // Auto mode when the wait starts gives it a deadline 800 ms away.
        gEngineState.autoMode = 1;
        ASSERT_TRUE(g.h.StepUntil([] { return WaitingIn(15); }));
        // Off again for the press, so that holding Return is seen by the wait's poll alone.
        gEngineState.autoMode = 0;
        g.hp.keys[DIK_RETURN] = 0x80;
        ASSERT_TRUE(g.h.Frame(0));
        ASSERT_TRUE(WaitingIn(15));
        g.hp.keys[DIK_RETURN] = 0;
        gEngineState.autoMode = row.autoModeOnRelease ? 1 : 0;
        // No time passes in these frames, so the wait cannot run into its deadline here and an end
        // can come only from the release.
        ASSERT_TRUE(g.h.Frame(0));
        EXPECT_EQ(!WaitingIn(15), row.ended);
        if (row.ended) {
            ASSERT_TRUE(g.h.StepUntil([] { return GameInt(1) == 1; }));
            EXPECT_EQ(GameInt(0), 1);
        }
    }
}

// Milliseconds from the wait's first test until it ends, a frame per ms; -1 when it still
// waits after limitMs.
int32_t MsUntilDone(Game& g, int32_t command, uint32_t limitMs = 3000)
{
    const uint32_t from = g.hp.nowMs;
    // The first frame moves no time on, so a wait that ends at once gives 0. The result is -2 when
    // Frame returns false, which keeps that apart from a timeout.
    if (!g.h.Frame(0))
        return -2;
    while (WaitingIn(command)) {
        if (g.hp.nowMs - from >= limitMs)
            return -1;
        if (!g.h.Frame(1))
            return -2;
    }
    return static_cast<int32_t>(g.hp.nowMs - from);
}

// Both Ctrl keys are absent from the rows because they end the wait while held, which the next
// test covers.
TEST(EngineInputTest, WaitClickEndsOnADecisionReleaseOrByTime)
{
    const struct {
        Control control;
        int32_t result; // 1: ended on the release, 0: by its 500 ms
    } rows[] = {
        {kControls[0], 1},  {kControls[1], 1}, {kControls[2], 1},  {kControls[3], 1},  {kControls[4], 0},
        {kControls[7], 0},  {kControls[9], 0}, {kControls[10], 1}, {kControls[11], 0}, {kControls[12], 0},
        {kControls[13], 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.control.name);
        Game g;
        g.Start(WaitScript(true, 15, 500));
        ASSERT_TRUE(g.h.StepUntil([] { return WaitingIn(15); }));
        Hold(g.hp, row.control, true);
        ASSERT_TRUE(g.h.Frame(100));
        ASSERT_TRUE(WaitingIn(15)) << "a press alone ends nothing";
        Hold(g.hp, row.control, false);
        ASSERT_TRUE(g.h.Frame(100));
        EXPECT_EQ(WaitingIn(15), row.result == 0);
        if (row.result == 0) {
            const int32_t rest = MsUntilDone(g, 15);
            // Two frames of 100 ms have passed since the wait began, so 500 - 200 = 300 ms remain.
            // An ignored press or release must not restart the time.
            EXPECT_EQ(rest, 300);
        }
        ASSERT_TRUE(g.h.StepUntil([] { return GameInt(1) == 1; }));
        EXPECT_EQ(GameInt(0), row.result);
    }
}

TEST(EngineInputTest, CtrlEndsTheWaitsAtOnce)
{
    const struct {
        const char* name;
        int32_t command;
        uint8_t key;
        int32_t result;
    } rows[] = {
        {"timer, left Ctrl", 14, DIK_LCONTROL, 1},
        {"timer, right Ctrl", 14, DIK_RCONTROL, 1},
        {"timer, Return held", 14, DIK_RETURN, 0},
        {"click, left Ctrl", 15, DIK_LCONTROL, 1},
        {"click, right Ctrl", 15, DIK_RCONTROL, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Game g;
        g.Start("cmd 13\n" + WaitScript(true, row.command, 1000));
        ASSERT_TRUE(g.h.StepUntil([&] { return WaitingIn(row.command); }));
        // Pressed only once the wait is running and never let go, so an end at 0 ms comes from the
        // key being held.
        g.hp.keys[row.key] = 0x80;
        const int32_t took = MsUntilDone(g, row.command);
        // For Return the check asks only that time passed. The result 0 below then shows that the
        // timer ran out and was not cut short.
        EXPECT_EQ(took == 0, row.result == 1) << "took " << took;
        ASSERT_TRUE(g.h.StepUntil([] { return GameInt(1) == 1; }));
        EXPECT_EQ(GameInt(0), row.result);
    }
}

} // namespace
