// Which modes the program keeps and opens, by camera model and size.
#include <gtest/gtest.h>

#include "vistrel/camera/camera_models.h"

namespace {

device_resolution Mode(int width, int height, int fps = 30) { return {5, fps, width, height}; }

std::u16string Path(const char16_t* vid, const char16_t* pid) {
    return std::u16string(u"virtual#") + vid + u"&" + pid + u"#0a0b0c0d&0#rig";
}

}  // namespace

TEST(CameraModelsTest, Yuy2ModesHiddenByIdsAndOnLaterSystemsByModelCode) {
    struct Case {
        const char16_t* name;
        std::u16string path;
        int os_type;
        bool hidden;
    } cases[] = {
        {u"VX-810 Camera", Path(u"vid_2e7e", u"pid_0a03"), 5, true},  // first rule: any of its codes and products
        {u"VX-820", Path(u"vid_2e7e", u"pid_0a01"), 5, true},
        {u"Plain Camera", Path(u"vid_2e7e", u"pid_0a03"), 5, false},  // the code is missing
        {u"Plain Camera", Path(u"vid_2e7e", u"pid_0a03"), 1, true},  // oldest systems: ids alone
        {u"VX-910", Path(u"vid_2e7e", u"pid_0b01"), 5, false},        // the code of another rule
        {u"VX-900", Path(u"vid_2e7e", u"pid_0b01"), 5, true},
        {u"DC-12", Path(u"vid_1e45", u"pid_8022"), 5, true},
        {u"DC-12", Path(u"vid_1e45", u"pid_8023"), 0, false},
        {u"vx-900", Path(u"vid_2e7e", u"pid_0b01"), 5, false},        // case-sensitive
        {u"VX-900", Path(u"vid_2E7E", u"pid_0b01"), 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HidesYuy2Modes(c.name, c.path, c.os_type), c.hidden)
            << std::string(c.path.begin(), c.path.end()) << " os " << c.os_type;
}

TEST(CameraModelsTest, LargeMjpegModesDroppedOnlyForTheirModels) {
    const device_resolution modes[] = {Mode(4608, 3456), Mode(4536, 3456), Mode(4608, 3000), Mode(1920, 1080, 60),
                                       Mode(640, 480)};
    const ModeList kept = KeptMjpegModes(Path(u"vid_2e7e", u"pid_0c11"), modes, 5);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].width, 4608);
    EXPECT_EQ(kept[0].height, 3000);
    EXPECT_EQ(kept[1].max_fps, 60);
    EXPECT_EQ(kept[1].min_fps, 0);  // only max fps, width and height are kept
    EXPECT_EQ(KeptMjpegModes(Path(u"vid_2e7e", u"pid_0c12"), modes, 5).size(), 5u);
    EXPECT_TRUE(IsQuestionnaireModel(Path(u"vid_2e7e", u"pid_0d02")));
    EXPECT_FALSE(IsQuestionnaireModel(Path(u"vid_2e7f", u"pid_0d02")));
}

TEST(CameraModelsTest, TheOpenedModeIsTheFirstReportedOneOrTheFirstNotOversized) {
    const ModeList big = {Mode(9248, 6936), Mode(8000, 6000), Mode(1920, 1080), Mode(640, 480)};
    const ModeList yuy2 = {Mode(9000, 5000), Mode(1920, 1080), Mode(640, 480)};
    const ModeList all_big = {Mode(9248, 6936), Mode(8001, 600)};
    const ModeList small = {Mode(1920, 1080), Mode(1280, 720), Mode(640, 480)};
    EXPECT_EQ(ChooseMode(big, 640, 480), 1u);  // 8000 x 6000 is not oversized
    EXPECT_EQ(ChooseMode(yuy2, 640, 480), 1u);  // one side past the limit is enough, YUY2 too
    EXPECT_EQ(ChooseMode(small, 1280, 720), 1u);
    EXPECT_EQ(ChooseMode(small, 800, 600), 0u);
    EXPECT_EQ(ChooseMode(all_big, 8001, 600), all_big.size());
    EXPECT_EQ(ChooseMode({}, 640, 480), 0u);
}
