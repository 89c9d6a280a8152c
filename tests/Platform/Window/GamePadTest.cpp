// The pad on SDL2's game controller subsystem, played headless through SDL's virtual joystick:
// its axes on the -1000 .. 1000 range, its buttons, and pads plugged in and pulled out while the
// message source runs.

#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "Platform/Window/GamePad.h"
#include "Platform/Window/InputScript.h"

using namespace Platform;

namespace {

TEST(PadAxisScale, BothEndsAndRestReachTheRange) {
    const std::pair<int, int> cases[] = {{0, 0},       {32767, 1000},  {-32768, -1000}, {-32767, -1000},
                                         {16384, 500}, {-16384, -500}, {16, 0},         {33, 1}};
    for (const auto& [sdl, expected] : cases) EXPECT_EQ(ScalePadAxis(sdl), expected) << sdl;
}

class GamePadTest : public kxtest::OffscreenWindowTest {
protected:
    void SetUp() override {
        OffscreenWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        if (!pad.Start(&error)) GTEST_SKIP() << "no game controllers: " << error;
        source->SetGamePad(&pad);
    }
    void TearDown() override {
        if (VirtualPadAttached()) DetachVirtualPad();
        Drain();
        OffscreenWindowTest::TearDown();
    }
    PadState Read() {
        Drain();
        PadState state;
        pad.Poll(state);
        return state;
    }

    SdlGamePad pad;
};

TEST_F(GamePadTest, AVirtualPadIsReadWithItsAxesOnTheRange) {
    EXPECT_FALSE(Read().connected);
    std::string error;
    ASSERT_TRUE(AttachVirtualPad(&error)) << error;
    // Plugged in while the game runs: the message source tells the pad.
    PadState state = Read();
    ASSERT_TRUE(state.connected);
    EXPECT_TRUE(pad.HasPad());
    for (bool b : state.buttons) EXPECT_FALSE(b);
    for (int a : state.axes) EXPECT_EQ(a, 0);

    ASSERT_TRUE(SetVirtualPadButton(kPadA, true));
    ASSERT_TRUE(SetVirtualPadButton(kPadDpadDown, true));
    ASSERT_TRUE(SetVirtualPadAxis(kPadLeftX, -1000));
    ASSERT_TRUE(SetVirtualPadAxis(kPadLeftY, 500));
    ASSERT_TRUE(SetVirtualPadAxis(kPadRightTrigger, 1000));
    ASSERT_TRUE(SetVirtualPadAxis(kPadLeftTrigger, 250));
    state = Read();
    EXPECT_TRUE(state.buttons[kPadA]);
    EXPECT_TRUE(state.buttons[kPadDpadDown]);
    EXPECT_FALSE(state.buttons[kPadB]);
    EXPECT_EQ(state.axes[kPadLeftX], -1000);
    EXPECT_NEAR(state.axes[kPadLeftY], 500, 1);
    EXPECT_EQ(state.axes[kPadRightTrigger], 1000);
    EXPECT_NEAR(state.axes[kPadLeftTrigger], 250, 1);
    EXPECT_EQ(state.axes[kPadRightX], 0);
}

TEST_F(GamePadTest, PluggedOutAndInAgainWhileRunning) {
    ASSERT_TRUE(AttachVirtualPad());
    ASSERT_TRUE(SetVirtualPadButton(kPadStart, true));
    ASSERT_TRUE(Read().buttons[kPadStart]);
    // Pulled out with a button held: nothing reads as held, nothing crashes.
    ASSERT_TRUE(DetachVirtualPad());
    PadState state = Read();
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(state.buttons[kPadStart]);
    EXPECT_FALSE(pad.HasPad());
    // Polled again and again with nothing there.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(Read().connected);
    // A new pad is taken up.
    ASSERT_TRUE(AttachVirtualPad());
    ASSERT_TRUE(SetVirtualPadButton(kPadY, true));
    state = Read();
    EXPECT_TRUE(state.connected);
    EXPECT_TRUE(state.buttons[kPadY]);
}

TEST_F(GamePadTest, PulledOutWithoutItsEventReachingThePad) {
    ASSERT_TRUE(AttachVirtualPad());
    ASSERT_TRUE(Read().connected);
    // The removal's event is taken by someone else: the pad notices at its next read.
    source->SetGamePad(nullptr);
    ASSERT_TRUE(DetachVirtualPad());
    Drain();
    PadState state;
    pad.Poll(state);
    EXPECT_FALSE(state.connected);
    EXPECT_FALSE(pad.HasPad());
}

TEST_F(GamePadTest, TimedInputScriptPlaysThePad) {
    std::vector<InputScriptProblem> problems;
    InputScriptPlayer player(ParseInputScript("0 pad_plug\n"
                                              "0.1 pad_down a\n"
                                              "0.1 pad_axis rt 1000\n"
                                              "0.1 pad_axis leftx -600\n"
                                              "0.2 pad_up a\n"
                                              "0.3 pad_unplug\n",
                                              &problems));
    EXPECT_TRUE(problems.empty());
    double now = 0.0;
    SetInputScript(&player, [&now] { return now; });
    EXPECT_TRUE(Read().connected);
    now = 0.1;
    PadState state = Read();
    EXPECT_TRUE(state.buttons[kPadA]);
    EXPECT_EQ(state.axes[kPadRightTrigger], 1000);
    EXPECT_NEAR(state.axes[kPadLeftX], -600, 1);
    now = 0.2;
    EXPECT_FALSE(Read().buttons[kPadA]);
    now = 0.3;
    EXPECT_FALSE(Read().connected);
    EXPECT_TRUE(player.Finished());
    SetInputScript(nullptr, nullptr);
}

TEST(InputScriptPadLines, NonsenseIsNamedByItsLine) {
    std::vector<InputScriptProblem> problems;
    const auto events = ParseInputScript("1 pad_down z\n"
                                         "2 pad_axis leftx\n"
                                         "3 pad_axis leftx 1001\n"
                                         "4 pad_axis sideways 10\n"
                                         "5 pad_plug now\n"
                                         "6 pad_axis lt -1000\n",
                                         &problems);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, InputEventKind::PadAxis);
    EXPECT_EQ(events[0].padControl, kPadLeftTrigger);
    std::vector<int> lines;
    for (const auto& p : problems) lines.push_back(p.line);
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 4, 5}));
}

} // namespace
