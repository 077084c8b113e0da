// Start-up decisions that depend only on their inputs: the language and the
// main window's place.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <tuple>

#include "tests/support/test_env.h"
#include "vistrel/shared/ini_file.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell/main_window_rect.h"
#include "vistrel/shell/ui_language.h"

namespace {

// A settings file holding [Language] LangType = stored, or no key at all.
CIniFile SettingsWith(const char* stored) {
    const auto folder = testenv::home() / "info";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "config.ini") << "[Language]\n" << (stored ? std::string("LangType=") + stored : "") << "\n";
    CIniFile settings;
    settings.Init(u"/nonexistent/", (folder.u16string() + u"/"), u"config.ini");
    return settings;
}

class LocaleEnv {
public:
    explicit LocaleEnv(const char* lang) {
        unsetenv("LC_ALL");
        unsetenv("LC_MESSAGES");
        setenv("LANG", lang, 1);
    }
};

}  // namespace

TEST(Language, StoredTypeOrTheUserInterfaceLanguage) {
    struct Case {
        const char* stored;  // null: no key
        const char* locale;
        int lang_type;
        LANGID thread_language;
    } cases[] = {
        {nullptr, "ru_RU.UTF-8", 3, 1049},
        {"-1", "ru_RU.UTF-8", 3, 1049},
        {"-1", "de_DE.UTF-8", 2, 1033},
        {nullptr, "zh_TW.UTF-8", 1, 1028},
        {"-1", "zh_HK", 1, 1028},
        {"-1", "zh_Hant_SG", 1, 1028},
        {"-1", "zh_CN.UTF-8", 0, 2052},
        {"-1", "C.UTF-8", 2, 1033},
        {"5", "ru_RU.UTF-8", 5, 1033},
        {"0", "de_DE.UTF-8", 0, 2052},
    };
    for (const Case& c : cases) {
        LocaleEnv locale(c.locale);
        const int lang_type = ReadLangType(SettingsWith(c.stored));
        EXPECT_EQ(lang_type, c.lang_type) << (c.stored ? c.stored : "missing") << " " << c.locale;
        EXPECT_EQ(LangIdOf(lang_type), c.thread_language) << c.locale;
    }
}

TEST(Language, LcAllBeforeLcMessagesBeforeLang) {
    setenv("LANG", "de_DE.UTF-8", 1);
    setenv("LC_MESSAGES", "ru_RU.UTF-8", 1);
    setenv("LC_ALL", "zh_TW.UTF-8", 1);
    EXPECT_EQ(GetUserDefaultUILanguage(), 1028);
    unsetenv("LC_ALL");
    EXPECT_EQ(GetUserDefaultUILanguage(), 1049);
    unsetenv("LC_MESSAGES");
    EXPECT_EQ(GetUserDefaultUILanguage(), 1031);
    EXPECT_EQ(LangIdOfLocale("German"), 1033);
}

// The full-size preview where it fits; else the largest 16:9 preview whose
// window, caption included, the work area holds, with the half-width window
// as the smallest it may be dragged to.
TEST(MainWindowRect, FitsTheWorkArea) {
    struct Case {
        int x, y, width, height;
        WindowRect expected;
    } cases[] = {
        {0, 0, 1920, 1080, {212, 160, 1495, 760, 1280, 720, 1495, 760}},
        {0, 0, 1366, 768, {0, 40, 1366, 687, 1151, 647, 898, 424}},
        // Too low: 560 x 1280 / 720 = 995 first, still too wide.
        {0, 0, 1024, 600, {0, 52, 1024, 495, 809, 455, 727, 328}},
        // A work area that does not start at the screen's corner.
        {0, 32, 1920, 1048, {212, 176, 1495, 760, 1280, 720, 1495, 760}},
    };
    for (const Case& c : cases) {
        const WindowRect r = MainWindowRect(c.x, c.y, c.width, c.height);
        const WindowRect& e = c.expected;
        EXPECT_EQ(std::tie(r.x, r.y, r.width, r.height), std::tie(e.x, e.y, e.width, e.height))
            << c.width << "x" << c.height;
        EXPECT_EQ(std::tie(r.preview_width, r.preview_height), std::tie(e.preview_width, e.preview_height))
            << c.width << "x" << c.height;
        EXPECT_EQ(std::tie(r.min_width, r.min_height), std::tie(e.min_width, e.min_height))
            << c.width << "x" << c.height;
    }
}
