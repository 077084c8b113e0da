// The e-mail address check of the feedback forms and the crash reporter.
#pragma once
#include <string>

// Whether the whole text has the form name@host.domain[.more]: the name of
// letters, digits, ".", "_" and "-", each host part of letters, digits, "_"
// and "-", at least one "." after the "@". Works in one pass, so an address
// of any length costs no stack.
bool IsEmailAddress(const std::u16string& text);
