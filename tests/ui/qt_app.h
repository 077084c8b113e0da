// A QApplication for the whole test program, and an event pump that waits
// for a condition with a generous limit.
#pragma once
#include <QApplication>
#include <functional>

namespace uitest {

// Processes events until done() holds or ten seconds pass; done()'s last value.
bool PumpUntil(const std::function<bool()>& done, int limit_ms = 10000);

// Processes the events already queued.
void Pump();

}  // namespace uitest
