// The program's version: written to config.ini at every start, logged, and
// sent with the upgrade check.
#pragma once

inline constexpr char kAppVersion[] = "V2.1.260127";
