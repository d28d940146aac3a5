#pragma once
#include <cstdint>

// DirectInput key codes (the set-1 scan code, 0x80 added for the extended keys), the numbers
// InputService::ReadKeyboard reports the keys by.
constexpr uint8_t DIK_ESCAPE = 0x01;
constexpr uint8_t DIK_TAB = 0x0F;
constexpr uint8_t DIK_RETURN = 0x1C;
constexpr uint8_t DIK_LCONTROL = 0x1D;
constexpr uint8_t DIK_A = 0x1E;
constexpr uint8_t DIK_LSHIFT = 0x2A;
constexpr uint8_t DIK_RSHIFT = 0x36;
constexpr uint8_t DIK_SPACE = 0x39;
constexpr uint8_t DIK_NUMPADENTER = 0x9C;
constexpr uint8_t DIK_RCONTROL = 0x9D;
