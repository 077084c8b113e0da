// Scoped critical-section lock that may be left early with unlock().
#pragma once
#include "platform/win/sync.h"

class CAutoLock {
public:
    explicit CAutoLock(CRITICAL_SECTION* section) : section_(section) {
        EnterCriticalSection(section_);
        held_ = 1;
    }
    virtual ~CAutoLock() { unlock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;

    void unlock() {
        if (!held_)
            return;
        // Cleared so that the destructor, after an early unlock(), does not leave the section a
        // second time.
        held_ = 0;
        LeaveCriticalSection(section_);
    }

private:
    int held_ = 0;
    // Borrowed, not owned: the section must outlive this object.
    CRITICAL_SECTION* section_;
};
