/*
 * Turns the environment's locale into a LANGID, a LANGID into the program's own language number,
 * and a LANGID into Qt's default locale and translation. ReadLangType chains the first two when
 * the settings hold no choice. SetThreadUILanguage does the last and needs the QCoreApplication to
 * exist already, since the one translator becomes its child.
 */
#include "vistrel/shell/ui_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdlib>

#include "vistrel/shared/ini_file.h"

namespace {

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Qt's own dialogs (the folder, file and colour choosers) and its standard
// buttons take their texts from Qt's translation of the language. The one
// translator is replaced, never stacked.
void LoadQtTranslation(const QLocale& locale) {
    static QTranslator* translator = new QTranslator(QCoreApplication::instance());
    // Taken out before the load, so that when no qtbase file fits the locale nothing stays
    // installed and Qt shows its built-in English texts, not the former language.
    QCoreApplication::removeTranslator(translator);
    if (translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
}

}  // namespace

LANGID LangIdOfLocale(const std::string& locale) {
    // Language, then script or territory: zh_Hant and zh_TW/HK/MO are
    // traditional, every other Chinese is simplified.
    if (starts_with(locale, "zh")) {
        for (const char* traditional : {"_Hant", "_TW", "_HK", "_MO"})
            if (locale.find(traditional) != std::string::npos)
                return 1028;
        return 2052;
    }
    if (starts_with(locale, "ru"))
        return 1049;
    if (starts_with(locale, "de"))
        return 1031;
    return 1033;
}

LANGID GetUserDefaultUILanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset: LC_ALL="" with LANG=ru_RU.UTF-8 gives 1049. A
        // variable set to "C" ends the search with 1033.
        if (value && *value)
            return LangIdOfLocale(value);
    }
    return 1033;
}

int LangTypeOfUiLanguage(LANGID lang) {
    switch (lang) {
    case 1028:
        return 1;
    case 1049:
        return 3;
    case 2052:
        return 0;
    default:
        return 2;
    }
}

int ReadLangType(const CIniFile& settings) {
    const int stored = settings.GetInt(u"Language", u"LangType", -1);
    // -1 is also the default of the read, so a missing key and a stored -1 take the same path:
    // zh_TW.UTF-8 gives 1028, then type 1.
    return stored == -1 ? LangTypeOfUiLanguage(GetUserDefaultUILanguage()) : stored;
}

void SetThreadUILanguage(LANGID lang) {
    switch (lang) {
    case 2052:
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
        break;
    case 1028:
        QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::TraditionalChineseScript, QLocale::Taiwan));
        break;
    case 1049:
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
        break;
    default:
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        break;
    }
    // QLocale() is the default locale set in the switch above, so this call has to come after it.
    LoadQtTranslation(QLocale());
}
