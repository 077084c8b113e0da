/*
 * Reads and writes single keys of INI-style text files behind the signatures of the Windows
 * profile functions. Nothing is cached: a call loads the file afresh, and locate scans it line by
 * line with parse_line. The two getters go through read_value and fall back on the caller's
 * default. The writer has with_key edit the loaded text and passes the whole of it to
 * ReplaceFileAtomically, holding g_write_lock from the read to the replacement. Matching works on
 * UTF-8 bytes, and the UTF-16 of the interface is converted at the edges.
 */
#include "platform/profile/private_profile.h"

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>

#include "common/utf_text.h"
#include "platform/profile/replace_file.h"

namespace {

// Read-modify-write of one file must not interleave with another thread's.
std::mutex g_write_lock;

// False means the file could not be opened. An empty file gives true and an empty string, which
// the writer can build on.
bool read_file(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    *out = text.str();
    return true;
}

// Line feed is left out because locate has already split the text into lines.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Folds ASCII letters only; other bytes must match exactly, so accented letters in different case
// are different names.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

enum class LineKind { other, section, key };

// Both views point into the parsed line and are valid only while its text exists unchanged.
struct ParsedLine {
    LineKind kind = LineKind::other;
    std::string_view name;
    std::string_view value;
};

// Blank lines, lines starting with a semicolon and lines without an equals sign stay
// LineKind::other, and lookups pass over them.
ParsedLine parse_line(std::string_view line) {
    ParsedLine parsed;
    const std::string_view t = trim(line);
    if (t.empty() || t.front() == ';')
        return parsed;
    if (t.front() == '[') {
        const size_t close = t.find(']');
        parsed.kind = LineKind::section;
        // The name starts after the bracket, so its length is close - 1: "[ Net ]" gives "Net".
        // Without a closing bracket the rest of the line is the name.
        parsed.name = trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
        return parsed;
    }
    // The first equals sign divides the line, so "a=b=c" is key "a" with value "b=c".
    const size_t eq = t.find('=');
    if (eq == std::string_view::npos)
        return parsed;
    parsed.kind = LineKind::key;
    parsed.name = trim(t.substr(0, eq));
    std::string_view value = trim(t.substr(eq + 1));
    // Removes one pair of matching quotes and keeps the blanks inside it. The size test leaves a
    // value that is a single quote character alone.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    parsed.value = value;
    return parsed;
}

// The line ending that starts at `at`: CRLF, LF or CR alone, as Windows' own
// profile functions accept them; empty at the end of the text.
std::string_view line_break_at(std::string_view text, size_t at) {
    // Also catches npos, so callers can pass the result of a failed search directly.
    if (at >= text.size())
        return {};
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
        return text.substr(at, 2);
    return text.substr(at, 1);
}

// Where a key stands in the file, as byte offsets into its text.
struct KeyLocation {
    bool key_found = false;
    size_t key_begin = 0;  // the key's line, without its line ending
    size_t key_end = 0;
    std::string_view value;
    bool section_found = false;
    size_t insert_at = 0;  // just after the last non-blank line of the section's first occurrence
};

// A section may occur more than once: all its occurrences are searched and the first matching key
// wins, while insert_at stays in the first occurrence. For "[A]\nx=1\n\n[B]\n" and a missing key
// in A, insert_at is 8, right after "x=1" and before the blank line.
KeyLocation locate(std::string_view text, std::string_view section, std::string_view key) {
    KeyLocation loc;
    bool in_section = false;
    bool in_first_section = false;
    for (size_t begin = 0; begin < text.size();) {
        // A last line without an ending stops at the end of the text. In other cases next lies
        // past the line break, so the loop advances each time.
        const size_t end = std::min(text.find_first_of("\r\n", begin), text.size());
        const size_t next = end + line_break_at(text, end).size();
        const std::string_view line = text.substr(begin, end - begin);
        const ParsedLine parsed = parse_line(line);
        if (parsed.kind == LineKind::section) {
            in_section = iequals(parsed.name, section);
            // Must be worked out before section_found is set, as that flag is what tells the first
            // occurrence from later ones.
            in_first_section = in_section && !loc.section_found;
            if (in_first_section) {
                loc.section_found = true;
                loc.insert_at = next;
            }
        } else if (in_section) {
            // Comments count as non-blank here, so a new key goes below a comment that closes the
            // section.
            if (in_first_section && !trim(line).empty())
                loc.insert_at = next;
            if (parsed.kind == LineKind::key && iequals(parsed.name, key)) {
                loc.key_found = true;
                loc.key_begin = begin;
                loc.key_end = end;
                loc.value = parsed.value;
                return loc;
            }
        }
        begin = next;
    }
    return loc;
}

// The value of the key, or false when the file, section or key is missing.
bool read_value(const char16_t* section, const char16_t* key, const char16_t* path, std::string* value) {
    // A null argument or a failed conversion counts as a missing key, so the getters answer with
    // their default.
    std::string section8, key8, path8, text;
    if (!section || !key || !path || !to_utf8(section, &section8) || !to_utf8(key, &key8) || !to_utf8(path, &path8))
        return false;
    if (!read_file(path8, &text))
        return false;
    const KeyLocation loc = locate(text, section8, key8);
    if (!loc.key_found)
        return false;
    // Copies the value, because loc.value points into text, which ends with this function.
    value->assign(loc.value);
    return true;
}

bool has_line_break(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

// An existing key has its line replaced up to but not including the line ending, so its old
// indentation, spacing and quotes go and the rest of the file stays byte for byte.
std::string with_key(std::string text, const std::string& section, const std::string& key, const std::string& value) {
    // New lines end as the file's first line does.
    const std::string_view first_break = line_break_at(text, text.find_first_of("\r\n"));
    // A file without a line break, such as a new one, gets plain line feeds.
    const std::string nl = first_break.empty() ? "\n" : std::string(first_break);
    const std::string entry = key + "=" + value;
    const KeyLocation loc = locate(text, section, key);
    if (loc.key_found)
        return text.replace(loc.key_begin, loc.key_end - loc.key_begin, entry);
    const size_t at = loc.section_found ? loc.insert_at : text.size();
    // Ends an unfinished last line first: adding y=2 to "[A]\nx=1" gives "[A]\nx=1\ny=2\n". At
    // offset 0 there is no line to end.
    std::string insert = at > 0 && text[at - 1] != '\n' && text[at - 1] != '\r' ? nl : "";
    if (!loc.section_found)
        insert += "[" + section + "]" + nl;
    insert += entry + nl;
    return text.insert(at, insert);
}

}  // namespace

// Returns the number of UTF-16 units stored, without the terminator. A key that exists with an
// empty value gives an empty string, not the default; only the default has its trailing blanks
// removed.
DWORD GetPrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* default_value,
                               char16_t* buffer, DWORD size, const char16_t* path) {
    if (!buffer || size == 0)
        return 0;
    std::u16string result;
    std::string value;
    if (read_value(section, key, path, &value)) {
        result = to_utf16(value);
    } else {
        result = default_value ? default_value : u"";
        while (!result.empty() && (result.back() == u' ' || result.back() == u'\t'))
            result.pop_back();
    }
    // One unit is kept for the terminator: with size 4, "hello" is stored as "hel" and 3 is
    // returned. With size 1 only the terminator fits.
    const DWORD n = DWORD(std::min<size_t>(result.size(), size - 1));
    result.copy(buffer, n);
    buffer[n] = 0;
    return n;
}

// Parsing stops at the first character that is not a digit, so "12abc" is 12 and "abc" is 0. The
// default is for a missing key, an empty value or a number out of range.
int GetPrivateProfileIntW(const char16_t* section, const char16_t* key, int default_value, const char16_t* path) {
    std::string value;
    if (!read_value(section, key, path, &value) || value.empty())
        return default_value;
    size_t i = 0;
    // parse_line has trimmed the outside already, so only a value that was quoted can still start
    // with blanks.
    while (i < value.size() && is_blank(value[i]))
        ++i;
    const bool negative = i < value.size() && value[i] == '-';
    if (i < value.size() && (value[i] == '-' || value[i] == '+'))
        ++i;
    // A number no int holds is damage, not a value: wrapping it could turn
    // it into any meaningful one.
    const int64_t limit = negative ? -int64_t(INT_MIN) : INT_MAX;
    // The magnitude is at most limit before each step, so ten times it plus a digit fits easily in
    // 64 bits. "-2147483648" is accepted, while "2147483648" gives the default.
    int64_t magnitude = 0;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (value[i] - '0');
        if (magnitude > limit)
            return default_value;
    }
    return int(negative ? -magnitude : magnitude);
}

// A null section, key or value is refused; this function does not delete entries.
BOOL WritePrivateProfileStringW(const char16_t* section, const char16_t* key, const char16_t* value,
                                const char16_t* path) {
    std::string section8, key8, value8, path8;
    if (!section || !key || !value || !path || !to_utf8(section, &section8) || !to_utf8(key, &key8) ||
        !to_utf8(value, &value8) || !to_utf8(path, &path8))
        return FALSE;
    // A line break inside any of the three would split the entry into extra lines that later reads
    // take for sections or keys of their own.
    if (has_line_break(section8) || has_line_break(key8) || has_line_break(value8) || key8.empty())
        return FALSE;
    // Taken before the read, so that two threads cannot both start from the same old text and lose
    // one of the changes.
    std::lock_guard<std::mutex> lock(g_write_lock);
    std::string text;
    // For a file that does not exist, text stays empty and with_key produces a new one, such as
    // "[S]\nk=v\n".
    if (!read_file(path8, &text) && access(path8.c_str(), F_OK) == 0)
        return FALSE;  // there but unreadable: never replace what we could not read
    return ReplaceFileAtomically(path8, with_key(std::move(text), section8, key8, value8)) ? TRUE : FALSE;
}
