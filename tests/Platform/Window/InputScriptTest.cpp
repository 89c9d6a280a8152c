// Timed input of observed runs: the script's lines, and its events travelling SDL's own queue into
// the message source and the keyboard (SDL's headless "offscreen" video driver).

#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "OffscreenWindow.h"
#include "Platform/Window/InputScript.h"
#include "Platform/Window/Window.h"

using namespace Platform;

namespace {

TEST(InputScriptParse, ReadsEachKindOfEventAndSortsByTime) {
    const std::string text = "# the main menu\n"
                             "\n"
                             "1.5 mouse_move 320 240\n"
                             "1.6 button_down left   # Race\n"
                             "1.7 button_up left\r\n"
                             "  0.25   key_down   Left Ctrl  \n"
                             "0.5 key_up left ctrl\n"
                             "2 button_down right\n"
                             "2 button_up middle\n"
                             "1.6 key_down Escape\n"
                             "3e0 key_down P";
    std::vector<InputScriptProblem> problems;
    const auto events = ParseInputScript(text, &problems);
    EXPECT_TRUE(problems.empty());
    ASSERT_EQ(events.size(), 9u);
    struct Expected {
        double seconds;
        InputEventKind kind;
        int scancode, x, y, button, line;
    };
    const Expected expected[] = {
        {0.25, InputEventKind::KeyDown, SDL_SCANCODE_LCTRL, 0, 0, 0, 6},
        {0.5, InputEventKind::KeyUp, SDL_SCANCODE_LCTRL, 0, 0, 0, 7},
        {1.5, InputEventKind::MouseMove, 0, 320, 240, 0, 3},
        {1.6, InputEventKind::ButtonDown, 0, 0, 0, SDL_BUTTON_LEFT, 4},
        {1.6, InputEventKind::KeyDown, SDL_SCANCODE_ESCAPE, 0, 0, 0, 10}, // equal times keep the file's order
        {1.7, InputEventKind::ButtonUp, 0, 0, 0, SDL_BUTTON_LEFT, 5},
        {2.0, InputEventKind::ButtonDown, 0, 0, 0, SDL_BUTTON_RIGHT, 8},
        {2.0, InputEventKind::ButtonUp, 0, 0, 0, SDL_BUTTON_MIDDLE, 9},
        {3.0, InputEventKind::KeyDown, SDL_SCANCODE_P, 0, 0, 0, 11},
    };
    for (std::size_t i = 0; i < events.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events[i].seconds, expected[i].seconds);
        EXPECT_EQ(events[i].kind, expected[i].kind);
        EXPECT_EQ(events[i].line, expected[i].line);
        if (expected[i].scancode) {
            EXPECT_EQ(events[i].scancode, expected[i].scancode);
        }
        if (expected[i].kind == InputEventKind::MouseMove) {
            EXPECT_EQ(events[i].x, expected[i].x);
            EXPECT_EQ(events[i].y, expected[i].y);
        }
        if (expected[i].button) {
            EXPECT_EQ(events[i].button, expected[i].button);
        }
    }
}

TEST(InputScriptParse, LinesThatMakeNoSenseAreReportedByLineAndLeftOut) {
    const char* bad[] = {
        "key_down Escape",       // no time
        "-1 key_down Escape",    // before the start
        "nan key_down Escape",   // not a number
        "inf key_up Escape",     // never
        "1,5 key_down Escape",   // not the C locale's number
        "1 key_down",            // no key
        "1 key_down Escapee",    // no such key
        "1 press Escape",        // no such event
        "1",                     // nothing to do
        "1 mouse_move 10",       // one coordinate
        "1 mouse_move 10 20 30", // three
        "1 mouse_move -5 20",    // outside the window's pixels
        "1 mouse_move 10 99999", // beyond what a message carries
        "1 mouse_move ten 20",   // not a number
        "1 button_down",         // no button
        "1 button_down thumb",   // no such button
        "1 button_up Left",      // names are lower case
        "1 mouse_move 1.5 2",    // whole pixels only
    };
    std::string text;
    for (const char* line : bad) text += std::string(line) + "\n";
    text += "4 key_down Return\n";
    std::vector<InputScriptProblem> problems;
    const auto events = ParseInputScript(text, &problems);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scancode, SDL_SCANCODE_RETURN);
    EXPECT_EQ(events[0].line, static_cast<int>(std::size(bad)) + 1);
    ASSERT_EQ(problems.size(), std::size(bad));
    for (std::size_t i = 0; i < problems.size(); ++i) {
        EXPECT_EQ(problems[i].line, static_cast<int>(i) + 1) << bad[i];
        EXPECT_FALSE(problems[i].reason.empty()) << bad[i];
    }
    EXPECT_TRUE(ParseInputScript("", nullptr).empty());
    EXPECT_TRUE(ParseInputScript("# only a comment\n\n   \n", nullptr).empty());
}

class InputScriptWindow : public kxtest::OffscreenWindowTest {
protected:
    void TearDown() override {
        SetInputScript(nullptr, {});
        OffscreenWindowTest::TearDown();
    }
    void Play(const std::string& text) {
        player = std::make_unique<InputScriptPlayer>(ParseInputScript(text, nullptr));
        SetInputScript(player.get(), [this] { return now; });
    }
    bool Down(std::uint8_t dik) {
        std::array<std::uint8_t, 256> state{};
        keyboard.GetDeviceState(256, state.data());
        return (state[dik] & 0x80) != 0;
    }

    double now = 0.0;
    std::unique_ptr<InputScriptPlayer> player;
};

TEST_F(InputScriptWindow, EventsArriveThroughTheWindowSystemsQueueWhenTheirTimeHasCome) {
    Play("1 key_down Up\n"
         "2 key_up Up\n"
         "2 mouse_move 40 30\n"
         "2.5 button_down left\n"
         "2.5 button_up left\n"
         "3 key_down Escape\n");
    now = 0.5;
    EXPECT_TRUE(Drain().empty());
    EXPECT_FALSE(Down(DIK_UP));

    now = 1.0;
    Drain();
    EXPECT_TRUE(Down(DIK_UP)) << "held from its time on";
    now = 1.9;
    Drain();
    EXPECT_TRUE(Down(DIK_UP));

    now = 2.6;
    const auto messages = Drain();
    EXPECT_FALSE(Down(DIK_UP));
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, WM_MOUSEMOVE);
    EXPECT_EQ(LParamX(messages[0].lParam), 40);
    EXPECT_EQ(LParamY(messages[0].lParam), 30);
    EXPECT_EQ(messages[1].message, WM_LBUTTONDOWN);
    EXPECT_EQ(LParamX(messages[1].lParam), 40) << "the button goes down where the pointer is";
    EXPECT_EQ(messages[2].message, WM_LBUTTONUP);
    float x = 0, y = 0;
    source->GetCursorPosition(x, y);
    EXPECT_EQ(x, 40.0f);
    EXPECT_EQ(y, 30.0f);
    EXPECT_FALSE(player->Finished());

    now = 3.0;
    const auto escape = Drain();
    ASSERT_EQ(escape.size(), 1u);
    EXPECT_EQ(escape[0].message, WM_CHAR);
    EXPECT_EQ(escape[0].wParam, 27u);
    EXPECT_TRUE(Down(DIK_ESCAPE));
    EXPECT_TRUE(player->Finished());
}

TEST_F(InputScriptWindow, KeysThatTypeACharacterTypeItAsAKeyboardWould) {
    Play("0 key_down A\n0 key_up A\n0 key_down Left Shift\n0 key_down B\n0 key_down Return\n0 key_down Space\n");
    std::vector<WPARAM> chars;
    for (const MSG& m : Drain())
        if (m.message == WM_CHAR) chars.push_back(m.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'B', 13, ' '}));
}

TEST_F(InputScriptWindow, NothingIsPushedOrUsedUpWithoutAScriptOrBeforeItsTime) {
    Play("5 key_down Q\n");
    now = 4.99;
    Drain();
    EXPECT_EQ(player->Remaining(), 1u);
    SetInputScript(nullptr, {});
    now = 6;
    Drain();
    EXPECT_FALSE(Down(DIK_Q));
    EXPECT_EQ(player->Remaining(), 1u);
}

} // namespace
