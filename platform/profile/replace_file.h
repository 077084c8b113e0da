// Whole-file replacement for the program's settings and records.
#pragma once
#include <string>

// Writes the text to a temporary file beside path, flushes it to disk and
// renames it over path, so that a reader or a crash never meets half a file.
// The file keeps its permissions; a new one is its user's alone (0600).
// False, and path untouched, on failure.
bool ReplaceFileAtomically(const std::string& path, const std::string& text);
