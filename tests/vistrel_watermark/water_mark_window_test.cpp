// The watermark window over a still: layouts numbered, renamed, limited and
// edited through its controls, the preview drawn with the layout's labels,
// and what it hands back, saves or leaves alone as it closes.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "platform/ui/language.h"
#include "platform/ui/qt_window.h"
#include "tests/support/test_env.h"
#include "tests/ui/combo_pick.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_watermark/water_mark_test_util.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell_ui/control_wnd.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/slider_ex_ui.h"
#include "vistrel/watermark/vistrel_water_mark.h"
#include "vistrel/watermark/vistrel_wm_pos.h"
#include "vistrel/watermark/water_mark_file.h"
#include "vistrel/watermark/water_mark_parts.h"

using namespace platform::ui;

namespace {

// The still, its crop and the window in the request all take this one size.
constexpr int kStillWidth = 320;
constexpr int kStillHeight = 180;
constexpr int kCamera = 2;

// Answers for the user and keeps what it was asked.
class Editor : public CVistrelWaterMark {
public:
    using CVistrelWaterMark::CVistrelWaterMark;
    // Text ids in the order they were asked, so a test can count them or look at the last one.
    std::vector<UINT> asked;
    // Returned for every question until a test sets another.
    int answer = IDOK;
    QString picture;
    render_mode machine_mode = 0;

protected:
    // Stands in for the message box, so a test isn't held up waiting for a click.
    int Ask(UINT text_id, bool) override {
        asked.push_back(text_id);
        return answer;
    }
    // Opens no dialog and leaves the colour as it was.
    bool ChooseColor(QColor*) override { return false; }
    // A test sets the path before it clicks a picture button, because the click reads it here.
    QString ChoosePictureFile() override { return picture; }
    render_mode MachineRenderMode() override { return machine_mode; }
};

// One message the owner window received, kept in order of arrival.
struct Posted {
    UINT msg;
    WPARAM wparam;
    LPARAM lparam;
    // Shared, because the record is copied into the list; the layout is freed with the last copy.
    // It stays null for other messages.
    std::shared_ptr<WaterMarkItem> item;  // of APPLY and REMOVE
};

// A missing file gives the same empty string as an empty one.
std::string ReadFile(const std::u16string& path) {
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts from the defaults and gives each layout a fresh uuid, so two layouts of one name can
// still be told apart.
WaterMarkItem Layout(const char16_t* name, int index) {
    WaterMarkItem item = DefaultWaterMarkItem(2);
    CopyWaterMarkText(item.name, name);
    CopyWaterMarkText(item.uuid, NewWaterMarkUuid());
    item.index = index;
    return item;
}

// Gives each test a grey still, an owner window that records its messages, and a request that ties
// them together. A test first writes its layouts and adjusts the language or the request, then
// calls Open, which creates the editor and hands it the request. Changes are made through the
// controls and read back from the editor's layouts, the messages in posted, the id buffer or the
// saved file.
class WaterMarkWindowTest : public testing::Test {
protected:
    void SetUp() override {
        // Set again for each test, because the language is a global that some tests change.
        LangType = 2;
        ASSERT_EQ(InitKnownFolders(), 0);
        ASSERT_TRUE(LoadLanguage(QCoreApplication::applicationDirPath() + "/lang/lan_eng.xml"));
        // The handler runs as messages arrive, so a test has to pump before it looks at posted.
        owner.set_handler([this](UINT msg, WPARAM w, LPARAM l) {
            Posted p{msg, w, l, nullptr};
            // For these two messages wparam carries a pointer to a layout that the receiver must
            // free, and the record takes it over here. For the others it is a plain number, such
            // as the camera id.
            if (msg == WM_MSG_WATERMARKAPPLY || msg == WM_MSG_WATERMARKREMOVE)
                p.item.reset(reinterpret_cast<WaterMarkItem*>(w));
            posted.push_back(p);
            return LRESULT(0);
        });
        owner_widget.show();
        // A software decoder needs no graphics hardware for the still.
        decoder = DEC_Video_Create(VIDEO_CODEC_TYPE_SOFTWARE, nullptr);
        ASSERT_EQ(DEC_Video_Startup(decoder, kStillWidth, kStillHeight, kStillWidth, kStillHeight, nullptr, nullptr,
                                    &shared),
                  0);
        // A still of mid grey.
        const int stride = ((kStillWidth * 24 + 31) / 32) * 4;
        // Rows are padded to a multiple of four bytes: 320 pixels of 24 bits make 7680 bits, or
        // 960 bytes, which needs no padding. With every byte 0x80, red, green and blue are equal.
        std::vector<uint8_t> pixels(size_t(stride) * kStillHeight, 0x80);
        ASSERT_EQ(DEC_Video_FillFrame(decoder, kStillWidth, kStillHeight, stride, FRAME_PIXEL_RGB24, pixels.data(),
                                      &request.stillFrame),
                  0);
        // The OpenGL test reads this log back to learn which renderer was started.
        request.log = JUL_Log_Create(testenv::log_path("editor.log").c_str(), 0xFF, 0);
        request.owner = &owner;
        request.cameraId = kCamera;
        request.stillShared = shared;
        // The request points at the fixture's own buffer, so an id the editor writes there shows
        // up in id.
        request.waterMarkId = id;
        // Full scale and a crop of the whole still, so no part of it is cut away.
        request.params.scale = 100;
        request.params.crop_width = kStillWidth;
        request.params.crop_height = kStillHeight;
        request.windowWidth = kStillWidth;
        request.windowHeight = kStillHeight;
    }

    void TearDown() override {
        // The editor goes first, because its request refers to the still, the shared surface and
        // the log that are released after it.
        editor.reset();
        DEC_Video_Cleanup(decoder);
        DEC_Video_Delete(&decoder);
        JUL_Log_Delete(&request.log);
    }

    // Has to run before Open, which reads the file. Names are not taken from the layouts directly
    // but asked for row by row, so the callback hands back each row's own name. A failed assertion
    // leaves only this helper, not the test.
    void WriteLayouts(const std::vector<WaterMarkItem>& layouts) {
        ASSERT_TRUE(SaveWaterMarkFile(WaterMarkFilePath(), layouts, [&](size_t row, std::u16string* name) {
            *name = layouts[row].name;
            return true;
        }));
    }

    // On a machine whose OpenGL runs the renderer (mode 1) or not.
    Editor& Open(render_mode machine_mode = 0) {
        // Replaces and destroys the editor of an earlier Open, so a reference taken from that one
        // must not be used afterwards.
        editor = std::make_unique<Editor>("WaterMark-en.xml");
        // Set before Startup, so that the start already sees the chosen mode.
        editor->machine_mode = machine_mode;
        EXPECT_NE(editor->Create(&owner, "水印", WS_POPUP | WS_VISIBLE, 0), nullptr);
        EXPECT_EQ(editor->Startup(&request), 0);
        // Lets the events queued by the start run, so the test begins with a settled window.
        uitest::Pump();
        return *editor;
    }

    void Close(UINT code) {
        // Closing isn't finished when this call returns, so the helper waits until the window is
        // hidden. The last pump delivers messages still on their way to the owner.
        editor->Close(code);
        ASSERT_TRUE(uitest::PumpUntil([&] { return !editor->isVisible(); }));
        uitest::Pump();
    }

    QListWidget* List() { return editor->FindControl<QListWidget>("list_data"); }
    // A row's name is shown by a label inside the row's widget, so it is read from there and not
    // from the list item.
    QString RowText(int row) {
        return List()->itemWidget(List()->item(row))->findChild<QLabel*>("labelWM")->text();
    }
    template <class T = QWidget>
    T* Control(const char* name) {
        T* control = editor->FindControl<T>(name);
        // A missing control is reported by name, but the null pointer is still returned, so a
        // caller that uses it at once will crash after the message.
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    // Members are built in this order and destroyed in reverse: the widget has to exist before the
    // window that wraps it, and the editor, declared last, goes before all that it uses.
    QWidget owner_widget;
    QtWindow owner{&owner_widget};
    std::vector<Posted> posted;
    decoder_handle decoder = nullptr;
    d3d9_shared_surface* shared = nullptr;
    // Empty means that no layout is in use.
    char16_t id[64] = {};
    WaterMarkRequest request;
    std::unique_ptr<Editor> editor;
};

TEST_F(WaterMarkWindowTest, NewLayoutsTakeTheFirstFreeNumberUpToTen) {
    // Numbers 1, 2 and 4 are taken. The gap at 3 shows that a new layout gets the first free
    // number, not the highest plus one.
    WriteLayouts({Layout(u"Watermark(1)", 1), Layout(u"Watermark(2)", 2), Layout(u"Logo", 4)});
    Editor& e = Open();
    uitest::Click(&e, "addWM");
    ASSERT_EQ(e.Layouts().size(), 4u);
    EXPECT_EQ(wmtest::Text(e.Layouts()[3].name), "Watermark(3)");
    EXPECT_EQ(e.Layouts()[3].index, 3);
    EXPECT_EQ(RowText(3), "Watermark(3)");
    EXPECT_EQ(e.Current(), 3);
    // The layout left here was unchanged, so nothing was asked.
    EXPECT_TRUE(e.asked.empty());
    // Leaving a new, changed layout asks whether to keep it.
    for (int n = 5; n <= 10; ++n)
        uitest::Click(&e, "addWM");
    // Four layouts and six more clicks make ten. The numbers 5 to 10 are handed out in turn, so
    // the last layout has number 10.
    ASSERT_EQ(e.Layouts().size(), 10u);
    EXPECT_EQ(e.Layouts()[9].index, 10);
    // Each of the six clicks left a layout that was new and unsaved, and so asked once.
    EXPECT_EQ(std::count(e.asked.begin(), e.asked.end(), 178u), 6);
    // An eleventh layout is refused with a message of its own, and both the layouts and the rows
    // stay at ten.
    uitest::Click(&e, "addWM");
    EXPECT_EQ(e.asked.back(), 207u);
    EXPECT_EQ(e.Layouts().size(), 10u);
    EXPECT_EQ(List()->count(), 10);
}

// Where the program's own font is not installed, the editor starts from the
// family the system draws the language's script with in its sans-serif face;
// its text is the maker's name, in Chinese script for simplified Chinese.
TEST_F(WaterMarkWindowTest, DefaultsFollowTheLanguageWithTheSystemsSansSerifFont) {
    // The application font is shared by the whole process, so it is kept here and put back at the
    // end.
    const QFont program_font = QApplication::font();
    QApplication::setFont(QFont(QStringLiteral("微软雅黑"), 9));
    // The fonts the project installs: DejaVu and WenQuanYi Micro Hei.
    const struct {
        int lang;
        const char* text;
        const char* family;
    } cases[] = {
        {0, "维斯特尔影像科技", "WenQuanYi Micro Hei"},
        {1, "Vistrel", "WenQuanYi Micro Hei"},
        {2, "Vistrel", "DejaVu Sans"},
        {3, "Vistrel", "DejaVu Sans"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        // The language has to be set before Open, because the defaults are chosen as the editor
        // starts.
        LangType = c.lang;
        Editor& e = Open();
        // Even with no layout to show, the controls already hold the defaults that the next new
        // layout will get.
        EXPECT_EQ(Control<QLineEdit>("editText")->text(), QString::fromUtf8(c.text)) << "with no layouts";
        EXPECT_EQ(Control<QComboBox>("comFontText")->currentText(), c.family);
        uitest::Click(&e, "addWM");
        ASSERT_EQ(e.Layouts().size(), 1u);
        EXPECT_EQ(wmtest::Text(e.Layouts()[0].text.text.text), c.text);
        EXPECT_EQ(wmtest::Text(e.Layouts()[0].text.text.font), c.family);
        EXPECT_EQ(wmtest::Text(e.Layouts()[0].time.text.font), c.family);
        EXPECT_EQ(Control<QComboBox>("comTimeFont")->currentText(), c.family);
        // Refuses the question asked on closing, so the new layout isn't saved and the next
        // language again starts with an empty list.
        e.answer = IDCANCEL;
        Close(IDOK);
    }
    QApplication::setFont(program_font);
}

// The font and time-format lists, chosen in as a user chooses, change the
// layout shown.
TEST_F(WaterMarkWindowTest, FontsAndFormatsPickedInTheOpenListsChangeTheLayout) {
    WriteLayouts({Layout(u"Logo", 1)});
    Editor& e = Open();
    auto* text_font = Control<QComboBox>("comFontText");
    auto* time_font = Control<QComboBox>("comTimeFont");
    auto* format = Control<QComboBox>("timeFormat");
    // With a single row the next row would be the current one, and picking it would change
    // nothing.
    ASSERT_GE(text_font->count(), 2);
    for (uitest::Pick how : {uitest::Pick::mouse, uitest::Pick::keys}) {
        SCOPED_TRACE(uitest::PickName(how));
        // The row after the current one, wrapping to 0 after the last, so the pick is a real
        // change. The keys pass starts from where the mouse pass ended.
        const int font_row = (text_font->currentIndex() + 1) % text_font->count();
        ASSERT_TRUE(uitest::PickRow(text_font, font_row, how));
        EXPECT_EQ(QString::fromStdU16String(e.Layouts()[0].text.text.font), text_font->itemText(font_row));
        ASSERT_TRUE(uitest::PickRow(time_font, font_row, how));
        EXPECT_EQ(QString::fromStdU16String(e.Layouts()[0].time.text.font), time_font->itemText(font_row));
        const int format_row = (format->currentIndex() + 3) % format->count();
        ASSERT_TRUE(uitest::PickRow(format, format_row, how));
        // A layout stores the format's id, not its row; the row is translated by the table for the
        // current language.
        EXPECT_EQ(e.Layouts()[0].time.text.format, CVistrelWaterMark::TimeFormatOfRow(format_row, LangType));
        EXPECT_EQ(format->currentIndex(), format_row);
    }
}

TEST_F(WaterMarkWindowTest, ANameOfBlanksIsRefused) {
    WriteLayouts({Layout(u"Logo", 1)});
    Editor& e = Open();
    auto rename = [&](const QString& name) {
        // Sends the list's signal directly, which opens the row's edit field just as a double
        // click would.
        emit List()->itemDoubleClicked(List()->item(0));
        auto* edit = List()->itemWidget(List()->item(0))->findChild<QLineEdit*>("editWM");
        // Asks about visibility relative to the list, so the answer depends on the field and its
        // row and not on whether the window is on screen.
        ASSERT_TRUE(edit->isVisibleTo(List()));
        edit->setText(name);
        // Return ends the edit, and the field closes whether the name is taken or refused.
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_FALSE(edit->isVisibleTo(List()));
    };
    for (const char* blank : {"", "   ", "\t "}) {
        rename(blank);
        EXPECT_EQ(RowText(0), "Logo") << '"' << blank << '"';
        EXPECT_EQ(wmtest::Text(e.Layouts()[0].name), "Logo");
    }
    // Only a name made up wholly of blanks is refused; blanks around other characters are kept as
    // typed.
    rename(" Studio ");
    EXPECT_EQ(RowText(0), " Studio ");
    EXPECT_EQ(wmtest::Text(e.Layouts()[0].name), " Studio ");
}

TEST_F(WaterMarkWindowTest, SliderValuesFollowTheirRules) {
    WriteLayouts({Layout(u"Logo", 1)});
    Editor& e = Open();
    struct Case {
        const char* slider;
        int value;
        // Reads the field the slider should have changed. The picture size packs width and height
        // into one number, so 150150 means both are 150.
        std::function<int(const WaterMarkItem&)> field;
        int expected;
    } const cases[] = {
        {"sliderAngle", -90, [](auto& w) { return w.text.text.rotation; }, 270},
        {"sliderAngle", 180, [](auto& w) { return w.text.text.rotation; }, 180},
        {"sliderTimeAngle", -180, [](auto& w) { return w.time.text.rotation; }, 180},
        {"sliderPicAngle", -1, [](auto& w) { return w.pic.picture.rotation; }, 359},
        {"sliderPicAngle", 0, [](auto& w) { return w.pic.picture.rotation; }, 0},
        {"sliderTrans", 100, [](auto& w) { return int(w.text.text.color >> 24); }, 255},
        {"sliderTimeTrans", 33, [](auto& w) { return int(w.time.text.color >> 24); }, 84},
        {"sliderPicTrans", 40, [](auto& w) { return w.pic.picture.transparency; }, 40},
        {"sliderFont", 64, [](auto& w) { return w.text.text.size; }, 64},
        {"sliderTimeSpace", 7, [](auto& w) { return w.time.text.char_spacing; }, 7},
        {"sliderPicSize", 150, [](auto& w) { return w.pic.picture.width * 1000 + w.pic.picture.height; }, 150150},
    };
    for (const Case& c : cases) {
        // Negative angles are stored with 360 added: -90 becomes 270, -1 becomes 359 and -180
        // becomes 180. Text and time transparency go into the colour's top byte as a share of 255,
        // so 33 gives 33 * 255 / 100 = 84, rounded down. The picture keeps its percentage
        // unchanged.
        Control<CSliderExUI>(c.slider)->setValue(c.value);
        EXPECT_EQ(c.field(e.Layouts()[0]), c.expected) << c.slider << " " << c.value;
    }
    EXPECT_TRUE(e.IsModified());
    // A step button moves its slider by one step and counts as its change.
    Control<CSliderExUI>("sliderAngle")->setValue(100);
    uitest::Click(&e, "addAngle");
    EXPECT_EQ(e.Layouts()[0].text.text.rotation, 101);
    Control<CSliderExUI>("sliderAngle")->setValue(-180);
    // The slider is already at -180, its lower end, so the step leaves it there and the stored
    // angle stays 180.
    uitest::Click(&e, "eraseAngle");
    EXPECT_EQ(e.Layouts()[0].text.text.rotation, 180);
    // The colour keeps its red, green and blue through a transparency change.
    EXPECT_EQ(e.Layouts()[0].text.text.color & 0xFFFFFF, DefaultWaterMarkItem(2).text.text.color & 0xFFFFFF);
}

TEST_F(WaterMarkWindowTest, PictureSizeFollowsThePicture) {
    WriteLayouts({Layout(u"Logo", 1)});
    Editor& e = Open();
    const auto folder = testenv::home();
    // One picture larger than the limit of 200, one below it, and one whose height alone reaches
    // it.
    QImage(640, 480, QImage::Format_RGB32).save(QString::fromStdString((folder / "large.png").string()));
    QImage(120, 80, QImage::Format_ARGB32).save(QString::fromStdString((folder / "small.png").string()));
    QImage(80, 200, QImage::Format_RGB32).save(QString::fromStdString((folder / "tall.png").string()));
    // Starts with a PNG signature but has no image after it, so the size can't be read from it.
    std::ofstream(folder / "broken.png") << "\x89PNG\r\n\x1a\n not really";
    struct Case {
        const char* file;
        // The longer side, at most 200: 640x480 gives 200, 120x80 gives 120 and 80x200 gives 200.
        // A file that can't be read gives 200 as well.
        int size;
    } const cases[] = {{"large.png", 200}, {"small.png", 120}, {"tall.png", 200}, {"broken.png", 200},
                       {"missing.png", 200}};
    for (const Case& c : cases) {
        e.picture = QString::fromStdString((folder / c.file).string());
        // The first choice is made with selectPic; once the layout has a file, selectPic2 is the
        // button to click, and it shows the file's name.
        uitest::Click(&e, e.Layouts()[0].pic.picture.file[0] ? "selectPic2" : "selectPic");
        const label_params& pic = e.Layouts()[0].pic;
        EXPECT_EQ(pic.picture.width, c.size) << c.file;
        EXPECT_EQ(pic.picture.height, c.size) << c.file;
        EXPECT_EQ(Control<CSliderExUI>("sliderPicSize")->value(), c.size) << c.file;
        EXPECT_EQ(wmtest::Text(pic.picture.file), (folder / c.file).string());
        EXPECT_EQ(Control<QAbstractButton>("selectPic2")->text(), c.file);
    }
    EXPECT_EQ(CVistrelWaterMark::PictureSizeFor(200, 200), 200);
    // A side of 0 counts as no picture, so the result is 200 and not the other side's 50.
    EXPECT_EQ(CVistrelWaterMark::PictureSizeFor(0, 50), 200);
}

TEST_F(WaterMarkWindowTest, ThePickersPositionSetsItsSpacingAndTiledItsStart) {
    WaterMarkItem layout = Layout(u"Logo", 1);
    // The time stamp starts at a place of its own, so the tiled case has a start to clear.
    layout.time.position = POSITION_CUSTOM;
    layout.time.x = 0.3f;
    layout.time.y = 0.4f;
    WriteLayouts({layout});
    Editor& e = Open();
    struct Case {
        int part, position;
        // An axis gets 20 when the place touches an edge on it and 0 when it is centred there: Top
        // Left has 20 and 20, Bottom 0 and 20. Tiled uses 200 both ways.
        int spacing_x, spacing_y;
        const char* text;
    } const cases[] = {{3, 10, 200, 200, "Tiled"}, {1, 1, 20, 20, "Top Left"}, {2, 8, 0, 20, "Bottom"},
                       {1, 6, 20, 0, "Right"},     {2, 5, 0, 0, "Center"}};
    for (const Case& c : cases) {
        // The message names the part in wparam and the place in lparam. It is queued, so the
        // layout changes only during the pump that follows.
        ASSERT_TRUE(PostMessage(e.GetHWND(), WM_MSG_WMPOSITION, WPARAM(c.part), LPARAM(c.position)));
        uitest::Pump();
        const label_params& p = c.part == 1 ? e.Layouts()[0].text : c.part == 2 ? e.Layouts()[0].pic
                                                                                  : e.Layouts()[0].time;
        EXPECT_EQ(p.position, c.position);
        EXPECT_EQ(p.spacing_x, c.spacing_x) << c.position;
        EXPECT_EQ(p.spacing_y, c.spacing_y) << c.position;
        const char* button = c.part == 1 ? "textPos" : c.part == 2 ? "picPos" : "timePos";
        EXPECT_EQ(Control<QAbstractButton>(button)->text(), c.text);
    }
    // Just the first case, tiled, touches the time stamp, so its start can still be checked after
    // the loop.
    EXPECT_EQ(e.Layouts()[0].time.x, 0.0f);
    EXPECT_EQ(e.Layouts()[0].time.y, 0.0f);
    EXPECT_TRUE(e.IsModified());
}

TEST_F(WaterMarkWindowTest, RussianTimeFormatsLeaveOutTheChineseOnes) {
    // Replaces the language set by the fixture before the editor builds its format list.
    LangType = 3;
    WaterMarkItem day_first = Layout(u"A", 1), chinese = Layout(u"B", 2);
    day_first.time.text.format = TIMESTAMP_DAY_FIRST_DATE_TIME;  // row 2
    chinese.time.text.format = TIMESTAMP_CHINESE_TIME;           // no row
    WriteLayouts({day_first, chinese});
    Editor& e = Open();
    const QStringList rows = e.TimeFormats();
    EXPECT_EQ(rows, QStringList({"yyyy-MM-dd HH:mm:ss", "yyyy/MM/dd HH:mm:ss", "dd/MM/yyyy HH:mm:ss", "yyyy/MM/dd",
                                 "yyyy-MM-dd", "dd/MM/yyyy", "HH:mm:ss"}));
    auto* format = Control<QComboBox>("timeFormat");
    EXPECT_EQ(format->currentIndex(), 2);
    // The second layout's format has no row in this list, so the box stays at row 2, where the
    // first layout left it, and the layout keeps its format until a row is picked.
    emit List()->itemClicked(List()->item(1));
    EXPECT_EQ(e.Current(), 1);
    EXPECT_EQ(format->currentIndex(), 2);
    // A row picks its format id from the Russian table.
    ASSERT_TRUE(uitest::PickRow(format, 3, uitest::Pick::mouse));
    EXPECT_EQ(e.Layouts()[1].time.text.format, TIMESTAMP_SLASH_DATE);
    // The Russian list has seven rows, 0 to 6, so row 7 has no format and gives -1. The English
    // list does have the Chinese time, at row 8.
    EXPECT_EQ(CVistrelWaterMark::TimeFormatOfRow(7, 3), -1);
    EXPECT_EQ(CVistrelWaterMark::TimeFormatOfRow(8, 2), TIMESTAMP_CHINESE_TIME);
}

// The preview is the still with the layout's labels drawn over it.
TEST_F(WaterMarkWindowTest, PreviewDrawsTheLayoutOverTheStill) {
    WaterMarkItem layout = Layout(u"Logo", 1);
    layout.textCheck = true;
    layout.timeCheck = false;
    // The top byte is the opacity and the lowest byte is red, the reverse of Qt's order, where
    // this value would be blue.
    layout.text.text.color = 0xFF0000FF;  // opaque red
    layout.text.text.size = 60;
    CopyWaterMarkText(layout.text.text.text, u"WM");
    CopyWaterMarkText(layout.text.text.font, u"DejaVu Sans");
    WriteLayouts({layout});
    Editor& e = Open();
    QtWindow* shown = QtWindow::from(Control<CControlWnd>("videoPicShow")->GetHWND());
    // Frames are drawn after the start returns, so there may be no picture yet.
    ASSERT_TRUE(uitest::PumpUntil([&] { return !shown->picture().isNull(); }));
    auto count_red = [&] {
        const QImage picture = shown->picture().convertToFormat(QImage::Format_RGB32);
        int red = 0, grey = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // Wide limits on purpose: smoothed edge pixels mix red with grey and are left out,
                // so only the inside of the letters counts.
                red += c.red() > 200 && c.green() < 60 && c.blue() < 60;
                grey += std::abs(c.red() - 0x80) < 8 && std::abs(c.green() - 0x80) < 8;
            }
        // Most of the picture must still be the grey still, which a blank or wholly covered
        // preview would fail.
        EXPECT_GT(grey, picture.width() * picture.height() / 2);
        return red;
    };
    EXPECT_GT(count_red(), 100);
    Control<QAbstractButton>("textWMCheck")->click();
    // Waits for a frame shown after the click, or the picture read below could still be the old
    // one with the label.
    const int presents = shown->present_count();
    ASSERT_TRUE(uitest::PumpUntil([&] { return shown->present_count() > presents; }));
    EXPECT_EQ(count_red(), 0);
    EXPECT_FALSE(e.Layouts()[0].textCheck);
}

// The views let the editor draw on OpenGL with the default codec mode. Its
// position sliders must still span the places the label can take: at their
// far ends the label meets the picture's corner, and each step back moves it.
TEST_F(WaterMarkWindowTest, PositionSlidersSpanThePictureOnOpenGL) {
    WaterMarkItem layout = Layout(u"Logo", 1);
    layout.textCheck = true;
    layout.timeCheck = false;
    layout.text.text.color = 0xFF0000FF;  // opaque red
    layout.text.text.size = 40;
    CopyWaterMarkText(layout.text.text.text, u"WM");
    CopyWaterMarkText(layout.text.text.font, u"DejaVu Sans");
    WriteLayouts({layout});
    // The request is read as the editor starts, so this has to be set before Open.
    request.allowOpenGL = true;
    Editor& e = Open(1);
    const auto lines = testenv::log_messages(testenv::home() / "editor.log");
    // Without this line in the log the preview may have been drawn by another renderer, and the
    // checks below would say nothing about OpenGL.
    ASSERT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("COpenGL::add_camera() End, return: 0") != std::string::npos;
    }));

    QtWindow* shown = QtWindow::from(Control<CControlWnd>("videoPicShow")->GetHWND());
    ASSERT_TRUE(uitest::PumpUntil([&] { return !shown->picture().isNull(); }));
    // The label's red pixels: how many, and the left and top ends of them.
    struct Red {
        int count = 0, left = INT_MAX, top = INT_MAX;
    };
    auto red = [&] {
        const QImage picture = shown->picture().convertToFormat(QImage::Format_RGB32);
        Red r;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                if (c.red() > 200 && c.green() < 60 && c.blue() < 60) {
                    ++r.count;
                    r.left = std::min(r.left, x);
                    r.top = std::min(r.top, y);
                }
            }
        return r;
    };
    // The count for the whole label, to compare with the count at the corner.
    const int whole = red().count;
    ASSERT_GT(whole, 100);
    const QSize area = shown->picture().size();
    auto press = [&](CSliderExUI* slider, Qt::Key key) {
        // Taken before the key, so a frame shown while the key is still being handled counts too.
        const int presents = shown->present_count();
        QTest::keyClick(slider, key);
        return uitest::PumpUntil([&] { return shown->present_count() > presents; });
    };

    auto* across = Control<CSliderExUI>("sliderLR");
    auto* down = Control<CSliderExUI>("sliderTB");
    for (CSliderExUI* slider : {across, down}) {
        // Clicks near the slider's left end, so that End then has the whole range to cross and a
        // new frame follows.
        QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(2, slider->height() / 2));
        ASSERT_TRUE(press(slider, Qt::Key_End));
    }
    const Red corner = red();
    // Within a twentieth of the whole label, so the far ends of the sliders don't push part of it
    // out of the picture.
    EXPECT_NEAR(corner.count, whole, whole / 20);
    ASSERT_TRUE(press(across, Qt::Key_Left));
    // The vertical slider steps back with the same key, and the label moves up.
    ASSERT_TRUE(press(down, Qt::Key_Left));
    const Red back = red();
    // One step is exactly one pixel in the preview, on each axis.
    EXPECT_EQ(back.left, corner.left - 1);
    EXPECT_EQ(back.top, corner.top - 1);

    // One step from the corner, and the layout keeps the place it is shown at.
    int bound[6] = {};
    // The last two values are the label's right and bottom ends. After one step back they lie one
    // to three pixels short of the picture's size.
    ASSERT_EQ(JGL_GetLabelBound(request.renderer, kCamera + 20, CVistrelWaterMark::kText, bound), 0);
    EXPECT_LE(bound[4], area.width() - 1);
    EXPECT_GE(bound[4], area.width() - 3);
    EXPECT_LE(bound[5], area.height() - 1);
    EXPECT_GE(bound[5], area.height() - 3);
    // The layout keeps its place as a fraction of the picture, so it is multiplied by the size
    // before it is compared with pixels.
    EXPECT_NEAR(e.Layouts()[0].text.x * float(area.width()), float(bound[2]), 1.0f);
    EXPECT_NEAR(e.Layouts()[0].text.y * float(area.height()), float(bound[3]), 1.0f);
}

// Where a part's label is drawn: the extent of its colour in the preview.
struct Extent {
    // The starting values lie outside any picture, so the first matching pixel sets all four, and
    // a right end still at -1 means that none matched.
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    bool empty() const { return right < 0; }
};

Extent ExtentOf(const QImage& shown, QRgb color) {
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    Extent e;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            // Each channel of the colour counts as on or off. A pixel matches if its on channels
            // are above 200 and its off channels below 60, so the still's grey of 128 matches no
            // colour.
            const bool red = qRed(color) > 0x80, green = qGreen(color) > 0x80, blue = qBlue(color) > 0x80;
            if ((c.red() > 200) == red && (c.green() > 200) == green && (c.blue() > 200) == blue &&
                (red || c.red() < 60) && (green || c.green() < 60) && (blue || c.blue() < 60)) {
                e.left = std::min(e.left, x);
                e.top = std::min(e.top, y);
                e.right = std::max(e.right, x);
                e.bottom = std::max(e.bottom, y);
            }
        }
    return e;
}

// Drags a slider's handle by dx pixels with the mouse, as a user does.
void DragSlider(CSliderExUI* slider, int dx) {
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    // The style knows where it draws the handle, and finds it from the range and position filled
    // in above.
    const QPoint handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    // The press has to land on the handle; elsewhere on the slider it wouldn't start a drag.
    QTest::mousePress(slider, Qt::LeftButton, {}, handle);
    // Moves in four parts, so a drag of 12 pixels passes 3, 6, 9 and 12 and the slider sees a
    // movement and not one jump.
    for (int step = 1; step <= 4; ++step)
        QTest::mouseMove(slider, handle + QPoint(dx * step / 4, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, handle + QPoint(dx, 0));
}

// One part of a layout as the position tests see it: its controls and the
// colour its label is drawn in.
struct PartUnderTest {
    int id;
    // The suffix is the middle of the part's control names: "Pic" gives sliderPicLR and addPicLR,
    // while the text's empty suffix gives sliderLR and addLR.
    const char *check, *pos, *suffix;
    QRgb color;
};

// A layout whose text, picture and time stamp each draw in a colour of their
// own over the grey still: red "WM", a blue square, a green clock.
WaterMarkItem ColouredLayout(const QString& blue_file) {
    WaterMarkItem layout = Layout(u"Logo", 1);
    layout.textCheck = true;
    // Text alone is on at first; the test switches the parts on and off itself.
    layout.timeCheck = false;
    layout.text.text.color = 0xFF0000FF;
    layout.text.text.size = 30;
    CopyWaterMarkText(layout.text.text.text, u"WM");
    CopyWaterMarkText(layout.text.text.font, u"DejaVu Sans");
    layout.time.text.color = 0xFF00FF00;
    layout.time.text.size = 12;
    layout.time.text.format = TIMESTAMP_TIME;
    CopyWaterMarkText(layout.time.text.font, u"DejaVu Sans");
    // The same size as the blue square the test saves.
    layout.pic.picture.width = layout.pic.picture.height = 40;
    CopyWaterMarkText(layout.pic.picture.file, blue_file.toStdU16String());
    return layout;
}

// A step or a drag of a position slider moves a label from any preset place
// along that slider's axis only, and the layout keeps the place it is shown
// at: the other axis keeps the place the preset gave it.
TEST_F(WaterMarkWindowTest, PositionStepsAndDragsMoveAPresetLabelAlongItsOwnAxisOnly) {
    const QString blue = QString::fromStdString((testenv::home() / "blue.png").string());
    QImage square(40, 40, QImage::Format_RGB32);
    square.fill(qRgb(0, 0, 255));
    ASSERT_TRUE(square.save(blue));
    WriteLayouts({ColouredLayout(blue)});
    Editor& e = Open();
    QtWindow* shown = QtWindow::from(Control<CControlWnd>("videoPicShow")->GetHWND());
    // The child window the preview is drawn in; its size turns the layout's fractions into pixels.
    const QWidget* area = Control<CControlWnd>("videoPicShow")->ChildWindow();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !shown->picture().isNull(); }));

    const PartUnderTest parts[] = {{CVistrelWaterMark::kText, "textWMCheck", "textPos", "", qRgb(255, 0, 0)},
                                   {CVistrelWaterMark::kPicture, "picWMCheck", "picPos", "Pic", qRgb(0, 0, 255)},
                                   {CVistrelWaterMark::kTime, "timeWMCheck", "timePos", "Time", qRgb(0, 255, 0)}};
    // In the order of the place numbers, starting from 1, so place 5 is options[4], the middle,
    // and place 10 is the tiled one.
    const char* const options[10] = {"posLT", "posT", "posRT", "posL", "posM", "posR", "posLB", "posB", "posRB",
                                     "posALL"};
    auto drawn = [&](const PartUnderTest& part, const std::function<void()>& change) {
        // The count is read before the change runs, so the extent comes from a frame shown after
        // it.
        const int presents = shown->present_count();
        change();
        EXPECT_TRUE(uitest::PumpUntil([&] { return shown->present_count() > presents; }));
        return ExtentOf(shown->picture(), part.color);
    };
    // Picks the place in the picker, as a user picks it, and moves the label
    // one step or a drag across or down; how far the slider went.
    auto move = [&](const PartUnderTest& part, int place, bool across, bool drag, Extent* before, Extent* after) {
        uitest::Click(&e, part.pos);
        // The picker opens as a window of its own, and has to be on screen before an option in it
        // can be clicked.
        EXPECT_TRUE(uitest::PumpUntil([] { return uitest::Shown<CVistrelWMPos>() != nullptr; }));
        CVistrelWMPos* picker = uitest::Shown<CVistrelWMPos>();
        *before = drawn(part, [&] { uitest::Click(picker, options[place - 1]); });
        EXPECT_EQ(PartParams(e.Layouts()[0], part.id).position, place);
        const QByteArray axis = across ? "LR" : "TB";
        auto* slider = Control<CSliderExUI>("slider" + QByteArray(part.suffix) + axis);
        // Read after the place is picked, since picking it sets the sliders to match.
        const int from = slider->value();
        *after = drawn(part, [&] {
            if (drag)
                DragSlider(slider, 12);
            else
                uitest::Click(&e, "add" + QByteArray(part.suffix) + axis);
        });
        // Measured on the slider, because a drag of 12 pixels need not move its value by 12.
        return slider->value() - from;
    };
    for (const PartUnderTest& part : parts) {
        // Only this part is on, and its settings are shown.
        for (const PartUnderTest& other : parts)
            if (auto* check = Control<QAbstractButton>(other.check); check->isChecked() != (other.id == part.id))
                check->click();
        // The loop above clicks just those checks that are in the wrong state, so the other two
        // labels are off and can't hide this one.
        ASSERT_TRUE(Control<QWidget>(part.check)->isVisible());
        // Each round picks its preset again, so the custom place left by the round before doesn't
        // carry over. Nine places with four moves and the tiled one with two make 38 moves a part.
        for (int place = 1; place <= 10; ++place)
            for (bool across : {true, false})
                for (bool drag : {false, true}) {
                    SCOPED_TRACE(testing::Message() << "part " << part.id << " place " << place
                                                    << (across ? " across" : " down") << (drag ? " dragged" : " stepped"));
                    // A tiled label's grid spans the picture: its sliders have
                    // no room, and a step leaves one label at the first tile.
                    const bool tiled = place == POSITION_TILE;
                    if (tiled && drag)
                        continue;
                    Extent before, after;
                    const int moved = move(part, place, across, drag, &before, &after);
                    ASSERT_FALSE(before.empty());
                    // A drag has to move at least 2: max(moved, 2) equals moved only from 2 up, so
                    // a drag of 1 would fail. A step moves exactly 1, and a tiled label 0.
                    EXPECT_EQ(moved, tiled ? 0 : drag ? std::max(moved, 2) : 1);
                    // A centred place lies half a pixel off the pixel grid
                    // the label's bound is read in.
                    EXPECT_NEAR(after.left, before.left + (across ? moved : 0), 1);
                    EXPECT_NEAR(after.top, before.top + (across ? 0 : moved), 1);
                    // The layout keeps the label's new place on both axes.
                    const label_params& p = PartParams(e.Layouts()[0], part.id);
                    // Any move turns the preset into a custom place, even the tiled step that
                    // leaves the slider where it was.
                    EXPECT_EQ(p.position, POSITION_CUSTOM);
                    int bound[6] = {};
                    ASSERT_EQ(JGL_GetLabelBound(request.renderer, kCamera + 20, part.id, bound), 0);
                    // This also holds for the axis that wasn't moved, whose place the preset gave
                    // and the layout must now keep as a number.
                    EXPECT_NEAR(p.x * float(area->width()), float(bound[0]), 1.0f);
                    EXPECT_NEAR(p.y * float(area->height()), float(bound[1]), 1.0f);
                }
    }
}

TEST_F(WaterMarkWindowTest, UseHandsTheLayoutBackAndTheListSurvivesTheWindow) {
    Editor& e = Open();
    uitest::Click(&e, "addWM");
    Control<QLineEdit>("editText")->setText("Studio");
    uitest::Click(&e, "useWM");
    ASSERT_TRUE(uitest::PumpUntil([&] { return !e.isVisible(); }));
    uitest::Pump();
    // Leaving the empty editor for the new layout first told the view that
    // none is in use.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].msg, WM_MSG_WATERMARKSTATE);
    EXPECT_EQ(posted[0].lparam, 0);
    // From here on the indexes count from the message that followed the click on useWM.
    posted.erase(posted.begin());
    EXPECT_EQ(posted[0].msg, WM_MSG_WATERMARKSTATE);
    EXPECT_EQ(posted[0].wparam, WPARAM(kCamera));
    EXPECT_EQ(posted[0].lparam, 1);
    EXPECT_EQ(posted[1].msg, WM_MSG_WATERMARKAPPLY);
    EXPECT_EQ(posted[1].lparam, kCamera);
    ASSERT_TRUE(posted[1].item);
    // The id buffer now names the layout that was handed back.
    EXPECT_EQ(std::u16string(posted[1].item->uuid), std::u16string(id));
    EXPECT_EQ(wmtest::Text(posted[1].item->text.text.text), "Studio");
    EXPECT_EQ(posted[2].msg, WM_MSG_WATERMARKSTATE);
    EXPECT_EQ(posted[2].lparam, 1);
    // On closing, the editor clears the pointers it had put into the request, so the view doesn't
    // keep using them.
    EXPECT_EQ(request.labels, nullptr);
    EXPECT_EQ(request.renderer, nullptr);
    // A new window finds the layout in the file.
    std::vector<WaterMarkItem> saved;
    // Read from the file and not from the editor, to show that the layout was saved.
    LoadWaterMarkFile(WaterMarkFilePath(), 2, &saved);
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(std::u16string(saved[0].uuid), std::u16string(posted[1].item->uuid));
    EXPECT_EQ(wmtest::Text(saved[0].text.text.text), "Studio");
    posted.clear();
    // An empty id opens the editor with no layout in use, so the list can only come from the file.
    id[0] = 0;
    Editor& again = Open();
    ASSERT_EQ(again.Layouts().size(), 1u);
    EXPECT_EQ(RowText(0), "Watermark(1)");
    EXPECT_EQ(wmtest::Text(again.Layouts()[0].text.text.text), "Studio");
}

// The view closing the window, or a window closed with no layout at all,
// hands nothing back; the view's close saves nothing either.
TEST_F(WaterMarkWindowTest, ClosingByTheViewOrWithoutLayoutsHandsNothingBack) {
    WriteLayouts({Layout(u"Logo", 1)});
    const std::string before = ReadFile(WaterMarkFilePath());
    Editor& e = Open();
    uitest::Click(&e, "addWM");
    Control<QLineEdit>("editText")->setText("changed");
    // With this code the new, changed layout is dropped without a question, a message or a write
    // to the file.
    Close(CVistrelWaterMark::kViewClosing);
    EXPECT_EQ(ReadFile(WaterMarkFilePath()), before);
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(e.asked.empty());
    EXPECT_EQ(request.labels, nullptr);
    EXPECT_EQ(request.renderer, nullptr);
    EXPECT_EQ(id[0], 0);

    // CloseForView lets go of the request at once.
    Open();
    // Has the same effect on the request and the file as the closing code above, but doesn't take
    // a code.
    editor->CloseForView();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !editor->isVisible(); }));
    EXPECT_EQ(request.labels, nullptr);
    EXPECT_EQ(ReadFile(WaterMarkFilePath()), before);

    // A layout shown but not used goes back, and the view hears that it has
    // none, so that it draws nothing and asks for no editor.
    Open();
    Close(IDOK);
    // The earlier closings posted nothing, so both messages come from this one.
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].msg, WM_MSG_WATERMARKAPPLY);
    EXPECT_EQ(posted[1].msg, WM_MSG_WATERMARKSTATE);
    // The layout is handed back, but with state 0 and the id still empty, since useWM wasn't
    // clicked.
    EXPECT_EQ(posted[1].lparam, 0);
    EXPECT_EQ(id[0], 0);

    posted.clear();
    // With the file gone the editor opens with an empty list, and even a close with IDOK has no
    // layout to hand back.
    std::filesystem::remove(std::filesystem::path(WaterMarkFilePath()));
    Open();
    Close(IDOK);
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(id[0], 0);
}

}  // namespace
