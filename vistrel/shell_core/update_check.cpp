/*
 * Asks the web service whether a newer program version exists and turns its JSON reply into an
 * UpdateInfo. The same reader serves a live post and a reply given as text. UpdateCheckThread runs
 * the post on its job thread, stores the result under a mutex and then posts a message; the window
 * answers that message by calling TakeAnswer. The stored answer is the only data the two threads
 * share through the mutex, while a cancel travels through the job's flag.
 */
#include "vistrel/shell_core/update_check.h"

#include <string_view>
#include <system_error>
#include <type_traits>

#include "vistrel/shell_core/app_version.h"
#include "vistrel/shared/main_log.h"
#include "vistrel/shared/web_request.h"

namespace {

using Value = rapidjson::Value;

// Copies member `name` of body into *out when it has the right type; otherwise
// logs it as missing and gives false.
template <typename T>
bool read_member(const Value& body, const char* name, const std::string& reply, T* out) {
    const auto member = body.FindMember(name);
    bool ok = member != body.MemberEnd();
    if (ok) {
        const Value& value = member->value;
        // The type of *out picks the test at compile time. There is no conversion, so a quoted "1"
        // fails for an int member, and *out then keeps the value it had.
        if constexpr (std::is_same_v<T, std::string>) {
            ok = value.IsString();
            if (ok)
                out->assign(value.GetString(), value.GetStringLength());
        } else if constexpr (std::is_same_v<T, int64_t>) {
            // Sizes above 2147483647 pass here, while IsInt would refuse them: a package of
            // 3000000000 bytes is still read.
            ok = value.IsInt64();
            if (ok)
                *out = value.GetInt64();
        } else {
            ok = value.IsInt();
            if (ok)
                *out = value.GetInt();
        }
    }
    if (!ok) {
        // The line for "force" has always carried a full-width comma.
        const char* separator = std::string_view(name) == "force" ? "\xEF\xBC\x8C" : ", ";
        SHELL_LOG(LOG_LEVEL_ERROR, "CheckAppUpdate", "Get [%s] From body Failed%sresponse = %s", name, separator,
                  reply.c_str());
    }
    return ok;
}

int read_update_body(const rapidjson::Document& document, const std::string& reply, UpdateInfo* info) {
    // FindMember needs a JSON object, so the document's root must be one before this is called.
    const auto body = document.FindMember("body");
    if (body == document.MemberEnd() || !body->value.IsObject()) {
        SHELL_LOG(LOG_LEVEL_ERROR, "CheckAppUpdate", "Get body Failed, response = %s", reply.c_str());
        return WEB_REQUEST_MEMBER_MISSING;
    }
    const Value& members = body->value;
    bool all = read_member(members, "update", reply, &info->update);
    // The package members are required only with an offer. A reply whose update is 0 is complete
    // with that one member.
    if (info->update == 1) {
        // The &= always runs the read on its right, where && would stop at the first failure. So
        // every missing member gets its own log line and the later ones are still filled.
        all &= read_member(members, "version", reply, &info->version);
        all &= read_member(members, "full", reply, &info->full);
        all &= read_member(members, "force", reply, &info->force);
        all &= read_member(members, "packageUrl", reply, &info->packageUrl);
        all &= read_member(members, "md5", reply, &info->md5);
        all &= read_member(members, "fileSize", reply, &info->fileSize);
    }
    return all ? WEB_REQUEST_OK : WEB_REQUEST_MEMBER_MISSING;
}

// The reader keeps the bare pointer, so info has to stay alive until the reader has run.
ReplyReader update_reader(UpdateInfo* info) {
    return [info](const rapidjson::Document& document, const std::string& reply) {
        return read_update_body(document, reply, info);
    };
}

}  // namespace

int CheckAppUpdate(const char* url, const char* version, UpdateInfo* info, const std::atomic<bool>* cancel) {
    const std::string body = std::string("version=") + version + "&platform=Linux";
    SHELL_LOG(LOG_LEVEL_INFO, "CheckAppUpdate", "Post URL And Field:%s", (std::string(url) + ":" + body).c_str());
    return PostForm("CheckAppUpdate", url, body, update_reader(info), cancel);
}

int ReadUpdateReply(const std::string& text, UpdateInfo* info) {
    return ReadReply("CheckAppUpdate", text, update_reader(info));
}

void UpdateCheckThread::Start(const std::string& url, platform::ui::WindowHandlePtr window, UINT msg) {
    try {
        // The url and the window handle are copied because Start returns before Run uses them.
        // Only this is shared, and the destructor stops the job before the members go.
        job_.Start([this, url, window, msg] { Run(url, window, msg); });
    } catch (const std::system_error& e) {
        // A check that cannot run has failed, as with a service out of reach.
        SHELL_LOG(LOG_LEVEL_ERROR, "CheckAppUpdate", "Create UpdateCheckThread Failed, GLE = %d", e.code().value());
        Answer(WEB_REQUEST_INIT_FAILED, UpdateInfo(), window, msg);
    }
}

void UpdateCheckThread::Run(const std::string& url, const platform::ui::WindowHandlePtr& window, UINT msg) {
    // The record is local to this thread, so the mutex is not held during the transfer.
    UpdateInfo info;
    const int result = CheckAppUpdate(url.c_str(), kAppVersion, &info, job_.CancelFlag());
    Answer(result, std::move(info), window, msg);
}

void UpdateCheckThread::Answer(int result, UpdateInfo info, const platform::ui::WindowHandlePtr& window, UINT msg) {
    {
        // The answer is stored before the message goes out, and the lock ends with this block, so
        // a window that reacts at once finds the answer and need not wait for the mutex.
        std::lock_guard lock(mutex_);
        result_ = result;
        info_ = std::move(info);
        answered_ = true;
    }
    window->post(msg, 0, 0);
}

void UpdateCheckThread::Stop() { job_.Stop(); }

bool UpdateCheckThread::TakeAnswer(int* result, UpdateInfo* info) {
    std::lock_guard lock(mutex_);
    if (!answered_ || job_.Cancelled())
        return false;
    // Each answer is handed out once; a second call gives false and leaves both outputs as they
    // were.
    answered_ = false;
    *result = result_;
    *info = std::move(info_);
    return true;
}
