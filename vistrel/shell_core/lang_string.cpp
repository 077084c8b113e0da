/*
 * Turns the embedded strings.txt into a map keyed by string id and Windows language id, and looks
 * texts up in it. The table is parsed once, at the first call of ProgramStrings, and is read-only
 * afterwards. LoadLangString maps the language setting to a language id and falls back to English.
 */
#include "vistrel/shell_core/lang_string.h"

#include <charconv>

#include "common/embedded_resource.h"
#include "common/utf_text.h"

extern const embedded_resource vistrel_string_resources[];

int LangType = -1;

LANGID LangIdOf(int lang_type) {
    switch (lang_type) {
    case 0:
        return 2052;
    case 1:
        return 1028;
    case 3:
        return 1049;
    default:
        return 1033;
    }
}

namespace {

// The whole text must be a number that fits T: from_chars alone would accept "12x" as 12, so the
// end is checked too.
template <typename T>
bool parse_number(std::string_view text, T* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Knows only \n and a doubled backslash; any other escape, or a lone backslash at the end, fails.
bool unescape(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out->push_back(text[i]);
            continue;
        }
        if (++i == text.size())
            return false;
        if (text[i] == 'n')
            out->push_back('\n');
        else if (text[i] == '\\')
            out->push_back('\\');
        else
            return false;
    }
    return true;
}

}  // namespace

// An id line starts in the first column, and the indented lines below it each hold a language id,
// one space and the text. Under the id line "12", the line " 1033 Open" stores "Open" for {12,
// 1033}. Entries stored before a bad line stay in the table.
bool StringTable::Parse(std::string_view text, std::string* error) {
    bool have_id = false;
    UINT id = 0;
    while (!text.empty()) {
        const size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Noted before the leading spaces are stripped, since indentation is what tells an entry
        // from an id.
        const bool indented = !line.empty() && line.front() == ' ';
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string_view::npos || line[first] == '#')
            continue;
        line.remove_prefix(first);
        const size_t space = line.find(' ');
        LANGID lang = 0;
        std::string utf8;
        std::u16string wide;
        if (!indented && parse_number(line, &id)) {
            have_id = true;
        } else if (!indented || !have_id || space == std::string_view::npos ||
                   !parse_number(line.substr(0, space), &lang) || !unescape(line.substr(space + 1), &utf8) ||
                   !to_utf16(utf8.c_str(), &wide)) {
            *error = std::string(line);
            return false;
        } else {
            // A repeated id and language replaces the earlier text.
            texts_[{id, lang}] = std::move(wide);
        }
    }
    return true;
}

const std::u16string* StringTable::Find(UINT id, LANGID lang) const {
    const auto it = texts_.find({id, lang});
    return it == texts_.end() ? nullptr : &it->second;
}

const StringTable& ProgramStrings() {
    static const StringTable table = [] {
        StringTable parsed;
        const embedded_resource* source = find_resource(vistrel_string_resources, "strings.txt");
        std::string error;
        if (source)
            parsed.Parse(std::string_view(reinterpret_cast<const char*>(source->data), source->size), &error);
        return parsed;
    }();
    return table;
}

std::u16string LoadLangString(const StringTable& table, UINT id, int lang_type) {
    const std::u16string* text = table.Find(id, LangIdOf(lang_type));
    // Only a missing entry falls back to English; one whose text is empty counts as found.
    if (!text)
        text = table.Find(id, 1033);
    return text ? *text : std::u16string();
}

std::u16string LoadLangString(UINT id, int lang_type) { return LoadLangString(ProgramStrings(), id, lang_type); }
