// The questionnaire's and the feedback's form posts to the web service.
#pragma once
#include <atomic>
#include <functional>
#include <string>

#include "common/job_thread.h"
#include "platform/ui/window_handle.h"
#include "platform/win/types.h"

inline constexpr char kFormSn[] = "QRT2019052700042";
inline constexpr char kPurchaseFormPath[] = "/vistrel_scanner/v1/save_type.do";
inline constexpr char kSuggestFormPath[] = "/vistrel_scanner/v1/uploadFailureFiles.do";
inline constexpr size_t kMaxEmailInput = 256;

// The name sent for a [SettingInfo] PurchaseChannel value.
const char* PurchaseChannelName(int channel);
// The language code of the feedback form for a language type.
const char* SuggestLangCode(int lang_type);

struct SuggestForm {
    std::string lang;         // SuggestLangCode
    std::string os;           // GetOsName
    std::string description;  // escaped with UrlEncode, UTF-8
    std::string email;
};

std::string PurchaseFormBody(const std::string& os, const std::string& channel, const std::string& email);
std::string SuggestFormBody(const SuggestForm& form);

// WebRequestResult of the post; 0 when the service accepted it. Setting
// *cancel ends the transfer, as a failed one.
int post_user_email_input(const std::string& url, const std::string& os, const std::string& channel,
                          const std::string& email, const std::atomic<bool>* cancel = nullptr);
int post_user_suggest(const std::string& url, const SuggestForm& form, const std::atomic<bool>* cancel = nullptr);

// What the post threads tell their window (wParam and lParam 0).
enum FormMessage : UINT {
    WM_MSG_SUGGESTPOSTOK = WM_USER + 202,
    WM_MSG_SUGGESTPOSTFAIL = WM_USER + 203,
    WM_MSG_EMAILPOSTOK = WM_USER + 207,
    WM_MSG_EMAILPOSTFAIL = WM_USER + 208,
};

// A form post on a thread of its own, owned by the window that sends it.
// Its destruction, with that window's, cancels the transfer and waits for
// the thread, so no post outlives its window and none is still running when
// the program ends.
class FormPost {
public:
    using Post = std::function<int(const std::atomic<bool>* cancel)>;

    ~FormPost() { job_.Stop(); }

    // Runs post on the thread and then posts `ok` to window when it gave
    // WEB_REQUEST_OK, else `fail` (wParam and lParam 0). A post before
    // waits for the previous one, so start the next after its answer. 0, or
    // the error code when no thread could be made.
    int Start(Post post, platform::ui::WindowHandlePtr window, UINT ok, UINT fail);

private:
    JobThread job_;
};
