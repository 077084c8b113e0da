#include "vistrel/shell_core/user_forms.h"

#include <system_error>
#include <thread>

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

std::string SuggestFormBody(const SuggestForm& form) {
    return std::string("objectName=&sv=") + kAppVersion + "&os=" + form.os + "&lang=" + form.lang +
           "&content=" + form.description + "&email=" + form.email +
           "&productName=VISTREL_CAMERA&type=1&domestic=1";
}

int post_user_email_input(const std::string& url, const std::string& os, const std::string& channel,
                          const std::string& email) {
    return PostForm("post_user_email_input", url, PurchaseFormBody(os, channel, email), nullptr);
}

int post_user_suggest(const std::string& url, const SuggestForm& form) {
    return PostForm("post_user_suggest", url, SuggestFormBody(form), nullptr);
}

bool StartFormThread(std::function<void()> work) {
    try {
        std::thread(std::move(work)).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}
