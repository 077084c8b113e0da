// The name of the running system, sent with the forms and logged at start-up,
// and its OS type, which the camera model rules read.
#pragma once
#include <string>

// OS types 0 and 1 stand for the oldest systems, whose camera drivers the
// model rules recognise by vendor and product id alone; 5 is the newest
// class, where a model is also known by the code in its name.
enum OsType : int {
    OS_TYPE_OLDEST = 0,
    OS_TYPE_OLDER = 1,
    OS_TYPE_CURRENT = 5,
};

// PRETTY_NAME (else NAME) of os-release, or "Linux" when the file gives no
// name. Returns the OS type: every Linux desktop this program runs on has
// current camera drivers, so OS_TYPE_CURRENT.
int GetOsName(std::string* name);
int GetOsName(std::string* name, const char* os_release_path);
