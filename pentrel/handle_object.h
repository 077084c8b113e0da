// Objects handed out as Pentrel handles, checked against the live set before
// any pointer is read.
#pragma once
#include "common/live_registry.h"

using CHandleObject = LiveObject<struct PentrelHandles>;

// Handles are the CHandleObject addresses; these tell whether one names a live
// object of an accepted class ("CGdi"/"COpenGL", "CLabelMgr", "CPath").
bool is_renderer_handle(const void* handle);
bool is_label_handle(const void* handle);
bool is_path_handle(const void* handle);
