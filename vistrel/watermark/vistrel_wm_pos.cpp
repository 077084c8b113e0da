/*
 * Lets the user pick one of ten positions in a popup, posts the pick to the parent window as
 * WM_MSG_WMPOSITION and closes.
 */
#include "vistrel/watermark/vistrel_wm_pos.h"

namespace {

// The option of each position 1-10.
const char* const kOptionNames[10] = {"posLT", "posT", "posRT", "posL",  "posM",
                                      "posR",  "posLB", "posB", "posRB", "posALL"};

}  // namespace

CVistrelWMPos::CVistrelWMPos(const QString& skin_file) : skin_file_(skin_file) {}

void CVistrelWMPos::InitWindow() {
    // Slot i stands for position i + 1, so posLT is 1 and posALL is 10. SetPosition can mark an
    // option only after this lookup has run.
    for (size_t i = 0; i < options_.size(); ++i)
        options_[i] = FindControl<QAbstractButton>(QString::fromLatin1(kOptionNames[i]));
}

// The tag goes back unchanged in WPARAM with the pick, so the parent can tell which request it
// answers. A position outside 1-10 matches no option.
void CVistrelWMPos::SetPosition(int tag, int position) {
    tag_ = tag;
    for (size_t i = 0; i < options_.size(); ++i)
        if (options_[i])
            options_[i]->setChecked(int(i) + 1 == position);
}

void CVistrelWMPos::Notify(platform::ui::TNotifyUI& msg) {
    if (msg.sType == u"click") {
        // A click that matches no option posts nothing, yet still closes the popup.
        for (size_t i = 0; i < options_.size(); ++i)
            if (options_[i] && msg.pSender == options_[i])
                PostMessage(GetParent(), WM_MSG_WMPOSITION, WPARAM(tag_), LPARAM(i + 1));
        Close(1);
    }
    WindowImplBase::Notify(msg);
}

// Losing the focus (a click outside) closes the popup as a choice would,
// without a position.
LRESULT CVistrelWMPos::HandleCustomMessage(UINT msg, WPARAM wparam, LPARAM lparam, BOOL& handled) {
    if (msg == WM_KILLFOCUS || msg == WM_CLOSE)
        Close(1);
    return WindowImplBase::HandleCustomMessage(msg, wparam, lparam, handled);
}
