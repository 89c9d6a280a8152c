// The launcher and options dialogs on GTK, driven by programmatic clicks on a virtual display.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "Platform/Dialogs/LauncherDialog.h"
#include "Platform/Dialogs/VirtualDisplay.h"
#include "Platform/Dialogs/WebViewHost.h"
#include "support/TempDir.h"

namespace {

using namespace Platform::Dialogs;

// Records each controller call as a string in calls, so tests can compare the exact order. The map
// starts with 1007, 1009 and 1010 checked and 1008 unchecked.
class RecordingOptions : public IOptionsController {
public:
    void Init() override { calls.push_back("init"); }
    // at() throws std::out_of_range for a control missing from the map, so the dialog may ask only
    // about 1007 to 1010.
    bool IsChecked(int control) const override { return checked.at(control); }
    // 1007 is enabled only while 1009 is checked, and every other control is always enabled. In
    // OptionsDialogOverTheLauncher, clicking 1009 turns it off, and 1007 then reads as not
    // sensitive yet still checked.
    bool IsEnabled(int control) const override { return control != 1007 || checked.at(1009); }
    // The only way a checkbox change reaches the controller; reads through IsChecked leave no
    // entry in calls.
    void SetChecked(int control, bool value) override {
        calls.push_back("check " + std::to_string(control) + (value ? " on" : " off"));
        checked[control] = value;
    }
    // Answers the control id itself, so the run's result shows which button the dialog passed on.
    int Command(int control) override {
        calls.push_back("command " + std::to_string(control));
        return control;
    }
    // Answers 1002, the same result the launcher's Close gives, so a closed window and button 1002
    // end the run alike.
    int Close() override {
        calls.push_back("close");
        return 1002;
    }
    std::map<int, bool> checked{{1007, true}, {1008, false}, {1009, true}, {1010, true}};
    std::vector<std::string> calls;
};

// Three fixed items with item 1 preselected. Each command is logged together with whatever item
// Select last stored.
class RecordingLauncher : public ILauncherController {
public:
    std::vector<std::string> Items() const override { return {"640 x 480 (4:3)", "1024 x 768 (4:3)", "1366 x 768"}; }
    int Selection() const override { return 1; }
    void Select(int item) override { selected = item; }
    int Command(int command) override {
        calls.push_back("command " + std::to_string(command) + " item " + std::to_string(selected));
        // Only 1001 answers 0, and the other commands answer themselves. In the tests a 1001 click
        // opens the options dialog and the launcher is then shown again, while the other buttons
        // end RunLauncherDialog with their own id.
        return command == 1001 ? 0 : command;
    }
    int Close() override {
        calls.push_back("close");
        return 1002;
    }
    IOptionsController& Options() override { return options; }
    // -2 would show up in a logged command if the dialog never called Select. The page test
    // expects "item 1" without any SelectItem, which holds only if the dialog passes the
    // preselection to Select.
    int selected = -2;
    std::vector<std::string> calls;
    RecordingOptions options;
};

// Every test here is skipped, not failed, when no X display can be had or InitDialogs reports an
// error.
class LauncherDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kxtest::VirtualDisplay::Available()) GTEST_SKIP() << kxtest::VirtualDisplay::Reason();
        std::string error;
        if (!InitDialogs(&error)) GTEST_SKIP() << error;
    }
    // Clears the hooks after each test, because their lambdas capture locals of a test that has
    // ended.
    void TearDown() override { SetDialogTestHooks(nullptr); }
};

// The hook copies what it reads into locals and ends the dialog with 1002; the checks run after
// RunLauncherDialog returns.
TEST_F(LauncherDialogTest, ShowsTheListWithItsPreselectionAndTheButtons) {
    RecordingLauncher launcher;
    std::vector<std::string> items;
    int active = -1, defaultButton = 0, focused = 0;
    std::string title;
    bool modal = false;
    DialogTestHooks hooks;
    hooks.launcherShown = [&](IDialogDriver& d) {
        items = d.Items();
        active = d.ActiveItem();
        title = d.Title();
        defaultButton = d.DefaultButton();
        focused = d.FocusedControl();
        modal = d.IsModal();
        d.Click(1002);
    };
    SetDialogTestHooks(&hooks);
    EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1002);
    EXPECT_EQ(items, launcher.Items());
    EXPECT_EQ(active, 1);
    EXPECT_EQ(title, "Korvaxa");
    EXPECT_EQ(defaultButton, 1000);
    // Enter plays: the keyboard starts on "Play!", not on the list (which would open on Enter).
    EXPECT_EQ(focused, 1000);
    EXPECT_TRUE(modal);
}

// A fresh launcher for each of 1000, 1002 and 1003. Each button must give exactly one logged
// command carrying item 2 and make the run return that button.
TEST_F(LauncherDialogTest, ButtonsGiveTheirResultsWithTheChosenItem) {
    for (int button : {1000, 1002, 1003}) {
        RecordingLauncher launcher;
        DialogTestHooks hooks;
        hooks.launcherShown = [&](IDialogDriver& d) {
            d.SelectItem(2);
            EXPECT_TRUE(d.Click(button));
        };
        SetDialogTestHooks(&hooks);
        EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), button);
        EXPECT_EQ(launcher.calls, (std::vector<std::string>{"command " + std::to_string(button) + " item 2"}));
    }
}

// Closing the window calls only the launcher's Close, and its 1002 becomes the run's result.
TEST_F(LauncherDialogTest, ClosingTheLauncherIsQuit) {
    RecordingLauncher launcher;
    DialogTestHooks hooks;
    hooks.launcherShown = [](IDialogDriver& d) { d.Close(); };
    SetDialogTestHooks(&hooks);
    EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1002);
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{"close"}));
}

// The first launcher show clicks 1001 to open the options dialog; the second, after the options
// dialog closes with button 1, clicks 1002 to end the run. The options log must hold init, the
// 1009 change and command 1, and nothing else.
TEST_F(LauncherDialogTest, OptionsDialogOverTheLauncher) {
    RecordingLauncher launcher;
    int launcherShows = 0;
    bool motionBlurSensitiveBefore = false, motionBlurSensitiveAfter = true, motionBlurChecked = false;
    bool smokeChecked = true, modal = false;
    int defaultButton = 0, focused = 0;
    DialogTestHooks hooks;
    hooks.launcherShown = [&](IDialogDriver& d) {
        ++launcherShows;
        d.Click(launcherShows == 1 ? 1001 : 1002);
    };
    hooks.optionsShown = [&](IDialogDriver& d) {
        motionBlurSensitiveBefore = d.IsSensitive(1007);
        smokeChecked = d.IsChecked(1010);
        modal = d.IsModal();
        defaultButton = d.DefaultButton();
        focused = d.FocusedControl();
        d.Click(1009); // Bloom off
        motionBlurSensitiveAfter = d.IsSensitive(1007);
        motionBlurChecked = d.IsChecked(1007);
        d.Click(1);
    };
    SetDialogTestHooks(&hooks);
    EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1002);
    EXPECT_EQ(launcherShows, 2);
    EXPECT_TRUE(motionBlurSensitiveBefore);
    EXPECT_FALSE(motionBlurSensitiveAfter);
    EXPECT_TRUE(motionBlurChecked);
    EXPECT_TRUE(smokeChecked);
    EXPECT_TRUE(modal);
    EXPECT_EQ(defaultButton, 1);
    EXPECT_EQ(focused, 1);
    EXPECT_EQ(launcher.options.calls, (std::vector<std::string>{"init", "check 1009 off", "command 1"}));
}

// Whether the options dialog ends by button 2 or by closing, the controller gets only that one
// call after init. The launcher then reappears, and its 1000 click becomes the result.
TEST_F(LauncherDialogTest, OptionsCancelAndClose) {
    for (bool cancel : {true, false}) {
        RecordingLauncher launcher;
        int shows = 0;
        DialogTestHooks hooks;
        hooks.launcherShown = [&](IDialogDriver& d) { d.Click(++shows == 1 ? 1001 : 1000); };
        hooks.optionsShown = [&](IDialogDriver& d) {
            if (cancel)
                d.Click(2);
            else
                d.Close();
        };
        SetDialogTestHooks(&hooks);
        EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1000);
        EXPECT_EQ(launcher.options.calls, (std::vector<std::string>{"init", cancel ? "command 2" : "close"}));
    }
}

// SIGTERM is raised inside a hook while the launcher or the options dialog is showing. Either way
// the run returns 1002, and the launcher's last call is close. When the options dialog is showing,
// it is closed first.
TEST_F(LauncherDialogTest, TerminationSignalQuitsTheLauncher) {
    for (bool inOptions : {false, true}) {
        SCOPED_TRACE(inOptions);
        RecordingLauncher launcher;
        DialogTestHooks hooks;
        hooks.launcherShown = [&](IDialogDriver& d) {
            if (inOptions)
                d.Click(1001);
            else
                ::raise(SIGTERM);
        };
        hooks.optionsShown = [](IDialogDriver&) { ::raise(SIGTERM); };
        SetDialogTestHooks(&hooks);
        EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1002);
        EXPECT_EQ(launcher.calls.back(), "close");
        if (inOptions) {
            EXPECT_EQ(launcher.options.calls, (std::vector<std::string>{"init", "close"}));
        }
    }
    // The signal's handling ends with the launcher: what was in place before is back.
    struct sigaction now {};
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// The launcher's page: a page of the game root in the browser area, which can start nothing.

// A launcher whose page is a file of a temporary game root.
class PageLauncher : public RecordingLauncher {
public:
    // The page address and root come from the fixture's SetUp; notShown gathers each reason the
    // dialog gives for not showing the page.
    std::string PageAddress() const override { return address; }
    std::string PageRoot() const override { return root; }
    void PageNotShown(const std::string& reason) override { notShown.push_back(reason); }
    std::string address, root;
    std::vector<std::string> notShown;
};

// Wait passed to WaitForPage in every page test.
constexpr int kPageWait = 90000; // the web engine starts its page process on a loaded machine

class LauncherPageTest : public LauncherDialogTest {
protected:
    // Builds a game root with a linked pair of pages and a binary file, plus outside.html placed
    // beside the root rather than inside it.
    void SetUp() override {
        LauncherDialogTest::SetUp();
        // A skipped base SetUp returns here, so no files are written.
        if (IsSkipped()) return;
        dir.Write("game/Data/Launcher/index.html",
                  "<!doctype html><html><head><title>Demo launcher page</title></head><body><h1>Demo</h1>"
                  "<a id=next href=\"next.html\">next</a></body></html>");
        dir.Write("game/Data/Launcher/next.html", "<html><head><title>Next page</title></head><body></body></html>");
        // The length of 9 keeps the leading zero byte: three escaped bytes plus "binary". Built
        // from the literal alone, the string would stop at that first zero.
        dir.Write("game/Data/Launcher/data.bin", std::string("\x00\x01\x02binary", 9));
        dir.Write("outside.html", "<html><head><title>Outside</title></head></html>");
        launcher.root = dir.Path() + "/game";
        launcher.address = "file://" + dir.Path() + "/game/Data/Launcher/index.html";
    }
    kxtest::TempDir dir;
    PageLauncher launcher;
};

// The fixture's launcher is reused for both buttons, so calls is cleared on each pass.
// g_webViewHost must be set while the dialog is up and null again once it returns.
TEST_F(LauncherPageTest, PageLoadsBesideTheListAndTheButtonsStillAnswer) {
    for (int button : {1000, 1002}) {
        SCOPED_TRACE(button);
        launcher.calls.clear();
        bool loaded = false;
        std::string title;
        int width = 0, height = 0;
        DialogTestHooks hooks;
        hooks.launcherShown = [&](IDialogDriver& d) {
            loaded = d.WaitForPage(kPageWait);
            title = d.PageTitle();
            d.PageSize(width, height);
            EXPECT_NE(g_webViewHost, nullptr);
            d.Click(button);
        };
        SetDialogTestHooks(&hooks);
        EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), button);
        EXPECT_TRUE(loaded);
        EXPECT_EQ(title, "Demo launcher page");
        // The page has the browser area to itself, above the list.
        EXPECT_GE(width, 600);
        EXPECT_GE(height, 300);
        EXPECT_EQ(launcher.calls, (std::vector<std::string>{"command " + std::to_string(button) + " item 1"}));
        EXPECT_TRUE(launcher.notShown.empty()) << launcher.notShown.front();
        // The browser is closed and its host released with the launcher.
        EXPECT_EQ(g_webViewHost, nullptr);
    }
}

// PageRefusals is a running count, so each reading includes the refusals before it. A navigation
// counts as refused when PageAddress stays the same.
TEST_F(LauncherPageTest, ThePageStaysAmongTheGameRootsFilesAndDownloadsNothing) {
    int refusedOutside = 0, refusedDownload = 0;
    DialogTestHooks hooks;
    hooks.launcherShown = [&](IDialogDriver& d) {
        ASSERT_TRUE(d.WaitForPage(kPageWait));
        const std::string page = d.PageAddress();
        d.RunPageScript("location.href = 'file://" + dir.Path() + "/outside.html';", 3000);
        EXPECT_EQ(d.PageAddress(), page);
        refusedOutside = d.PageRefusals();
        d.RunPageScript("location.href = 'file:///etc/hostname';", 2000);
        EXPECT_EQ(d.PageAddress(), page);
        d.RunPageScript("location.href = 'data.bin';", 3000);
        EXPECT_EQ(d.PageAddress(), page);
        refusedDownload = d.PageRefusals();
        // A page opens no window (the engine blocks it, or the host refuses it).
        d.RunPageScript("window.open('next.html');", 2000);
        EXPECT_EQ(d.PageAddress(), page);
        // A link to another page of the game root is followed.
        d.RunPageScript("document.getElementById('next').click();", 0);
        // The click runs with no wait, then up to 100 empty scripts with a wait of 100 each give
        // the navigation time to land on next.html.
        for (int i = 0; i < 100 && d.PageAddress().find("next.html") == std::string::npos; ++i)
            d.RunPageScript("", 100);
        EXPECT_NE(d.PageAddress().find("next.html"), std::string::npos) << d.PageAddress();
        d.Click(1002);
    };
    SetDialogTestHooks(&hooks);
    EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1002);
    EXPECT_GE(refusedOutside, 1);
    EXPECT_GE(refusedDownload, refusedOutside + 2); // the system file, then the download
}

// A page that fails to load must produce exactly one notShown reason naming the file, and the
// buttons must still answer.
TEST_F(LauncherPageTest, APageThatCannotBeShownLeavesTheLauncherWorking) {
    launcher.address = "file://" + dir.Path() + "/game/Data/Launcher/missing.html";
    bool loaded = true;
    DialogTestHooks hooks;
    hooks.launcherShown = [&](IDialogDriver& d) {
        loaded = d.WaitForPage(kPageWait);
        d.Click(1000);
    };
    SetDialogTestHooks(&hooks);
    EXPECT_EQ(RunLauncherDialog(launcher, "Korvaxa"), 1000);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(launcher.notShown.size(), 1u);
    EXPECT_NE(launcher.notShown[0].find("missing.html"), std::string::npos) << launcher.notShown[0];
}

// Each row gives a target, the page it is leaving and whether MayNavigate allows it. A file must
// resolve, after "..", to a path under the root, and "korvaxa-other" shows that a shared name
// prefix is not enough. A file page may not leave for the web, while a web page may move between
// http and https or into the root. about:blank is allowed, and data, javascript and ftp are
// refused.
TEST(WebViewHostRules, WhereThePageMayGo) {
    struct Case {
        const char* uri;
        const char* address;
        bool allowed;
    };
    const std::string root = "/games/korvaxa";
    const Case cases[] = {
        {"file:///games/korvaxa/Data/Launcher/next.html", "file:///games/korvaxa/Data/Launcher/index.html", true},
        {"file:///games/korvaxa/Data/Launcher/../../Data/x.html", "file:///games/korvaxa/index.html", true},
        {"file:///games/korvaxa/../other/x.html", "file:///games/korvaxa/index.html", false},
        {"file:///games/korvaxa-other/x.html", "file:///games/korvaxa/index.html", false},
        {"file:///etc/passwd", "file:///games/korvaxa/index.html", false},
        {"https://example.org/", "file:///games/korvaxa/index.html", false},
        {"https://example.org/news", "https://example.org/", true},
        {"http://example.org/news", "https://example.org/", true},
        {"file:///games/korvaxa/index.html", "https://example.org/", true},
        {"file:///etc/passwd", "https://example.org/", false},
        {"about:blank", "file:///games/korvaxa/index.html", true},
        {"data:text/html,<b>x</b>", "file:///games/korvaxa/index.html", false},
        {"javascript:alert(1)", "https://example.org/", false},
        {"ftp://example.org/", "https://example.org/", false},
    };
    // A failing row reports its target and origin, so the broken rule can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(WebViewHost::MayNavigate(c.uri, c.address, root), c.allowed) << c.uri << " from " << c.address;
}

} // namespace
