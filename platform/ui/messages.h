// The window messages and results that the system's windows exchange besides
// its own WM_USER+n messages.
#pragma once
#include "platform/win/types.h"

using UINT_PTR = uintptr_t;

constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_TIMER = 0x0113;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;

// Window styles that change how a window is placed; the others describe a
// frame that the skins draw themselves.
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD UI_WNDSTYLE_DIALOG = 0x96C80000;
