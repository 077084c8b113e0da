/*
 * Keeps one language's table of keys and texts, guarded by g_mutex, and fills widgets from it.
 * LoadLanguage builds a new table and swaps it in, and TranslateWidgets runs TranslateText over a
 * widget tree. Translating overwrites the references in the widgets, so a language loaded later
 * does not change texts already replaced.
 */
#include "platform/ui/language.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTextEdit>
#include <QXmlStreamReader>

namespace platform::ui {
namespace {

QMutex g_mutex;
QHash<QString, QString> g_texts;

}  // namespace

bool LoadLanguage(const QString& path) {
    // Filled without the lock, so other threads go on reading the old table until the swap. When
    // an id occurs twice, the later entry wins.
    QHash<QString, QString> texts;
    QFile file(path);
    bool ok = file.open(QIODevice::ReadOnly);
    if (ok) {
        QXmlStreamReader xml(&file);
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Text") {
                const auto attributes = xml.attributes();
                texts.insert(attributes.value("id").toString(), attributes.value("value").toString());
            }
        }
        ok = !xml.hasError();
    }
    QMutexLocker lock(&g_mutex);
    g_texts = ok ? std::move(texts) : QHash<QString, QString>();
    return ok;
}

QString GetText(const QString& key) {
    QMutexLocker lock(&g_mutex);
    return g_texts.value(key);
}

QString TranslateText(const QString& text) {
    // Group 1 is the key. With "ok" mapped to "Yes" and "no" unknown, "%[ok] / %[no]" gives "Yes",
    // then the text from 5 up to 8, then "%[no]" unchanged.
    static const QRegularExpression reference(QStringLiteral(R"(%\[([^\]]+)\])"));
    if (!text.contains(u"%["))
        return text;
    QString result;
    qsizetype last = 0;
    // Held for the whole text, so its keys all come from one language. The mutex is not recursive:
    // calling GetText inside the loop would deadlock.
    QMutexLocker lock(&g_mutex);
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        const auto match = it.next();
        result += text.mid(last, match.capturedStart() - last);
        const auto found = g_texts.constFind(match.captured(1));
        result += found != g_texts.cend() ? *found : match.captured(0);
        last = match.capturedEnd();
    }
    return result + text.mid(last);
}

void TranslateWidgets(QWidget* root) {
    // findChildren searches all levels but leaves out the root itself, hence the prepend.
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        w->setWindowTitle(TranslateText(w->windowTitle()));
        w->setToolTip(TranslateText(w->toolTip()));
        // Multi-line edits get only their placeholder translated, while a line edit's contents are
        // translated too.
        if (auto* label = qobject_cast<QLabel*>(w))
            label->setText(TranslateText(label->text()));
        else if (auto* button = qobject_cast<QAbstractButton*>(w))
            button->setText(TranslateText(button->text()));
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            edit->setText(TranslateText(edit->text()));
            edit->setPlaceholderText(TranslateText(edit->placeholderText()));
        } else if (auto* text = qobject_cast<QTextEdit*>(w))
            text->setPlaceholderText(TranslateText(text->placeholderText()));
        else if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            plain->setPlaceholderText(TranslateText(plain->placeholderText()));
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            for (int i = 0; i < combo->count(); ++i)
                combo->setItemText(i, TranslateText(combo->itemText(i)));
        } else if (auto* group = qobject_cast<QGroupBox*>(w))
            group->setTitle(TranslateText(group->title()));
        else if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i)
                tabs->setTabText(i, TranslateText(tabs->tabText(i)));
        }
    }
}

}  // namespace platform::ui
