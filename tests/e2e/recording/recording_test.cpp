// The program's photos and recordings, driven through its main dialog (Qt
// offscreen) with rig cameras and a rig microphone, and read back as a
// player reads them: FFmpeg for the videos, Qt's readers for the photos.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/main_road/media_check.h"
#include "tests/morvane/av_decode.h"
#include "tests/support/test_env.h"
#include "tests/ui/qt_app.h"
#include "tests/vistrel_program/dialog_helpers.h"
#include "vistrel/camera/media_file_name.h"
#include "vistrel/camera/vistrel_grab_dlg.h"
#include "vistrel/camera/vistrel_preview_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_show_dlg.h"
#include "vistrel/camera/vistrel_video_dlg.h"
#include "vistrel/shell/countdown.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/shell_ui/vistrel_msg_box.h"

namespace {

namespace fs = std::filesystem;

// The injected clock: 2026-12-08 09:05:07, the milliseconds counting up
// from 42 by one for every name asked for.
int g_millisecond = 42;
LocalTime TestClock() { return {2026, 12, 8, 9, 5, 7, g_millisecond++}; }

std::string StampAt(int ms) { return "2026-12-08_090507" + (ms < 10 ? "0" + std::to_string(ms) : std::to_string(ms)); }

std::string Rig(const std::string& microphone_faults = "{}", const std::string& camera_faults = "{}") {
    return R"({"cameras": [
      {"name": "Quad", "vid": "046d", "pid": "0825", "picture": {"kind": "quadrants"}, "faults": )" +
           camera_faults + R"(,
       "formats": [{"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30]]}]},
      {"name": "Yuy", "vid": "046d", "pid": "0826", "picture": {"kind": "solid", "color": [255, 255, 0]},
       "formats": [{"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]}]},
      {"name": "Slow", "vid": "046d", "pid": "0827", "picture": {"kind": "quadrants"},
       "formats": [{"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 1]]}]}],
      "microphones": [{"name": "Rig Microphone", "rate": 48000, "channels": 2, "tone": 1000, "faults": )" +
           microphone_faults + "}]}";
}

// The real main dialog with every recorded-size notice kept. The notices
// live apart from the dialog: those still queued when it closes are handled
// while its base class winds down, after the members of this class are gone.
class RecordingDlg : public CVistrelDlg {
public:
    RecordingDlg() {
        OnMessage(WM_MSG_RECORDSIZE, [this, kept = notices](WPARAM w, LPARAM l) {
            kept->push_back(uint64_t(uint32_t(w)) << 32 | uint32_t(l));
            return OnRecordSize(w, l);
        });
        OnMessage(kMarker, [this](WPARAM, LPARAM) { return ++markers_, LRESULT(0); });
    }
    const std::vector<uint64_t>& sizes() const { return *notices; }

    // Handles every message posted to the dialog so far: they arrive in the
    // order they were posted, so once a marker posted now arrives, so have
    // they. After a stop, the last notice handled is the one that followed
    // the recording's last write.
    bool HandlePosted() {
        const int sent = ++posted_;
        PostMessage(kMarker);
        return uitest::PumpUntil([&] { return markers_ == sent; }, 30000);
    }

private:
    static constexpr UINT kMarker = WM_USER + 999;
    std::shared_ptr<std::vector<uint64_t>> notices = std::make_shared<std::vector<uint64_t>>();
    int posted_ = 0;
    int markers_ = 0;

protected:
    void InstallCrashHandler(const std::u16string&) override {}
    void ShowPurchaseChannel() override {}
};

QAbstractButton* Button(platform::ui::CDialogBase* panel, int id) {
    return static_cast<QAbstractButton*>(panel->GetDlgItem(id));
}

std::string RunTool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    process.waitForFinished(60000);
    return process.readAll().toStdString();
}

// What `ffmpeg -v error` says while decoding the whole file: nothing for a
// clean one.
std::string DecodeErrors(const fs::path& file) {
    return RunTool("ffmpeg", {"-v", "error", "-i", QString::fromStdString(file.string()), "-f", "null", "-"});
}

// The tone over the longest stretch that sounds all through: sound the
// microphone lost on a busy machine is silence in the file.
double ToneWhereSounding(const fs::path& file) {
    const codec_test::DecodedAudio sound = codec_test::decode_audio_file(file);
    const std::vector<float>& s = sound.first_channel;
    const size_t chunk = size_t(sound.sample_rate / 100);
    size_t best_begin = 0, best_end = 0, begin = 0;
    for (size_t at = 0; chunk && at + chunk <= s.size(); at += chunk) {
        float peak = 0;
        for (size_t i = at; i < at + chunk; ++i)
            peak = std::max(peak, std::abs(s[i]));
        if (peak < 0.25f)
            begin = at + chunk;
        else if (at + chunk - begin > best_end - best_begin)
            best_begin = begin, best_end = at + chunk;
    }
    return codec_test::tone_frequency(std::vector<float>(s.begin() + long(best_begin), s.begin() + long(best_end)),
                                      sound.sample_rate);
}

bool Near(uint32_t rgb, uint32_t want) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((rgb >> shift) & 255) - int((want >> shift) & 255)) > 40)
            return false;
    return true;
}

// Answers every message box the dialog shows while it lives and keeps their
// texts.
class BoxWatcher {
public:
    BoxWatcher() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<CVistrelMsgBox*>(w); box && box->isVisible() && !box->IsClosing()) {
                    texts << LabelText(box, "msgtext");
                    Click(box, "btnok");
                }
        });
        timer_.start();
    }
    QStringList texts;

private:
    QTimer timer_;
};

class ProgramRecording : public testing::Test {
protected:
    void SetUp() override {
        PrepareMainDialogRun();
        Countdown::UseManualClock(true);
        CVistrelShowDlg::UseManualClock(true);
        g_millisecond = 42;
        SetMediaClock(&TestClock);
        fs::create_directories(photos_);
        fs::create_directories(videos_);
        fs::create_directories(info_);
        std::ofstream(info_ / "config.ini") << "[SettingInfo]\nPhotoStoragePath=" << photos_.string()
                                             << "/\nVideoStoragePath=" << videos_.string() << "/\nPhotoFormat=0\n";
        WriteRig(Rig());
    }
    void TearDown() override { SetMediaClock(nullptr); }

    void WriteRig(const std::string& text) {
        std::ofstream(rig_) << text;
        setenv("QUENLO_RIG", rig_.c_str(), 1);
    }

    // Shows the dialog, opens the cameras and waits for their pictures.
    void Start(RecordingDlg& dlg, const std::vector<std::string>& names) {
        dlg.Create(nullptr);
        dlg.show();
        Open(dlg, names);
        ASSERT_TRUE(Showing(dlg));
    }

    // Opens the listed cameras in this order, as checking them does.
    void Open(RecordingDlg& dlg, const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            for (const auto& entry : dlg.Entries()) {
                if (entry->name == QString::fromStdString(name).toStdU16String()) {
                    ASSERT_EQ(dlg.OpenCamera(entry->path), 0) << name;
                }
            }
        }
    }

    // Waits until every view has presented a few pictures.
    static bool Showing(RecordingDlg& dlg) {
        return uitest::PumpUntil(
            [&] {
                for (int i = 0; i < dlg.PreviewHost()->GetViewCount(); ++i)
                    if (platform::ui::QtWindow::from(dlg.PreviewHost()->GetView(i)->view->GetSafeHwnd())
                            ->present_count() < 5)
                        return false;
                return true;
            },
            30000);
    }

    // Records for about `ms` of real time through the record button.
    // Records until `until` holds (at most 30 s; at once when not given),
    // then for `ms` more.
    static void Record(RecordingDlg& dlg, int ms, const std::function<bool()>& until = {}) {
        QAbstractButton* record = Button(dlg.CapturePanel(), CVistrelGrabDlg::IDC_RECORD);
        record->click();
        ASSERT_TRUE(dlg.PreviewHost()->IsRecording());
        if (until) {
            EXPECT_TRUE(uitest::PumpUntil(until, 30000));
        }
        QElapsedTimer clock;
        clock.start();
        uitest::PumpUntil([&] { return clock.elapsed() >= ms; }, ms + 1000);
        record->click();
        EXPECT_FALSE(dlg.PreviewHost()->IsRecording());
        uitest::Pump();
    }

    fs::path Video() const { return videos_ / (StampAt(42) + ".mp4"); }

    bool Logged(const std::string& line) const {
        const auto lines = testenv::log_messages(info_ / "MainAppLog.log");
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    const fs::path photos_ = testenv::home() / "photos";
    const fs::path videos_ = testenv::home() / "videos";
    const fs::path info_ = testenv::home() / ".local/share/VistrelInfo";
    const fs::path rig_ = testenv::home() / "rig.json";
};

}  // namespace

TEST_F(ProgramRecording, PhotosInEachFormatNamedFromTheClockAndOneAskedForBeforeTheFirstFrame) {
    RecordingDlg dlg;
    dlg.Create(nullptr);
    dlg.show();
    // A paced camera's first picture comes one frame interval, here a whole
    // second, after it starts: asked for at once, the photo waits for it.
    Open(dlg, {"Slow"});
    EXPECT_EQ(dlg.PreviewHost()->GrabMerge(0, photos_.u16string() + u"/"), -99);
    const fs::path first = photos_ / (StampAt(42) + ".jpg");
    ASSERT_TRUE(uitest::PumpUntil([&] { return fs::exists(first) && fs::file_size(first) > 0; }));

    EXPECT_EQ(dlg.PreviewHost()->GrabMerge(1, photos_.u16string() + u"/"), 0);
    EXPECT_EQ(dlg.PreviewHost()->GrabMerge(2, photos_.u16string() + u"/"), 0);
    BoxWatcher boxes;
    EXPECT_EQ(dlg.PreviewHost()->GrabMerge(3, photos_.u16string() + u"/"), 9);
    EXPECT_EQ(boxes.texts, QStringList{"An error occurred while taking pictures"});

    std::set<std::string> names;
    for (const auto& file : fs::directory_iterator(photos_))
        names.insert(file.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{StampAt(42) + ".jpg", StampAt(43) + ".png", StampAt(44) + ".bmp"}));
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const QImage photo(QString::fromStdString((photos_ / name).string()));
        ASSERT_EQ(photo.size(), QSize(1280, 720));
        EXPECT_NEAR(photo.dotsPerMeterX() * 0.0254, 96, 0.5);
        EXPECT_NEAR(photo.dotsPerMeterY() * 0.0254, 96, 0.5);
        const struct {
            double x, y;
            uint32_t rgb;
        } spots[] = {{0.25, 0.25, 0xff0000}, {0.75, 0.25, 0x00ff00}, {0.25, 0.75, 0x0000ff}, {0.75, 0.75, 0xffffff}};
        for (const auto& s : spots)
            EXPECT_TRUE(Near(photo.pixel(int(s.x * 1280), int(s.y * 720)) & 0xffffff, s.rgb))
                << s.x << "," << s.y << " " << std::hex << photo.pixel(int(s.x * 1280), int(s.y * 720));
    }
}

TEST_F(ProgramRecording, SixSecondsOfTwoCamerasAndTheToneReadBackAsAPlayerReadsThem) {
    RecordingDlg dlg;
    Start(dlg, {"Quad", "Yuy"});
    Record(dlg, 6000);
    ASSERT_TRUE(fs::exists(Video()));

    const road_test::Mp4Report report = road_test::read_mp4(Video());
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.video.codec, "h264");
    EXPECT_EQ(report.video.width, 1280);
    EXPECT_EQ(report.video.height, 720);
    EXPECT_EQ(report.audio.codec, "aac");
    EXPECT_EQ(report.audio.sample_rate, 48000);
    EXPECT_EQ(report.audio.channels, 2);
    EXPECT_NEAR(report.duration, 6, 0.5);
    EXPECT_NEAR(report.video.duration, report.audio.duration, 0.3);
    EXPECT_TRUE(report.video.first_packet_key);
    EXPECT_TRUE(report.video.pts_increasing);
    EXPECT_EQ(report.video.decode_errors, 0);
    EXPECT_EQ(report.audio.decode_errors, 0);
    EXPECT_NEAR(ToneWhereSounding(Video()), 1000, 20);
    // The main camera fills the picture; the second is an overlay at the top
    // right.
    EXPECT_TRUE(Near(report.picture.at_fraction(0.25f, 0.75f), 0x0000ff)) << std::hex << report.picture.at_fraction(0.25f, 0.75f);
    EXPECT_TRUE(Near(report.picture.at_fraction(0.97f, 0.03f), 0xffff00)) << std::hex << report.picture.at_fraction(0.97f, 0.03f);
    EXPECT_EQ(DecodeErrors(Video()), "");
    // Paced by the 30 fps camera.
    EXPECT_TRUE(Logged("CVistrelPreviewDlg::StartupRecord width : 1280, height: 720, fps: 30"));

    // The size notices only grow, and the one that followed the last write
    // ends at the packets the file holds. The notices count what the
    // encoders handed over: each picture with its start codes, each key
    // picture with its parameter sets, the first with the encoder's own
    // note. The file keeps the pictures' slices with 4-byte lengths and the
    // parameter sets once, in its index; a slice's 3-byte start code is one
    // byte short of its length. The sound's frames are the same in both.
    // The packets, not the media box: that holds each fragment's header too,
    // whose share grows as a busy machine makes fewer pictures.
    ASSERT_TRUE(dlg.HandlePosted());
    ASSERT_FALSE(dlg.sizes().empty());
    EXPECT_TRUE(std::is_sorted(dlg.sizes().begin(), dlg.sizes().end()));
    constexpr int64_t kEncoderNote = 2048, kParameterSets = 64;
    const int64_t packets = report.video.bytes + report.audio.bytes;
    const int64_t notice = int64_t(dlg.sizes().back());
    EXPECT_GE(notice, packets - report.video.packets);
    EXPECT_LE(notice, packets + kEncoderNote + kParameterSets * report.video.key_packets);
    EXPECT_LT(dlg.sizes().back(), fs::file_size(Video()));
    EXPECT_EQ(dlg.RecordingIndicator()->FileSizeText(), QString("(0.00MB)"));
}

TEST_F(ProgramRecording, CountdownBeforeAPhotoOrARecordingASecondClickCancelsAndNoneWhileRecording) {
    RecordingDlg dlg;
    Start(dlg, {"Quad"});
    static_cast<QCheckBox*>(dlg.AudioPanel()->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN))->setChecked(true);
    static_cast<QComboBox*>(dlg.AudioPanel()->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN_CHOICE))->setCurrentIndex(1);
    QAbstractButton* photo = Button(dlg.CapturePanel(), CVistrelGrabDlg::IDC_PHOTO);
    QAbstractButton* record = Button(dlg.CapturePanel(), CVistrelGrabDlg::IDC_RECORD);
    Countdown& countdown = dlg.CountdownState();
    auto photos = [&] { return std::distance(fs::directory_iterator(photos_), fs::directory_iterator()); };

    photo->click();
    uitest::Pump();
    QStringList shown;
    while (countdown.Running()) {
        shown << countdown.Indicator()->Label();
        EXPECT_EQ(photos(), 0);
        EXPECT_FALSE(record->isEnabled());
        countdown.Tick();
    }
    EXPECT_EQ(shown, (QStringList{"5", "4", "3", "2", "1"}));
    EXPECT_TRUE(fs::exists(photos_ / (StampAt(42) + ".jpg")));
    EXPECT_TRUE(record->isEnabled());

    // A second click cancels: no photo, the panel idle.
    photo->click();
    uitest::Pump();
    EXPECT_TRUE(countdown.Running());
    photo->click();
    uitest::Pump();
    EXPECT_FALSE(countdown.Running());
    EXPECT_EQ(photos(), 1);
    EXPECT_TRUE(photo->isEnabled() && record->isEnabled() && !record->isChecked());

    // A recording counts down too, then starts without a second countdown.
    record->click();
    uitest::Pump();
    EXPECT_TRUE(countdown.Running());
    EXPECT_FALSE(photo->isEnabled());
    for (int i = 0; i < 5; ++i)
        countdown.Tick();
    ASSERT_TRUE(uitest::PumpUntil([&] { return dlg.PreviewHost()->IsRecording() != 0; }));
    EXPECT_FALSE(countdown.Running());
    // While it records a photo is taken at once.
    photo->click();
    uitest::Pump();
    EXPECT_FALSE(countdown.Running());
    EXPECT_EQ(photos(), 2);
    record->click();
    EXPECT_FALSE(dlg.PreviewHost()->IsRecording());
}

TEST_F(ProgramRecording, AMicrophoneUnpluggedWhileRecordingIsReportedOnceAndTheVideoGoesOn) {
    WriteRig(Rig(R"({"lost_after_ms": 800})"));
    RecordingDlg dlg;
    Start(dlg, {"Quad"});
    BoxWatcher boxes;
    // However late a busy machine reports the loss, the recording goes on
    // well past it.
    Record(dlg, 1500, [&] { return !boxes.texts.empty(); });
    EXPECT_EQ(boxes.texts, QStringList{"The audio device is abnormal"});

    const road_test::Mp4Report report = road_test::read_mp4(Video());
    ASSERT_TRUE(report.opened);
    EXPECT_LT(report.audio.duration, report.video.duration - 1.0);
    EXPECT_EQ(report.video.decode_errors, 0);
    EXPECT_EQ(DecodeErrors(Video()), "");
}

// A busy machine hands pictures and sound on late, and then the ones due
// meanwhile in a burst; the microphone's sound comes a while after it was
// captured, so at the stop the last of it is still on its way. The file
// still holds one picture per slot of the 30 fps grid, each at its slot's
// time, and as much sound as picture.
TEST_F(ProgramRecording, LatePicturesAndSoundKeepOnePicturePerFrameSlotAndTheSoundInStep) {
    WriteRig(Rig(R"({"late_every": 4, "late_ms": 35, "lag_ms": 150})", R"({"late_every": 3, "late_ms": 20})"));
    RecordingDlg dlg;
    Start(dlg, {"Quad"});
    // Some 150 packets, however slowly a busy machine makes them.
    Record(dlg, 500, [&] { return dlg.sizes().size() >= 150; });

    const road_test::Mp4Report report = road_test::read_mp4(Video());
    ASSERT_TRUE(report.opened);
    ASSERT_GE(report.video.packets, 2);
    int64_t last_slot = -1;
    for (int64_t ms : report.video.pts_ms) {
        const int64_t slot = (ms * 30 + 500) / 1000;
        EXPECT_EQ(ms, (slot * 1000 + 15) / 30) << "off the frame grid";
        EXPECT_GT(slot, last_slot) << "two pictures in one frame slot at " << ms << " ms";
        last_slot = slot;
    }
    EXPECT_NEAR(report.audio.duration, report.video.duration, 0.05);
    EXPECT_EQ(report.video.decode_errors, 0);
    EXPECT_EQ(report.audio.decode_errors, 0);
    EXPECT_EQ(DecodeErrors(Video()), "");
}

TEST_F(ProgramRecording, MicrophoneOffGivesAFileWithoutSound) {
    RecordingDlg dlg;
    Start(dlg, {"Quad"});
    Button(dlg.AudioPanel(), CVistrelRecord::IDC_MIC)->click();
    ASSERT_TRUE(dlg.AudioPanel()->IsMicChecked());
    Record(dlg, 1000);
    const road_test::Mp4Report report = road_test::read_mp4(Video());
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.streams, 1);
    EXPECT_FALSE(report.audio.present);
    EXPECT_EQ(report.video.decode_errors, 0);
}

TEST_F(ProgramRecording, AFullDiskStopsTheRecordingWithAMessage) {
    // The file the recording is about to name is the full device.
    fs::create_symlink("/dev/full", Video());
    RecordingDlg dlg;
    Start(dlg, {"Quad"});
    BoxWatcher boxes;
    Button(dlg.CapturePanel(), CVistrelGrabDlg::IDC_RECORD)->click();
    EXPECT_TRUE(uitest::PumpUntil([&] { return !dlg.PreviewHost()->IsRecording() && !boxes.texts.empty(); }, 30000));
    EXPECT_EQ(boxes.texts, QStringList{"An error occurred in the recording"});
    EXPECT_FALSE(Button(dlg.CapturePanel(), CVistrelGrabDlg::IDC_RECORD)->isChecked());
    EXPECT_TRUE(dlg.CameraList()->isEnabled());
}

TEST_F(ProgramRecording, TwoCamerasSideBySideRecordInTheirHalvesAtTheDrivingCamerasRate) {
    RecordingDlg dlg;
    Start(dlg, {"Quad", "Yuy"});
    dlg.SendMessage(WM_MSG_SETLAYOUT, 1, 0);
    ASSERT_EQ(dlg.PreviewHost()->GetLayoutMode(), 1);
    Record(dlg, 2000);

    const road_test::Mp4Report report = road_test::read_mp4(Video());
    ASSERT_TRUE(report.opened);
    EXPECT_EQ(report.video.width, 1920);
    EXPECT_EQ(report.video.height, 1080);
    EXPECT_EQ(report.video.decode_errors, 0);
    // The 30 fps camera drives, left; the 15 fps one is composed at the right.
    const struct {
        float x, y;
        uint32_t rgb;
    } spots[] = {{0.125f, 0.375f, 0xff0000}, {0.375f, 0.625f, 0xffffff}, {0.75f, 0.5f, 0xffff00}};
    for (const auto& s : spots)
        EXPECT_TRUE(Near(report.picture.at_fraction(s.x, s.y), s.rgb))
            << s.x << "," << s.y << " " << std::hex << report.picture.at_fraction(s.x, s.y);
    // Started at the driving camera's rate.
    EXPECT_TRUE(Logged("CVistrelPreviewDlg::StartupRecord width : 1920, height: 1080, fps: 30"));
}

// Where the preview shows each camera in a layout, its photo and its
// recording show it too.
TEST_F(ProgramRecording, APhotoAndAShortRecordingInEachLayoutShowTheCamerasWhereThePreviewDoes) {
    RecordingDlg dlg;
    Start(dlg, {"Quad", "Yuy"});
    struct Spot {
        float x, y;
        uint32_t rgb;
    };
    const struct {
        int layout;
        std::vector<Spot> spots;
    } layouts[] = {
        // The main camera fills the picture, the second is an overlay at the
        // top right.
        {LayoutPip, {{0.25f, 0.75f, 0x0000ff}, {0.6f, 0.25f, 0x00ff00}, {0.97f, 0.03f, 0xffff00}}},
        // Each takes a half: on the left the middle of the main camera, cut
        // to 8:9.
        {LayoutSideBySide, {{0.1f, 0.25f, 0xff0000}, {0.4f, 0.75f, 0xffffff}, {0.75f, 0.5f, 0xffff00}}},
        // The first top-left, the second bottom-right, the others empty.
        {LayoutQuad, {{0.1f, 0.1f, 0xff0000}, {0.75f, 0.75f, 0xffff00}, {0.75f, 0.25f, 0x000000}}},
    };
    std::set<fs::path> seen;
    // The one file of the folder not seen before.
    auto fresh = [&](const fs::path& folder) {
        for (const auto& file : fs::directory_iterator(folder))
            if (seen.insert(file.path()).second)
                return file.path();
        return fs::path();
    };
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.layout);
        dlg.SendMessage(WM_MSG_SETLAYOUT, WPARAM(l.layout));
        // Every camera drawn a few times at its new place.
        auto window = [&](int i) { return platform::ui::QtWindow::from(dlg.PreviewHost()->GetView(i)->view->GetSafeHwnd()); };
        const int shown[2] = {window(0)->present_count(), window(1)->present_count()};
        ASSERT_TRUE(uitest::PumpUntil(
            [&] { return window(0)->present_count() >= shown[0] + 3 && window(1)->present_count() >= shown[1] + 3; },
            30000));

        ASSERT_EQ(dlg.PreviewHost()->GrabMerge(1, photos_.u16string() + u"/"), 0);
        const fs::path photo_file = fresh(photos_);
        const QImage photo(QString::fromStdString(photo_file.string()));
        ASSERT_FALSE(photo.isNull()) << photo_file;
        for (const Spot& s : l.spots) {
            const QRgb pixel = photo.pixel(int(s.x * float(photo.width())), int(s.y * float(photo.height())));
            EXPECT_TRUE(Near(pixel & 0xffffff, s.rgb)) << "photo " << s.x << "," << s.y << " " << std::hex << pixel;
        }

        Record(dlg, 1000);
        const fs::path video = fresh(videos_);
        const road_test::Mp4Report report = road_test::read_mp4(video);
        ASSERT_TRUE(report.opened) << video;
        for (const Spot& s : l.spots)
            EXPECT_TRUE(Near(report.picture.at_fraction(s.x, s.y), s.rgb))
                << "video " << s.x << "," << s.y << " " << std::hex << report.picture.at_fraction(s.x, s.y);
    }
}
