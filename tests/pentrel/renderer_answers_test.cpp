// The OpenGL renderer against the GDI renderer: the label queries over the
// same cameras, labels and sink, the refusals of records neither can use,
// and cameras, sink and blend output kept through a clean-up and a new
// start-up must give the same answers.
#include <array>
#include <cstdio>
#include <map>
#include <memory>

#include "tests/pentrel/label_fixtures.h"
#include "tests/pentrel/renderer_pair.h"

namespace {

// Windows, decoders and the 96 x 64 encoder frame share this size, so label fractions turn
// directly into the pixel positions the rows expect, for example 0.25 * 96 = 24.
constexpr int kWidth = 96, kHeight = 64;

// One renderer over the scene every row asks about: camera 1 shows labels 5
// and 7, camera 2 has no view yet, camera 3 shows an empty label manager,
// camera 4 none; once shown, the sink shows label 9.
class Scene {
public:
    // The label managers are created with the same mode as the renderer that draws them. Failures
    // here are recorded without stopping the construction.
    Scene(render_mode mode, JUL_LOG log) : renderer(JGL_Create(mode, log)) {
        EXPECT_EQ(JGL_Startup(renderer), 0);
        camera_labels = Label_Create(mode, false, log);
        empty_labels = Label_Create(mode, false, log);
        sink_labels = Label_Create(mode, false, log);
        // Label 5 covers 24,32 to 40,48, label 7 covers 72,8 to 80,16 and label 9 covers 48,16 to
        // 64,32. They do not overlap, so each can be sampled and hit on its own. The record is
        // reused, but each call to picture makes a new pixel buffer.
        label_params label = picture(16, 0.25f, 0.5f);
        EXPECT_EQ(Label_Add(camera_labels, 5, &label, false, nullptr), 0);
        label = picture(8, 0.75f, 0.125f);
        EXPECT_EQ(Label_Add(camera_labels, 7, &label, false, nullptr), 0);
        label = picture(16, 0.5f, 0.25f);
        EXPECT_EQ(Label_Add(sink_labels, 9, &label, false, nullptr), 0);

        // Indexed by camera number minus one. The entry for camera 2 is not used, because the loop
        // skips its rendering.
        const label_handle shown[] = {camera_labels, nullptr, empty_labels, nullptr};
        for (int number = 1; number <= 4; ++number) {
            // Camera 2 is added but neither rendered nor updated, which is what makes the queries
            // on it answer that the view is not ready.
            EXPECT_EQ(add(number, decoders_[size_t(number - 1)]), 0) << "camera " << number;
            if (number == 2)
                continue;
            FakeDecoder& decoder = decoders_[size_t(number - 1)];
            decoder.fill(kBlue);
            render_params params = view();
            // Null for camera 4, so its label query is refused for the handle, while camera 3 has
            // a valid but empty manager and answers that the label is not found.
            params.labels = shown[number - 1];
            EXPECT_EQ(JGL_Render(renderer, number, &params, &decoder.frame), 0) << "camera " << number;
            EXPECT_EQ(JGL_Update(renderer, number, false), 0) << "camera " << number;
        }
    }
    // This body runs before the members are destroyed, so the renderer lets go of the windows,
    // decoder records and encoder frames while they still exist. The label managers go after the
    // renderer that was given them.
    ~Scene() {
        JGL_RemoveCamera(renderer, -1);
        JGL_DisableSink(renderer);
        JGL_DisableBlend(renderer);
        JGL_Cleanup(renderer);
        JGL_Delete(&renderer);
        for (label_handle* labels : {&camera_labels, &empty_labels, &sink_labels})
            Label_Delete(labels);
    }
    // The renderer holds addresses of members such as sink_window_ and the decoder records, so a
    // copy would share the handle and delete it twice.
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Showing the sink works out every camera's view, camera 2's too.
    void show_sink() {
        // The sink has to be enabled on a window before labels can be shown on it; until then,
        // queries on number -1 are refused.
        EXPECT_EQ(JGL_EnableSink(renderer, &sink_window_, 0), 0);
        EXPECT_EQ(JGL_Sink(renderer, sink_labels, true), 0);
    }

    // A red square as the temporary label, at the bottom right: of the sink
    // when there is one.
    int draw_temp() {
        // Stored in pixels_ so that the buffer outlives this call, since the renderer may draw the
        // temporary label again later.
        pixels_.push_back(std::vector<uint8_t>(8 * 8 * 4, 0));
        std::vector<uint8_t>& red = pixels_.back();
        // Sets bytes 2 and 3 of each B,G,R,A pixel, that is red and alpha, for opaque red.
        for (size_t i = 0; i < red.size(); i += 4)
            red[i + 2] = red[i + 3] = 0xFF;
        label_params label = labels_test::memory_picture(8, 8, PICTURE_BGRA, red.data());
        label.position = POSITION_CUSTOM;
        // On a 96 x 64 sink the corner is at 72,48, so the 8 x 8 square contains the point 76,52
        // that sink_shows samples.
        label.x = 0.75f;
        label.y = 0.75f;
        return JGL_Draw(renderer, 1, false, &label, 0);
    }

    // A camera of that number on a window of its own.
    int add(int number, FakeDecoder& decoder) {
        return JGL_AddCamera(renderer, number, true, new_window(number), &decoder.shared, 0);
    }
    // Takes no decoder record: the clone gets its frames from the source camera, but has its own
    // window.
    int clone(int source, int number) { return JGL_CloneCamera(renderer, source, number, true, new_window(number), 0); }

    // Valid for cameras 1 to 4 only; cameras made by a row use spare_decoder or, as clones, none.
    FakeDecoder& decoder(int number) { return decoders_[size_t(number - 1)]; }
    // The lookup throws for a number that never got a window, instead of adding an empty entry.
    const platform::HeadlessWindow& window(int number) const { return *windows_.at(number); }
    const platform::HeadlessWindow& sink_window() const { return sink_window_; }

    // Records for a row's own calls, kept as long as the renderer may hold them.
    FakeDecoder& spare_decoder() {
        // Held by pointer, so the returned reference stays valid when the vector grows and moves
        // its elements.
        return *spare_decoders_.emplace_back(std::make_unique<FakeDecoder>(kWidth, kHeight));
    }
    EncoderFrame& spare_encoder(int w, int h) {
        return *spare_encoders_.emplace_back(std::make_unique<EncoderFrame>(w, h));
    }

    renderer_handle renderer = nullptr;
    label_handle camera_labels = nullptr, empty_labels = nullptr, sink_labels = nullptr;

private:
    platform::HeadlessWindow* new_window(int number) {
        // Assigning destroys any earlier window of that number, so a number must not be used again
        // while a camera is still attached to its window. The rows give each new camera a fresh
        // number.
        return (windows_[number] = std::make_unique<platform::HeadlessWindow>(kWidth, kHeight)).get();
    }

    // A white square of `size` pixels with its top-left corner at (x, y) of the area.
    label_params picture(int size, float x, float y) {
        // 0xFF in all four channels is opaque white.
        pixels_.push_back(std::vector<uint8_t>(size_t(size * size * 4), 0xFF));
        label_params p = labels_test::memory_picture(size, size, PICTURE_BGRA, pixels_.back().data());
        p.position = POSITION_CUSTOM;
        p.x = x;
        p.y = y;
        return p;
    }

    std::array<FakeDecoder, 4> decoders_{{{kWidth, kHeight}, {kWidth, kHeight}, {kWidth, kHeight}, {kWidth, kHeight}}};
    std::map<int, std::unique_ptr<platform::HeadlessWindow>> windows_;
    platform::HeadlessWindow sink_window_{kWidth, kHeight};
    // When the outer vector grows, the inner vectors are moved and keep their heap buffers, so
    // pointers already handed to labels stay valid.
    std::vector<std::vector<uint8_t>> pixels_;
    std::vector<std::unique_ptr<FakeDecoder>> spare_decoders_;
    std::vector<std::unique_ptr<EncoderFrame>> spare_encoders_;
};

// A renderer's answer: the result code and what came back with it.
struct Answer {
    // Zero is success.
    int code = 0;
    // Kept as text so that one comparison covers all returned values and a failure message can
    // print them.
    std::string detail;
};

// Number -1 asks about the sink. Label 5 reads "at 24,32 box 24,32-40,48": the position, then
// left, top, right and bottom, with the last two just past the 16-pixel square. A refusal leaves
// the detail empty, so unset values are not compared.
Answer bound(Scene& s, int number, int id) {
    int out[6] = {};
    Answer a{JGL_GetLabelBound(s.renderer, number, id, out), {}};
    if (a.code == 0)
        a.detail = "at " + std::to_string(out[0]) + "," + std::to_string(out[1]) + " box " + std::to_string(out[2]) +
                   "," + std::to_string(out[3]) + "-" + std::to_string(out[4]) + "," + std::to_string(out[5]);
    return a;
}

// Lists the hits in the order the renderer returns them, so "5:2 7:2" fixes the order as well as
// the ids and kinds. Equal edges, as in 30,40,30,40, ask about a single point; left greater than
// right is refused.
Answer covered(Scene& s, int number, RECT region, int flag = 2) {
    label_hit_entry* hits = nullptr;
    int count = 0;
    Answer a{JGL_GetLabelsCoveredByRegion(s.renderer, number, region.left, region.top, region.right, region.bottom,
                                          flag, &hits, &count),
             "hits"};
    for (int i = 0; i < count; ++i)
        a.detail += " " + std::to_string(hits[i].id) + ":" + std::to_string(hits[i].kind);
    // The caller frees the list the library allocated. It is still null here if the query did not
    // set it.
    JUL_Free(hits);
    return a;
}

// A camera on a decoder record changed by `spoil`, then whether the renderer kept it.
Answer add_spoilt(Scene& s, int number, const std::function<void(FakeDecoder&)>& spoil) {
    FakeDecoder& decoder = s.spare_decoder();
    // The record is changed before the renderer first sees it.
    spoil(decoder);
    const int code = s.add(number, decoder);
    int scale = 0;
    // GetMinScale serves as a probe for whether the camera exists: 24 is the code for an unknown
    // number, as the last row shows for camera 5 after its removal. A refused add must leave no
    // camera behind.
    return {code, "kept: " + std::to_string(JGL_GetMinScale(s.renderer, number, &scale) != 24)};
}

std::string hex(uint32_t rgb) {
    // Room for '#', six digits and the terminator. The value has to fit in 24 bits; a larger one
    // would be cut short by snprintf.
    char text[8];
    std::snprintf(text, sizeof text, "#%06x", rgb);
    return text;
}

// The frame, label 5 and label 7 where camera `number`'s window shows them.
std::string looks(const Scene& s, int number) {
    const Presented shown(s.window(number));
    // Checked first, because the sample points below need a picture of at least the full size.
    if (shown.picture.width < kWidth || shown.picture.height < kHeight)
        return "nothing shown";
    // The point 10,10 is off all labels, 32,40 lies inside label 5 and 76,12 inside label 7.
    return hex(shown.at(10, 10)) + " " + hex(shown.at(32, 40)) + " " + hex(shown.at(76, 12));
}

// Where the sink's window shows the cameras' frames, label 9 and the
// temporary label, once `act` presented it.
Answer sink_shows(Scene& s, const std::function<int(Scene&)>& act) {
    // Comparing the count before and after tells a new presentation from an older picture still in
    // the window.
    const int presented = s.sink_window().present_count();
    const int code = act(s);
    if (s.sink_window().present_count() == presented)
        return {code, "nothing shown"};
    const Presented shown(s.sink_window());
    // The point 10,10 shows the cameras, 56,24 lies inside label 9 and 76,52 inside the temporary
    // label. With that label off, the third sample falls back to the camera colour.
    return {code, hex(shown.at(10, 10)) + " " + hex(shown.at(56, 24)) + " " + hex(shown.at(76, 52))};
}

// The cameras and label 9 where the encoder's frame has them.
Answer blended(Scene& s) {
    // Set by the renderer to the blended frame, which is only read here and not freed.
    video_frame* out = nullptr;
    Answer a{JGL_Blend(s.renderer, &out), {}};
    if (a.code == 0) {
        const auto frame = RendererPair::Picture::of(*out);
        a.detail = std::to_string(frame.width) + "x" + std::to_string(frame.height) + " " + hex(frame.at(10, 10)) +
                   " " + hex(frame.at(56, 24));
    }
    return a;
}

// A camera's view settled by `act`, then what its window shows.
Answer shows(Scene& s, int number, const std::function<int(Scene&)>& act) {
    // The action runs before the window is read. Even after a failed action the window is
    // described, so the code has to be checked along with the detail.
    const int code = act(s);
    return {code, looks(s, number)};
}

// A new frame of that colour rendered with camera 1's labels, and shown.
int render_new(Scene& s, int number, uint32_t rgb) {
    // The decoder's buffer is repainted before the render that reads it. The window is updated
    // only if the render succeeded; otherwise the render's error is returned.
    s.decoder(number).fill(rgb);
    render_params params = view();
    params.labels = s.camera_labels;
    const int code = JGL_Render(s.renderer, number, &params, &s.decoder(number).frame);
    return code ? code : JGL_Update(s.renderer, number, false);
}

Answer photo(Scene& s, int number) {
    Captured picture;
    Answer a{JGL_Capture(s.renderer, number, &picture.width, &picture.height, &picture.rgb, 0), {}};
    // The sample at 10,10 is off the labels, so this checks which frame was captured and says
    // nothing about labels in the photo.
    if (a.code == 0)
        a.detail = std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " + hex(picture.at(10, 10));
    return a;
}

Answer min_scale(Scene& s, int number) {
    int scale = 0;
    Answer a{JGL_GetMinScale(s.renderer, number, &scale), {}};
    if (a.code == 0)
        a.detail = "scale " + std::to_string(scale);
    return a;
}

Answer max_transfer(Scene& s, int number) {
    int transfer[2] = {};
    Answer a{JGL_GetMaxTransfer(s.renderer, number, transfer), {}};
    if (a.code == 0)
        a.detail = "transfer " + std::to_string(transfer[0]) + "," + std::to_string(transfer[1]);
    return a;
}

// A bare code for an answer without detail, otherwise for example "0 hits 9:2".
std::string describe(const Answer& a) { return std::to_string(a.code) + (a.detail.empty() ? "" : " " + a.detail); }

TEST(RendererAnswers, BothRenderersAnswerTheSameQueriesAndRefusals) {
    struct Row {
        const char* name;
        std::function<Answer(Scene&)> ask;
        int expected;
        const char* expected_detail;  // null: only the same on both
    };
    // In this order: showing the sink gives every camera its view.
    const RECT whole{0, 0, kWidth, kHeight};
    // The rows share one scene per renderer and build on each other, so their order matters. The
    // refusals for a missing sink and for camera 2's missing view must come before the sink is
    // shown; the clone and the blend output must be made before the restart that has to keep them;
    // the photo of the new frame needs the render in the row before it.
    const Row rows[] = {
        {"bound of a shown label", [](Scene& s) { return bound(s, 1, 5); }, JGL_OK, "at 24,32 box 24,32-40,48"},
        {"bound of a second label", [](Scene& s) { return bound(s, 1, 7); }, JGL_OK, "at 72,8 box 72,8-80,16"},
        {"bound of an id the manager lacks", [](Scene& s) { return bound(s, 1, 6); }, JGL_ERR_LABEL_NOT_FOUND, nullptr},
        {"bound of id 0", [](Scene& s) { return bound(s, 1, 0); }, JGL_ERR_INVALID_LABEL_ID, nullptr},
        {"bound on camera 0", [](Scene& s) { return bound(s, 0, 5); }, JGL_ERR_INVALID_CAMERA, nullptr},
        {"bound before the camera's view", [](Scene& s) { return bound(s, 2, 5); }, JGL_ERR_VIEW_NOT_READY, nullptr},
        {"bound on a missing camera", [](Scene& s) { return bound(s, 9, 5); }, JGL_ERR_CAMERA_NOT_FOUND, nullptr},
        {"bound without a label manager", [](Scene& s) { return bound(s, 4, 5); }, JGL_ERR_INVALID_HANDLE, nullptr},
        {"bound in an empty manager", [](Scene& s) { return bound(s, 3, 5); }, JGL_ERR_LABEL_NOT_FOUND, nullptr},
        {"hits over the whole camera", [=](Scene& s) { return covered(s, 1, whole); }, JGL_OK, "hits 5:2 7:2"},
        {"hits at a point of label 5", [](Scene& s) { return covered(s, 1, {30, 40, 30, 40}); }, JGL_OK, "hits 5:2"},
        {"hits by mask over label 7", [](Scene& s) { return covered(s, 1, {70, 0, 96, 20}, 1); }, JGL_OK, "hits 7:2"},
        {"hits off the labels", [](Scene& s) { return covered(s, 1, {0, 0, 10, 10}); }, JGL_OK, "hits"},
        {"hits in an inverted region", [](Scene& s) { return covered(s, 1, {10, 0, 5, 5}); },
         JGL_ERR_INVALID_REGION, nullptr},
        {"hits in an empty manager", [=](Scene& s) { return covered(s, 3, whole); }, JGL_ERR_NO_LABELS, nullptr},
        {"hits before the camera's view", [=](Scene& s) { return covered(s, 2, whole); },
         JGL_ERR_VIEW_NOT_READY, nullptr},
        {"hits on a missing camera", [=](Scene& s) { return covered(s, 9, whole); }, JGL_ERR_CAMERA_NOT_FOUND, nullptr},
        {"bound without a sink", [](Scene& s) { return bound(s, -1, 9); }, JGL_ERR_SINK_NOT_ENABLED, nullptr},
        {"hits without a sink", [=](Scene& s) { return covered(s, -1, whole); }, JGL_ERR_SINK_NOT_ENABLED, nullptr},
        {"bound of the sink's label",
         [](Scene& s) {
             // From here on the sink stays shown, so the same question that was refused two rows
             // earlier now gets an answer.
             s.show_sink();
             return bound(s, -1, 9);
         },
         JGL_OK, "at 48,16 box 48,16-64,32"},
        {"hits over the sink", [=](Scene& s) { return covered(s, -1, whole); }, JGL_OK, "hits 9:2"},
        {"camera from a source of unknown kind",
         [](Scene& s) { return add_spoilt(s, 10, [](FakeDecoder& d) { d.shared.source_kind = 7; }); },
         JGL_ERR_SHARED_SURFACE, "kept: 0"},
        {"camera from a record without a frame",
         [](Scene& s) { return add_spoilt(s, 11, [](FakeDecoder& d) { d.shared.frame = nullptr; }); },
         JGL_ERR_NULL_POINTER, "kept: 0"},
        {"blend into a 0 x 0 encoder frame",
         [](Scene& s) {
             // A refused encoder frame must leave blending off. The JGL_Blend call below probes
             // this: any code other than "not enabled" would mean that the output was kept.
             const int code = JGL_EnableBlend(s.renderer, &s.spare_encoder(0, 0).shared, 0);
             video_frame* out = nullptr;
             const bool blending = JGL_Blend(s.renderer, &out) != JGL_ERR_BLEND_NOT_ENABLED;
             return Answer{code, "blending: " + std::to_string(blending)};
         },
         JGL_ERR_INVALID_SIZE, "blending: 0"},
        {"clone of camera 1 onto 5", [](Scene& s) { return Answer{s.clone(1, 5), {}}; }, JGL_OK, nullptr},
        {"blend into a 96 x 64 encoder frame",
         [](Scene& s) { return Answer{JGL_EnableBlend(s.renderer, &s.spare_encoder(kWidth, kHeight).shared, 0), {}}; },
         JGL_OK, nullptr},
        {"blend before a restart", blended, JGL_OK, "96x64 #0000ff #ffffff"},
        // A clean-up keeps the cameras, their last frames and their settings,
        // and the sink and the blend output.
        {"clean-up and start-up",
         [](Scene& s) {
             // The start-up result becomes the answer's code, and the clean-up result goes into
             // the detail so that both are checked.
             const int cleanup = JGL_Cleanup(s.renderer);
             return Answer{JGL_Startup(s.renderer), "clean-up: " + std::to_string(cleanup)};
         },
         JGL_OK, "clean-up: 0"},
        {"bound of the sink's label after a restart", [](Scene& s) { return bound(s, -1, 9); }, JGL_OK,
         "at 48,16 box 48,16-64,32"},
        {"hits over the sink after a restart", [=](Scene& s) { return covered(s, -1, whole); }, JGL_OK, "hits 9:2"},
        {"temporary label on the sink after a restart",
         [](Scene& s) { return sink_shows(s, [](Scene& s) { return s.draw_temp(); }); }, JGL_OK,
         "#0000ff #ffffff #ff0000"},
        {"temporary label taken off the sink",
         [](Scene& s) { return sink_shows(s, [](Scene& s) { return JGL_Draw(s.renderer, 1, false, nullptr, 0); }); },
         JGL_OK, "#0000ff #ffffff #0000ff"},
        {"sink update after a restart",
         [](Scene& s) { return sink_shows(s, [](Scene& s) { return JGL_Sink(s.renderer, s.sink_labels, false); }); },
         JGL_OK, "#0000ff #ffffff #0000ff"},
        {"blend after a restart", blended, JGL_OK, "96x64 #0000ff #ffffff"},
        {"min scale after a restart", [](Scene& s) { return min_scale(s, 1); }, JGL_OK, "scale 55"},
        {"max transfer after a restart", [](Scene& s) { return max_transfer(s, 1); }, JGL_OK, "transfer 0,0"},
        {"bound after a restart", [](Scene& s) { return bound(s, 1, 5); }, JGL_OK, "at 24,32 box 24,32-40,48"},
        {"hits after a restart", [=](Scene& s) { return covered(s, 1, whole); }, JGL_OK, "hits 5:2 7:2"},
        {"photo of the kept frame after a restart", [](Scene& s) { return photo(s, 1); }, JGL_OK, "96x64 #0000ff"},
        {"update after a restart shows the kept frame and labels",
         [](Scene& s) { return shows(s, 1, [](Scene& s) { return JGL_Update(s.renderer, 1, false); }); }, JGL_OK,
         "#0000ff #ffffff #ffffff"},
        {"clone after a restart shows its parent's kept frame",
         [](Scene& s) {
             return shows(s, 5, [](Scene& s) {
                 render_params params = view();
                 // No frame is passed and camera 5 has not been rendered before, so the blue must
                 // come from camera 1's kept frame. The row expects blue at the spots of labels 5
                 // and 7 too: the parent's labels do not come along.
                 const int code = JGL_Render(s.renderer, 5, &params, nullptr);
                 return code ? code : JGL_Update(s.renderer, 5, false);
             });
         },
         JGL_OK, "#0000ff #0000ff #0000ff"},
        {"render of a new frame after a restart",
         [](Scene& s) { return shows(s, 1, [](Scene& s) { return render_new(s, 1, kRed); }); }, JGL_OK,
         "#ff0000 #ffffff #ffffff"},
        {"photo of the new frame", [](Scene& s) { return photo(s, 1); }, JGL_OK, "96x64 #ff0000"},
        // Until the next start-up a kept camera may still be removed and the
        // blend output switched off, so that their callers may let go of the
        // decoder's and the encoder's records; nothing else is done.
        {"removal and switch-off between a clean-up and a start-up",
         [](Scene& s) {
             JGL_Cleanup(s.renderer);
             // The two calls run in the order written: the first removes the camera and gives 0,
             // the second finds it gone and gives 21. Switching the blend output off twice follows
             // the same pattern.
             const int removed = JGL_RemoveCamera(s.renderer, 5), again = JGL_RemoveCamera(s.renderer, 5);
             const int off = JGL_DisableBlend(s.renderer), off_again = JGL_DisableBlend(s.renderer);
             // After the start-up, camera 5 must still be gone and blending still off, while
             // camera 1, which was not removed, updates normally.
             const int started = JGL_Startup(s.renderer);
             video_frame* out = nullptr;
             return Answer{removed, "again " + std::to_string(again) + ", blend off " + std::to_string(off) + " then " +
                                        std::to_string(off_again) + ", start-up " + std::to_string(started) +
                                        ", camera 5 " + std::to_string(JGL_Update(s.renderer, 5, false)) +
                                        ", camera 1 " + std::to_string(JGL_Update(s.renderer, 1, false)) +
                                        ", blend " + std::to_string(JGL_Blend(s.renderer, &out))};
         },
         JGL_OK, "again 21, blend off 0 then 21, start-up 0, camera 5 24, camera 1 0, blend 29"},
    };

    JUL_LOG log = JUL_Log_Create(testenv::log_path("answers.log").c_str(), 15, 0);
    {
        // Mode 0 is GDI and mode 1 is OpenGL. The enclosing block destroys both scenes before the
        // log they share is deleted.
        Scene gdi(0, log), gl(1, log);
        for (const Row& row : rows) {
            // Each row is put to both scenes before the next one starts, so their states stay in
            // step; the braces guarantee that GDI is asked first.
            const Answer a[2] = {row.ask(gdi), row.ask(gl)};
            const std::string both = std::string(row.name) + ": GDI " + describe(a[0]) + " | OpenGL " + describe(a[1]);
            EXPECT_EQ(a[0].code, row.expected) << both;
            EXPECT_EQ(a[1].code, row.expected) << both;
            // Checked for rows without an expected detail too, so the renderers must agree even
            // where no text is fixed.
            EXPECT_EQ(a[0].detail, a[1].detail) << both;
            if (row.expected_detail) {
                EXPECT_EQ(a[0].detail, row.expected_detail) << both;
            }
        }
    }
    JUL_Log_Delete(&log);
}

}  // namespace
