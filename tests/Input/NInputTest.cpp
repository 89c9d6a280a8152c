// The input task: keyboard states injected through the headless keyboard become commands and
// interface broadcasts in order; Actions.cfg is read, rebound and written back.

#include "Input/NInput.h"
#include "Framework/CommandRouter.h"
#include "Framework/PLog.h"
#include "Framework/PMMObject.h"
#include "Framework/PStringSplitter.h"
#include "Input/InterfaceBroadcasts.h"
#include "Input/KeyNames.h"
#include "Input/PadNames.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegularFile.h"
#include "support/HostilePaths.h"
#include "support/LogCapture.h"
#include "support/RecordingRouter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

// Records commands and broadcasts in one list, so their relative order shows.
class Recorder : public kxtest::RecordingRouter, public IPInterfaceBroadcasts {
public:
    // Every command and broadcast of a pass is appended here as one string, so a test can compare
    // one flat list and see how commands and broadcasts interleave.
    Strings events;

    // The constructor hooks the base router's onSent callback, so each command routed while this
    // object is the installed router becomes one string in events.
    Recorder() {
        // The three route kinds give three string shapes: "name <target> <command> <params>",
        // "<target> <command>[ <params>]" and "object <command> <params>".
        onSent = [this](const kxtest::SentCommand& c) {
            switch (c.route) {
            case kxtest::Route::Name: events.push_back("name " + c.target + " " + c.command + " " + c.params); break;
            case kxtest::Route::Category:
                // The space is added only for non-empty params, so a bare command reads
                // "action_listener any_key" with no trailing blank.
                events.push_back(c.target + " " + c.command + (c.params.empty() ? "" : " " + c.params));
                break;
            case kxtest::Route::Object: events.push_back("object " + c.command + " " + c.params); break;
            }
        };
    }
    void BroadcastMenuDown() override { events.push_back("menu_down"); }
    void BroadcastMenuUp() override { events.push_back("menu_up"); }
    void BroadcastMenuLeft() override { events.push_back("menu_left"); }
    void BroadcastMenuRight() override { events.push_back("menu_right"); }
    void BroadcastEnterDown() override { events.push_back("enter_down"); }
    void BroadcastEnterUp() override { events.push_back("enter_up"); }
    // Coordinates are cut to int before formatting, so 10.7 shows as "10" and expectations can be
    // written without fractions.
    void BroadcastMouseMove(float x, float y) override {
        events.push_back("mouse_move " + std::to_string(static_cast<int>(x)) + " " +
                         std::to_string(static_cast<int>(y)));
    }
    // Button and position are ignored; only the order of mouse events is recorded.
    void BroadcastMouseDown(int, float, float) override { events.push_back("mouse_down"); }
    void BroadcastMouseUp(int, float, float) override { events.push_back("mouse_up"); }
};

// Each test gets a fresh CNInput wired to one Recorder, a headless keyboard and a headless pad
// through the global setters, with the log captured.
class NInputTest : public ::testing::Test {
protected:
    // The router, broadcasts and devices are installed before the input object is built, so
    // anything the constructor looks up is already in place.
    void SetUp() override {
        SetCommandRouter(&recorder);
        SetInterfaceBroadcasts(&recorder);
        Platform::SetKeyboard(&keyboard);
        Platform::SetGamePad(&pad);
        log.Clear();
        // input is a CPSmartPtr, so the object lives until the reference is dropped in TearDown
        // and garbage is collected.
        input = new CNInput();
        // The cursor is read from the fixture's own fields on each call, so a test moves the
        // cursor by assigning cursorX and cursorY between passes.
        input->SetCursorSource([this](float& x, float& y) {
            x = cursorX;
            y = cursorY;
        });
    }
    // Teardown mirrors SetUp in reverse: the input object is released and collected first, and
    // only then are the log, devices, broadcasts and router unhooked.
    void TearDown() override {
        // Dropping the fixture's reference lets CollectGarbage free the input while the hooks it
        // was given are still installed.
        input = nullptr;
        IPMMObject::CollectGarbage();
        log.Stop();
        Platform::SetKeyboard(nullptr);
        Platform::SetGamePad(nullptr);
        SetInterfaceBroadcasts(nullptr);
        SetCommandRouter(nullptr);
    }
    // Actions.cfg is written into the temporary game root before Start, because Start reads that
    // file and fails without it.
    bool StartWith(const std::string& actions) {
        root.Write("Actions.cfg", actions);
        return input->Start();
    }
    // One pass with these keys down (all others up); answers the events of that pass.
    Strings Frame(std::initializer_list<std::uint8_t> down) {
        // The whole keyboard state is reset each pass, so a key held over several passes must be
        // listed in each call; Frame({}) releases everything.
        keyboard.ReleaseAll();
        for (std::uint8_t key : down) keyboard.SetKey(key, true);
        // Clearing before Update makes the return value hold only this pass's events.
        recorder.events.clear();
        input->Update();
        return recorder.events;
    }

    // One pass after the pad was changed; answers the events of that pass.
    template <typename Change>
    Strings PadFrame(Change change) {
        // Unlike Frame, the pad keeps its previous state; the callback applies only the change for
        // this pass, and an empty callback repeats the last state.
        change(pad);
        recorder.events.clear();
        input->Update();
        return recorder.events;
    }

    // Temporary directory standing in for the game folder; Actions.cfg is written, read and
    // checked here.
    kxtest::TempGameRoot root;
    Recorder recorder;
    Platform::HeadlessKeyboard keyboard;
    Platform::HeadlessGamePad pad;
    // Smart pointer to the input under test; SetUp creates it and TearDown drops it.
    CPSmartPtr<CNInput> input;
    float cursorX = 0, cursorY = 0;
    LogCapture log;
};

// Each line is "action;second text;key or number;flag", ending in CRLF; with "false" the third
// field is a key name, so Space, LShift and Enter bind fire, nitro and accept.
const char* kBindings = "fire;Fire weapon;Space;false\r\n"
                        "nitro;Nitro;LShift;false\r\n"
                        "accept;Accept;Enter;false\r\n";

// A pass sends a command only on a change of a key's state, and any_key comes once at the end of
// each pass that had a change; passes without changes send nothing.
TEST_F(NInputTest, HeldKeySendsOnePressAndOneRelease) {
    ASSERT_TRUE(StartWith(kBindings));
    EXPECT_EQ(Frame({DIK_SPACE}), (Strings{"action_listener key_action fire,1", "action_listener any_key"}));
    // Space is still held, so the second and third passes see no change.
    EXPECT_TRUE(Frame({DIK_SPACE}).empty());
    EXPECT_TRUE(Frame({DIK_SPACE}).empty());
    EXPECT_EQ(Frame({}), (Strings{"action_listener key_action fire,0", "action_listener any_key"}));
    EXPECT_TRUE(Frame({}).empty());
}

// Escape has the lowest DirectInput code of the three, then LShift, then Space, so the events
// follow ascending scan code, not the order the keys are listed in.
TEST_F(NInputTest, KeysAreHandledInScanCodeOrderWithOneAnyKey) {
    ASSERT_TRUE(StartWith(kBindings));
    // Three keys change in one pass, yet any_key is sent once, after all of them.
    EXPECT_EQ(Frame({DIK_SPACE, DIK_LSHIFT, DIK_ESCAPE}),
              (Strings{"action_listener standart_action escape,1", "action_listener key_action nitro,1",
                       "action_listener key_action fire,1", "action_listener any_key"}));
}

// For one key the bound action comes first, then the menu's standard action, then the interface
// broadcast; the release repeats the same order.
TEST_F(NInputTest, BoundEnterSendsItsActionThenTheMenuKeyThenTheBroadcast) {
    ASSERT_TRUE(StartWith(kBindings));
    EXPECT_EQ(Frame({DIK_RETURN}),
              (Strings{"action_listener key_action accept,1", "action_listener standart_action enter,1", "enter_down",
                       "action_listener any_key"}));
    EXPECT_EQ(Frame({}), (Strings{"action_listener key_action accept,0", "action_listener standart_action enter,0",
                                  "enter_up", "action_listener any_key"}));
}

// With an empty Actions.cfg no action is bound, so each pass shows only the fixed menu handling of
// the key, on press and on release.
TEST_F(NInputTest, MenuKeys) {
    ASSERT_TRUE(StartWith(""));
    const struct {
        std::uint8_t key;
        Strings press;
        Strings release;
    } cases[] = {
        {DIK_ESCAPE, {"action_listener standart_action escape,1"}, {"action_listener standart_action escape,0"}},
        {DIK_BACK, {"action_listener standart_action backspace,1"}, {"action_listener standart_action backspace,0"}},
        {DIK_RETURN,
         {"action_listener standart_action enter,1", "enter_down"},
         {"action_listener standart_action enter,0", "enter_up"}},
        {DIK_NUMPADENTER,
         {"action_listener standart_action enter,1", "enter_down"},
         {"action_listener standart_action enter,0", "enter_up"}},
        {DIK_LEFT, {"action_listener standart_action left,1", "menu_left"}, {"action_listener standart_action left,0"}},
        {DIK_NUMPAD4,
         {"action_listener standart_action left,1", "menu_left"},
         {"action_listener standart_action left,0"}},
        {DIK_RIGHT,
         {"action_listener standart_action right,1", "menu_right"},
         {"action_listener standart_action right,0"}},
        {DIK_NUMPAD6,
         {"action_listener standart_action right,1", "menu_right"},
         {"action_listener standart_action right,0"}},
        // Kept as the game expects: Up asks the interfaces for "menu_down", Down for "menu_up".
        {DIK_UP, {"menu_down"}, {}},
        {DIK_NUMPAD8, {"menu_down"}, {}},
        {DIK_DOWN, {"menu_up"}, {}},
        {DIK_NUMPAD2, {"menu_up"}, {}},
    };
    // Each key gets its own press pass and release pass; the scan code goes into the failure
    // message to show which case broke.
    for (const auto& c : cases) {
        Strings press = c.press;
        // Every pass with a change ends with one any_key, so it is appended to both expected lists
        // rather than repeated in the table.
        press.push_back("action_listener any_key");
        Strings release = c.release;
        release.push_back("action_listener any_key");
        EXPECT_EQ(Frame({c.key}), press) << int(c.key);
        EXPECT_EQ(Frame({}), release) << int(c.key);
    }
}

// Covers every code from 0 up to kKeyCount - 1 except the twelve menu keys; with nothing bound,
// each of them yields only any_key on press and on release.
TEST_F(NInputTest, EveryOtherKeySendsOnlyAnyKey) {
    ASSERT_TRUE(StartWith(""));
    const std::set<int> menuKeys = {DIK_ESCAPE, DIK_BACK,    DIK_RETURN, DIK_NUMPADENTER, DIK_LEFT, DIK_NUMPAD4,
                                    DIK_RIGHT,  DIK_NUMPAD6, DIK_UP,     DIK_NUMPAD8,     DIK_DOWN, DIK_NUMPAD2};
    // The loop runs from zero, so code 0 is checked as well.
    for (int code = 0; code < CNInput::kKeyCount; ++code) {
        if (menuKeys.count(code) != 0) continue;
        EXPECT_EQ(Frame({static_cast<std::uint8_t>(code)}), (Strings{"action_listener any_key"})) << code;
        EXPECT_EQ(Frame({}), (Strings{"action_listener any_key"})) << code;
    }
}

// With actionsEnabled off, the bound Space sends no key_action, while Escape's standard action and
// any_key still come through.
TEST_F(NInputTest, DisabledActionsStillSendMenuKeysAndAnyKey) {
    ASSERT_TRUE(StartWith(kBindings));
    input->actionsEnabled = false;
    EXPECT_EQ(Frame({DIK_SPACE, DIK_ESCAPE}),
              (Strings{"action_listener standart_action escape,1", "action_listener any_key"}));
}

// In key assign mode the press alone neither answers nor ends the mode; the release sends
// "interface key_assign <key name>,false" and turns keyAssignMode off.
TEST_F(NInputTest, KeyAssignModeAnswersTheFirstReleasedKey) {
    ASSERT_TRUE(StartWith(kBindings));
    input->keyAssignMode = true;
    Frame({DIK_Q});
    EXPECT_TRUE(input->keyAssignMode); // pressed, not released yet
    EXPECT_EQ(Frame({}), (Strings{"interface key_assign Q,false", "action_listener any_key"}));
    EXPECT_FALSE(input->keyAssignMode);
    // The mode is off now, so W pressed and released sends only any_key, without another
    // key_assign.
    Frame({DIK_W});
    EXPECT_EQ(Frame({}), (Strings{"action_listener any_key"}));
}

// Space was pressed before the mode was switched on; its release still answers the assignment, and
// the key_assign comes ahead of the bound fire release.
TEST_F(NInputTest, KeyAssignComesBeforeTheBoundActionOnRelease) {
    ASSERT_TRUE(StartWith(kBindings));
    Frame({DIK_SPACE});
    input->keyAssignMode = true;
    EXPECT_EQ(Frame({}), (Strings{"interface key_assign Space,false", "action_listener key_action fire,0",
                                  "action_listener any_key"}));
}

// A mouse_move is broadcast only when the cursor source gives a new position; the starting
// position of 0,0 sends nothing.
TEST_F(NInputTest, CursorMovesAreBroadcast) {
    ASSERT_TRUE(StartWith(""));
    EXPECT_TRUE(Frame({}).empty());
    cursorX = 10;
    cursorY = 20;
    EXPECT_EQ(Frame({}), (Strings{"mouse_move 10 20"}));
    EXPECT_TRUE(Frame({}).empty());
    int x = 0, y = 0;
    // GetCursorPosition returns the last position read, as ints, without a new pass.
    input->GetCursorPosition(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);
}

// With the focus lost, Acquire keeps failing; Update must stop after at most kMaxAcquiresPerPass
// tries and treat the held Space as released.
TEST_F(NInputTest, LostKeyboardReleasesKeysAndIsAcquiredAgainABoundedNumberOfTimes) {
    ASSERT_TRUE(StartWith(kBindings));
    Frame({DIK_SPACE});
    keyboard.SetFocus(false);
    recorder.events.clear();
    // The count is read just before the pass, so only this pass's Acquire calls are compared with
    // the limit.
    const int before = keyboard.AcquireCalls();
    input->Update();
    // The device keeps refusing: the retries stop, and the held key reads as released.
    EXPECT_LE(keyboard.AcquireCalls() - before, CNInput::kMaxAcquiresPerPass);
    EXPECT_EQ(recorder.events, (Strings{"action_listener key_action fire,0", "action_listener any_key"}));
    // Once focus returns the device is acquired again on a later pass, and Space, held in the next
    // frame, reads as a new press.
    keyboard.SetFocus(true);
    EXPECT_EQ(Frame({DIK_SPACE}), (Strings{"action_listener key_action fire,1", "action_listener any_key"}));
}

// What a person's hand does between two passes, on a keyboard that buffers its changes.
class NInputTaps : public NInputTest {
protected:
    // Unlike Frame, Pass leaves the keyboard as it is, so the buffered Press and Release calls
    // made since the last pass are what it reads.
    Strings Pass() {
        recorder.events.clear();
        input->Update();
        return recorder.events;
    }
};

// The cases run one after another on the same keyboard: the fourth case leaves Space held, and the
// fifth starts by releasing it, so their order matters.
TEST_F(NInputTaps, APressAndReleaseBetweenTwoPassesAreBothHeardInOrder) {
    ASSERT_TRUE(StartWith(kBindings));
    const struct {
        std::vector<Platform::KeyChange> hand;
        Strings heard;
    } cases[] = {
        {{{DIK_SPACE, true}, {DIK_SPACE, false}},
         {"action_listener key_action fire,1", "action_listener key_action fire,0", "action_listener any_key"}},
        {{{DIK_ESCAPE, true}, {DIK_ESCAPE, false}},
         {"action_listener standart_action escape,1", "action_listener standart_action escape,0",
          "action_listener any_key"}},
        {{{DIK_RETURN, true}, {DIK_RETURN, false}},
         {"action_listener key_action accept,1", "action_listener standart_action enter,1", "enter_down",
          "action_listener key_action accept,0", "action_listener standart_action enter,0", "enter_up",
          "action_listener any_key"}},
        // The order they happened in, not the scan codes' order.
        {{{DIK_SPACE, true}, {DIK_ESCAPE, true}, {DIK_ESCAPE, false}},
         {"action_listener key_action fire,1", "action_listener standart_action escape,1",
          "action_listener standart_action escape,0", "action_listener any_key"}},
        {{{DIK_SPACE, false}, {DIK_UP, true}, {DIK_UP, false}, {DIK_UP, true}, {DIK_UP, false}},
         {"action_listener key_action fire,0", "menu_down", "menu_down", "action_listener any_key"}},
    };
    // Each case's changes are queued in the keyboard's buffer and then read in one Pass, so a
    // press and release of the same key fall inside a single pass.
    for (const auto& c : cases) {
        for (const Platform::KeyChange& change : c.hand) {
            if (change.down)
                keyboard.Press(change.dik);
            else
                keyboard.Release(change.dik);
        }
        EXPECT_EQ(Pass(), c.heard);
    }
    // A last pass with no new changes must be silent: buffered changes are used once only.
    EXPECT_TRUE(Pass().empty()) << "nothing is heard twice";
}

// A Press on a key that is already down adds no change, so the press is reported once and the
// release once.
TEST_F(NInputTaps, AHeldKeyIsOnePressUntilItsRelease) {
    ASSERT_TRUE(StartWith(kBindings));
    keyboard.Press(DIK_SPACE);
    EXPECT_EQ(Pass(), (Strings{"action_listener key_action fire,1", "action_listener any_key"}));
    for (int pass = 0; pass < 5; ++pass) {
        keyboard.Press(DIK_SPACE); // the window system's own repeats change nothing
        EXPECT_TRUE(Pass().empty());
    }
    keyboard.Release(DIK_SPACE);
    EXPECT_EQ(Pass(), (Strings{"action_listener key_action fire,0", "action_listener any_key"}));
}

// Press and release both arrive in one pass, and the buffered release is enough to answer key
// assign mode and end it.
TEST_F(NInputTaps, ATappedKeyAnswersTheKeyAssignMode) {
    ASSERT_TRUE(StartWith(kBindings));
    input->keyAssignMode = true;
    keyboard.Press(DIK_Q);
    keyboard.Release(DIK_Q);
    EXPECT_EQ(Pass(), (Strings{"interface key_assign Q,false", "action_listener any_key"}));
    EXPECT_FALSE(input->keyAssignMode);
}

// The buffer is filled with kBufferSize changes of A, so the Space press no longer fits; the pass
// must still end with Space down.
TEST_F(NInputTaps, AFullBufferStillEndsWithEveryKeyWhereItIs) {
    ASSERT_TRUE(StartWith(kBindings));
    // A press on even steps and a release on odd steps, so A alternates between down and up.
    for (std::size_t i = 0; i < Platform::HeadlessKeyboard::kBufferSize; ++i) {
        if (i % 2 == 0)
            keyboard.Press(DIK_A);
        else
            keyboard.Release(DIK_A);
    }
    keyboard.Press(DIK_SPACE); // beyond the buffer
    const Strings heard = Pass();
    ASSERT_FALSE(heard.empty());
    // Space's press is the last change before the one any_key that closes the pass.
    EXPECT_EQ(heard[heard.size() - 2], "action_listener key_action fire,1");
    keyboard.Release(DIK_SPACE);
    EXPECT_EQ(Pass(), (Strings{"action_listener key_action fire,0", "action_listener any_key"}));
}

// A change buffered before the focus loss is dropped: neither the pass without focus nor the pass
// after regaining it reports Space.
TEST_F(NInputTaps, ChangesMadeWhileTheFocusWasAwayAreForgotten) {
    ASSERT_TRUE(StartWith(kBindings));
    keyboard.Press(DIK_SPACE);
    keyboard.SetFocus(false);
    EXPECT_TRUE(Pass().empty()) << "the press never reached a pass";
    keyboard.SetFocus(true);
    EXPECT_TRUE(Pass().empty());
}

// No Actions.cfg is written in this test, so Start reads nothing, returns false and leaves the
// input not running.
TEST_F(NInputTest, MissingActionsFileFailsStartAndIsNeverWritten) {
    EXPECT_FALSE(input->Start());
    EXPECT_FALSE(input->IsRunning());
    bool reported = false;
    // The failure is only required to name the file somewhere in the captured log, not on a given
    // line.
    for (const auto& line : log.Lines()) reported |= line.find("Actions.cfg") != std::string::npos;
    EXPECT_TRUE(reported);
    // With nothing loaded, SaveActions refuses to write, so a failed start never creates the file.
    EXPECT_FALSE(input->SaveActions());
    EXPECT_FALSE(root.Exists("Actions.cfg"));
}

// Start succeeds without focus; the first pass cannot acquire the keyboard and reports nothing,
// and the later pass with focus sees the press.
TEST_F(NInputTest, StartWithoutKeyboardFocusStillRunsAndAcquiresLater) {
    keyboard.SetFocus(false);
    ASSERT_TRUE(StartWith(kBindings));
    EXPECT_TRUE(input->IsRunning());
    EXPECT_TRUE(Frame({DIK_SPACE}).empty());
    keyboard.SetFocus(true);
    EXPECT_EQ(Frame({DIK_SPACE}), (Strings{"action_listener key_action fire,1", "action_listener any_key"}));
}

// With no keyboard installed Start fails, and the last log line must start with the DirectX error
// prefix and hold the E_FAIL text.
TEST_F(NInputTest, StartWithoutAKeyboardFailsWithADirectXReport) {
    Platform::SetKeyboard(nullptr);
    EXPECT_FALSE(StartWith(kBindings));
    ASSERT_FALSE(log.Lines().empty());
    // rfind(prefix, 0) == 0 checks that the line starts with the prefix.
    EXPECT_EQ(log.Lines().back().rfind("DXError if Input\\NInput on line ", 0), 0u) << log.Lines().back();
    EXPECT_NE(log.Lines().back().find("\nE_FAIL\nAn undetermined error occurred.\n"), std::string::npos)
        << log.Lines().back();
}

// A line with "true" binds the number table instead of the key table; formatting, saving and
// reloading must give back the text byte for byte.
TEST_F(NInputTest, BindingsRoundTripThroughActionsFile) {
    const std::string text = "fire;Fire weapon;Space;false\r\n"
                             "pad;Pad button;5;true\r\n"
                             "look;Look back;NumPad Enter;false\r\n";
    ASSERT_TRUE(StartWith(text));
    EXPECT_EQ(input->FormatActions(), text);
    ASSERT_TRUE(input->SaveActions());
    EXPECT_EQ(root.Read("Actions.cfg"), text);
    EXPECT_GE(input->LoadActions("Actions.cfg"), 0);
    EXPECT_EQ(input->FormatActions(), text);
    // The pad line "5;true" fills number binding 5 with action "pad".
    EXPECT_TRUE(input->GetNumberBinding(5).assigned);
    EXPECT_EQ(input->GetNumberBinding(5).secondText, "pad");
    EXPECT_EQ(input->GetKeyBinding(DIK_NUMPADENTER).secondText, "look");
    // An action only a number line binds is in the order and the map with its number binding.
    EXPECT_EQ(input->GetActionOrder(), (Strings{"fire", "pad", "look"}));
    ASSERT_NE(input->FindAction("pad"), nullptr);
    EXPECT_TRUE(input->FindAction("pad")->keyIsNumber);
    EXPECT_EQ(input->FindAction("pad")->code, 5);
    EXPECT_EQ(input->FindAction("pad")->keyText, "5");
    EXPECT_EQ(input->FindAction("pad")->secondText, "Pad button");
}

// The rebinding changes the bindings in memory, but the simulated short write makes SaveActions
// fail, and the old file must stay as it was.
TEST_F(NInputTest, FailedWriteLeavesTheOldFile) {
    ASSERT_TRUE(StartWith(kBindings));
    input->SetActionKey("Nitro", "N");
    Platform::SetAtomicWriteFault(Platform::AtomicWriteFault::ShortWrite);
    EXPECT_FALSE(input->SaveActions());
    // The fault is cleared before the check so later tests write normally.
    Platform::SetAtomicWriteFault(Platform::AtomicWriteFault::None);
    EXPECT_EQ(root.Read("Actions.cfg"), kBindings);
}

TEST_F(NInputTest, BindingsFileThatIsNoRegularFileFailsAndIsLeftInPlace) {
    // Loading fails at once (a FIFO without a writer included), the bindings read before stay,
    // and saving leaves the thing where it is.
    ASSERT_TRUE(StartWith(kBindings));
    // The formatted bindings from the good file are kept so each hostile case can show that they
    // were not changed.
    const std::string before = input->FormatActions();
    const std::string real = root.Path() + "/Actions.cfg";
    for (const auto& c : kxtest::HostileCases()) {
        SCOPED_TRACE(c.name);
        // The previous case's thing is removed before a new one is made at the same path.
        std::filesystem::remove_all(real);
        // A case the environment cannot build is skipped rather than failed.
        if (!kxtest::MakeHostile(c.kind, real)) continue;
        // The game paths are refreshed after the path is replaced so that the next load looks at
        // the new thing.
        Platform::GamePaths().Refresh();
        EXPECT_LT(input->LoadActions("Actions.cfg"), 0);
        EXPECT_EQ(input->FormatActions(), before);
        // For the unreadable case only loading is checked; for the others, SaveActions must also
        // fail and leave the thing intact. Permissions are set back to 0644 after each case.
        if (c.kind != kxtest::HostileKind::Unreadable) {
            EXPECT_FALSE(input->SaveActions());
            EXPECT_TRUE(kxtest::HostileIntact(c.kind, real));
        }
        ::chmod(real.c_str(), 0644);
    }
}

// The file has one valid line followed by kMaxSettingsFileBytes newlines, so its size is over the
// limit by that line's length; loading fails and the old bindings stay.
TEST_F(NInputTest, BindingsFileLargerThanSettingsMayBeFailsToLoad) {
    ASSERT_TRUE(StartWith(kBindings));
    root.Write("Actions.cfg", "nitro;Nitro;N;false\r\n" + std::string(Platform::kMaxSettingsFileBytes, '\n'));
    EXPECT_LT(input->LoadActions("Actions.cfg"), 0);
    EXPECT_EQ(input->FormatActions(), kBindings);
}

// Comment and empty lines are skipped; every other line, even one with missing fields or an
// unknown key, keeps its place in the order, but only valid codes are bound.
TEST_F(NInputTest, MalformedLinesNeverBindOutOfRange) {
    const std::string text = "// comment line\n"
                             "\n"
                             "unknown;Unknown;NoSuchKey;false\n"
                             "big;Big;300;true\n"
                             "negative;Negative;-1;true\n"
                             "short;Short\n"
                             "lonely\n"
                             "cased;Cased;7;True\n"
                             "quoted;\"A;B\";Z;false\n";
    ASSERT_TRUE(StartWith(text));
    // The comment line and the empty line are not in the order; the seven other lines are, in file
    // order.
    EXPECT_EQ(input->GetActionOrder(), (Strings{"unknown", "big", "negative", "short", "lonely", "cased", "quoted"}));
    EXPECT_FALSE(input->FindAction("unknown")->assigned);
    // Numbers the pad has no control for keep their text and bind nothing.
    for (const char* action : {"big", "negative"}) {
        ASSERT_NE(input->FindAction(action), nullptr) << action;
        EXPECT_TRUE(input->FindAction(action)->keyIsNumber) << action;
        EXPECT_FALSE(input->FindAction(action)->assigned) << action;
    }
    EXPECT_EQ(input->FindAction("big")->keyText, "300");
    // Two lines carry "true" (big and negative), so two pad bindings are listed, and neither is
    // assigned.
    ASSERT_EQ(input->GetPadBindings().size(), 2u);
    for (const CNPadBinding& pad : input->GetPadBindings()) EXPECT_FALSE(pad.binding.assigned) << pad.action;
    // A flag that differs from "true" in case reads as a key name: "7", the top-row key.
    EXPECT_EQ(input->GetKeyBinding(DIK_7).secondText, "cased");
    EXPECT_FALSE(input->GetNumberBinding(7).assigned);
    EXPECT_EQ(input->FindAction("quoted")->secondText, "A;B");
    // The quoted second field keeps its semicolon, and the key field after it is still read as Z.
    EXPECT_EQ(input->GetKeyBinding(DIK_Z).secondText, "quoted");
    // Nothing the user wrote is lost when the file is written back.
    EXPECT_EQ(input->FormatActions(), "unknown;Unknown;NoSuchKey;false\r\n"
                                      "big;Big;300;true\r\n"
                                      "negative;Negative;-1;true\r\n"
                                      "short;Short;;false\r\n"
                                      "lonely;;;false\r\n"
                                      "cased;Cased;7;false\r\n"
                                      "quoted;\"A;B\";Z;false\r\n");
    // Unbound actions send nothing.
    EXPECT_EQ(Frame({DIK_7, DIK_Z}), (Strings{"action_listener key_action cased,1",
                                              "action_listener key_action quoted,1", "action_listener any_key"}));
}

// SetActionKey is given the second text, not the action name; the saved file shows which
// separators need quoting in which field.
TEST_F(NInputTest, KeysAndTextsHoldingTheSeparatorsRoundTrip) {
    // ";" and "," are key names; a second text may hold either, or quotes.
    ASSERT_TRUE(StartWith("semi;Semi;A;false\r\n"
                          "comma;Comma;B;false\r\n"
                          "pad;Pad comma;C;false\r\n"
                          "say;\"Say \"\"hi\"\"; now\";D;false\r\n"));
    // The ";" key name holds the field separator, so it is written as "\";\"", while "," and
    // "Numpad ," are written plain.
    input->SetActionKey("Semi", ";");
    input->SetActionKey("Comma", ",");
    input->SetActionKey("Pad comma", "Numpad ,");
    ASSERT_TRUE(input->SaveActions());
    // The "say" line is kept with its doubled quotes and quoted semicolon exactly as read.
    EXPECT_EQ(root.Read("Actions.cfg"), "semi;Semi;\";\";false\r\n"
                                        "comma;Comma;,;false\r\n"
                                        "pad;Pad comma;Numpad ,;false\r\n"
                                        "say;\"Say \"\"hi\"\"; now\";D;false\r\n");
    ASSERT_GE(input->LoadActions("Actions.cfg"), 0);
    EXPECT_EQ(input->GetKeyBinding(DIK_SEMICOLON).secondText, "semi");
    EXPECT_EQ(input->GetKeyBinding(DIK_COMMA).secondText, "comma");
    // After the reload, the key named "Numpad ," is bound to "pad" at the code used here.
    EXPECT_EQ(input->GetKeyBinding(0xB3).secondText, "pad");
    EXPECT_EQ(input->FindAction("say")->secondText, "Say \"hi\"; now");
    EXPECT_EQ(input->GetKeyBinding(DIK_D).secondText, "say");
}

// Each line is loaded alone, then formatted, saved and loaded again; the action name, the second
// text and the formatted text must stay the same.
TEST_F(NInputTest, FieldsTheReaderWouldTrimOrTakeForACommentRoundTrip) {
    // Lines a user may write whose fields come out as a single blank or holding a comment mark
    // made of quoted and plain pieces; writing them back must not lose them.
    const struct {
        const char* line;
        const char* action;
        const char* second;
    } cases[] = {
        {"\" \";Blank;A;false", " ", "Blank"},         {"blank;\" \";B;false", "blank", " "},
        {"\"/\"/x;Slashes;C;false", "//x", "Slashes"}, {"open;a\"/\"*b;D;false", "open", "a/*b"},
        {"\"*\"/;\"/\"/\"/\";E;false", "*/", "///"},   {"quote;\"/\"/\"\"\"\";F;false", "quote", "//\""},
    };
    // LoadActions replaces the tables, so after each load the order holds only the current case's
    // single action.
    for (const auto& c : cases) {
        // Only one line per case, ending in CRLF as the writer does.
        root.Write("Actions.cfg", std::string(c.line) + "\r\n");
        ASSERT_GE(input->LoadActions("Actions.cfg"), 0) << c.line;
        ASSERT_NE(input->FindAction(c.action), nullptr) << c.line;
        EXPECT_EQ(input->FindAction(c.action)->secondText, c.second) << c.line;
        // The formatted text from the first load is kept to compare after the round trip and to
        // show in failure messages.
        const std::string written = input->FormatActions();
        ASSERT_TRUE(input->SaveActions());
        ASSERT_GE(input->LoadActions("Actions.cfg"), 0);
        // Only one action in the order means the written line was read back as one line, not split
        // and not skipped as a comment.
        EXPECT_EQ(input->GetActionOrder(), (Strings{c.action})) << written;
        ASSERT_NE(input->FindAction(c.action), nullptr) << written;
        EXPECT_EQ(input->FindAction(c.action)->secondText, c.second) << written;
        EXPECT_EQ(input->FormatActions(), written);
    }
    // A one-blank action keeps its blank in the command's parameters too.
    ASSERT_TRUE(StartWith("\" \";Blank;A;false\r\n"));
    // Pressing A gives the key action and any_key; the action's single blank is sent quoted, so it
    // is not lost in the parameters.
    const Strings pressed = Frame({DIK_A});
    ASSERT_EQ(pressed.size(), 2u);
    EXPECT_EQ(pressed[0], "action_listener key_action \" \",1");
}

// Names with commas or semicolons must come out of a command's parameters as one token when split
// on commas as the script manager does.
TEST_F(NInputTest, NamesInCommandParametersSurviveTheSplit) {
    ASSERT_TRUE(StartWith("\"fire, twice\";Fire;F;false\r\nsay;Say;G;false\r\n"));
    // The first parameter of each command, as the script manager splits it.
    const auto firstParams = [](const std::string& event, const std::string& prefix) {
        // The event must start with the prefix; the rest is split into tokens.
        EXPECT_EQ(event.rfind(prefix, 0), 0u) << event;
        // Splits on "," with the splitter's third argument set to true, as the script manager is
        // said to call it.
        CPStringSplitter splitter(event.substr(prefix.size()), ",", true);
        Strings params;
        for (std::string token; splitter.NextToken(token);) params.push_back(token);
        return params;
    };
    for (const auto& [key, name] : {std::pair<std::uint8_t, std::string>{DIK_COMMA, ","},
                                    {0xB3, "Numpad ,"},
                                    {DIK_SEMICOLON, ";"},
                                    {DIK_Q, "Q"}}) {
        // The mode is turned back on each round, because the key_assign answer turns it off.
        input->keyAssignMode = true;
        Frame({key});
        const Strings events = Frame({});
        ASSERT_FALSE(events.empty());
        // The first event of the release pass is the key_assign; its parameters must split into
        // exactly the key name and "false".
        EXPECT_EQ(firstParams(events[0], "interface key_assign "), (Strings{name, "false"})) << name;
    }
    // F and G bind "fire, twice" and "say"; the press gives two key actions and any_key, three
    // events in all.
    const Strings pressed = Frame({DIK_F, DIK_G});
    ASSERT_EQ(pressed.size(), 3u);
    EXPECT_EQ(firstParams(pressed[0], "action_listener key_action "), (Strings{"fire, twice", "1"}));
    EXPECT_EQ(pressed[1], "action_listener key_action say,1");
}

// Both "first" and "second" bind Space, and the later line wins in the key table; "first" is named
// again with F.
TEST_F(NInputTest, LaterLineBindingTheSameKeyWins) {
    ASSERT_TRUE(StartWith("first;First;Space;false\nsecond;Second;Space;false\nfirst;First again;F;false\n"));
    // Space reports "second", the action of the later line.
    EXPECT_EQ(Frame({DIK_SPACE}), (Strings{"action_listener key_action second,1", "action_listener any_key"}));
    // An action named twice keeps both keys; the map keeps the later line, the order lists it twice.
    EXPECT_EQ(Frame({DIK_F}), (Strings{"action_listener key_action first,1", "action_listener key_action second,0",
                                       "action_listener any_key"}));
    EXPECT_EQ(input->FindAction("first")->keyText, "F");
    // The order keeps one entry for each line, so "first" appears twice.
    EXPECT_EQ(input->GetActionOrder(), (Strings{"first", "second", "first"}));
}

// A missing file makes LoadActions return a negative value and keep the bindings loaded before.
TEST_F(NInputTest, UnreadableFileLeavesTheTablesUnchanged) {
    ASSERT_TRUE(StartWith(kBindings));
    EXPECT_LT(input->LoadActions("missing.cfg"), 0);
    EXPECT_EQ(input->FormatActions(), kBindings);
}

TEST_F(NInputTest, RebindingMovesAKeyBetweenActionsInTheMapOnly) {
    ASSERT_TRUE(StartWith(kBindings));
    // "Nitro" is the second text of the nitro line; rebinding looks up the action by it.
    input->SetActionKey("Nitro", "Space");
    EXPECT_EQ(input->FindAction("fire")->keyText, "???");
    EXPECT_EQ(input->FindAction("nitro")->keyText, "Space");
    EXPECT_EQ(input->FindAction("nitro")->code, DIK_SPACE);
    // The key table changes only when the file is written and read again.
    EXPECT_EQ(input->GetKeyBinding(DIK_SPACE).secondText, "fire");
    ASSERT_TRUE(input->SaveActions());
    EXPECT_EQ(root.Read("Actions.cfg"), "fire;Fire weapon;???;false\r\nnitro;Nitro;Space;false\r\n"
                                        "accept;Accept;Enter;false\r\n");
    input->LoadActions("Actions.cfg");
    EXPECT_EQ(input->GetKeyBinding(DIK_SPACE).secondText, "nitro");
    EXPECT_FALSE(input->GetKeyBinding(DIK_LSHIFT).assigned);
}

// An unknown key name leaves nitro on LShift; an unknown second text with a known key still
// removes that key from fire.
TEST_F(NInputTest, RebindingToAnUnknownNameOnlyFreesTheKey) {
    ASSERT_TRUE(StartWith(kBindings));
    input->SetActionKey("Nitro", "Hyper");
    EXPECT_EQ(input->FindAction("nitro")->keyText, "LShift");
    // No action has this second text, yet Space is freed from fire.
    input->SetActionKey("No such text", "Space");
    EXPECT_EQ(input->FindAction("fire")->keyText, "???");
}

// The pad line stays and a new key line is added after it; the map now shows the key, so
// keyIsNumber is false.
TEST_F(NInputTest, RebindingAPadOnlyActionToAKeyKeepsItsPadLine) {
    ASSERT_TRUE(StartWith("pad;Pad;5;true\n"));
    input->SetActionKey("Pad", "P");
    // The output ends in CRLF although the input line used only LF.
    EXPECT_EQ(input->FormatActions(), "pad;Pad;5;true\r\npad;Pad;P;false\r\n");
    EXPECT_EQ(input->FindAction("pad")->keyText, "P");
    EXPECT_FALSE(input->FindAction("pad")->keyIsNumber);
}

// Actions.cfg files as a modder writes them: what the action map and order hold (what the options
// list), what the pad and the keys send, and what is written back, also after a rebinding.
TEST_F(NInputTest, ActionsBoundByNumberLinesOnlyKeepTheirPlace) {
    // Each case loads its file, rebinds when second is set, and then checks the order, the map as
    // seen through the order, the written file, and that a reload formats the same.
    const struct {
        const char* item;
        const char* file;
        // A rebinding as the options make it (second text, key or pad control name), or none.
        const char* second;
        const char* key;
        // The order lists an action once for each line that names it, and the checks below rely on
        // that.
        Strings order;
        // Each action of the order as "<key text>,<second text>,<number or key>".
        Strings map;
        const char* written;
    } cases[] = {
        {"a key line",
         "fire;Fire;Space;false\r\n",
         nullptr,
         nullptr,
         {"fire"},
         {"Space,Fire,key"},
         "fire;Fire;Space;false\r\n"},
        {"a number line",
         "fire;Fire;4;true\r\n",
         nullptr,
         nullptr,
         {"fire"},
         {"4,Fire,number"},
         "fire;Fire;4;true\r\n"},
        {"a key line and a number line",
         "fire;Fire;LCtrl;false\r\nfire;Fire;0;true\r\n",
         nullptr,
         nullptr,
         {"fire"},
         {"LCtrl,Fire,key"},
         "fire;Fire;LCtrl;false\r\nfire;Fire;0;true\r\n"},
        {"the number line first",
         "fire;Fire;0;true\r\nfire;Fire;LCtrl;false\r\n",
         nullptr,
         nullptr,
         {"fire"},
         {"LCtrl,Fire,key"},
         "fire;Fire;0;true\r\nfire;Fire;LCtrl;false\r\n"},
        // The map keeps the later line, the order lists the action once a line.
        {"two number lines",
         "exit;Exit;Esc;false\r\nnitro;Nitro;2;true\r\nnitro;Nitro;9;true\r\npause;Pause;P;false\r\n",
         nullptr,
         nullptr,
         {"exit", "nitro", "nitro", "pause"},
         {"Esc,Exit,key", "9,Nitro,number", "9,Nitro,number", "P,Pause,key"},
         "exit;Exit;Esc;false\r\nnitro;Nitro;2;true\r\nnitro;Nitro;9;true\r\npause;Pause;P;false\r\n"},
        {"two key lines",
         "a;A;F;false\r\na;A;G;false\r\n",
         nullptr,
         nullptr,
         {"a", "a"},
         {"G,A,key", "G,A,key"},
         "a;A;G;false\r\na;A;G;false\r\n"},
        {"a pad-only action given a key",
         "exit;Exit;Esc;false\r\nslot;Slot;5;true\r\n",
         "Slot",
         "K",
         {"exit", "slot"},
         {"Esc,Exit,key", "K,Slot,key"},
         "exit;Exit;Esc;false\r\nslot;Slot;5;true\r\nslot;Slot;K;false\r\n"},
        // The key "5" is not the pad's control 5.
        {"the key named as a pad-only action's number",
         "fire;Fire;Space;false\r\nslot;Slot;5;true\r\n",
         "Fire",
         "5",
         {"fire", "slot"},
         {"5,Fire,key", "5,Slot,number"},
         "fire;Fire;5;false\r\nslot;Slot;5;true\r\n"},
        {"a pad-only action given another pad control",
         "slot;Slot;3;true\r\nfire;Fire;F;false\r\n",
         "Slot",
         "Pad A",
         {"slot", "fire"},
         {"0,Slot,number", "F,Fire,key"},
         "slot;Slot;0;true\r\nfire;Fire;F;false\r\n"},
        // Its only pad control given to another action: it stays, unbound, as a key taken away.
        {"a pad-only action's control taken",
         "fire;Fire;F;false\r\nslot;Slot;3;true\r\n",
         "Fire",
         "Pad Y",
         {"fire", "slot"},
         {"F,Fire,key", "???,Slot,key"},
         "fire;Fire;F;false\r\nfire;Fire;3;true\r\nslot;Slot;???;false\r\n"},
        {"a pad-only action given its own control again",
         "fire;Fire;F;false\r\nslot;Slot;3;true\r\n",
         "Slot",
         "Pad Y",
         {"fire", "slot"},
         {"F,Fire,key", "3,Slot,number"},
         "fire;Fire;F;false\r\nslot;Slot;3;true\r\n"},
    };
    // The cases share one input object; each LoadActions replaces the tables left by the previous
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item);
        root.Write("Actions.cfg", c.file);
        ASSERT_GE(input->LoadActions("Actions.cfg"), 0);
        // No rebinding when second is null; the case checks loading and writing only.
        if (c.second) input->SetActionKey(c.second, c.key);
        EXPECT_EQ(input->GetActionOrder(), c.order);
        Strings map;
        // The map is read through the order, so an action listed twice shows its one map entry
        // twice.
        for (const std::string& action : input->GetActionOrder()) {
            const CNActionBinding* binding = input->FindAction(action);
            ASSERT_NE(binding, nullptr) << action;
            map.push_back(binding->keyText + "," + binding->secondText + "," +
                          (binding->keyIsNumber ? "number" : "key"));
        }
        EXPECT_EQ(map, c.map);
        // The map has one entry per distinct action name, fewer than the order when a name
        // repeats.
        EXPECT_EQ(input->GetActionMap().size(), std::set<std::string>(c.order.begin(), c.order.end()).size());
        ASSERT_TRUE(input->SaveActions());
        EXPECT_EQ(root.Read("Actions.cfg"), c.written);
        // Read back, it is written the same again.
        ASSERT_GE(input->LoadActions("Actions.cfg"), 0);
        EXPECT_EQ(input->FormatActions(), c.written);
    }
}

// Shoot has only number lines, 0 and 10, which PadControlsOf lists as "Pad A / Pad RB" joined by "
// / ".
TEST_F(NInputTest, APadOnlyActionIsDrivenByThePadAndShowsItsControls) {
    ASSERT_TRUE(StartWith("exit;Exit;Esc;false\r\nshoot;Shoot;0;true\r\nshoot;Shoot;10;true\r\n"));
    EXPECT_EQ(input->PadControlsOf("Shoot"), "Pad A / Pad RB");
    // The pad gives no input until Plug is called.
    pad.Plug();
    EXPECT_EQ(PadFrame([](auto& p) { p.SetButton(Platform::kPadRightShoulder, true); }),
              (Strings{"action_listener key_action shoot,1", "action_listener any_key"}));
    // Given a key, it keeps its pad controls and answers the key once the file is read again.
    input->SetActionKey("Shoot", "S");
    // After the key is written and read back, the number lines still give the same pad controls
    // and S drives the action.
    ASSERT_TRUE(input->SaveActions());
    ASSERT_GE(input->LoadActions("Actions.cfg"), 0);
    EXPECT_EQ(input->PadControlsOf("Shoot"), "Pad A / Pad RB");
    EXPECT_EQ(Frame({DIK_S}), (Strings{"action_listener key_action shoot,1", "action_listener any_key"}));
}

} // namespace

namespace pad {

using Platform::HeadlessGamePad;

// Every action has a key line and one or more number lines; fire has two, shown by the tests below
// as Pad A and Pad RB, and camera's 3 is Pad Y.
const char* kPadBindings = "accelerate;Accelerate;Up;false\r\n"
                           "accelerate;Accelerate;41;true\r\n"
                           "right;Right;Right;false\r\n"
                           "right;Right;33;true\r\n"
                           "fire;Fire;LCtrl;false\r\n"
                           "fire;Fire;0;true\r\n"
                           "fire;Fire;10;true\r\n"
                           "camera;Camera;C;false\r\n"
                           "camera;Camera;3;true\r\n"
                           "exit;Exit;Esc;false\r\n"
                           "exit;Exit;4;true\r\n";

} // namespace pad

// Pad buttons reach actions through the number table the same way keys reach them through the key
// table, and some buttons also drive the menus.
TEST_F(NInputTest, PadButtonsReachTheirActionsThroughTheNumberLines) {
    ASSERT_TRUE(StartWith(pad::kPadBindings));
    pad.Plug();
    // Just plugged in with nothing pressed: the first pass reports nothing.
    EXPECT_TRUE(PadFrame([](auto&) {}).empty());
    // A fires and is the menus' Enter; RB fires too; Y is the camera; Back steps back.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetButton(Platform::kPadA, true); }),
              (Strings{"action_listener key_action fire,1", "action_listener standart_action enter,1", "enter_down",
                       "action_listener any_key"}));
    EXPECT_TRUE(PadFrame([](auto&) {}).empty());
    EXPECT_EQ(PadFrame([](auto& p) { p.SetButton(Platform::kPadA, false); }),
              (Strings{"action_listener key_action fire,0", "action_listener standart_action enter,0", "enter_up",
                       "action_listener any_key"}));
    // Y, Back and RB change together and are reported in number order, 3, 4 and then 10, with
    // Back's menu escape after exit.
    EXPECT_EQ(PadFrame([](auto& p) {
                  p.SetButton(Platform::kPadRightShoulder, true);
                  p.SetButton(Platform::kPadY, true);
                  p.SetButton(Platform::kPadBack, true);
              }),
              (Strings{"action_listener key_action camera,1", "action_listener key_action exit,1",
                       "action_listener standart_action escape,1", "action_listener key_action fire,1",
                       "action_listener any_key"}));
    // The D-pad steers the menus as the arrows do (Up asks for "menu_down").
    EXPECT_EQ(PadFrame([](auto& p) {
                  p.SetButton(Platform::kPadRightShoulder, false);
                  p.SetButton(Platform::kPadY, false);
                  p.SetButton(Platform::kPadBack, false);
                  p.SetButton(Platform::kPadDpadUp, true);
              }),
              (Strings{"action_listener key_action camera,0", "action_listener key_action exit,0",
                       "action_listener standart_action escape,0", "action_listener key_action fire,0", "menu_down",
                       "action_listener any_key"}));
    EXPECT_EQ(PadFrame([](auto& p) {
                  p.SetButton(Platform::kPadDpadUp, false);
                  p.SetButton(Platform::kPadDpadDown, true);
              }),
              (Strings{"menu_up", "action_listener any_key"}));
}

// A stick axis sends axis_action shares once it is outside the dead zone; the whole key goes down
// past half and up again only under a third, so 400 keeps it down and 200 lets it go.
TEST_F(NInputTest, SticksAndTriggersPassTheirShareAndPressPastAThreshold) {
    ASSERT_TRUE(StartWith(pad::kPadBindings));
    pad.Plug();
    // Inside the dead zone: nothing.
    EXPECT_TRUE(PadFrame([](auto& p) { p.SetAxis(Platform::kPadLeftX, 120); }).empty());
    // Part way: the share, no whole key.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadLeftX, 300); }),
              (Strings{"action_listener axis_action right,0.19"}));
    // Past half: the whole key goes down (and the menus' Right), then the share.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadLeftX, 600); }),
              (Strings{"action_listener key_action right,1", "action_listener standart_action right,1", "menu_right",
                       "action_listener axis_action right,0.56", "action_listener any_key"}));
    // Back under half but not under a third: still down.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadLeftX, 400); }),
              (Strings{"action_listener axis_action right,0.31"}));
    // 200 is under a third of the travel, so the key and the menu's Right are released, while the
    // share is still reported.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadLeftX, 200); }),
              (Strings{"action_listener key_action right,0", "action_listener standart_action right,0",
                       "action_listener axis_action right,0.06", "action_listener any_key"}));
    // The other way is the left stick's Left, which nothing here is bound to: the menus' Left.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadLeftX, -1000); }),
              (Strings{"action_listener standart_action left,1", "menu_left", "action_listener axis_action right,0.00",
                       "action_listener any_key"}));
    // The right trigger's whole travel, in the pad's range.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadRightTrigger, Platform::kPadAxisRange); }),
              (Strings{"action_listener key_action accelerate,1", "action_listener axis_action accelerate,1.00",
                       "action_listener any_key"}));
    // A small drop from full travel changes nothing that is reported: the key stays down and no
    // new share is sent.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetAxis(Platform::kPadRightTrigger, 960); }), Strings{});
}

// Unplugging releases every held button and axis key and reports the share going to zero; the
// keyboard keeps working either way.
TEST_F(NInputTest, APadPulledOutLetsGoOfWhatItHeldAndTheKeyboardGoesOn) {
    ASSERT_TRUE(StartWith(pad::kPadBindings));
    pad.Plug();
    PadFrame([](auto& p) {
        p.SetButton(Platform::kPadA, true);
        p.SetAxis(Platform::kPadRightTrigger, 1000);
    });
    // A and the trigger were held, so both their releases come, followed by accelerate's share
    // going to 0.00.
    EXPECT_EQ(PadFrame([](auto& p) { p.Unplug(); }),
              (Strings{"action_listener key_action fire,0", "action_listener standart_action enter,0", "enter_up",
                       "action_listener key_action accelerate,0", "action_listener axis_action accelerate,0.00",
                       "action_listener any_key"}));
    EXPECT_EQ(Frame({DIK_LCONTROL}), (Strings{"action_listener key_action fire,1", "action_listener any_key"}));
    // No pad installed at all reads the same as none plugged in.
    Platform::SetGamePad(nullptr);
    // The only event is the release of LCtrl, since Frame releases all keys; the missing pad adds
    // nothing.
    EXPECT_EQ(Frame({}), (Strings{"action_listener key_action fire,0", "action_listener any_key"}));
    // Plugged in again, it plays again.
    Platform::SetGamePad(&pad);
    EXPECT_EQ(PadFrame([](auto& p) {
                  p.Plug();
                  p.SetButton(Platform::kPadY, true);
              }),
              (Strings{"action_listener key_action camera,1", "action_listener any_key"}));
}

// With actions off, A still acts as the menus' Enter, but fire and the trigger's accelerate send
// nothing.
TEST_F(NInputTest, WithActionsOffThePadStillSteersTheMenus) {
    ASSERT_TRUE(StartWith(pad::kPadBindings));
    pad.Plug();
    input->actionsEnabled = false;
    EXPECT_EQ(PadFrame([](auto& p) {
                  p.SetButton(Platform::kPadA, true);
                  p.SetAxis(Platform::kPadRightTrigger, 1000);
              }),
              (Strings{"action_listener standart_action enter,1", "enter_down", "action_listener any_key"}));
    // Turned on again with the trigger held: its share comes now.
    input->actionsEnabled = true;
    // Turned back on with the trigger still held, only the share comes; no key_action press for
    // accelerate is sent.
    EXPECT_EQ(PadFrame([](auto&) {}), (Strings{"action_listener axis_action accelerate,1.00"}));
}

// In key assign mode the pad button's press still gives its menu escape; the assignment is
// answered on the release, with the control's pad name.
TEST_F(NInputTest, KeyAssignModeTakesThePadControlReleasedFirst) {
    ASSERT_TRUE(StartWith(pad::kPadBindings));
    pad.Plug();
    input->keyAssignMode = true;
    // Pad B is the menus' Escape, and pressing it does not end the mode.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetButton(Platform::kPadB, true); }),
              (Strings{"action_listener standart_action escape,1", "action_listener any_key"}));
    EXPECT_TRUE(input->keyAssignMode);
    EXPECT_EQ(PadFrame([](auto& p) { p.SetButton(Platform::kPadB, false); }),
              (Strings{"interface key_assign Pad B,false", "action_listener standart_action escape,0",
                       "action_listener any_key"}));
    EXPECT_FALSE(input->keyAssignMode);
    // A stick direction is named as it went back.
    input->keyAssignMode = true;
    // A negative value on the right stick's Y axis is named "Pad RStick Up" when it returns to
    // rest.
    PadFrame([](auto& p) { p.SetAxis(Platform::kPadRightY, -900); });
    const Strings released = PadFrame([](auto& p) { p.SetAxis(Platform::kPadRightY, 0); });
    ASSERT_FALSE(released.empty());
    EXPECT_EQ(released.front(), "interface key_assign Pad RStick Up,false");
}

// Giving an action a pad control replaces all of its pad controls and takes that control from any
// other action; key bindings stay.
TEST_F(NInputTest, RebindingAPadControlKeepsTheKeysAndGoesThroughTheFile) {
    ASSERT_TRUE(StartWith(pad::kPadBindings));
    EXPECT_EQ(input->PadControlsOf("Fire"), "Pad A / Pad RB");
    EXPECT_EQ(input->PadControlsOf("Camera"), "Pad Y");
    // Y is taken from the camera and becomes the fire's one pad control; the keys stay.
    input->SetActionKey("Fire", "Pad Y");
    // Both of fire's pad controls are replaced by Pad Y, which the camera loses.
    EXPECT_EQ(input->PadControlsOf("Fire"), "Pad Y");
    EXPECT_EQ(input->PadControlsOf("Camera"), "");
    EXPECT_EQ(input->FindAction("fire")->keyText, "LCtrl");
    // The camera gets a pad control again, written after its key line.
    input->SetActionKey("Camera", "Pad LB");
    // A key rebound leaves the action's pad control alone.
    input->SetActionKey("Fire", "Space");
    const std::string expected = "accelerate;Accelerate;Up;false\r\n"
                                 "accelerate;Accelerate;41;true\r\n"
                                 "right;Right;Right;false\r\n"
                                 "right;Right;33;true\r\n"
                                 "fire;Fire;Space;false\r\n"
                                 "fire;Fire;3;true\r\n"
                                 "camera;Camera;C;false\r\n"
                                 "camera;Camera;9;true\r\n"
                                 "exit;Exit;Esc;false\r\n"
                                 "exit;Exit;4;true\r\n";
    EXPECT_EQ(input->FormatActions(), expected);
    // The number table follows once the file is written and read, as the key table does.
    pad.Plug();
    // The number table is not rebuilt until save and load, so Y still drives the camera here.
    EXPECT_EQ(PadFrame([](auto& p) { p.SetButton(Platform::kPadY, true); }),
              (Strings{"action_listener key_action camera,1", "action_listener any_key"}));
    // Saving and reloading rebuilds the number table from the lines written above.
    ASSERT_TRUE(input->SaveActions());
    ASSERT_GE(input->LoadActions("Actions.cfg"), 0);
    EXPECT_EQ(root.Read("Actions.cfg"), expected);
    EXPECT_EQ(input->FormatActions(), expected);
    // Y was pressed while it still meant the camera, but its release is now reported for fire; A
    // is only the menus' Enter, and LB now drives the camera.
    EXPECT_EQ(PadFrame([](auto& p) {
                  p.SetButton(Platform::kPadY, false);
                  p.SetButton(Platform::kPadA, true);
                  p.SetButton(Platform::kPadLeftShoulder, true);
              }),
              (Strings{"action_listener standart_action enter,1", "enter_down", "action_listener key_action fire,0",
                       "action_listener key_action camera,1", "action_listener any_key"}));
}

// Every number that has a pad control name must map back to that number and never be read as a key
// name.
TEST_F(NInputTest, PadControlNamesAndNumbersMatch) {
    for (int n = 0; n < CNInput::kNumberBindingCount; ++n) {
        const std::string& name = Input::PadControlName(n);
        // Numbers without a control have an empty name and are skipped.
        if (name.empty()) continue;
        EXPECT_EQ(Input::PadControlFromName(name), n) << name;
        // Never a key's name, so a rebinding knows which table it means.
        EXPECT_LT(Input::KeyCodeFromName(name), 0) << name;
    }
    EXPECT_EQ(Input::PadControlName(Platform::kPadA), "Pad A");
    EXPECT_EQ(Input::PadControlName(41), "Pad RT");
    // Numbers out of range give an empty name; lookup by name is case-sensitive and returns -1 for
    // an empty or unknown name.
    EXPECT_EQ(Input::PadControlName(127), "");
    EXPECT_EQ(Input::PadControlName(-1), "");
    EXPECT_EQ(Input::PadControlFromName(""), -1);
    EXPECT_EQ(Input::PadControlFromName("pad a"), -1);
}
