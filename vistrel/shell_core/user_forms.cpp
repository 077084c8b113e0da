/*
 * Builds the two form bodies, posts them and reports the outcome to a window. The post functions
 * return only with a result, so FormPost runs one on its job thread and then posts the ok or the
 * fail message. The job's cancel flag is handed to the post, which lets the owner's destruction
 * end a transfer early.
 */
#include "vistrel/shell_core/user_forms.h"

#include <system_error>

#include "vistrel/shell_core/app_version.h"
#include "vistrel/shared/web_request.h"

const char* PurchaseChannelName(int channel) {
    switch (channel) {
    case 1:
        return "Amazon";
    case 2:
        return "Indiegogo";
    case 3:
        return "Vistrel Online Store";
    case 4:
        return "Others";
    default:
        return "Unknow";
    }
}

const char* SuggestLangCode(int lang_type) {
    switch (lang_type) {
    case 1:
        return "CHT";
    case 2:
        return "ENG";
    case 3:
        return "RUS";
    default:
        return "CHS";
    }
}

std::string PurchaseFormBody(const std::string& os, const std::string& channel, const std::string& email) {
    return "os=" + os + "&version=" + kAppVersion + "&sn=" + kFormSn + "&online=1&email=" + email +
           "&part=1&channel=" + channel + "&softwareType=Camera";
}

// The fields are joined as they come. A raw & in the description would start a new field, so it
// must arrive escaped.
std::string SuggestFormBody(const SuggestForm& form) {
    return std::string("objectName=&sv=") + kAppVersion + "&os=" + form.os + "&lang=" + form.lang +
           "&content=" + form.description + "&email=" + form.email +
           "&productName=VISTREL_CAMERA&type=1&domestic=1";
}

int post_user_email_input(const std::string& url, const std::string& os, const std::string& channel,
                          const std::string& email, const std::atomic<bool>* cancel) {
    return PostForm("post_user_email_input", url, PurchaseFormBody(os, channel, email), nullptr, cancel);
}

int post_user_suggest(const std::string& url, const SuggestForm& form, const std::atomic<bool>* cancel) {
    return PostForm("post_user_suggest", url, SuggestFormBody(form), nullptr, cancel);
}

int FormPost::Start(Post post, platform::ui::WindowHandlePtr window, UINT ok, UINT fail) {
    job_.Join();
    try {
        // The lambda owns the post and the window handle, because Start returns before they are
        // used.
        job_.Start([this, post = std::move(post), window = std::move(window), ok, fail] {
            window->post(post(job_.CancelFlag()) == WEB_REQUEST_OK ? ok : fail, 0, 0);
        });
        return 0;
    } catch (const std::system_error& e) {
        // No message follows in this case, so the caller has to act on the returned code.
        return e.code().value();
    }
}
