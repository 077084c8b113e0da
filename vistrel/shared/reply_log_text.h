// Web service replies as the logs show them: whole, but with the values of
// credential members (names holding "secret", "token", "password" or
// "accesskey", in any case) replaced by their length, so that a log never
// hands out what the reply granted. Works on malformed replies too.
#pragma once
#include <string>

// `"SecurityToken":"CAIS..."` becomes `"SecurityToken":"(hidden, 612 characters)"`.
std::string ReplyLogText(const std::string& reply);
