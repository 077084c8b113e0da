// What every hook of the test copy shares: its value read whole, waits with
// a deadline, controls used only as a user could use them, and one way to
// refuse a request it cannot honour.
#pragma once
#include <QApplication>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

class QAbstractButton;
namespace platform::ui {
class WindowImplBase;
}

constexpr int kRefusedExitCode = 3;

// Writes "vistrel test hook refused: <why>" on standard error and ends the
// run: the files the hooks wrote are removed, modal windows in the way are
// closed, then the main window, and the program's exit code becomes
// kRefusedExitCode. Only the first refusal counts; the hooks' waits stop
// with it.
void Refuse(const std::string& why);
bool Refused();
// Notes a file a hook wrote, which a refusal removes: a refused run leaves
// none of its hooks' files behind.
void MadeFile(const std::string& path);

// The hook's value; empty when the variable is unset (a hook set to nothing
// is refused before any is read).
std::string HookValue(const char* name);
bool HookSet(const char* name);
// The whole of text as a number from low to high, or nothing.
std::optional<int> WholeNumber(std::string_view text, int low, int high);
// Each reads a hook's whole value; false after refusing a value with
// "<name>=<value> is not ...". ReadNumber leaves `out` as it is when the
// hook is unset, ReadFlag makes it false.
bool ReadNumber(const char* name, int low, int high, int* out);
bool ReadFlag(const char* name, bool* out);  // "0" or "1"
// False after refusing with "<name> needs <needed>" when the hook is set
// but what it needs is not there.
bool Needs(const char* name, bool there, const std::string& needed);

// "1 camera", "2 cameras".
std::string Counted(int count, const std::string& noun);

// Reads how long a hook waits for the program before it gives up
// (VISTREL_TEST_WAIT_SECONDS); false after refusing the value.
bool ReadPatience();
// On the user-interface thread: calls done every 50 ms until it answers
// true; when it has not within the patience, refuses with
// "<missing> within <n> seconds".
void WaitFor(const std::string& missing, const std::function<bool()>& done);

// Whether a user could use the control; if not, refuses with "<what> is
// missing", "... is disabled" or "... is hidden", followed by `context`.
bool CanUse(const QWidget* control, const std::string& what, const std::string& context = "");
// Clicks the button when a user could; false after refusing.
bool ClickButton(QAbstractButton* button, const std::string& what, const std::string& context = "");

// Clicks the window's button `name` when a user could; false after refusing
// with "<window>'s <name> is ...".
bool ClickControl(platform::ui::WindowImplBase* window, const char* name, const std::string& window_name);

// Runs step and answers what it answers. A modal window (a message box, a
// form) that comes up meanwhile would hold the hook until somebody answered
// it: it refuses the run with "a modal window came up: <the texts it
// shows>" instead, and is closed.
bool RunRefusingModalWindows(const std::function<bool()>& step);

// Saves the window as a PNG; false after refusing when it cannot.
bool SaveScreenshot(QWidget* window, const std::string& file);

// The shown top-level window of type T, or null.
template <class T>
T* ShownWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}
