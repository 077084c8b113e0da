/*
 * Gives test hooks their common tools: reading environment variables, waiting on a timer, clicking
 * controls and saving screenshots. Failures end in Refuse, whose first call prints the reason,
 * removes the files made so far and starts closing the program. g_refused then stays set, which
 * ends the waits and turns the exit code into kRefusedExitCode. ReadPatience has to run before any
 * wait it is meant to affect, because a deadline is worked out when the wait starts.
 */
#include "vistrel/test_hook_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStringList>
#include <QTimer>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/ui/skin_window.h"
#include "vistrel/shell/vistrel_dlg.h"
#include "vistrel/test_hooks.h"

namespace {

using Clock = std::chrono::steady_clock;

bool g_refused = false;
int g_patience_seconds = 60;
std::vector<std::string> g_made_files;

// Calls act every 50 ms until it answers true. The timer is the
// application's: a copy that ends before its window shows (a second
// instance) must not leave it behind.
void Poll(const std::function<bool()>& act) {
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setInterval(50);
    // The connection keeps its own copy of act, which outlives the caller's frame, so act must not
    // refer to the caller's locals.
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (act()) {
            timer->stop();
            // Not a plain delete, as the timer is still emitting the signal that runs this code.
            timer->deleteLater();
        }
    });
    timer->start();
}

Clock::time_point Deadline() { return Clock::now() + std::chrono::seconds(g_patience_seconds); }

bool ModalOverMain(const QWidget* window) {
    // The main dialog is left out even when it is modal itself; closing it is left to PrepareClose
    // in EndRun.
    return window->isVisible() && window->isModal() && !dynamic_cast<const CVistrelDlg*>(window);
}

QWidget* ModalWindow() {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (ModalOverMain(window))
            return window;
    return nullptr;
}

// The texts of the window's shown labels.
std::string Says(const QWidget* window) {
    QStringList texts;
    for (const QLabel* label : window->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    return texts.join(QStringLiteral(" / ")).toStdString();
}

// Closes the modal windows over the main one (a message box a hook ran into,
// a form under way); true while there was one.
bool CloseModalWindows() {
    bool found = false;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (ModalOverMain(window)) {
            window->close();
            found = true;
        }
    return found;
}

// The program ends through its own close once no modal loop is left to
// unwind; one that cannot even close within the patience is ended here.
void EndRun() {
    const Clock::time_point deadline = Deadline();
    Poll([deadline] {
        // _Exit runs no destructors or exit handlers, so a program that hangs in its own close
        // still ends with the refused code.
        if (Clock::now() >= deadline)
            std::_Exit(kRefusedExitCode);
        // A pass that closed something stops here, giving the closed window's nested event loop
        // time to unwind before a later pass tries the main dialog.
        if (CloseModalWindows())
            return false;
        CVistrelDlg* dlg = ShownWindow<CVistrelDlg>();
        if (dlg)
            dlg->PrepareClose(FALSE);
        // With no main dialog shown yet, the polling goes on until one appears or the deadline
        // passes.
        return dlg != nullptr;
    });
}

}  // namespace

void Refuse(const std::string& why) {
    // Marks and tests in one step: only the first reason is printed, and later refusals, often
    // mere results of it, start no second EndRun.
    if (std::exchange(g_refused, true))
        return;
    std::fprintf(stderr, "vistrel test hook refused: %s\n", why.c_str());
    for (const std::string& file : g_made_files)
        std::remove(file.c_str());
    EndRun();
}

bool Refused() { return g_refused; }

void MadeFile(const std::string& path) { g_made_files.push_back(path); }

int TestHooksExitCode(int code) { return g_refused ? kRefusedExitCode : code; }

// An unset variable and an empty one both read as "", so setting a hook to nothing switches it
// off.
std::string HookValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool HookSet(const char* name) { return !HookValue(name).empty(); }

std::optional<int> WholeNumber(std::string_view text, int low, int high) {
    int number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // from_chars accepts no leading blank or plus sign and reports overflow as an error. The test
    // of stop refuses trailing text: "12s" stops at the "s" and gives nothing.
    if (text.empty() || error != std::errc() || stop != end || number < low || number > high)
        return std::nullopt;
    return number;
}

// An unset variable counts as success and leaves *out at the caller's default; a bad value refuses
// the run and leaves *out alone too.
bool ReadNumber(const char* name, int low, int high, int* out) {
    const std::string value = HookValue(name);
    if (value.empty())
        return true;
    if (const std::optional<int> number = WholeNumber(value, low, high)) {
        *out = *number;
        return true;
    }
    Refuse(std::string(name) + "=" + value + " is not a number from " + std::to_string(low) + " to " +
           std::to_string(high));
    return false;
}

// Unlike ReadNumber, an unset variable does write to *out: it becomes false, whatever the caller
// had there.
bool ReadFlag(const char* name, bool* out) {
    const std::string value = HookValue(name);
    if (value.empty() || value == "0" || value == "1") {
        *out = value == "1";
        return true;
    }
    Refuse(std::string(name) + "=" + value + " is not 0 or 1");
    return false;
}

// A hook that is not set needs nothing, so its missing condition is no failure.
bool Needs(const char* name, bool there, const std::string& needed) {
    if (!HookSet(name) || there)
        return true;
    Refuse(std::string(name) + " needs " + needed);
    return false;
}

std::string Counted(int count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

bool ReadPatience() { return ReadNumber("VISTREL_TEST_WAIT_SECONDS", 1, 3600, &g_patience_seconds); }

// Returns at once; done is called later from the event loop, so whatever it uses must still exist
// then.
void WaitFor(const std::string& missing, const std::function<bool()>& done) {
    const Clock::time_point deadline = Deadline();
    Poll([missing, done, deadline] {
        // The condition is tested before the deadline, so one that comes true just in time for a
        // late pass still counts.
        if (g_refused || done())
            return true;
        if (Clock::now() < deadline)
            return false;
        Refuse(missing + " within " + Counted(g_patience_seconds, "second"));
        return true;
    });
}

bool CanUse(const QWidget* control, const std::string& what, const std::string& context) {
    // The null test must come first, as the others call the control. A control inside a hidden
    // window counts as hidden, since isVisible depends on the parents too.
    const char* fault = !control               ? "missing"
                        : !control->isEnabled() ? "disabled"
                        : !control->isVisible() ? "hidden"
                                                : nullptr;
    if (fault)
        Refuse(what + " is " + fault + context);
    return !fault;
}

bool ClickButton(QAbstractButton* button, const std::string& what, const std::string& context) {
    if (!CanUse(button, what, context))
        return false;
    // The click handlers run inside this call, so one that opens a modal loop holds it until that
    // loop ends.
    button->click();
    return true;
}

bool ClickControl(platform::ui::WindowImplBase* window, const char* name, const std::string& window_name) {
    return ClickButton(window->FindControl<QAbstractButton>(QString::fromLatin1(name)), window_name + "'s " + name);
}

bool RunRefusingModalWindows(const std::function<bool()>& step) {
    // The step may sit in a modal loop and not return, so a timer, which that loop still serves,
    // does the watching. Refuse then gets the window closed, which lets the step return. The flag
    // is shared because the timer can fire once more after this function has ended.
    auto running = std::make_shared<bool>(true);
    Poll([running] {
        if (g_refused || !*running)
            return true;
        QWidget* window = ModalWindow();
        if (window)
            Refuse("a modal window came up: " + Says(window));
        return window != nullptr;
    });
    const bool result = step();
    *running = false;
    return result;
}

bool SaveScreenshot(QWidget* window, const std::string& file) {
    // The file is recorded only once it is written, so a failed save adds nothing to the list that
    // Refuse deletes.
    if (window->grab().save(QString::fromLocal8Bit(file.c_str()))) {
        MadeFile(file);
        return true;
    }
    Refuse("the screenshot cannot be written to " + file);
    return false;
}
