// The names of videos and photos, the recording indicator's size and
// elapsed-time texts, and the audio panel's countdown choices.
#include <gtest/gtest.h>

#include <QComboBox>

#include "tests/ui/qt_app.h"
#include "vistrel/camera/media_file_name.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/shell_core/lang_string.h"

namespace {

// The clock is handed over as a plain function, which cannot capture a case's time, so the time
// passes through this variable.
LocalTime g_now;
LocalTime Now() { return g_now; }

}  // namespace

// Milliseconds follow the seconds without a separator and are padded to two digits: 9:05:07 with 4
// ms gives 09050704, with 42 ms 09050742. The folder is put in front as given, so one without a
// trailing separator runs into the date.
TEST(MediaFileName, FolderUnchangedThenTheLocalTimeWithTwoDigitMilliseconds) {
    const struct {
        LocalTime time;
        std::u16string folder;
        const char16_t* extension;
        std::u16string name;
    } cases[] = {
        {{2026, 12, 8, 9, 5, 7, 42}, u"/v/", u".mp4", u"/v/2026-12-08_09050742.mp4"},
        {{2026, 12, 8, 9, 5, 7, 4}, u"D:\\Photos\\", u".jpg", u"D:\\Photos\\2026-12-08_09050704.jpg"},
        // From 100 on the milliseconds take three digits: nine in all.
        {{2026, 12, 8, 9, 5, 7, 123}, u"", u".png", u"2026-12-08_090507123.png"},
        {{1999, 1, 31, 23, 59, 59, 999}, u"/no/separator", u".bmp", u"/no/separator1999-01-31_235959999.bmp"},
    };
    SetMediaClock(&Now);
    for (const auto& c : cases) {
        g_now = c.time;
        EXPECT_EQ(MediaFileName(c.folder, c.extension), c.name);
    }
    // Takes the fixed clock away again, so that later tests do not read the last case's time. The
    // loop uses EXPECT, so a failed case still gets here.
    SetMediaClock(nullptr);
}

// The size reads the same way idle and recording: plain parentheses, two
// decimals and the unit.
TEST(RecordingIndicator, SizeTextsWhileRecordingAndNothingAfterTheStop) {
    CVistrelShowDlg::UseManualClock(true);
    CVistrelShowDlg show;
    show.Create(nullptr);
    EXPECT_EQ(show.FileSizeText().toStdString(), "(0.00MB)");
    show.SetFileSize(1 << 20);
    EXPECT_EQ(show.FileSizeText().toStdString(), "(0.00MB)") << "no recording runs";

    show.SetRecordingImage();
    // The unit changes at 1 << 30 bytes, before rounding: one byte less is 1023.999999 MB, which
    // two decimals show as 1024.00MB. The last case, 5 << 32 bytes, is 20 times 1 << 30 and does
    // not fit in 32 bits.
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "(0.00MB)"},
        {524288, "(0.50MB)"},
        {(int64_t(1) << 30) - 1, "(1024.00MB)"},
        {int64_t(1) << 30, "(1.00GB)"},
        {1610612736, "(1.50GB)"},
        {int64_t(5) << 32, "(20.00GB)"},
    };
    for (const auto& s : sizes) {
        show.SetFileSize(s.bytes);
        EXPECT_EQ(show.FileSizeText().toStdString(), s.text) << s.bytes;
    }
    show.SetIdleImage();
    // A size that arrives after the stop must not bring back a figure: half a megabyte read 0.50MB
    // above and leaves zero here.
    show.SetFileSize(524288);
    EXPECT_EQ(show.FileSizeText().toStdString(), "(0.00MB)");
}

TEST(RecordingIndicator, ElapsedTimeCountsFromZeroAtEveryStart) {
    CVistrelShowDlg::UseManualClock(true);
    CVistrelShowDlg show;
    show.Create(nullptr);
    show.SetRecordingImage();
    // 90 * 60 + 5 is 5405 seconds, that is 1 hour, 30 minutes and 5 seconds, so the minutes must
    // carry into the hours.
    for (int i = 0; i < 90 * 60 + 5; ++i)
        show.AddElapsedSecond();
    // The colons are full-width characters; ASCII ones would not compare equal.
    EXPECT_EQ(show.ElapsedText(), QString("01：30：05"));
    show.SetIdleImage();
    EXPECT_EQ(show.ElapsedText(), QString("00：00：00"));
    show.AddElapsedSecond();
    EXPECT_EQ(show.ElapsedText(), QString("00：00：00")) << "idle: the clock does not run";
    show.SetRecordingImage();
    show.AddElapsedSecond();
    // One second, not 5406: neither the first recording nor the idle tick is carried over.
    EXPECT_EQ(show.ElapsedText(), QString("00：00：01"));
}

TEST(AudioPanel, CountdownChoicesInTheUserInterfaceLanguage) {
    // Types 0 and 1 share the same texts. Type 3 has a space and a Cyrillic letter, which only
    // looks like a Latin c.
    const struct {
        int lang_type;
        QStringList choices;
    } languages[] = {{0, {"3秒", "5秒", "10秒"}},
                     {1, {"3秒", "5秒", "10秒"}},
                     {2, {"3s", "5s", "10s"}},
                     {3, {"3 с", "5 с", "10 с"}}};
    // LangType is a global that other tests read too, so its value is put back at the end.
    const int kept = LangType;
    for (const auto& language : languages) {
        // Set before the panel is made, and a new panel is made for each language, so no texts
        // remain from the one before.
        LangType = language.lang_type;
        CVistrelRecord panel;
        panel.Create(nullptr);
        // The cast gives null for a missing control as well as for one that is no combo box.
        auto* box = qobject_cast<QComboBox*>(panel.GetDlgItem(CVistrelRecord::IDC_COUNTDOWN_CHOICE));
        ASSERT_NE(box, nullptr);
        QStringList choices;
        for (int i = 0; i < box->count(); ++i)
            choices << box->itemText(i);
        // Comparing whole lists checks the number and order of the choices along with their texts.
        EXPECT_EQ(choices, language.choices) << language.lang_type;
    }
    LangType = kept;
}
