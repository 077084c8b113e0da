// The watermark hand-off with the real main dialog and two rig cameras: the
// still's size, requests before the first frame, the editor opened on one
// camera and its layout drawn in that camera's preview only, and the labels
// gone again when the layout is removed or switched off.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "tests/quenlo/rig_fixture.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/shell_ui/control_wnd.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/camera/water_mark_hand_off.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/editor_free_flag.h"
#include "vistrel/watermark/slider_ex_ui.h"
#include "vistrel/watermark/vistrel_water_mark.h"

namespace {

class WaterMarkDlg : public CVistrelDlg {
protected:
    void InstallCrashHandler(const std::u16string&) override {}
    void ShowPurchaseChannel() override {}
};

platform::ui::QtWindow* WindowOf(CVistrelVideoDlg* view) { return platform::ui::QtWindow::from(view->GetSafeHwnd()); }

// Pixels that differ by more than a few steps of rounding.
int Differing(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return a.width() * a.height();
    const QImage x = a.convertToFormat(QImage::Format_RGB32), y = b.convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col)
            n += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                     std::abs(qBlue(p[col]) - qBlue(q[col])) >
                 24;
    }
    return n;
}

class WaterMarkHandOffTest : public testing::Test {
protected:
    void SetUp() override {
        PrepareMainDialogRun();
        const auto rig = testenv::home() / "rig.json";
        const std::string mjpeg = R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]})";
        // A picture that stays the same from frame to frame.
        const std::string still = R"("picture": {"kind": "quadrants"})";
        std::ofstream(rig) << quenlo_test::rig_json({quenlo_test::camera_json("Alpha", mjpeg, still),
                                                     quenlo_test::camera_json("Beta", mjpeg, still, "046d", "0826")});
        setenv("QUENLO_RIG", rig.c_str(), 1);
        ReleaseWaterMarkEditor();
    }

    // Opens both cameras and waits until each shows a settled picture.
    void OpenBoth() {
        dlg.Create(nullptr);
        dlg.show();
        ASSERT_EQ(dlg.Entries().size(), 2u);
        for (const auto& entry : dlg.Entries())
            ASSERT_EQ(dlg.OpenCamera(entry->path), 0);
        ASSERT_EQ(dlg.PreviewHost()->GetViewCount(), 2);
        for (int i = 0; i < 2; ++i) {
            views[i] = dlg.PreviewHost()->GetView(i)->view;
            ids[i] = dlg.PreviewHost()->GetView(i)->cameraId;
            const int seen = WindowOf(views[i])->present_count();
            ASSERT_TRUE(uitest::PumpUntil([&] { return WindowOf(views[i])->present_count() > seen + 5; }, 30000));
        }
    }

    // Waits until both views have presented a few pictures from now on.
    void ShowSomeFrames() {
        for (CVistrelVideoDlg* view : views) {
            const int seen = WindowOf(view)->present_count();
            ASSERT_TRUE(uitest::PumpUntil([&] { return WindowOf(view)->present_count() > seen + 5; }, 30000));
        }
    }

    // Waits for a picture presented from now on that meets the condition.
    bool PictureBecomes(int view, const std::function<bool(const QImage&)>& wanted) {
        return uitest::PumpUntil([&] { return wanted(WindowOf(views[view])->picture()); }, 30000);
    }

    // A PNG photo of the composed picture, taken into a folder of its own.
    QImage Photo(const std::string& folder) {
        const auto path = testenv::home() / folder;
        std::filesystem::create_directories(path);
        EXPECT_EQ(dlg.PreviewHost()->GrabMerge(1, path.u16string() + u"/"), 0);
        for (const auto& file : std::filesystem::directory_iterator(path))
            return QImage(QString::fromStdString(file.path().string()));
        return QImage();
    }

    // The user opens the editor on the first camera, adds a large, opaque
    // text layout and uses it.
    void UseTextLayout() {
        bool acted = false;
        auto* script = new QTimer;
        script->setInterval(5);
        QObject::connect(script, &QTimer::timeout, [&, script] {
            auto* editor = uitest::Shown<CVistrelWaterMark>();
            if (!editor || acted)
                return;
            acted = true;
            script->stop();
            script->deleteLater();
            uitest::Click(editor, "addWM");
            editor->FindControl<QLineEdit>("editText")->setText("WATERMARK");
            editor->FindControl<CSliderExUI>("sliderFont")->setValue(120);
            editor->FindControl<CSliderExUI>("sliderTrans")->setValue(100);
            editor->FindControl<QAbstractButton>("textWMCheck")->setChecked(true);
            editor->FindControl<QAbstractButton>("timeWMCheck")->setChecked(false);
            uitest::Click(editor, "useWM");
        });
        script->start();
        ASSERT_TRUE(TakeWaterMarkEditor());
        ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARK, WPARAM(ids[0]), 0));
        ASSERT_TRUE(uitest::PumpUntil([&] { return acted && IsWaterMarkEditorFree(); }, 30000));
    }

    WaterMarkDlg dlg;
    CVistrelVideoDlg* views[2] = {};
    int ids[2] = {};
};

TEST(WaterMarkStill, SizeFollowsTheLayoutsRatio) {
    struct Case {
        int layout, width, height, fit_width, fit_height;
    } const cases[] = {
        {1, 1920, 1080, 961, 1080}, {2, 1920, 1080, 1920, 1080}, {0, 1920, 1080, 1920, 1080},
        {1, 640, 360, 320, 360},    {2, 640, 480, 640, 361},     {2, 0, 480, 0, 480},
        {1, 1, 1, 1, 1},            {7, 800, 600, 800, 600},
    };
    for (const Case& c : cases) {
        int width = c.width, height = c.height;
        FitStillSize(c.layout, &width, &height);
        EXPECT_EQ(width, c.fit_width) << c.layout << " " << c.width << "x" << c.height;
        EXPECT_EQ(height, c.fit_height) << c.layout << " " << c.width << "x" << c.height;
    }
    EXPECT_EQ(WaterMarkSkinFile(0), "WaterMark.xml");
    EXPECT_EQ(WaterMarkSkinFile(3), "WaterMark-russian.xml");
    EXPECT_EQ(WaterMarkSkinFile(9), "WaterMark-en.xml");
}

// Before its first frame a view has no still: the request ends at once and
// gives the flag back. A view without a layout asks for the editor when its
// watermark is switched on, taking the flag first so that it asks once.
TEST_F(WaterMarkHandOffTest, RequestsWithoutAStillLeaveTheEditorFree) {
    CVistrelVideoDlg idle;
    ASSERT_TRUE(TakeWaterMarkEditor());
    idle.WaterMark(16, 9, 640, 360, {}, 0, false);
    EXPECT_TRUE(IsWaterMarkEditorFree());
    uitest::Pump();
    EXPECT_EQ(idle.WaterMarkWindow(), nullptr);

    dlg.Create(nullptr);
    ASSERT_TRUE(TakeWaterMarkEditor());
    ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARK, 77, 0));
    uitest::Pump();
    EXPECT_TRUE(IsWaterMarkEditorFree());

    idle.SetCameraId(5);
    idle.SetNotifyWindow(dlg.Handle());
    idle.EnableWaterMark(true);
    EXPECT_FALSE(IsWaterMarkEditorFree());
    idle.EnableWaterMark(true);
    uitest::Pump();  // camera 5 is not open: the main dialog gives the flag back
    EXPECT_TRUE(IsWaterMarkEditorFree());
}

TEST_F(WaterMarkHandOffTest, ALayoutIsDrawnOnlyByItsCameraUntilRemoved) {
    ASSERT_NO_FATAL_FAILURE(OpenBoth());
    const QImage plain[2] = {WindowOf(views[0])->picture(), WindowOf(views[1])->picture()};
    const QImage plain_photo = Photo("plain");
    ASSERT_FALSE(plain_photo.isNull());

    ASSERT_NO_FATAL_FAILURE(UseTextLayout());
    EXPECT_EQ(views[0]->WaterMarkWindow(), nullptr);
    const std::u16string id = views[0]->GetWaterMarkId();
    ASSERT_EQ(id.size(), 32u);
    EXPECT_TRUE(views[1]->GetWaterMarkId().empty());

    EXPECT_TRUE(PictureBecomes(0, [&](const QImage& p) { return Differing(p, plain[0]) > 2000; }));
    EXPECT_LT(Differing(WindowOf(views[1])->picture(), plain[1]), 50);
    // The photo of the composed picture carries it too.
    EXPECT_GT(Differing(Photo("marked"), plain_photo), 2000);

    // A layout of another id changes nothing; switching off hides the labels.
    WaterMarkItem other = DefaultWaterMarkItem(2);
    CopyWaterMarkText(other.uuid, u"0000111122223333444455556666777");
    views[0]->ApplyWaterMark(other);
    EXPECT_EQ(views[0]->GetWaterMarkId(), id);
    ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARKSTATE, WPARAM(ids[0]), 0));
    EXPECT_TRUE(PictureBecomes(0, [&](const QImage& p) { return Differing(p, plain[0]) < 50; }));
    ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARKSTATE, WPARAM(ids[0]), 1));
    EXPECT_TRUE(PictureBecomes(0, [&](const QImage& p) { return Differing(p, plain[0]) > 2000; }));

    // Removing the layout removes its labels and the camera's id.
    auto* removed = new WaterMarkItem(DefaultWaterMarkItem(2));
    CopyWaterMarkText(removed->uuid, id);
    ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARKREMOVE, WPARAM(removed), LPARAM(ids[0])));
    EXPECT_TRUE(PictureBecomes(0, [&](const QImage& p) { return Differing(p, plain[0]) < 50; }));
    EXPECT_TRUE(views[0]->GetWaterMarkId().empty());
}

// The recording's last picture, as ffmpeg decodes it.
QImage LastRecordedPicture(const std::filesystem::path& video) {
    const auto png = video.parent_path() / "last.png";
    QProcess ffmpeg;
    ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-sseof", "-0.3", "-i", QString::fromStdString(video.string()),
                            "-frames:v", "1", QString::fromStdString(png.string())});
    ffmpeg.waitForFinished(60000);
    return QImage(QString::fromStdString(png.string()));
}

// Which pixels of two pictures of one size differ, on a coarse grid that
// coding noise does not reach.
std::vector<bool> Changed(const QImage& a, const QImage& b, QSize grid) {
    const QImage x = a.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    const QImage y = b.scaled(grid, Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(QImage::Format_RGB32);
    std::vector<bool> changed;
    for (int row = 0; row < grid.height(); ++row)
        for (int col = 0; col < grid.width(); ++col) {
            const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
            changed.push_back(std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                                  std::abs(qBlue(p) - qBlue(q)) >
                              60);
        }
    return changed;
}

// With two cameras side by side, the layout used by the left one is
// recorded where the preview draws it, and nothing over the right one.
TEST_F(WaterMarkHandOffTest, TheRecordingCarriesTheLayoutWhereThePreviewShowsIt) {
    const auto videos = testenv::home() / "videos";
    const auto info = testenv::home() / ".local/share/VistrelInfo";
    std::filesystem::create_directories(videos);
    std::filesystem::create_directories(info);
    std::ofstream(info / "config.ini") << "[SettingInfo]\nVideoStoragePath=" << videos.string() << "/\n";
    ASSERT_NO_FATAL_FAILURE(OpenBoth());
    dlg.PostMessage(WM_MSG_SETLAYOUT, WPARAM(LayoutSideBySide));
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.PreviewHost()->GetLayoutMode() == LayoutSideBySide; }));
    ASSERT_NO_FATAL_FAILURE(ShowSomeFrames());
    const QImage plain = Photo("plain"), plain_view = WindowOf(views[0])->picture();
    ASSERT_NO_FATAL_FAILURE(UseTextLayout());
    // The side-by-side view is small: its label covers a few hundred pixels.
    ASSERT_TRUE(PictureBecomes(0, [&](const QImage& p) { return Differing(p, plain_view) > 300; }));
    const QImage marked = Photo("marked");
    ASSERT_FALSE(plain.isNull() || marked.isNull());

    auto* record = static_cast<QAbstractButton*>(dlg.CapturePanel()->GetDlgItem(CVistrelGrabDlg::IDC_RECORD));
    record->click();
    ASSERT_TRUE(dlg.PreviewHost()->IsRecording());
    const auto recording = [&] {
        for (const auto& file : std::filesystem::directory_iterator(videos))
            if (file.path().extension() == ".mp4")
                return file.path();
        return std::filesystem::path();
    };
    // About a second of the cameras' frames, and the first picture in the
    // file (its header goes out with it), however slow the machine.
    const int seen = WindowOf(views[0])->present_count();
    ASSERT_TRUE(uitest::PumpUntil(
        [&] {
            const std::filesystem::path file = recording();
            return WindowOf(views[0])->present_count() > seen + 30 && !file.empty() &&
                   std::filesystem::file_size(file) > 0;
        },
        60000));
    record->click();
    ASSERT_TRUE(uitest::PumpUntil([&] { return !dlg.PreviewHost()->IsRecording(); }));
    uitest::Pump();
    const std::filesystem::path video = recording();
    ASSERT_FALSE(video.empty());
    const QImage recorded = LastRecordedPicture(video);
    ASSERT_FALSE(recorded.isNull());

    const QSize grid(64, 36);
    const std::vector<bool> label = Changed(marked, plain, grid), in_video = Changed(recorded, plain, grid);
    int label_cells = 0, found = 0, stray = 0;
    for (size_t i = 0; i < label.size(); ++i) {
        label_cells += label[i];
        found += label[i] && in_video[i];
        stray += !label[i] && in_video[i];
        // The right camera carries no label, in the preview or the file.
        if (int(i % size_t(grid.width())) >= grid.width() / 2) {
            EXPECT_FALSE(label[i]) << i;
            EXPECT_FALSE(in_video[i]) << i;
        }
    }
    ASSERT_GT(label_cells, 40);
    EXPECT_GT(found, label_cells * 8 / 10);
    EXPECT_LT(stray, label_cells / 10);
}

// The bright square at the picture's centre, as width / height: the runs of
// bright pixels through the centre (labels elsewhere do not count).
double BrightShape(const QImage& picture) {
    const QImage p = picture.convertToFormat(QImage::Format_RGB32);
    const int cx = p.width() / 2, cy = p.height() / 2;
    const auto bright = [&](int x, int y) { return qGray(p.pixel(x, y)) > 160; };
    if (p.isNull() || !bright(cx, cy))
        return 0.0;
    int left = cx, right = cx, top = cy, bottom = cy;
    while (left > 0 && bright(left - 1, cy))
        --left;
    while (right + 1 < p.width() && bright(right + 1, cy))
        ++right;
    while (top > 0 && bright(cx, top - 1))
        --top;
    while (bottom + 1 < p.height() && bright(cx, bottom + 1))
        ++bottom;
    return double(right - left + 1) / double(bottom - top + 1);
}

// In the side-by-side and quadrant layouts the still has another shape than
// the camera's frames; the editor must show it undistorted: a square of the
// camera's picture stays square.
TEST_F(WaterMarkHandOffTest, TheEditorsStillKeepsItsShapeInEveryLayout) {
    const auto square = testenv::home() / "square.jpg";
    QImage frame(640, 360, QImage::Format_RGB32);
    frame.fill(Qt::black);
    for (int y = 120; y < 240; ++y)
        for (int x = 260; x < 380; ++x)
            frame.setPixel(x, y, qRgb(255, 255, 255));
    ASSERT_TRUE(frame.save(QString::fromStdString(square.string()), "JPG", 95));
    const std::string mjpeg = R"({"format": "MJPG", "width": 640, "height": 360, "intervals": [[1, 30]]})";
    const std::string file = R"("picture": {"kind": "file", "path": ")" + square.string() + R"("})";
    std::ofstream(testenv::home() / "rig.json")
        << quenlo_test::rig_json({quenlo_test::camera_json("Alpha", mjpeg, file),
                                  quenlo_test::camera_json("Beta", mjpeg, file, "046d", "0826")});
    ASSERT_NO_FATAL_FAILURE(OpenBoth());

    for (const int layout : {int(LayoutPip), int(LayoutSideBySide), int(LayoutQuad)}) {
        dlg.PostMessage(WM_MSG_SETLAYOUT, WPARAM(layout));
        ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.PreviewHost()->GetLayoutMode() == layout; }));
        ASSERT_NO_FATAL_FAILURE(ShowSomeFrames());
        double shape = -1;
        auto* script = new QTimer;
        script->setInterval(5);
        QObject::connect(script, &QTimer::timeout, [&, script] {
            auto* editor = uitest::Shown<CVistrelWaterMark>();
            if (!editor || shape >= 0)
                return;
            auto* picture = editor->FindControl<CControlWnd>("videoPicShow");
            const QImage shown = platform::ui::QtWindow::from(picture->GetHWND())->picture();
            if (BrightShape(shown) == 0.0)
                return;
            shape = BrightShape(shown);
            script->stop();
            script->deleteLater();
            editor->CloseForView();
        });
        script->start();
        ASSERT_TRUE(TakeWaterMarkEditor());
        ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARK, WPARAM(ids[0]), 0));
        ASSERT_TRUE(uitest::PumpUntil([&] { return shape >= 0 && IsWaterMarkEditorFree(); }, 30000)) << layout;
        EXPECT_NEAR(shape, 1.0, 0.1) << layout;
    }
}

// A camera closed while its editor is open closes the editor, which lets go
// of the still and hands nothing back.
TEST_F(WaterMarkHandOffTest, ClosingTheCameraClosesItsEditor) {
    ASSERT_NO_FATAL_FAILURE(OpenBoth());
    bool closed = false;
    auto* script = new QTimer;
    script->setInterval(5);
    QObject::connect(script, &QTimer::timeout, [&, script] {
        if (!uitest::Shown<CVistrelWaterMark>() || closed)
            return;
        closed = true;
        script->stop();
        script->deleteLater();
        EXPECT_EQ(dlg.CloseCamera(dlg.PreviewHost()->GetView(0)->deviceKey), 0);
    });
    script->start();
    ASSERT_TRUE(TakeWaterMarkEditor());
    ASSERT_TRUE(PostMessage(dlg.GetSafeHwnd(), WM_MSG_WATERMARK, WPARAM(ids[0]), 0));
    ASSERT_TRUE(uitest::PumpUntil([&] { return closed && IsWaterMarkEditorFree(); }, 30000));
    uitest::Pump();
    EXPECT_EQ(uitest::Shown<CVistrelWaterMark>(), nullptr);
    EXPECT_EQ(dlg.PreviewHost()->GetViewCount(), 1);
    EXPECT_FALSE(std::filesystem::exists(testenv::home() / ".local/share/VistrelInfo/VistrelWM.json"));
}

}  // namespace
