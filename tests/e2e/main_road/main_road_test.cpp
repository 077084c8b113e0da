// The main road end to end below the user interface: two rig cameras and a
// microphone through capture, decoding, rendering, composition, encoding and
// the MP4 writer, and a photo of the same composition; the file is then read
// back with FFmpeg as a player would.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/e2e/main_road/media_check.h"
#include "tests/e2e/main_road/road.h"
#include "tests/morvane/codec_fixtures.h"
#include "tests/pentrel/renderer_fixture.h"  // near_color, Presented, colours
#include "tests/support/test_env.h"

namespace {

using road_test::RgbPicture;

constexpr uint32_t kMagenta = 0xFF00FF;

// The main camera: MJPEG 1280x720 at 30 fps in red, green, blue and white
// quadrants (top-left, top-right, bottom-left, bottom-right). The second: YUY2
// 640x480 at 15 fps in one colour. The microphone: a 1 kHz tone.
constexpr const char* kRig = R"({
  "cameras": [
    {"name": "Road Camera", "vid": "046d", "pid": "0825",
     "formats": [{"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30]]}],
     "picture": {"kind": "quadrants"}},
    {"name": "Road Side Camera", "vid": "046d", "pid": "0826",
     "formats": [{"format": "YUY2", "width": 640, "height": 480, "intervals": [[1, 15]]}],
     "picture": {"kind": "solid", "color": [255, 0, 255]}}
  ],
  "microphones": [{"name": "Road Microphone", "rate": 48000, "channels": 2, "tone": 1000}]
})";

// Picture-in-picture: the main camera fills the recording, the second lies
// inside the red quadrant, clear of the points where the quadrants are read.
constexpr camera_position kWhole{0, 0, 1, 1};
constexpr camera_position kInset{0.30f, 0.04f, 0.46f, 0.20f};

constexpr double kRecordSeconds = 6;

// The quadrants where they belong (a flip or a red/blue swap moves them) and
// the second camera in its inset.
void expect_composition(const RgbPicture& picture, int tolerance) {
    ASSERT_GT(picture.width, 0);
    EXPECT_TRUE(near_color(picture.at_fraction(0.25f, 0.25f), kRed, tolerance));
    EXPECT_TRUE(near_color(picture.at_fraction(0.75f, 0.25f), kGreen, tolerance));
    EXPECT_TRUE(near_color(picture.at_fraction(0.25f, 0.75f), kBlue, tolerance));
    EXPECT_TRUE(near_color(picture.at_fraction(0.75f, 0.75f), kWhite, tolerance));
    EXPECT_TRUE(near_color(picture.at_fraction(0.38f, 0.12f), kMagenta, tolerance));
}

class MainRoad : public testing::Test {
protected:
    void SetUp() override {
        const auto rig = testenv::home() / "rig.json";
        std::ofstream(rig) << kRig;
        setenv("QUENLO_RIG", rig.c_str(), 1);
        log_ = JUL_Log_Create(testenv::log_path("road.log").c_str(), LOG_LEVEL_ERROR | LOG_LEVEL_WARNING, 0);
        renderer_ = JGL_Create(0, log_);
        ASSERT_NE(renderer_, nullptr);
        ASSERT_EQ(JGL_Startup(renderer_), 0);
    }
    void TearDown() override {
        JGL_Cleanup(renderer_);
        JGL_Delete(&renderer_);
        JUL_Log_Delete(&log_);
        unsetenv("QUENLO_RIG");
    }

    // The user-interface thread for `seconds`: presents what the decoder
    // threads rendered, until `done` holds.
    template <typename Done>
    bool pump_until(std::initializer_list<road::CameraView*> views, double seconds, Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < end) {
            for (road::CameraView* view : views)
                view->pump();
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    JUL_LOG log_ = nullptr;
    renderer_handle renderer_ = nullptr;
};

TEST_F(MainRoad, TwoCamerasAndAMicrophoneRecordedWithAPhotoOfTheComposition) {
    road::CameraView main(log_, renderer_, 1, 640, 360);
    road::CameraView side(log_, renderer_, 2, 320, 240);
    main.set_place(kWhole);
    side.set_place(kInset);
    ASSERT_EQ(main.startup(u"vid_046d&pid_0825", FORMAT_MJPG, 1280, 720), 0) << main.failure().call;
    ASSERT_EQ(side.startup(u"vid_046d&pid_0826", FORMAT_YUY2, 640, 480), 0) << side.failure().call;
    EXPECT_EQ(main.frame_rate(), 30);
    ASSERT_TRUE(pump_until({&main, &side}, 20, [&] {
        return main.window().present_count() > 0 && side.window().present_count() > 0;
    })) << "no first frame";

    // Picture-in-picture records at the main camera's size.
    const auto movie = testenv::home() / "road.mp4";
    road::Recording recording(log_, renderer_);
    ASSERT_EQ(recording.startup(1280, 720, main, {&main, &side}), 0) << recording.failure().call;
    ASSERT_EQ(recording.start(movie.u16string(), u"Road Microphone"), 0) << recording.failure().call;
    pump_until({&main, &side}, kRecordSeconds, [] { return false; });
    recording.stop();
    recording.cleanup();
    EXPECT_FALSE(recording.failure()) << recording.failure().call << " " << recording.failure().result;
    // The photo of the composition just recorded.
    const auto photo = testenv::home() / "road.jpg";
    int photo_width = 0, photo_height = 0;
    road::Failure photo_failure;
    EXPECT_EQ(road::take_photo(renderer_, photo.u16string(), &photo_width, &photo_height, &photo_failure), 0)
        << photo_failure.call;
    const Presented preview(main.window());
    main.cleanup();
    side.cleanup();

    // Every thread's calls went through: frames dropped while a codec was
    // busy are the design, failures are not.
    for (road::CameraView* view : {&main, &side}) {
        SCOPED_TRACE("camera " + std::to_string(view->number()));
        const road::ViewCounts c = view->counts();
        EXPECT_GT(c.decoded, 0);
        EXPECT_EQ(c.decode_errors, 0);
        EXPECT_EQ(c.render_errors, 0);
        EXPECT_EQ(c.blend_errors, 0);
        EXPECT_EQ(c.encode_errors, 0);
        EXPECT_EQ(c.lost, 0);
    }
    EXPECT_EQ(side.counts().blended, 0);  // only the main view paces the recording
    const road::RecordCounts written = recording.counts();
    EXPECT_EQ(written.write_errors, 0) << written.first_write_error;
    EXPECT_GT(written.audio_packets, 0);

    // The file, as a player reads it.
    const road_test::Mp4Report mp4 = road_test::read_mp4(movie);
    ASSERT_TRUE(mp4.opened);
    EXPECT_EQ(mp4.streams, 2);
    EXPECT_EQ(mp4.video.codec, "h264");
    EXPECT_EQ(mp4.video.width, 1280);
    EXPECT_EQ(mp4.video.height, 720);
    EXPECT_EQ(mp4.audio.codec, "aac");
    EXPECT_EQ(mp4.audio.sample_rate, 48000);
    EXPECT_EQ(mp4.audio.channels, 2);
    // The sound in the file is all the sound the encoder was given (a loaded
    // machine may have the microphone skip periods, as a real one overruns).
    EXPECT_NEAR(mp4.audio.duration, double(written.audio_samples_fed) / 48000, 0.05);
    EXPECT_NEAR(mp4.duration, std::max(mp4.video.duration, mp4.audio.duration), 0.05);
    EXPECT_TRUE(mp4.video.first_packet_key);
    EXPECT_TRUE(mp4.video.pts_increasing);
    EXPECT_TRUE(mp4.audio.pts_increasing);
    EXPECT_EQ(mp4.video.packets, written.video_packets);
    ASSERT_GT(mp4.video.duration, 0);
    // Every frame the encoder took is in the file, at its capture time: the
    // spacing of the file's times is the spacing of the captured frames. The
    // last ones are still in the encoder when the recording stops, and its
    // clean-up delivers them. How many frames a loaded machine gets through
    // is the pipeline benchmark's.
    const std::vector<int64_t> encoded = main.encoded_times();
    const size_t in_file = mp4.video.pts_ms.size();
    ASSERT_GT(in_file, 0u);
    ASSERT_EQ(in_file, encoded.size());
    for (size_t i = 0; i < in_file; ++i)
        ASSERT_NEAR(mp4.video.pts_ms[i] - mp4.video.pts_ms[0], encoded[i] - encoded[0], 1) << "frame " << i;
    EXPECT_EQ(mp4.video.decode_errors, 0);
    EXPECT_EQ(mp4.audio.decode_errors, 0);
    EXPECT_EQ(mp4.video.decoded_frames, mp4.video.packets);
    EXPECT_NEAR(mp4.tone_hz, 1000, 10);
    {
        SCOPED_TRACE("recorded picture");
        expect_composition(mp4.picture, 40);
    }

    // The photo: the composed picture at the main camera's size.
    EXPECT_EQ(photo_width, 1280);
    EXPECT_EQ(photo_height, 720);
    const RgbPicture jpeg = road_test::read_jpeg(photo);
    EXPECT_EQ(jpeg.width, 1280);
    EXPECT_EQ(jpeg.height, 720);
    {
        SCOPED_TRACE("photo");
        expect_composition(jpeg, 24);
    }

    // The preview window shows the main camera the same way round.
    const int w = preview.picture.width, h = preview.picture.height;
    ASSERT_EQ(w, 640);
    EXPECT_TRUE(near_color(preview.at(w / 4, h / 4), kRed, 24));
    EXPECT_TRUE(near_color(preview.at(w * 3 / 4, h * 3 / 4), kWhite, 24));
    EXPECT_TRUE(near_color(preview.at(w / 4, h * 3 / 4), kBlue, 24));
}

// One HD camera playing a test card's colour bars: the recording, decoded as
// a player decodes it, shows the colours of the photo of the same picture.
TEST_F(MainRoad, AColourBarRecordingPlaysInThePhotosColours) {
    const auto bars = testenv::home() / "bars.mjpg";
    const std::vector<uint8_t> card = codec_test::colour_bars_jpeg(1280, 720);
    std::ofstream(bars, std::ios::binary).write(reinterpret_cast<const char*>(card.data()), std::streamsize(card.size()));
    const auto rig = testenv::home() / "bars_rig.json";
    std::ofstream(rig) << R"({"cameras": [{"name": "Bar Camera", "vid": "046d", "pid": "0827",
        "formats": [{"format": "MJPG", "width": 1280, "height": 720, "intervals": [[1, 30]]}],
        "picture": {"kind": "file", "path": ")"
                       << bars.string() << R"("}}],
      "microphones": [{"name": "Road Microphone", "rate": 48000, "channels": 2, "tone": 1000}]})";
    setenv("QUENLO_RIG", rig.c_str(), 1);

    road::CameraView camera(log_, renderer_, 1, 640, 360);
    ASSERT_EQ(camera.startup(u"vid_046d&pid_0827", FORMAT_MJPG, 1280, 720), 0) << camera.failure().call;
    ASSERT_TRUE(pump_until({&camera}, 20, [&] { return camera.window().present_count() > 0; })) << "no first frame";
    const auto movie = testenv::home() / "bars.mp4";
    road::Recording recording(log_, renderer_);
    ASSERT_EQ(recording.startup(1280, 720, camera, {&camera}), 0) << recording.failure().call;
    ASSERT_EQ(recording.start(movie.u16string(), u"Road Microphone"), 0) << recording.failure().call;
    pump_until({&camera}, 20, [&] { return recording.counts().video_packets >= 10; });
    recording.stop();
    recording.cleanup();
    ASSERT_FALSE(recording.failure()) << recording.failure().call << " " << recording.failure().result;

    uint8_t* rgb = nullptr;
    int width = 0, height = 0;
    ASSERT_EQ(JGL_Capture(renderer_, -1, &width, &height, &rgb, 0), 0);
    const RgbPicture photo{width, height, std::vector<uint8_t>(rgb, rgb + size_t(width) * size_t(height) * 3)};
    JUL_Free(rgb);
    camera.cleanup();

    const road_test::Mp4Report mp4 = road_test::read_mp4(movie);
    ASSERT_EQ(photo.width, 1280);
    ASSERT_EQ(mp4.picture.width, 1280);
    ASSERT_EQ(mp4.picture.height, 720);
    auto channel = [](uint32_t colour, int k) { return int(colour >> (16 - 8 * k) & 0xFF); };
    for (size_t i = 0; i < codec_test::kColourBars.size(); ++i) {
        const int x = codec_test::colour_bar_centre(1280, i);
        const uint32_t shown = photo.at(x, 360), played = mp4.picture.at(x, 360);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(channel(shown, k), codec_test::kColourBars[i][size_t(k)], 3) << "photo, bar " << i;
            EXPECT_NEAR(channel(played, k), channel(shown, k), 3) << "recording, bar " << i << " channel " << k;
        }
    }
}

}  // namespace
