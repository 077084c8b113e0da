// Qt paints and lays out fonts only inside a GUI application. Our programs
// make their own; any other host of the renderer (a test, a tool, a plugin)
// gets a headless one before its first surface or painter exists.
#pragma once

namespace platform {

// Makes the headless application once, when none exists; safe from any thread.
void ensure_gui_application();

}  // namespace platform
