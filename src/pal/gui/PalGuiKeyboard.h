// The keyboard: key input turned into window messages. keyInput is where key input enters (a
// backend's key events, or a test standing in for the user), as mouseInput is for the mouse.
//
// Messages carry Windows virtual-key codes (wParam of the key messages) and the key's lParam:
// repeat count 1 in bits 0-15, the scan code in 16-23, the extended-key flag in bit 24, Alt held
// in bit 29, the key already down before in bit 30 and the key going up in bit 31. WM_CHAR_ (and
// WM_SYSCHAR_ with Alt) carries one UTF-16 unit of the text the key typed, with the key's lParam.
#pragma once

#include <cstdint>

#include "pal/window/PalWindow.h"

namespace pal {

namespace win32 {
inline constexpr uint32_t WM_KEYDOWN_ = 0x0100;
inline constexpr uint32_t WM_KEYUP_ = 0x0101;
inline constexpr uint32_t WM_CHAR_ = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN_ = 0x0104;
inline constexpr uint32_t WM_SYSKEYUP_ = 0x0105;
inline constexpr uint32_t WM_SYSCHAR_ = 0x0106;
inline constexpr int64_t KF_EXTENDED_LPARAM_ = int64_t{1} << 24;
inline constexpr int64_t KF_ALTDOWN_LPARAM_ = int64_t{1} << 29;
inline constexpr int64_t KF_REPEAT_LPARAM_ = int64_t{1} << 30;
inline constexpr int64_t KF_UP_LPARAM_ = int64_t{1} << 31;
}  // namespace win32

// Posts a key message that reached the top-level window `top`: to the focus window of top's
// thread when that is top or one of its descendants, else to top itself. False when top is no
// window or the post fails.
bool keyInput(WindowHandle top, uint32_t message, uint64_t wParam, int64_t lParam);

// Whether the key `vk` is held, as the key messages this process received tell it (the left and
// right Shift, Control and Alt keys also count as their generic key).
bool isKeyHeld(uint32_t vk);

}  // namespace pal
