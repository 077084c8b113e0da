// The options page, the effect strip and the audio panel in a stand-in main
// dialog that keeps every message they send it: what each control asks for,
// the resolution lists, the step grid and the enable states.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QSlider>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "harnet.h"
#include "quenlo.h"
#include "tests/support/test_env.h"
#include "tests/ui/combo_pick.h"
#include "tests/ui/qt_app.h"
#include "vistrel/camera/view_requests.h"
#include "vistrel/camera/vistrel_opt_dlg.h"
#include "vistrel/camera/vistrel_record.h"
#include "vistrel/camera/vistrel_shade_dlg.h"
#include "vistrel/shell_core/lang_string.h"
#include "vistrel/shell_core/private_messages.h"
#include "vistrel/watermark/editor_free_flag.h"

namespace {

// What a message carried, its record copied out before it is freed.
struct Sent {
    UINT msg;
    // Stays 0 for messages that carry their record in this parameter, since the pointer is of no
    // use once the record is copied.
    WPARAM wparam;
    LPARAM lparam;
    // The record's fields as plain ints, in the order the handler in Host lists them; empty for
    // messages without a record.
    std::vector<int> record;
};

// Stands in for the main dialog: a handler per message turns what arrives into a Sent and appends
// it to one list, which the tests empty with Take after an action.
class Host : public platform::ui::CDialogBase {
public:
    Host() {
        for (UINT msg : {WM_MSG_WATERMARKENABLE, WM_MSG_WATERMARK, WM_MSG_RESETSCALE, WM_MSG_AUDIOENABLE})
            OnMessage(msg, [this, msg](WPARAM w, LPARAM l) { return Keep(msg, w, l, {}); });
        // The record is read through a plain pointer and not taken over, whereas the handlers
        // below own theirs. The copy runs format, camera, width, height, rate.
        OnMessage(WM_MSG_CHANGERES, [this](WPARAM w, LPARAM l) {
            const auto* r = reinterpret_cast<const ChangeResRequest*>(w);
            return Keep(WM_MSG_CHANGERES, 0, l, {r->format, r->cameraId, r->width, r->height, r->maxFps});
        });
        // Takes ownership of the record: it is freed when the handler returns, after its fields
        // have been copied.
        OnMessage(WM_MSG_SETPROVALUE, [this](WPARAM w, LPARAM l) {
            std::unique_ptr<PropertyRequest> r(reinterpret_cast<PropertyRequest*>(w));
            return Keep(WM_MSG_SETPROVALUE, 0, l, {r->cameraId, r->property, r->value, r->automatic});
        });
        // These three messages share one record type. Keeping all five fields lets a test see that
        // a rotation, say, leaves the effect and mirror fields at 0.
        for (UINT msg : {WM_MSG_ROTATE, WM_MSG_MIRROR, WM_MSG_SETEFFECT})
            OnMessage(msg, [this, msg](WPARAM w, LPARAM l) {
                std::unique_ptr<ViewRequest> r(reinterpret_cast<ViewRequest*>(w));
                return Keep(msg, 0, l, {r->cameraId, r->rotationStep, r->effectMode, r->effectArgument, r->mirrorBits});
            });
        resize(215, 900);
    }

    // The messages that came since the last call.
    std::vector<Sent> Take() {
        // Posted messages wait in the queue, so they must be delivered before the list is handed
        // out; otherwise they would turn up in the next call's result.
        uitest::Pump();
        return std::exchange(sent, {});
    }

    std::vector<Sent> sent;

private:
    // Returns 0 as the message result, whatever the message was.
    LRESULT Keep(UINT msg, WPARAM w, LPARAM l, std::vector<int> record) {
        sent.push_back({msg, w, l, std::move(record)});
        return 0;
    }
};

// The struct takes the rate before the size, the reverse of this helper's parameters.
device_resolution Mode(int width, int height, int fps = 30) { return {5, fps, width, height}; }

// The one value fills two neighbouring fields. The flags decide how a control starts: in the tests
// below, exposure with 1 comes up automatic and white balance with 2 comes up manual.
control_property Property(int flags, int value, int step, int min, int max) {
    return {flags, 3, value, value, step, min, max};
}

class OptionPageTest : public testing::Test {
protected:
    void SetUp() override {
        // The tests compare tooltips with LoadLangString(id, 2), so the page has to be built in
        // that same language.
        LangType = 2;
        page_ = new CVistrelOptDlg(&host_);
        page_->Create(&host_);
        page_->setGeometry(0, 0, 215, 900);
        host_.show();
        page_->show();
    }

    // The selected index counts in the list as passed in, before the page leaves out any mode.
    void Init(const ModeList& mjpeg, const ModeList& yuy2, int selected, bool hardware = true,
              AutoFocusRecord autofocus = {2, true}) {
        // Camera 7 is the id expected in the requests. The starting values matter for the step
        // tests: focus 7 on a grid of 5 from 0, exposure -6, white balance 4600 on a grid of 10
        // from 2800. The format is 1 if there are MJPEG modes, else 2.
        page_->InitForCamera(7, u"Desk Camera", mjpeg.empty() ? 2 : 1, mjpeg, yuy2, selected,
                             Property(2, 7, 5, 0, 250), Property(1, -6, 1, -11, -2), Property(2, 4600, 10, 2800, 6500),
                             autofocus, hardware);
        // Drops whatever filling the page sent, so that a test sees nothing but the results of its
        // own actions.
        host_.Take();
    }

    // The cast is unchecked: T must be the class of the control with that id, or a base of it.
    template <class T>
    T* Item(int id) {
        return static_cast<T*>(page_->GetDlgItem(id));
    }
    QComboBox* Resolutions() { return Item<QComboBox>(CVistrelOptDlg::IDC_RESOLUTION); }

    static QStringList Texts(QComboBox* combo) {
        QStringList texts;
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
        return texts;
    }

    Host host_;
    CVistrelOptDlg* page_ = nullptr;
};

// The first mode is one the page leaves out, so list rows lag one behind these indices: index 1
// (8000 x 6000) is row 0, and index 3 (1280 x 720) is row 2. The rates tell the formats apart
// where the YUV modes run at 10.
const ModeList kLargeFirst = {Mode(9248, 6936), Mode(8000, 6000), Mode(1920, 1080), Mode(1280, 720, 60)};

TEST(OptionStepTest, StepsLandOnTheGridAndStayInRange) {
    const struct {
        int position, step, min, max, up, down;
    } cases[] = {
        {7, 5, 0, 250, 10, 0},
        {248, 5, 0, 250, 250, 240},
        {-3, 1, -11, -2, -2, -4},
        {-10, 1, -11, -2, -9, -11},
        {2805, 10, 2800, 6500, 2810, 2800},
        {6495, 10, 2800, 6500, 6500, 6480},
        {5, 4, 3, 20, 7, 3},  // the grid starts at the range's own start
        {7, 0, 0, 10, 8, 6},  // a camera reporting step 0 steps by 1
    };
    // A step first drops to the grid point at or below the position, then moves one step and is
    // held in the range. From 248 with step 5 that point is 245, giving 250 up and 240 down; from
    // 2805 with step 10 it is 2800, giving 2810 up and 2800 down, since 2790 is out of range.
    for (const auto& c : cases) {
        EXPECT_EQ(CVistrelOptDlg::StepUp(c.position, c.step, c.min, c.max), c.up) << c.position << " in " << c.min;
        EXPECT_EQ(CVistrelOptDlg::StepDown(c.position, c.step, c.min), c.down) << c.position << " in " << c.min;
    }
    // Counted from the range's start: -8 is 3 above -11, which is cut to one whole step of 2,
    // giving -9. Rounding goes towards the start for negative values too.
    EXPECT_EQ(CVistrelOptDlg::Snap(-8, 2, -11), -9);
    // Step 0 leaves the value as it is, so there is no division by zero here.
    EXPECT_EQ(CVistrelOptDlg::Snap(9, 0, 0), 9);
}

TEST_F(OptionPageTest, LargeModesAreLeftOutAndTheLargestPreviewIsMarkedWhileTheListIsOpen) {
    // Selects 8000 x 6000, the largest mode that stays in the list and hence row 0.
    Init(kLargeFirst, {Mode(1280, 720), Mode(640, 480)}, 1);
    QComboBox* resolutions = Resolutions();
    EXPECT_EQ(Texts(resolutions), (QStringList{"8000 x 6000", "1920 x 1080", "1280 x 720"}));
    EXPECT_EQ(resolutions->currentIndex(), 0);
    resolutions->showPopup();
    // The mark is part of the item text while the list is open, so code that reads the size from
    // the text has to cope with it.
    EXPECT_EQ(resolutions->itemText(0), "8000 x 6000(Max)");
    EXPECT_EQ(resolutions->itemText(1), "1920 x 1080");
    EXPECT_EQ(resolutions->toolTip(), QString::fromStdU16String(LoadLangString(220, 2)));
    resolutions->hidePopup();
    // Lets anything queued by the closing list run before the texts are read again.
    uitest::Pump();
    EXPECT_EQ(resolutions->itemText(0), "8000 x 6000");
    EXPECT_EQ(resolutions->currentIndex(), 0);
    EXPECT_TRUE(host_.Take().empty());  // opening the list changes nothing
}

// A mode picked in the open list is the one sent and shown, although the list
// is rebuilt as it closes; the marked largest mode too.
TEST_F(OptionPageTest, ModesPickedInTheOpenListAreSentAndShown) {
    for (uitest::Pick how : {uitest::Pick::mouse, uitest::Pick::keys}) {
        SCOPED_TRACE(uitest::PickName(how));
        // Starts both ways of picking from the same state, 1280 x 720 in MJPEG at row 2, so that
        // the first pick of row 1 is a change.
        Init(kLargeFirst, {Mode(1280, 720, 10), Mode(640, 480, 10)}, 3);
        const struct {
            QComboBox* box;
            int row;
            std::vector<int> sent;
            const char* shown;
        } picks[] = {
            {Resolutions(), 1, {1, 7, 1920, 1080, 30}, "1920 x 1080"},
            {Resolutions(), 0, {1, 7, 8000, 6000, 30}, "8000 x 6000"},
            {Item<QComboBox>(CVistrelOptDlg::IDC_FORMAT), 1, {2, 7, 1280, 720, 10}, "1280 x 720"},
            {Resolutions(), 1, {2, 7, 640, 480, 10}, "640 x 480"},
        };
        // The picks build on one another: the format is changed while 8000 x 6000 is chosen, which
        // YUV lacks, so its first mode, 1280 x 720, is sent. The last pick then counts rows in the
        // YUV list.
        for (const auto& pick : picks) {
            ASSERT_TRUE(uitest::PickRow(pick.box, pick.row, how));
            const auto sent = host_.Take();
            // Exactly one message: rebuilding the list as it closes must not send a second request
            // or bring back the former row.
            ASSERT_EQ(sent.size(), 1u) << pick.shown;
            EXPECT_EQ(sent[0].record, pick.sent);
            EXPECT_EQ(Resolutions()->currentText(), pick.shown);
        }
    }
}

TEST_F(OptionPageTest, ResolutionAndFormatChangesSendTheChosenMode) {
    Init(kLargeFirst, {Mode(1280, 720, 10), Mode(640, 480, 10)}, 3);
    auto* formats = Item<QComboBox>(CVistrelOptDlg::IDC_FORMAT);
    EXPECT_EQ(Texts(formats), (QStringList{"MJPEG", "YUV"}));
    EXPECT_EQ(Resolutions()->currentIndex(), 2);  // 1280 x 720 in the listed modes
    // Row 2 is already current, so nothing changes and nothing may be sent.
    Resolutions()->setCurrentIndex(2);
    EXPECT_TRUE(host_.Take().empty());

    formats->setCurrentIndex(1);  // YUV has 1280 x 720 too
    auto sent = host_.Take();
    ASSERT_EQ(sent.size(), 1u);
    // The size is kept across the format change, but the rate is that of the YUV mode, 10 instead
    // of 60.
    EXPECT_EQ(sent[0].record, (std::vector<int>{2, 7, 1280, 720, 10}));
    EXPECT_EQ(Texts(Resolutions()), (QStringList{"1280 x 720", "640 x 480"}));
    EXPECT_EQ(Resolutions()->currentIndex(), 0);

    Resolutions()->setCurrentIndex(1);
    sent = host_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, (std::vector<int>{2, 7, 640, 480, 10}));

    formats->setCurrentIndex(0);  // MJPEG has no 640 x 480: its first listed mode
    sent = host_.Take();
    ASSERT_EQ(sent.size(), 1u);
    // The first mode passed in, 9248 x 6936, is not in the list, so the fallback is 8000 x 6000.
    EXPECT_EQ(sent[0].record, (std::vector<int>{1, 7, 8000, 6000, 30}));
}

// A camera with YUV alone lists it first and asks for YUV.
TEST_F(OptionPageTest, YuvOnlyCameraAsksForYuv) {
    Init({}, {Mode(1280, 720), Mode(640, 480)}, 0);
    EXPECT_EQ(Texts(Item<QComboBox>(CVistrelOptDlg::IDC_FORMAT)), QStringList{"YUV"});
    Resolutions()->setCurrentIndex(1);
    const auto sent = host_.Take();
    ASSERT_EQ(sent.size(), 1u);
    // YUV is row 0 here and row 1 for a camera with both formats, yet 2 is sent in both cases: the
    // format cannot be taken from the row number.
    EXPECT_EQ(sent[0].record, (std::vector<int>{2, 7, 640, 480, 30}));
}

TEST_F(OptionPageTest, CameraControlsPostTheirRequests) {
    Init({Mode(640, 480)}, {}, 0);
    auto* af_single = Item<QRadioButton>(CVistrelOptDlg::IDC_AF_SINGLE);
    auto* af_continuous = Item<QRadioButton>(CVistrelOptDlg::IDC_AF_CONTINUOUS);
    auto* exposure_auto = Item<QCheckBox>(CVistrelOptDlg::IDC_EXPOSURE_AUTO);
    // Follows from the autofocus record {2, true} that Init passes by default.
    EXPECT_TRUE(af_single->isChecked());
    EXPECT_TRUE(af_continuous->isEnabled());
    EXPECT_TRUE(exposure_auto->isChecked());
    EXPECT_FALSE(Item<QCheckBox>(CVistrelOptDlg::IDC_WHITE_BALANCE_AUTO)->isChecked());

    // {control, expected PropertyRequest}, clicked in turn.
    const struct {
        int id;
        // Camera, property, value, automatic. The rows use property 1 for focus, 2 for exposure
        // and 3 for white balance.
        std::vector<int> request;
    } clicks[] = {
        {CVistrelOptDlg::IDC_AF_CONTINUOUS, {7, 0, 0, 0}},
        {CVistrelOptDlg::IDC_FOCUS_UP, {7, 1, 10, 0}},
        {CVistrelOptDlg::IDC_FOCUS_DOWN, {7, 1, 5, 0}},
        {CVistrelOptDlg::IDC_EXPOSURE_AUTO, {7, 2, -6, 0}},  // cleared: the slider's value, manual
        {CVistrelOptDlg::IDC_EXPOSURE_AUTO, {7, 2, 0, 1}},
        {CVistrelOptDlg::IDC_EXPOSURE_UP, {7, 2, -5, 0}},
        {CVistrelOptDlg::IDC_WHITE_BALANCE_DOWN, {7, 3, 4590, 0}},
        {CVistrelOptDlg::IDC_WHITE_BALANCE_AUTO, {7, 3, 0, 1}},
    };
    // The order counts, as each click starts from what the last one left: focus goes from 7 up to
    // 10 and then down to 5, and the exposure box, checked at first, is cleared and set again
    // before the step up makes it manual with -5.
    for (const auto& c : clicks) {
        Item<QAbstractButton>(c.id)->click();
        const auto sent = host_.Take();
        ASSERT_EQ(sent.size(), 1u) << c.id;
        EXPECT_EQ(sent[0].msg, WM_MSG_SETPROVALUE);
        EXPECT_EQ(sent[0].record, c.request) << c.id;
    }
    // A manual focus or exposure clears its automatic marks.
    EXPECT_FALSE(af_continuous->isChecked() || af_single->isChecked());
    // The exposure step up came after the box was set again, so it is that step which cleared it.
    EXPECT_FALSE(exposure_auto->isChecked());

    auto* focus = Item<QSlider>(CVistrelOptDlg::IDC_FOCUS);
    // A value set on the slider itself can lie off the grid; the request carries the grid point
    // below it, 120 for 123 with step 5.
    focus->setValue(123);
    auto sent = host_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, (std::vector<int>{7, 1, 120, 0}));
}

TEST_F(OptionPageTest, ControlsACameraCannotRunShowDisabled) {
    // All three ranges hold a single value (0 to 0, 0 to 0, 5 to 5), so there is nothing to
    // adjust, even though focus reports flags 1 and white balance flags 2.
    page_->InitForCamera(7, u"Cam", 1, {Mode(640, 480)}, {}, 0, Property(1, 0, 1, 0, 0), Property(0, 0, 0, 0, 0),
                         Property(2, 3, 0, 5, 5), AutoFocusRecord{}, true);
    for (int id : {CVistrelOptDlg::IDC_FOCUS, CVistrelOptDlg::IDC_FOCUS_UP, CVistrelOptDlg::IDC_AF_CONTINUOUS,
                   CVistrelOptDlg::IDC_AF_SINGLE, CVistrelOptDlg::IDC_EXPOSURE, CVistrelOptDlg::IDC_EXPOSURE_AUTO,
                   CVistrelOptDlg::IDC_WHITE_BALANCE, CVistrelOptDlg::IDC_WHITE_BALANCE_DOWN})
        EXPECT_FALSE(page_->GetDlgItem(id)->isEnabled()) << id;

    // Without the extension unit, a camera focusing by itself offers only
    // continuous autofocus.
    page_->InitForCamera(7, u"Cam", 1, {Mode(640, 480)}, {}, 0, Property(1, 0, 1, 0, 50), Property(2, 0, 1, 0, 9),
                         Property(2, 3, 1, 0, 9), AutoFocusRecord{}, true);
    EXPECT_TRUE(Item<QRadioButton>(CVistrelOptDlg::IDC_AF_CONTINUOUS)->isChecked());
    // The page is filled a second time without being rebuilt, so this also shows that a control
    // disabled for the former camera is enabled again.
    EXPECT_TRUE(page_->GetDlgItem(CVistrelOptDlg::IDC_AF_CONTINUOUS)->isEnabled());
    EXPECT_FALSE(page_->GetDlgItem(CVistrelOptDlg::IDC_AF_SINGLE)->isEnabled());
}

TEST_F(OptionPageTest, OrientationEffectsWatermarkAndZoomReset) {
    Init({Mode(640, 480)}, {}, 0);
    const struct {
        int id;
        UINT msg;
        std::vector<int> request;  // ViewRequest
    } clicks[] = {
        {CVistrelOptDlg::IDC_ROTATE_RIGHT, WM_MSG_ROTATE, {7, 90, 0, 0, 0}},
        {CVistrelOptDlg::IDC_ROTATE_LEFT, WM_MSG_ROTATE, {7, -90, 0, 0, 0}},
        {CVistrelOptDlg::IDC_MIRROR_VERTICAL, WM_MSG_MIRROR, {7, 0, 0, 0, 1}},
        {CVistrelOptDlg::IDC_MIRROR_HORIZONTAL, WM_MSG_MIRROR, {7, 0, 0, 0, 2}},
        {CVistrelOptDlg::IDC_BEAUTY_DOWN, WM_MSG_SETEFFECT, {7, 0, 5, 0, 0}},  // not below 0
        {CVistrelOptDlg::IDC_BEAUTY_UP, WM_MSG_SETEFFECT, {7, 0, 5, 1, 0}},
    };
    // Rotation and mirroring are sent as changes, not totals: left after right carries -90, and
    // horizontal after vertical carries 2, not 3. Beauty travels as effect 5 with its level as the
    // argument, and a step down at level 0 still sends a request.
    for (const auto& c : clicks) {
        Item<QAbstractButton>(c.id)->click();
        const auto sent = host_.Take();
        ASSERT_EQ(sent.size(), 1u) << c.id;
        EXPECT_EQ(sent[0].msg, c.msg);
        EXPECT_EQ(sent[0].record, c.request) << c.id;
    }

    // The strip maps its radios to the renderer's filters.
    auto* shade = page_->findChild<CVistrelShadeDlg*>();
    ASSERT_TRUE(shade);
    // The filter numbers do not follow the order of the radios, so the mapping has to be spelled
    // out; colour is 0.
    const std::pair<int, int> radios[] = {{CVistrelShadeDlg::IDC_GRAY, 3}, {CVistrelShadeDlg::IDC_RELIEF, 1},
                                          {CVistrelShadeDlg::IDC_NEGATIVE, 2},
                                          {CVistrelShadeDlg::IDC_BLACK_WHITE, 4}, {CVistrelShadeDlg::IDC_COLOR, 0}};
    for (const auto& [id, mode] : radios) {
        static_cast<QAbstractButton*>(shade->GetDlgItem(id))->click();
        const auto sent = host_.Take();
        ASSERT_EQ(sent.size(), 1u) << id;
        EXPECT_EQ(sent[0].record, (std::vector<int>{7, 0, mode, 0, 0}));
    }

    // A second click on the editor button while the editor is open asks
    // for nothing.
    for (int id : {CVistrelOptDlg::IDC_WATERMARK_CHECK, CVistrelOptDlg::IDC_RESET_ZOOM, CVistrelOptDlg::IDC_WATERMARK,
                   CVistrelOptDlg::IDC_WATERMARK})
        Item<QAbstractButton>(id)->click();
    // Four clicks give three messages, and not in click order: the zoom reset is sent directly and
    // arrives first, while the watermark messages wait in the queue until Take pumps it.
    const auto sent = host_.Take();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(std::tuple(sent[0].msg, sent[0].wparam), std::tuple(WM_MSG_RESETSCALE, 7u));  // sent at once
    // The last parameter is the new state of the check box, 1 for checked.
    EXPECT_EQ(std::tuple(sent[1].msg, sent[1].wparam, sent[1].lparam), std::tuple(WM_MSG_WATERMARKENABLE, 7u, 1));
    EXPECT_EQ(std::tuple(sent[2].msg, sent[2].wparam), std::tuple(WM_MSG_WATERMARK, 7u));
    // The first click on the editor button claimed the editor, which is why the second one sent
    // nothing.
    EXPECT_FALSE(IsWaterMarkEditorFree());
    // No editor runs here to give up the claim. It is not held by the page, so leaving it set
    // would silence the button in later tests of this process.
    ReleaseWaterMarkEditor();
}

TEST_F(OptionPageTest, WithoutHardwareRenderingBeautyAndEffectsShowDisabled) {
    Init({Mode(640, 480)}, {}, 0, false);
    auto* shade = page_->findChild<CVistrelShadeDlg*>();
    ASSERT_TRUE(shade);
    for (int id : {CVistrelOptDlg::IDC_BEAUTY, CVistrelOptDlg::IDC_BEAUTY_DOWN, CVistrelOptDlg::IDC_BEAUTY_UP})
        EXPECT_FALSE(page_->GetDlgItem(id)->isEnabled()) << id;
    QWidget* gray = shade->GetDlgItem(CVistrelShadeDlg::IDC_GRAY);
    EXPECT_FALSE(gray->isEnabled());
    // The tooltip on the disabled radio explains why it cannot be used, so it is checked along
    // with the state.
    EXPECT_EQ(gray->toolTip(), QString::fromStdU16String(LoadLangString(198, 2)));
    // Rotation does not depend on hardware rendering and has to stay usable.
    EXPECT_TRUE(page_->GetDlgItem(CVistrelOptDlg::IDC_ROTATE_RIGHT)->isEnabled());
}

// A wheel notch at a point of the page, delivered as the window system's is:
// to the control under the pointer, then to each parent in turn while none
// has taken it. (Qt passes a wheel event on by itself only when it comes
// from the window system.)
void WheelAt(QWidget* page, QPoint at, int notches) {
    // Climbs from the innermost widget up to and including the page, then stops. If no child lies
    // at the point, nothing is sent.
    for (QWidget* w = page->childAt(at); w; w = w == page ? nullptr : w->parentWidget()) {
        // A new event for each receiver, because the position must be in that widget's own
        // coordinates. A notch is 120 units; negative notches scroll down.
        QWheelEvent e(w->mapFrom(page, QPointF(at)), page->mapToGlobal(QPointF(at)), QPoint(),
                      QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Both conditions are needed: a widget may handle the event and still ignore it, and then
        // the parent gets its turn.
        if (QApplication::sendEvent(w, &e) && e.isAccepted())
            return;
    }
}

// Notch by notch, with the pointer held still, the page scrolls a control at
// a time past the lists and sliders that come under the pointer, and none of
// them changes.
TEST_F(OptionPageTest, TheWheelScrollsThePagePastItsListsAndSliders) {
    Init({Mode(640, 480), Mode(1280, 720)}, {}, 0);
    // Makes the page much shorter than its content, so that there is something to scroll.
    page_->resize(215, 200);
    uitest::Pump();
    QScrollBar* bar = page_->findChild<QScrollArea*>()->verticalScrollBar();
    const auto* exposure = Item<QSlider>(CVistrelOptDlg::IDC_EXPOSURE);
    // The distance between two neighbouring sliders, used as the expected scroll for one notch.
    const int control = Item<QSlider>(CVistrelOptDlg::IDC_WHITE_BALANCE)->y() - exposure->y();
    // Computed once, while the page is at the top. The point then stays fixed on the page, and the
    // controls move past beneath it.
    const QPoint pointer(page_->width() / 2, Resolutions()->geometry().center().y());
    int sliders = 0;
    int lists = 0;
    while (bar->value() < bar->maximum()) {
        // Looked up before the notch, since scrolling puts another widget under the pointer.
        QWidget* under = page_->childAt(pointer);
        sliders += qobject_cast<QSlider*>(under) != nullptr;
        lists += qobject_cast<QComboBox*>(under) != nullptr;
        const int before = bar->value();
        WheelAt(page_, pointer, -1);
        // Also keeps the loop from running forever: if a control swallows the notch, the bar
        // stands still and the test ends here, naming the widget.
        ASSERT_GT(bar->value(), before) << under->metaObject()->className();
        // The notch that reaches the end may be cut short, so its length is not checked.
        if (bar->value() < bar->maximum()) {
            EXPECT_NEAR(bar->value() - before, control, control / 8);
        }
    }
    // Shows that the pointer really met sliders and a list on its way; without that, the unchanged
    // values below would prove nothing.
    EXPECT_GE(sliders, 2);
    EXPECT_EQ(lists, 1);
    EXPECT_EQ(Resolutions()->currentIndex(), 0);
    EXPECT_EQ(Item<QSlider>(CVistrelOptDlg::IDC_FOCUS)->value(), 7);
    EXPECT_EQ(exposure->value(), -6);
    EXPECT_TRUE(host_.Take().empty());
    // More than enough notches to get back to the top; the surplus must not move the bar below 0.
    for (int notch = 0; notch < 12; ++notch)
        WheelAt(page_, pointer, 1);
    EXPECT_EQ(bar->value(), 0);
}

// Once clicked, a slider takes the wheel: a step at a notch, sent as the
// camera's manual value, and the page stays where it is.
TEST_F(OptionPageTest, ASliderWithTheFocusTakesTheWheel) {
    Init({Mode(640, 480)}, {}, 0);
    page_->resize(215, 200);
    host_.activateWindow();
    // A widget has the keyboard focus only while its window is active, and activation can take a
    // while, so the test waits for it.
    ASSERT_TRUE(uitest::PumpUntil([&] { return host_.isActiveWindow(); }));
    QScrollBar* bar = page_->findChild<QScrollArea*>()->verticalScrollBar();
    auto* focus = Item<QSlider>(CVistrelOptDlg::IDC_FOCUS);
    // Brings the slider into the shortened page, about 40 pixels below its top edge.
    bar->setValue(focus->y() - 40);
    // Read back from the bar, since it limits the value to its own range.
    const int scrolled = bar->value();
    // Must be mapped after scrolling, as the slider's place on the page depends on it.
    const QPoint on_slider = focus->mapTo(page_, focus->rect().center());
    focus->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(focus->hasFocus());
    WheelAt(page_, on_slider, 1);
    // The slider moves by its step of 5 from where it stands, 7 to 12, and is not itself drawn to
    // the grid.
    EXPECT_EQ(focus->value(), 12);
    EXPECT_EQ(bar->value(), scrolled);
    const auto sent = host_.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, (std::vector<int>{7, 1, 10, 0}));  // snapped to the step grid
}

// ---- Audio panel ---------------------------------------------------------------

class AudioPanelTest : public testing::Test {
protected:
    void SetUp() override {
        LangType = 2;
        panel_ = new CVistrelRecord(&host_);
        panel_->Create(&host_);
        panel_->EnableControls(true, true, true, false);
        host_.show();
    }
    void TearDown() override {
        // There is a handle only if the test called Rig; the cleanup has to come before the
        // delete.
        if (handle_) {
            JDL_Cleanup(handle_);
            JDL_Delete(&handle_);
        }
        // The environment outlives the test, so the next one would otherwise find this rig.
        unsetenv("QUENLO_RIG");
    }

    // Takes the microphones as JSON objects separated by commas; an empty string gives a rig
    // without any. Calling it again replaces the file and keeps the handle.
    void Rig(const std::string& microphones) {
        const auto file = testenv::home() / "rig.json";
        // The stream is a temporary, so the file is written and closed at the end of this
        // statement, before anyone reads it.
        std::ofstream(file) << R"({"cameras": [], "microphones": [)" + microphones + "]}";
        setenv("QUENLO_RIG", file.c_str(), 1);
        // Created after the variable is set, and just once. Later device changes reach the panel
        // through the rewritten file when the list is refreshed.
        if (!handle_) {
            handle_ = JDL_Create(nullptr);
            JDL_Startup(handle_);
        }
    }
    QComboBox* Devices() { return static_cast<QComboBox*>(panel_->GetDlgItem(CVistrelRecord::IDC_AUDIO_DEVICE)); }
    QAbstractButton* Mic() { return static_cast<QAbstractButton*>(panel_->GetDlgItem(CVistrelRecord::IDC_MIC)); }

    Host host_;
    CVistrelRecord* panel_ = nullptr;
    void* handle_ = nullptr;
};

TEST_F(AudioPanelTest, DevicesThatCannotBeReadShowTheMicrophoneOffAndAnEmptyList) {
    // A null handle is the case where the devices cannot be read.
    panel_->LoadAudioDevices(nullptr);
    EXPECT_EQ(Devices()->count(), 0);
    // Checked means off for this button: in the next test the click that checks it sends 0.
    EXPECT_TRUE(panel_->IsMicChecked());
    EXPECT_FALSE(Mic()->isEnabled());
    panel_->EnableControls(true, true, true, true);  // a camera opens
    // Enabling the panel for a camera must not bring back a microphone button that has no device
    // behind it, although the countdown does become usable.
    EXPECT_FALSE(Mic()->isEnabled());
    EXPECT_TRUE(panel_->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN)->isEnabled());
    EXPECT_EQ(panel_->GetSelectedDeviceName(), u"");

    Rig(R"({"name": "Desk Mic"}, {"name": "Headset"})");
    panel_->LoadAudioDevices(handle_);
    // Row 1 is selected next, so the test stops here if the list is too short.
    ASSERT_EQ(Devices()->count(), 2);
    Devices()->setCurrentIndex(1);
    EXPECT_EQ(panel_->GetSelectedDeviceName(), u"Headset");
    // Refreshed on drop-down: the selection stays while it is in range.
    Devices()->showPopup();
    Devices()->hidePopup();
    uitest::Pump();
    EXPECT_EQ(panel_->GetSelectedDevice(), 1);
    Rig(R"({"name": "Desk Mic"})");
    panel_->RefreshAudioDevices();
    // Row 1 no longer exists with one device left, so the selection falls back to the first.
    EXPECT_EQ(panel_->GetSelectedDevice(), 0);
    Rig("");
    panel_->RefreshAudioDevices();
    EXPECT_EQ(Devices()->count(), 0);
    // Losing the last device by a refresh ends in the same state as a failed load: an empty list
    // and the microphone off.
    EXPECT_TRUE(panel_->IsMicChecked());
}

TEST_F(AudioPanelTest, MicrophoneAndCountdownSwitches) {
    Rig(R"({"name": "Desk Mic"})");
    panel_->LoadAudioDevices(handle_);
    panel_->EnableControls(true, true, true, false);
    Mic()->click();  // off
    Mic()->click();  // on
    const auto sent = host_.Take();
    ASSERT_EQ(sent.size(), 2u);
    // The first click switches off and sends 0, so with a device present the microphone starts on.
    EXPECT_EQ(std::tuple(sent[0].msg, sent[0].wparam), std::tuple(WM_MSG_AUDIOENABLE, 0u));
    EXPECT_EQ(sent[1].wparam, 1u);
    QWidget* choice = panel_->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN_CHOICE);
    // The countdown starts switched off; its choice of seconds follows the switch, enabled by the
    // first click and disabled by the second.
    static_cast<QAbstractButton*>(panel_->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN))->click();
    EXPECT_TRUE(choice->isEnabled());
    static_cast<QAbstractButton*>(panel_->GetDlgItem(CVistrelRecord::IDC_COUNTDOWN))->click();
    EXPECT_FALSE(choice->isEnabled());
}

}  // namespace
