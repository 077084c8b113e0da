// The skins' language files: "lang/lan_*.xml" map text keys to the texts of
// one language, as <Language><Text id="key" value="text"/>...</Language>.
// Layout texts written as "%[key]" are replaced when a skin is loaded.
#pragma once
#include <QString>

class QWidget;

namespace platform::ui {

// Replaces the loaded language; false (and no language) when the file cannot
// be read or parsed.
bool LoadLanguage(const QString& path);

// The text of a key in the loaded language; empty when there is none.
QString GetText(const QString& key);

// A text with every "%[key]" replaced by that key's text; an unknown key stays
// as written, so a missing entry shows up instead of vanishing.
QString TranslateText(const QString& text);

// Translates the texts, titles, tooltips and placeholders of a widget tree.
void TranslateWidgets(QWidget* root);

}  // namespace platform::ui
