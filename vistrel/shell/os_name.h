// The name of the running system, sent with the forms and logged at start-up.
#pragma once
#include <string>

// PRETTY_NAME (else NAME) of os-release, with result 1; "Linux" with result 0
// when the file gives no name.
int GetOsName(std::string* name);
int GetOsName(std::string* name, const char* os_release_path);
