// The watermark editor opened on a live rig camera in each layout: the live
// view draws every part of the chosen layout where the editor showed it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QTimer>
#include <array>
#include <climits>

#include "platform/ui/language.h"
#include "tests/vistrel_camera/preview_fixture.h"
#include "vistrel/camera/camera_err.h"
#include "vistrel/shared/app_folders.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_ui/control_wnd.h"
#include "vistrel/watermark/editor_free_flag.h"
#include "vistrel/watermark/vistrel_water_mark.h"
#include "vistrel/watermark/water_mark_file.h"

namespace {

using namespace previewtest;
using namespace platform::ui;

// Hands the editor's result to the preview as the main dialog does.
class WaterMarkHost : public Host {
public:
    WaterMarkHost() {
        OnMessage(WM_MSG_WATERMARKAPPLY, [this](WPARAM w, LPARAM l) {
            std::unique_ptr<WaterMarkItem> item(reinterpret_cast<WaterMarkItem*>(w));
            preview->ApplyWaterMark(int(l), *item);
            return LRESULT(0);
        });
        OnMessage(WM_MSG_WATERMARKSTATE, [this](WPARAM w, LPARAM l) {
            preview->EnableWaterMark(int(w), l != 0);
            return LRESULT(0);
        });
        OnMessage(WM_MSG_WATERMARKREMOVE, [](WPARAM w, LPARAM) {
            delete reinterpret_cast<WaterMarkItem*>(w);
            return LRESULT(0);
        });
    }
};

// Where a colour lies in a picture, as fractions of its width and height.
struct Place {
    double left = 1, top = 1, right = 0, bottom = 0;
};

Place PlaceOf(const QImage& shown, const QColor& want) {
    const QImage picture = shown.convertToFormat(QImage::Format_RGB32);
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (Near(picture.pixel(x, y), want)) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    if (right < 0)
        return {};
    const double w = picture.width(), h = picture.height();
    return {left / w, top / h, right / w, bottom / h};
}

const QColor kRed(255, 0, 0), kGreen(0, 255, 0), kBlue(0, 0, 255);
const std::array<QColor, 3> kParts{kRed, kBlue, kGreen};

// Text in red at the right edge's middle, the picture (a blue square) bottom
// right, the time stamp in green bottom left: all clear of the corner where
// picture-in-picture puts its overlay.
WaterMarkItem EdgeLayout(const std::string& picture) {
    WaterMarkItem item = DefaultWaterMarkItem(2);
    CopyWaterMarkText(item.name, u"Edges");
    CopyWaterMarkText(item.uuid, NewWaterMarkUuid());
    item.index = 1;
    item.textCheck = item.picCheck = item.timeCheck = true;
    item.text.text.color = 0xFF0000FF;
    item.text.position = POSITION_RIGHT_CENTER;
    item.text.spacing_x = 20;
    CopyWaterMarkText(item.text.text.text, u"WM");
    CopyWaterMarkText(item.text.text.font, u"DejaVu Sans");
    item.pic.position = POSITION_BOTTOM_RIGHT;
    item.pic.spacing_x = item.pic.spacing_y = 20;
    item.pic.picture.width = item.pic.picture.height = 100;
    CopyWaterMarkText(item.pic.picture.file, QString::fromStdString(picture).toStdU16String());
    item.time.text.color = 0xFF00FF00;
    item.time.position = POSITION_BOTTOM_LEFT;
    CopyWaterMarkText(item.time.text.font, u"DejaVu Sans");
    return item;
}

// A layout with that many cameras, on the OpenGL renderer or the GDI one.
struct LiveCase {
    int layout;
    int cameras;
    bool opengl;
};

void PrintTo(const LiveCase& c, std::ostream* out) {
    *out << "layout " << c.layout << ", " << c.cameras << " cameras" << (c.opengl ? ", OpenGL" : ", GDI");
}

class WaterMarkLiveTest : public PreviewTest, public testing::WithParamInterface<LiveCase> {
protected:
    void SetUp() override {
        PreviewTest::SetUp();
        LangType = 2;
        ASSERT_EQ(InitKnownFolders(), 0);
        ASSERT_TRUE(LoadLanguage(QCoreApplication::applicationDirPath() + "/lang/lan_eng.xml"));
        const std::string blue = (testenv::home() / "blue.png").string();
        QImage square(40, 40, QImage::Format_RGB32);
        square.fill(kBlue);
        ASSERT_TRUE(square.save(QString::fromStdString(blue)));
        const std::vector<WaterMarkItem> layouts{EdgeLayout(blue)};
        ASSERT_TRUE(SaveWaterMarkFile(WaterMarkFilePath(), layouts, [&](size_t, std::u16string* name) {
            *name = layouts[0].name;
            return true;
        }));
    }

    void OpenInLayout() {
        const int count = GetParam().cameras;
        std::vector<RigCamera> rig;
        for (int i = 1; i <= count; ++i)
            rig.push_back({"Grey " + std::to_string(i), R"({"kind": "solid", "color": [128, 128, 128]})"});
        WriteRig(rig);
        host_ = new WaterMarkHost;
        host_->Attach(new CVistrelPreviewDlg);
        for (int i = 1; i <= count; ++i)
            ASSERT_EQ(host_->preview->OpenDev(Camera(i, rig[size_t(i - 1)].name), i, FORMAT_MJPG, 1280, 720, 30,
                                              GetParam().opengl),
                      CAMERA_OK);
        ASSERT_TRUE(WaitForFirstFrames(count));
        host_->preview->ArrangeViews(GetParam().layout);
        ASSERT_TRUE(Presents(ViewOf(1), 3));
    }

    static bool Presents(CVistrelVideoDlg* view, int more) {
        platform::ui::QtWindow* window = WindowOf(view);
        const int from = window->present_count();
        return uitest::PumpUntil([&] { return window->present_count() >= from + more; });
    }

    // Opens the editor on camera 1, steps the text one pixel right there (its
    // place becomes a custom one) and uses the layout; the editor's picture.
    QImage EditAndUse() {
        QImage shown;
        bool done = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* editor = uitest::Shown<CVistrelWaterMark>();
            if (!editor || done)
                return;
            auto* picture = platform::ui::QtWindow::from(editor->FindControl<CControlWnd>("videoPicShow")->GetHWND());
            if (picture->picture().isNull())
                return;
            done = true;
            const int presents = picture->present_count();
            uitest::Click(editor, "addLR");
            EXPECT_TRUE(uitest::PumpUntil([&] { return picture->present_count() > presents; }));
            shown = picture->picture();
            uitest::Click(editor, "useWM");
        });
        poll.start();
        EXPECT_TRUE(TakeWaterMarkEditor());
        host_->preview->WaterMark(1, false);
        EXPECT_TRUE(uitest::PumpUntil([&] { return done && IsWaterMarkEditorFree(); }));
        return shown;
    }

    // The composed picture a photo or a recording takes, at the preview's
    // size, cut to camera 1's place in it.
    QImage ComposedCameraOne() {
        int width = host_->preview->width(), height = host_->preview->height();
        uint8_t* rgb = nullptr;
        EXPECT_EQ(JGL_Capture(host_->preview->Renderer(), -1, &width, &height, &rgb, 0), 0);
        if (!rgb)
            return {};
        const QImage whole = QImage(rgb, width, height, width * 3, QImage::Format_RGB888).copy();
        JUL_Free(rgb);
        return whole.copy(ViewOf(1)->geometry());
    }

    static void ExpectAlike(const QImage& edited, const QImage& shown) {
        for (const QColor& part : kParts) {
            SCOPED_TRACE(part.name().toStdString());
            const Place e = PlaceOf(edited, part), l = PlaceOf(shown, part);
            ASSERT_LT(e.left, e.right);
            EXPECT_NEAR(l.left, e.left, 0.03);
            EXPECT_NEAR(l.top, e.top, 0.03);
            EXPECT_NEAR(l.right, e.right, 0.03);
            EXPECT_NEAR(l.bottom, e.bottom, 0.03);
        }
    }

    void ExpectLiveAsEdited(const QImage& edited) {
        ASSERT_FALSE(edited.isNull());
        // The layout reaches the view through the main dialog's messages.
        platform::ui::QtWindow* window = WindowOf(ViewOf(1));
        ASSERT_TRUE(uitest::PumpUntil([&] {
            return std::all_of(kParts.begin(), kParts.end(),
                               [&](const QColor& part) { return PlaceOf(window->picture(), part).right > 0; });
        }));
        {
            SCOPED_TRACE("live view");
            ExpectAlike(edited, window->picture());
        }
        SCOPED_TRACE("composed picture");
        ExpectAlike(edited, ComposedCameraOne());
    }
};

TEST_P(WaterMarkLiveTest, TheLiveViewDrawsEachPartWhereTheEditorShowedIt) {
    ASSERT_NO_FATAL_FAILURE(OpenInLayout());
    ExpectLiveAsEdited(EditAndUse());
}

std::string CaseName(const testing::TestParamInfo<LiveCase>& info) {
    const char* const layouts[] = {"PictureInPicture", "SideBySide", "Tiled"};
    return std::string(layouts[info.param.layout]) + (info.param.opengl ? "OpenGL" : "Gdi");
}

// Side by side shows an 8:9 crop of each camera, the editor a still of it.
INSTANTIATE_TEST_SUITE_P(Layouts, WaterMarkLiveTest,
                         testing::Values(LiveCase{LayoutPip, 2, false}, LiveCase{LayoutSideBySide, 2, false},
                                         LiveCase{LayoutQuad, 3, false}, LiveCase{LayoutPip, 2, true},
                                         LiveCase{LayoutSideBySide, 2, true}, LiveCase{LayoutQuad, 3, true}),
                         CaseName);

}  // namespace
