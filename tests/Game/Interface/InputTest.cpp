// Keyboard and pointer input through the installed broadcasts: focus, button states and the
// commands sent, as a table of event sequences.

#include "InterfaceFixture.h"

#include <sstream>

#include "Input/InterfaceBroadcasts.h"
#include "Script/PLuaScript.h"

using namespace interfacetest;

namespace {

// Two overlapping buttons (b1 loaded first), a plain window, the pointer picture.
const char* const kMenu = "button\nb1 0,0,100,100\nb1o 0,0,100,100\nb1p 0,0,100,100\n"
                          "button\nb2 50,50,100,100\nb2o 50,50,100,100\nb2p 50,50,100,100\n"
                          "window\nw 300,0,50,50\n"
                          "window\ncursor 0,0,8,8\n";

class InputTest : public InterfaceTest {
protected:
    void SetUp() override {
        InterfaceTest::SetUp();
        InstallInterfaceBroadcasts();
    }
    void TearDown() override {
        // An interface whose script joined the scene is held on the script's behalf and stays
        // on the live list: closed, it covers nothing in the tests that follow.
        for (CPInterface* ui : CPInterface::TopmostFirst()) ui->Deactivate();
        SetInterfaceBroadcasts(nullptr);
        InterfaceTest::TearDown();
    }

    CPSmartPtr<CPInterface> Menu(const std::string& name, const std::string& body = kMenu, int layer = 0) {
        WriteLayout(name, Header() + body);
        auto ui = Load(name, layer);
        ui->SetScript(CPSmartPtr<CPLuaScript>(new CPLuaScript()));
        ui->SilentActivate(450);
        TakeCommands();
        return ui;
    }

    // Runs "move x y", "down x y", "up x y", "enter_down", "enter_up", "menu_up", "menu_down",
    // "menu_left", "menu_right", "next", "previous", "activate", "deactivate", "disable n",
    // "hide n" and "cursor n", separated by ";".
    void Run(CPInterface& ui, const std::string& events) {
        IPInterfaceBroadcasts* b = GetInterfaceBroadcasts();
        ASSERT_NE(b, nullptr);
        std::stringstream all(events);
        std::string event;
        while (std::getline(all, event, ';')) {
            std::stringstream in(event);
            std::string word, name;
            float x = 0, y = 0;
            in >> word;
            if (word == "move" || word == "down" || word == "up") in >> x >> y;
            if (word == "disable" || word == "hide" || word == "cursor") in >> name;
            if (word == "move")
                b->BroadcastMouseMove(x, y);
            else if (word == "down")
                b->BroadcastMouseDown(0, x, y);
            else if (word == "up")
                b->BroadcastMouseUp(0, x, y);
            else if (word == "enter_down")
                b->BroadcastEnterDown();
            else if (word == "enter_up")
                b->BroadcastEnterUp();
            else if (word == "menu_up")
                b->BroadcastMenuUp();
            else if (word == "menu_down")
                b->BroadcastMenuDown();
            else if (word == "menu_left")
                b->BroadcastMenuLeft();
            else if (word == "menu_right")
                b->BroadcastMenuRight();
            else if (word == "next")
                BroadcastFocusNext();
            else if (word == "previous")
                BroadcastFocusPrevious();
            else if (word == "activate")
                ui.SilentActivate(450);
            else if (word == "deactivate")
                ui.Deactivate();
            else if (word == "disable")
                ui.FindElement(name)->SetEnabled(false);
            else if (word == "hide")
                ui.FindElement(name)->SetVisible(false);
            else if (word == "cursor")
                ui.SetCursor(name);
            else
                FAIL() << "unknown event " << word;
        }
    }

    static std::string Focus(const CPInterface& ui) { return ui.GetFocus() ? ui.GetFocus()->GetName() : "-"; }
    static int State(const CPInterface& ui, const std::string& name) {
        return static_cast<const CPButton*>(ui.FindElement(name))->GetState();
    }
};

struct Case {
    const char* what;
    std::string events;
    std::vector<std::string> commands;
    std::string focus;
    int b1, b2;
};

TEST_F(InputTest, EventSequences) {
    const Case cases[] = {
        {"overlapping buttons: the later one takes the focus, both report",
         "move 60 60",
         {"category interface mouse_move 0.06,0.08", "category interface mouse_button_over b2",
          "category interface mouse_window_over2 b2,t", "category interface mouse_window_over2 b1,t"},
         "b2",
         0,
         1},
        {"moving within a button repeats over; leaving sends out once",
         "move 10 10;move 20 20;move 500 500",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "category interface mouse_move 0.02,0.03",
          "category interface mouse_button_over b1", "category interface mouse_window_over2 b1,t",
          "category interface mouse_move 0.49,0.65", "category interface mouse_button_out b1"},
         "-",
         0,
         0},
        {"a click sends the button to the interface's script",
         "move 10 10;down 10 10;up 10 10",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "object script button b1"},
         "b1",
         1,
         0},
        {"the pointer moving within the held button still clicks",
         "move 10 10;down 10 10;move 20 20;up 20 20",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "category interface mouse_move 0.02,0.03",
          "category interface mouse_button_over b1", "category interface mouse_window_over2 b1,t",
          "object script button b1"},
         "b1",
         1,
         0},
        {"press on one button, release on another: no click",
         "move 10 10;down 10 10;move 140 140;up 140 140",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "category interface mouse_move 0.14,0.18",
          "category interface mouse_button_out b1", "category interface mouse_button_over b2",
          "category interface mouse_window_over2 b2,t"},
         "b2",
         0,
         1},
        {"press on one button, release where another lies over it: no click",
         "move 10 10;down 10 10;move 60 60;up 60 60",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "category interface mouse_move 0.06,0.08",
          "category interface mouse_button_over b2", "category interface mouse_window_over2 b2,t",
          "category interface mouse_window_over2 b1,t"},
         "b2",
         0,
         1},
        // A plain window answers where a release lands, whatever was pressed: a drop.
        {"press on a button, release on a plain window: the window reports the release",
         "move 10 10;down 10 10;move 310 10;up 310 10",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "category interface mouse_move 0.30,0.01",
          "category interface mouse_button_out b1", "category interface mouse_window_over w",
          "category interface mouse_window_over2 w,t", "object script window w,310.00,10.00"},
         "w",
         0,
         0},
        {"press, move off, release: no click",
         "move 10 10;down 10 10;move 500 500;up 500 500",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t", "category interface mouse_move 0.49,0.65",
          "category interface mouse_button_out b1"},
         "-",
         0,
         0},
        {"a plain window reports over and its release",
         "move 310 10;down 310 10;up 310 10",
         {"category interface mouse_move 0.30,0.01", "category interface mouse_window_over w",
          "category interface mouse_window_over2 w,t", "object script window w,310.00,10.00"},
         "w",
         0,
         0},
        {"a deactivated interface takes no click",
         "move 10 10;deactivate;down 10 10;up 10 10",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t"},
         "b1",
         1,
         0},
        {"a deactivated interface gains no focus but keeps its pointer position",
         "deactivate;move 10 10",
         {"category interface mouse_move 0.01,0.01"},
         "-",
         0,
         0},
        {"Enter presses and releases a focused button at its corner",
         "next;enter_down;enter_up",
         {"category interface mouse_button_over b1", "object script button b1"},
         "b1",
         1,
         0},
        // b2's test point lies inside b1, so b1 is not left: the move alone cancels its press.
        {"Enter held while the focus moves on: the release clicks nothing, the pressed look goes",
         "next;enter_down;next;enter_up",
         {"category interface mouse_button_over b1", "category interface mouse_button_over b2"},
         "b2",
         0,
         1},
        {"Enter held while the focus goes round and back: the press was cancelled on the way",
         "next;enter_down;next;next;enter_up",
         {"category interface mouse_button_over b1", "category interface mouse_button_over b2",
          "category interface mouse_button_out b2", "category interface mouse_button_over b1"},
         "b1",
         1,
         0},
        {"a release no press came before clicks nothing",
         "next;enter_up",
         {"category interface mouse_button_over b1"},
         "b1",
         1,
         0},
        {"a mouse release no press came before clicks nothing",
         "move 10 10;up 10 10",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1",
          "category interface mouse_window_over2 b1,t"},
         "b1",
         1,
         0},
        {"a button disabled while Enter is held does not click",
         "next;enter_down;disable b1;enter_up",
         {"category interface mouse_button_over b1"},
         "b1",
         1,
         0},
        {"a screen closed and shown again while Enter is held: no click",
         "next;enter_down;deactivate;activate;enter_up",
         {"category interface mouse_button_over b1"},
         "b1",
         1,
         0},
        {"Enter on a focused window does nothing",
         "move 310 10;enter_down;enter_up",
         {"category interface mouse_move 0.30,0.01", "category interface mouse_window_over w",
          "category interface mouse_window_over2 w,t"},
         "w",
         0,
         0},
        // b2's test point (its corner plus 1) lies inside b1 too, so b1 is not left on the way.
        {"next with no focus takes the first button; next again the second; then back",
         "next;next;next",
         {"category interface mouse_button_over b1", "category interface mouse_button_over b2",
          "category interface mouse_button_out b2", "category interface mouse_button_over b1"},
         "b1",
         1,
         0},
        {"previous with no focus takes the last usable button",
         "previous",
         {"category interface mouse_button_over b2"},
         "b2",
         0,
         1},
        {"previous wraps from the first button to the last",
         "next;previous",
         {"category interface mouse_button_over b1", "category interface mouse_button_over b2"},
         "b2",
         1,
         1},
        {"next with every button disabled does nothing", "disable b1;disable b2;next;previous", {}, "-", 0, 0},
        {"next skips a hidden first button", "hide b1;next", {"category interface mouse_button_over b2"}, "b2", 0, 1},
        {"the arrows reach the script of an active interface, up sending menu_down",
         "menu_down;menu_up;menu_left;menu_right",
         {"object script menu_down ", "object script menu_up ", "object script menu_left ",
          "object script menu_right "},
         "-",
         0,
         0},
        {"an inactive interface's script gets no arrows and no keyboard focus",
         "deactivate;menu_down;menu_left;next;enter_down",
         {},
         "-",
         0,
         0},
        {"without a pointer picture the mouse gives no focus, the keyboard still does",
         "cursor none;move 10 10;next",
         {"category interface mouse_move 0.01,0.01", "category interface mouse_button_over b1"},
         "b1",
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The previous case's interface goes before this one is made.
        for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
        auto ui = Menu("t");
        Run(*ui, c.events);
        EXPECT_EQ(TakeCommands(), c.commands);
        EXPECT_EQ(Focus(*ui), c.focus);
        EXPECT_EQ(State(*ui, "b1"), c.b1);
        EXPECT_EQ(State(*ui, "b2"), c.b2);
        ui->Deactivate();
    }
}

// Two screens shown at once: the one on top takes the pointer where it has an element, and the
// one beneath sees the pointer over none of its own there, so a click never goes through.
TEST_F(InputTest, TheTopmostInterfaceTakesThePointerAndTheOnesBeneathDoNot) {
    auto older = Menu("older");
    auto newer = Menu("newer");
    Run(*newer, "move 10 10");
    const auto commands = TakeCommands();
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[1], "category interface mouse_button_over b1");
    EXPECT_EQ(commands[2], "category interface mouse_window_over2 b1,newer");
    EXPECT_EQ(Focus(*older), "-");
    EXPECT_EQ(Focus(*newer), "b1");
    // Where only the one beneath has an element, it gets the pointer.
    Run(*newer, "move 320 10");
    EXPECT_EQ(Focus(*newer), "w");
    EXPECT_EQ(Focus(*older), "-") << "w lies at the same place in both";
}

// The options' "back" lies over the main menu's "quit": a click on it closes the options and
// nothing else, and the menu beneath gets the pointer back when the options close.
TEST_F(InputTest, AClickReachesOnlyTheScreenOnTop) {
    auto menu = Menu("menu",
                     "button\nquit 0,0,100,40\nquito 0,0,100,40\nquitp 0,0,100,40\n"
                     "window\ncursor 0,0,8,8\n",
                     3);
    auto options = Menu("options",
                        "window\npanel 0,0,400,300\n"
                        "button\nback 10,10,80,20\nbacko 10,10,80,20\nbackp 10,10,80,20\n"
                        "window\ncursor 0,0,8,8\n",
                        3);
    struct Case {
        const char* what;
        std::string events;
        std::string clicked;
    } cases[] = {
        {"back over quit", "move 20 15;down 20 15;up 20 15", "object script button back"},
        {"the panel over quit takes the click itself", "move 95 35;down 95 35;up 95 35",
         "object script window panel,95.00,35.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TakeCommands();
        Run(*options, c.events);
        std::vector<std::string> clicks;
        for (const std::string& command : TakeCommands())
            if (command.rfind("object script", 0) == 0) clicks.push_back(command);
        EXPECT_EQ(clicks, (std::vector<std::string>{c.clicked}));
        EXPECT_EQ(Focus(*menu), "-");
        EXPECT_EQ(State(*menu, "quit"), 0);
    }
    // Closed: the pointer test runs again, and "quit" beneath is under the pointer now.
    Run(*options, "move 20 15");
    options->Deactivate();
    EXPECT_EQ(Focus(*menu), "quit");
}

TEST_F(InputTest, AHigherLayerLiesOverANewerInterface) {
    auto top = Menu("top", kMenu, 3);
    auto hud = Menu("hud", kMenu, 1);
    Run(*hud, "move 10 10;down 10 10;up 10 10");
    EXPECT_EQ(Focus(*top), "b1");
    EXPECT_EQ(Focus(*hud), "-");
    EXPECT_EQ(State(*top, "b1"), 1);
    EXPECT_EQ(State(*hud, "b1"), 0);
}

TEST_F(InputTest, WhatIsHiddenOrClosedCoversNothing) {
    struct Case {
        const char* what;
        std::string onTop;
        std::string beneath;
    } cases[] = {
        {"a hidden element of the screen on top", "hide b1;hide b2", "b1"},
        {"a disabled element of the screen on top", "disable b1;disable b2", "b1"},
        {"a closed screen on top", "deactivate", "b1"},
        {"an element shown on top", "", "-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
        auto beneath = Menu("beneath");
        auto top = Menu("top");
        Run(*top, c.onTop);
        Run(*top, "move 10 10");
        EXPECT_EQ(Focus(*beneath), c.beneath);
        top->Deactivate();
        beneath->Deactivate();
    }
}

TEST_F(InputTest, ThePointerPictureFollowsThePointer) {
    auto ui = Menu("follow");
    Run(*ui, "move 33 44");
    EXPECT_FLOAT_EQ(ui->GetPointerObject()->GetPosition().x, 33.0f);
    EXPECT_FLOAT_EQ(ui->GetPointerObject()->GetPosition().y, 44.0f);
    EXPECT_FLOAT_EQ(ui->GetPointerX(), 33.0f);
    // A picture the interface chose not to have is hidden; "cursor" brings it back there.
    ui->SetCursor("other");
    EXPECT_FALSE(ui->GetPointerObject());
    ui->SetCursor("cursor");
    ASSERT_TRUE(ui->GetPointerObject());
    EXPECT_TRUE(ui->GetPointerObject()->IsVisible());
    EXPECT_FLOAT_EQ(ui->GetPointerObject()->GetPosition().x, 33.0f);
}

TEST_F(InputTest, ActivationRepeatsThePointerTestAndKeepsTheFocus) {
    auto ui = Menu("again");
    Run(*ui, "move 10 10");
    ui->Deactivate();
    EXPECT_EQ(Focus(*ui), "b1");
    TakeCommands();
    // No input task: the cursor reads (0, 0), which lies on b1's corner.
    ui->Activate(450);
    EXPECT_TRUE(ui->IsActive());
    const auto commands = TakeCommands();
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands[0], "category interface mouse_move 0.00,0.00");
    EXPECT_EQ(Focus(*ui), "b1");
}

TEST_F(InputTest, AHoverRebuildsTheBatchWithTheStatePicture) {
    auto ui = Menu("hover", "button\nb 0,0,10,10\nbo 0,0,20,20\nbp 0,0,30,30\nwindow\ncursor 0,0,1,1\n");
    Run(*ui, "move 5 5");
    const auto& v = ui->GetBatch()->ModelVertices();
    ASSERT_EQ(v.size(), 4u);
    EXPECT_FLOAT_EQ(v[2].x, 19.5f);
    EXPECT_FLOAT_EQ(ui->GetBatch()->WorldVertices()[2].x, 19.5f);
}

// The batch shows the pressed picture while Enter is held on a button, and the normal one again
// as soon as the focus moves off it, whether the focus leaves the button's rectangle or goes to
// a button lying over it.
TEST_F(InputTest, MovingTheFocusOffAHeldButtonRedrawsItUnpressed) {
    struct Case {
        const char* what;
        const char* second;
    } cases[] = {{"elsewhere", "b 100,0,10,10"}, {"over it", "b 5,5,10,10"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
        const std::string second = c.second;
        auto ui = Menu("held", "button\na 0,0,10,10\nao 0,0,20,20\nap 0,0,30,30\nbutton\n" + second + "\n" + second +
                                   "\n" + second + "\nwindow\ncursor 0,0,1,1\n");
        const auto& v = ui->GetBatch()->ModelVertices();
        Run(*ui, "next;enter_down");
        ASSERT_EQ(v.size(), 8u);
        EXPECT_FLOAT_EQ(v[2].x, 29.5f) << "pressed";
        Run(*ui, "next");
        ASSERT_EQ(v.size(), 8u);
        EXPECT_FLOAT_EQ(v[2].x, 9.5f) << "normal";
        Run(*ui, "enter_up");
        for (const std::string& command : TakeCommands()) EXPECT_NE(command, "object script button a");
        EXPECT_FLOAT_EQ(v[2].x, 9.5f);
        ui->Deactivate();
    }
}

TEST_F(InputTest, AButtonAScriptMovedAnswersWhereItIsDrawn) {
    auto ui = Menu("moved", "button\nb 0,0,10,10\nbo 0,0,10,10\nbp 0,0,10,10\nwindow\ncursor 0,0,1,1\n");
    ui->FindElement("b")->SetPosition(200.0f, 200.0f);
    Run(*ui, "move 5 5");
    EXPECT_EQ(Focus(*ui), "-");
    Run(*ui, "move 205 205");
    EXPECT_EQ(Focus(*ui), "b");
}

} // namespace
