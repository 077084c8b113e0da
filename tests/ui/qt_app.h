// A QApplication for the whole test program, and an event pump that waits
// for a condition with a generous limit.
#pragma once
#include <QApplication>
#include <functional>

#include "platform/ui/skin_window.h"

namespace uitest {

// Processes events until done() holds or the limit passes; done()'s last
// value. The default limit only keeps a broken test from hanging: it ends as
// soon as done() holds, and a sanitizer build on a loaded machine can take
// many seconds for what is quick elsewhere.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 60000);

// Processes the events already queued.
void Pump();

// The visible top-level window of type T, for example once a modal loop shows it.
template <class T>
T* Shown() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = dynamic_cast<T*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// Clicks the skinned window's button of that name; fails the test without one.
void Click(platform::ui::WindowImplBase* window, const char* name);

}  // namespace uitest
