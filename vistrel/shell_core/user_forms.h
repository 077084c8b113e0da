// The questionnaire's and the feedback's form posts to the web service.
#pragma once
#include <functional>
#include <string>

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

// WebRequestResult of the post; 0 when the service accepted it.
int post_user_email_input(const std::string& url, const std::string& os, const std::string& channel,
                          const std::string& email);
int post_user_suggest(const std::string& url, const SuggestForm& form);

// What the post threads tell their window (wParam and lParam 0).
enum FormMessage : UINT {
    WM_MSG_SUGGESTPOSTOK = WM_USER + 202,
    WM_MSG_SUGGESTPOSTFAIL = WM_USER + 203,
    WM_MSG_EMAILPOSTOK = WM_USER + 207,
    WM_MSG_EMAILPOSTFAIL = WM_USER + 208,
};

// Runs work on a thread of its own that nobody waits for; false when the
// thread could not start.
bool StartFormThread(std::function<void()> work);
