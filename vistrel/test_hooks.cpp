/*
 * Turns the test variables of the environment into actions on the main window. InstallTestHooks
 * first reads and checks everything, stopping at the first refusal, and installs only when all of
 * it passed, so a refused run has no action waiting. The values read here travel in a
 * ProgramRequest, while the camera and language hooks are read and installed by their own pairs of
 * functions. The actions go through WhenShown, which waits for the window and then acts from a
 * timer bound to it.
 */
#include "vistrel/test_hooks.h"

#include <QTimer>

#include <unistd.h>

#include <string>
#include <string_view>

#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/test_hook_support.h"

namespace {

// The pointer is read at run time, so the compiler cannot drop the write.
int* volatile g_nowhere = nullptr;

void Crash() { *g_nowhere = 1; }

// Whether and how a hook ends the run by itself.
enum class Ends { no, when_set, when_1 };

struct Hook {
    const char* name;
    Ends ends;
};

constexpr std::string_view kHookPrefix = "VISTREL_TEST_";

// ReadHookNames refuses a name that has no row here, so a new hook needs one even when it ends
// nothing. The flags are when_1 because "0" is a valid value that asks for nothing.
constexpr Hook kHooks[] = {
    {"VISTREL_TEST_OPEN", Ends::when_set},        {"VISTREL_TEST_CHECK", Ends::when_set},
    {"VISTREL_TEST_CRASH", Ends::when_1},         {"VISTREL_TEST_SCREENSHOT", Ends::when_set},
    {"VISTREL_TEST_CLOSE", Ends::when_1},         {"VISTREL_TEST_RESTART", Ends::when_1},
    {"VISTREL_TEST_LANGUAGE", Ends::when_set},    {"VISTREL_TEST_FORM_QUIT", Ends::when_1},
    {"VISTREL_TEST_REPORT", Ends::no},            {"VISTREL_TEST_NOTICES", Ends::no},
    {"VISTREL_TEST_FPS_TICK", Ends::no},          {"VISTREL_TEST_MAXIMIZE", Ends::no},
    {"VISTREL_TEST_LAYOUT", Ends::no},            {"VISTREL_TEST_LIVE_SCREENSHOT", Ends::no},
    {"VISTREL_TEST_RECORD", Ends::no},            {"VISTREL_TEST_STATS", Ends::no},
    {"VISTREL_TEST_SECONDS", Ends::no},           {"VISTREL_TEST_WAIT_SECONDS", Ends::no},
};

bool IsHook(std::string_view name) {
    for (const Hook& hook : kHooks)
        if (name == hook.name)
            return true;
    return false;
}

// Every VISTREL_TEST_ variable is a hook of this copy and has a value: a
// misspelt or empty one would otherwise pass for an unset one.
bool ReadHookNames() {
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string name(text.substr(0, text.find('=')));
        if (!name.starts_with(kHookPrefix))
            continue;
        const bool known = IsHook(name);
        // For "VISTREL_TEST_CLOSE=" the name has 18 characters and the entry 19, so nothing
        // follows the equals sign.
        if (!known || name.size() + 1 == text.size()) {
            Refuse(name + (known ? " is empty" : " is not a test hook"));
            return false;
        }
    }
    return true;
}

// A flag set to "0" does not count: RESTART=0 with CLOSE=1, as a restarted copy gets them, is one
// ending and passes OneEnding.
bool Asked(const Hook& hook) {
    return hook.ends == Ends::when_1 ? HookValue(hook.name) == "1" : hook.ends == Ends::when_set && HookSet(hook.name);
}

// A run asks for one of the hooks that end it at most.
bool OneEnding() {
    const char* first = nullptr;
    for (const Hook& hook : kHooks) {
        if (!Asked(hook))
            continue;
        if (first) {
            Refuse(std::string(first) + " and " + hook.name + " exclude each other");
            return false;
        }
        first = hook.name;
    }
    return true;
}

struct ProgramRequest {
    bool crash = false;
    bool restart = false;
    bool form_quit = false;
    bool close = false;
    std::string screenshot;
};

bool ReadProgramRequest(ProgramRequest* request) {
    request->screenshot = HookValue("VISTREL_TEST_SCREENSHOT");
    return ReadFlag("VISTREL_TEST_CRASH", &request->crash) && ReadFlag("VISTREL_TEST_RESTART", &request->restart) &&
           ReadFlag("VISTREL_TEST_FORM_QUIT", &request->form_quit) && ReadFlag("VISTREL_TEST_CLOSE", &request->close);
}

void InstallProgramHooks(const ProgramRequest& request) {
    if (request.crash)
        WhenShown([](CVistrelDlg*) { Crash(); });
    if (request.restart)
        WhenShown([](CVistrelDlg* dlg) {
            // Both variables change before the restart so that the new copy finds them: RESTART=0
            // keeps it from restarting again, CLOSE=1 makes it close.
            setenv("VISTREL_TEST_RESTART", "0", 1);
            setenv("VISTREL_TEST_CLOSE", "1", 1);
            dlg->RestartSelf(FALSE);
        });
    if (request.form_quit)
        WhenShown(InstallFormTestHook);
    if (request.close)
        WhenShown([](CVistrelDlg* dlg) { dlg->PrepareClose(FALSE); });
    if (!request.screenshot.empty())
        WhenShown([file = request.screenshot](CVistrelDlg* dlg) {
            if (SaveScreenshot(dlg, file))
                dlg->PrepareClose(FALSE);
        }, 300);  // after the first paints
}

}  // namespace

void WhenShown(const std::function<void(CVistrelDlg*)>& act, int delay_ms) {
    WaitFor("the main window did not show", [act, delay_ms] {
        CVistrelDlg* dlg = ShownWindow<CVistrelDlg>();
        // The window is the timer's context, so the action is dropped if the window is destroyed
        // during the delay. Refused is asked again when the timer fires, as another hook may have
        // refused by then.
        if (dlg)
            QTimer::singleShot(delay_ms, dlg, [dlg, act] {
                if (!Refused())
                    act(dlg);
            });
        return dlg != nullptr;
    });
}

bool InstallTestHooks() {
    ProgramRequest request;
    // The names come first, so that a misspelt or empty variable is refused before a value is
    // read. OneEnding comes last, when the values it compares have been checked.
    if (!ReadHookNames() || !ReadPatience() || !ReadProgramRequest(&request) || !ReadCameraTestHooks() ||
        !ReadLanguageTestHook() || !OneEnding())
        return false;
    InstallProgramHooks(request);
    InstallCameraTestHooks();
    InstallLanguageTestHook();
    return true;
}
