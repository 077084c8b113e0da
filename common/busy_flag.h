// Busy flags: a second thread skips the guarded work instead of waiting.
#pragma once
#include "platform/win/sync.h"

// True when the flag went from 0 to 1 here: the caller owns it now.
inline bool try_acquire_busy_flag(volatile LONG* flag) { return InterlockedCompareExchange(flag, 1, 0) == 0; }

// True when the flag went from 1 back to 0.
inline bool release_busy_flag(volatile LONG* flag) { return InterlockedCompareExchange(flag, 0, 1) == 1; }
