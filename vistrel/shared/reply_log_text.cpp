#include "vistrel/shared/reply_log_text.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

bool is_credential_name(std::string_view quoted) {
    std::string name(quoted);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const char* part : {"secret", "token", "password", "accesskey"})
        if (name.find(part) != std::string::npos)
            return true;
    return false;
}

// The end of the string whose opening quote is at `open` (one past its
// closing quote, or the text's end when it is cut off), and the number of
// characters it holds.
size_t string_end(const std::string& text, size_t open, size_t* characters) {
    *characters = 0;
    size_t at = open + 1;
    while (at < text.size() && text[at] != '"') {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c == '\\')
            at += at + 1 < text.size() && text[at + 1] == 'u' ? 6 : 2;
        else
            ++at;
        if ((c & 0xC0) != 0x80)  // not a UTF-8 continuation byte
            ++*characters;
    }
    return std::min(at + 1, text.size());
}

}  // namespace

std::string ReplyLogText(const std::string& reply) {
    std::string shown;
    shown.reserve(reply.size());
    bool after_credential_name = false;  // a credential's name, then only blanks
    bool credential_value_next = false;  // ... and its colon
    size_t at = 0;
    while (at < reply.size()) {
        const char c = reply[at];
        if (c == '"') {
            size_t characters = 0;
            const size_t end = string_end(reply, at, &characters);
            if (credential_value_next) {
                shown += "\"(hidden, " + std::to_string(characters) + " characters)\"";
                credential_value_next = false;
                after_credential_name = false;
            } else {
                shown.append(reply, at, end - at);
                after_credential_name = is_credential_name(std::string_view(reply).substr(at + 1, end - at - 2));
            }
            at = end;
            continue;
        }
        if (c == ':' && after_credential_name)
            credential_value_next = true;
        else if (!std::isspace(static_cast<unsigned char>(c)))
            after_credential_name = credential_value_next = false;
        shown += c;
        ++at;
    }
    return shown;
}
