// Start-up, the main loop and shut-down of CPApplication::Run with recording fakes in the
// start-up registry, and the ways out of a run with their exit statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "AppFakes.h"
#include "Framework/PLog.h"
#include "Framework/PStringSplitter.h"
#include "Platform/System/AtomicFile.h"
#include "support/EngineGlobals.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

namespace {

using apptest::FakeTask;
using apptest::Journal;

// The fixture fills the start-up registry with fakes that append each step to journal. The script
// factory is replaced so the "main" task ends the game on its second update.
class ApplicationTest : public ::testing::Test {
protected:
    // Every engine global the test sets is put back when the fixture goes.
    kxtest::EngineGlobals globals;

    void SetUp() override {
        // Clearing a previous run's state first keeps kernel tasks and settings from leaking into
        // this run.
        apptest::CleanUpAfterRun();
        apptest::FillWithFakes(GetStartupRegistry(), journal);
        // "main" ends the game on its second pass, so every task runs once first.
        GetStartupRegistry().getScript = [this](const std::string& name) {
            journal.push_back("getScript " + name);
            auto* task = new FakeTask(name, journal);
            task->onUpdate = [this] { OnMainUpdate(); };
            return CPSmartPtr<IPTask>(task);
        };
        log.Clear();
    }
    // Capture stops before the clean-up, so lines printed during clean-up are not checked.
    void TearDown() override {
        log.Stop();
        apptest::CleanUpAfterRun();
    }

    // The first pass records each active task as class@priority, and the second kills every task.
    // The loop therefore runs exactly two passes.
    void OnMainUpdate() {
        if (++mainPasses == 1) {
            for (const auto& task : CPTaskKernel::GetInstance()->ActiveTasks())
                firstPassOrder.push_back(task->GetClassName() + "@" + std::to_string(task->GetPriority()));
        } else {
            CPTaskKernel::GetInstance()->KillAllTasks();
        }
    }

    int Run() {
        CPApplication application;
        return application.Run(nullptr, 1);
    }

    // True if any captured log line contains part.
    bool Logged(const std::string& part) const {
        return std::any_of(log.Lines().begin(), log.Lines().end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }
    bool Journaled(const std::string& line) const {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }

    kxtest::TempGameRoot root;
    Journal journal;
    LogCapture log;
    std::vector<std::string> firstPassOrder;
    int mainPasses = 0;
};

// The first pass lists tasks by rising priority, from the timer at 10 to the renderer at 10000,
// and the journal's updates follow that order. The timer is not a fake, so it never journals. The
// second pass stops after "main" because main kills every task.
TEST_F(ApplicationTest, StartUpCreatesEverythingInOrderAndRunsTheLoop) {
    EXPECT_EQ(Run(), kExitNormal);
    const Journal expected = {
        "launcher",
        "create scriptManager",
        "create effectManager",
        "create animationLibrary",
        "create audio",
        "create animationCache",
        "create gameData",
        "load scriptList",
        "load strings",
        "window \"Korvaxa\" 800x600 windowed",
        "hide cursor",
        "create music",
        "audio init",
        "listener position 0,0,0 velocity 0,0,0",
        "listener top 0,0,1 front 0,-1,0",
        "listener factors 1 0.2 0.1",
        "create renderer",
        "loading 5",
        "loading 10",
        "getScript main",
        "loading 15",
        "create particles",
        "loading 20",
        "create input",
        "create ai",
        "create physics",
        "create shots",
        "loading 25",
        "create fontManager",
        "load fonts",
        "loading 30",
        // The first pass, then the second, in which "main" ends the game.
        "update music",
        "update input",
        "update main",
        "update shots",
        "update particles",
        "update renderer",
        "update music",
        "update input",
        "update main",
        "audio releaseSounds",
        "save actions",
        "show cursor",
    };
    EXPECT_EQ(journal, expected);
    EXPECT_EQ(firstPassOrder, (std::vector<std::string>{"CPGlobalTimer@10", "FakeTask-music@12", "FakeTask-input@12",
                                                        "FakeTask-main@20", "FakeTask-shots@550",
                                                        "FakeTask-particles@9000", "FakeTask-renderer@10000"}));
    // Nothing may stay in the kernel after the run.
    EXPECT_TRUE(CPTaskKernel::GetInstance()->ActiveTasks().empty());
}

// Factories left null, and a default Renderer, are skipped with a log line, while the other steps
// still run. The "loading" marks are journaled only after the renderer's creation, so they are
// absent here.
TEST_F(ApplicationTest, AnEmptyFactorySkipsItsStepWithALogLine) {
    SPStartupRegistry& r = GetStartupRegistry();
    r.createEffectManager = nullptr;
    r.createParticleManager = nullptr;
    r.createAITask = nullptr;
    r.renderer = SPStartupRegistry::Renderer();
    EXPECT_EQ(Run(), kExitNormal);
    EXPECT_FALSE(Journaled("create particles"));
    EXPECT_FALSE(Journaled("loading 5"));
    EXPECT_TRUE(Journaled("create physics"));
    EXPECT_TRUE(Logged("the effect manager is not built"));
    EXPECT_TRUE(Logged("the particle manager is not built"));
    EXPECT_TRUE(Logged("the renderer is not built"));
    EXPECT_TRUE(Logged("the computer-driver task is not built"));
    // The loop still ran and ended normally, writing both files.
    EXPECT_EQ(mainPasses, 2);
    EXPECT_TRUE(Journaled("save actions"));
    EXPECT_TRUE(root.Exists("config.cfg"));
}

// "Play in a window" opens the game's window at the size chosen in the launcher's list when it
// fits the display's usable area with its frame, else at the largest listed size that does; the
// size is kept in "config.cfg" for the next start.
TEST_F(ApplicationTest, PlayInAWindowOpensTheWindowAtTheChosenSizeWithinTheScreen) {
    struct Case {
        std::pair<int, int> usable;
        const char* window;
        const char* config;
    };
    // A usable area of 1920×1053 fits the chosen 1024×768 with its frame. 1000×700 does not, so
    // 800×600 is opened instead. The chosen width is written to the config.
    const Case cases[] = {
        {{1920, 1053}, "window \"Korvaxa\" 1024x768 windowed", "screenWidth = 1024\r\n"},
        {{1000, 700}, "window \"Korvaxa\" 800x600 windowed", "screenWidth = 800\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Each case starts from a fresh registry, journal and pass count, as SetUp would give.
        apptest::CleanUpAfterRun();
        journal.clear();
        mainPasses = 0;
        apptest::FillWithFakes(GetStartupRegistry(), journal);
        GetStartupRegistry().getScript = [this](const std::string& name) {
            auto* task = new FakeTask(name, journal);
            task->onUpdate = [this] { OnMainUpdate(); };
            return CPSmartPtr<IPTask>(task);
        };
        // The config asks for 640×480 full screen; windowed play replaces both and writes
        // fullScreen = 0.
        root.Write("config.cfg", "screenWidth = 640\r\nscreenHeight = 480\r\nfullScreen = 1\r\n");
        GetStartupRegistry().usableScreenArea = [c] { return c.usable; };
        GetStartupRegistry().showLauncher = [](CPLauncherModel& model) {
            model.Select(1);
            return model.Command(kLauncherPlayWindowed);
        };
        EXPECT_EQ(Run(), kExitNormal);
        EXPECT_TRUE(Journaled(c.window));
        EXPECT_NE(root.Read("config.cfg").find(c.config), std::string::npos);
        EXPECT_NE(root.Read("config.cfg").find("fullScreen = 0\r\n"), std::string::npos);
    }
}

// Keys are read back from the written file in order, split on CRLF and cut before " = ". They must
// match the settings registry's 33 keys in its own order.
TEST_F(ApplicationTest, NormalEndWritesConfigInTheRegistryOrder) {
    root.Write("config.cfg", "screenWidth = 1024\r\nscreenHeight = 768\r\nscreenBPP = 32\r\nfullScreen = 0\r\n");
    GetStartupRegistry().showLauncher = [](CPLauncherModel& model) { return model.Command(kLauncherPlay); };
    EXPECT_EQ(Run(), kExitNormal);
    ASSERT_TRUE(root.Exists("config.cfg"));
    const std::string text = root.Read("config.cfg");
    std::vector<std::string> writtenKeys;
    CPStringSplitter lines(text, "\r\n");
    std::string line;
    while (lines.NextToken(line))
        if (!line.empty()) writtenKeys.push_back(line.substr(0, line.find(" = ")));
    std::vector<std::string> registryKeys;
    for (const auto& entry : CPSettings::GetInstance()->Map()) registryKeys.push_back(entry.first);
    EXPECT_EQ(writtenKeys, registryKeys);
    EXPECT_EQ(writtenKeys.size(), 33u);
    EXPECT_NE(text.find("screenWidth = 1024\r\n"), std::string::npos);
    EXPECT_NE(text.find("screenBPP = 32\r\n"), std::string::npos);
    EXPECT_FLOAT_EQ(g_interfaceScale, 1.0f);
}

// Quitting or closing the launcher journals only the launcher and the cursor being shown, and
// writes neither file.
TEST_F(ApplicationTest, QuitOrCloseInTheLauncherWritesNothing) {
    for (bool close : {false, true}) {
        journal.clear();
        GetStartupRegistry().showLauncher = [this, close](CPLauncherModel& model) {
            journal.push_back("launcher");
            return close ? model.Close() : model.Command(kLauncherQuit);
        };
        EXPECT_EQ(Run(), kExitNormal);
        EXPECT_EQ(journal, (Journal{"launcher", "show cursor"}));
        EXPECT_FALSE(root.Exists("config.cfg"));
        EXPECT_FALSE(root.Exists("Actions.cfg"));
    }
}

// A launcher that reports itself unavailable, or none at all, fails start-up with only the cursor
// restored.
TEST_F(ApplicationTest, LauncherThatCannotBeShownEndsStartUp) {
    GetStartupRegistry().showLauncher = [](CPLauncherModel&) { return kLauncherUnavailable; };
    EXPECT_EQ(Run(), kExitStartupFailed);
    EXPECT_EQ(journal, (Journal{"show cursor"}));
    EXPECT_FALSE(root.Exists("config.cfg"));
    GetStartupRegistry().showLauncher = nullptr;
    EXPECT_EQ(Run(), kExitStartupFailed);
    EXPECT_FALSE(root.Exists("config.cfg"));
}

// The fake renderer is built to refuse, so start-up stops before the loading marks, the loop and
// any saving.
TEST_F(ApplicationTest, RefusedRendererEndsStartUpWithNothingWritten) {
    GetStartupRegistry().renderer.create = [this] {
        journal.push_back("create renderer");
        return CPSmartPtr<IPTask>(new FakeTask("renderer", journal, true));
    };
    EXPECT_EQ(Run(), kExitStartupFailed);
    EXPECT_EQ(journal.back(), "show cursor");
    EXPECT_FALSE(Journaled("loading 5"));
    EXPECT_FALSE(Journaled("save actions"));
    EXPECT_FALSE(root.Exists("config.cfg"));
    EXPECT_EQ(mainPasses, 0);
}

// An input task that refuses skips the loop and the font manager, but the actions and the config
// are still saved.
TEST_F(ApplicationTest, RefusedInputSkipsTheLoopButWritesTheSettings) {
    GetStartupRegistry().createInputTask = [this] {
        journal.push_back("create input");
        return CPSmartPtr<IPTask>(new FakeTask("input", journal, true));
    };
    EXPECT_EQ(Run(), kExitStartupFailed);
    EXPECT_EQ(mainPasses, 0);
    EXPECT_FALSE(Journaled("loading 25"));
    EXPECT_FALSE(Journaled("create fontManager"));
    EXPECT_FALSE(Journaled("audio releaseSounds"));
    EXPECT_TRUE(Journaled("save actions"));
    EXPECT_EQ(journal.back(), "show cursor");
    EXPECT_TRUE(root.Exists("config.cfg"));
}

// The window factory returns null with an error, so start-up fails before the cursor is hidden or
// music is created.
TEST_F(ApplicationTest, WindowThatCannotOpenEndsStartUpWithNothingWritten) {
    GetStartupRegistry().window.create = [](const std::string&, int, int, bool, std::string& error) {
        error = "no video device";
        return static_cast<Platform::HWND>(nullptr);
    };
    EXPECT_EQ(Run(), kExitStartupFailed);
    EXPECT_EQ(journal.back(), "show cursor");
    EXPECT_FALSE(Journaled("hide cursor"));
    EXPECT_FALSE(Journaled("create music"));
    EXPECT_FALSE(Journaled("save actions"));
    EXPECT_FALSE(root.Exists("config.cfg"));
}

// A command line that asks to play opens the game window at 320×240 without the launcher, and
// windowed mode overrides the stored fullScreen = 1.
TEST_F(ApplicationTest, CommandLineBypassSkipsTheLauncher) {
    CPApplication application;
    SPCommandLine line;
    line.play = true;
    line.width = 320;
    line.height = 240;
    line.windowed = true;
    g_fullScreen = 1;
    root.Write("config.cfg", "fullScreen = 1\r\n");
    application.SetCommandLine(line);
    EXPECT_EQ(application.Run(nullptr, 1), kExitNormal);
    EXPECT_FALSE(Journaled("launcher"));
    EXPECT_TRUE(Journaled("window \"Korvaxa\" 320x240 windowed"));
    EXPECT_NE(root.Read("config.cfg").find("fullScreen = 0\r\n"), std::string::npos);
}

TEST_F(ApplicationTest, ExitPageFromLinksOpensAfterTheRun) {
    root.Write("data/links.txt", "example.org/start\r\nexample.org/bye\r\n");
    EXPECT_EQ(RunProcess(SPCommandLine()), kExitNormal);
    EXPECT_TRUE(g_appClosing);
    EXPECT_EQ(journal.back(), "open http://example.org/bye");
    EXPECT_EQ(g_launcherAddress, "http://example.org/start");
}

TEST_F(ApplicationTest, NoExitPageWithoutAnAddress) {
    // Quitting the launcher: the links are never read, and the built-in address is empty.
    root.Write("data/links.txt", "example.org/start\r\nexample.org/bye\r\n");
    GetStartupRegistry().showLauncher = [](CPLauncherModel& model) { return model.Command(kLauncherQuit); };
    EXPECT_EQ(RunProcess(SPCommandLine()), kExitNormal);
    EXPECT_FALSE(
        std::any_of(journal.begin(), journal.end(), [](const std::string& l) { return l.starts_with("open"); }));

    // A run whose links file has no second line.
    apptest::CleanUpAfterRun();
    journal.clear();
    // SetUp runs again to restore the fakes that the clean-up removed.
    SetUp();
    root.Write("data/links.txt", "example.org/start\r\n");
    EXPECT_EQ(RunProcess(SPCommandLine()), kExitNormal);
    EXPECT_FALSE(
        std::any_of(journal.begin(), journal.end(), [](const std::string& l) { return l.starts_with("open"); }));
}

// A run whose settings cannot be written ends with its own status, and the log says which
// file and why; the old file is as it was.
TEST_F(ApplicationTest, SaveThatFailsAtShutDownGivesItsOwnStatusAndReason) {
    const std::string old = "screenWidth = 1024\r\nscreenHeight = 768\r\nscreenBPP = 32\r\nfullScreen = 0\r\n";
    root.Write("config.cfg", old);
    GetStartupRegistry().showLauncher = [](CPLauncherModel& model) { return model.Command(kLauncherPlay); };
    Platform::SetAtomicWriteFault(Platform::AtomicWriteFault::RenameFails);
    const int status = RunProcess(SPCommandLine());
    // The fault is cleared straight away, so the second run in this test writes the config
    // normally.
    Platform::SetAtomicWriteFault(Platform::AtomicWriteFault::None);
    EXPECT_EQ(status, kExitSaveFailed);
    EXPECT_TRUE(Logged("\"config.cfg\" could not be saved: cannot replace"));
    EXPECT_EQ(root.Read("config.cfg"), old);

    // The next run writes it, and ends well.
    apptest::CleanUpAfterRun();
    journal.clear();
    SetUp();
    GetStartupRegistry().showLauncher = [](CPLauncherModel& model) { return model.Command(kLauncherPlay); };
    EXPECT_EQ(RunProcess(SPCommandLine()), kExitNormal);
    EXPECT_NE(root.Read("config.cfg"), old);
}

// A game killed while saving leaves the writer's temporaries; the next start removes those,
// and only those.
TEST_F(ApplicationTest, StartRemovesWhatInterruptedSavesLeftBehind) {
    const std::vector<std::string> stale = {"config.cfg.tmpAb12Cd", "ACTIONS.CFG.tmpzzzzzz", "korvaxa.log.tmp000000",
                                            "Data/scores.dat.tmpQ1w2E3"};
    const std::vector<std::string> kept = {
        "notes.txt.tmpABCDEF",   // not a file the game writes
        "config.cfg.tmpABC",     // not the writer's pattern
        "config.cfg.tmpAB_CDE",  // nor this
        "config.cfg.tmpABCDEF1", // nor this
        "scores.dat.tmpABCDEF",  // scores are written in Data, not here
        "Data/config.cfg.tmpABCDEF", "config.cfg.bak",
    };
    for (const std::string& name : stale) root.Write(name, "half");
    for (const std::string& name : kept) root.Write(name, "mine");
    root.MakeDir("Actions.cfg.tmpFOLDER"); // a folder is never the writer's
    GetStartupRegistry().showLauncher = [](CPLauncherModel& model) { return model.Command(kLauncherQuit); };
    EXPECT_EQ(RunProcess(SPCommandLine()), kExitNormal);
    for (const std::string& name : stale) EXPECT_FALSE(root.Exists(name)) << name;
    for (const std::string& name : kept) EXPECT_EQ(root.Read(name), "mine") << name;
    EXPECT_TRUE(root.Exists("Actions.cfg.tmpFOLDER"));
}

// The running game's log: every line on standard error and in the file, which each run
// replaces whole and which keeps a bounded head of a flood.
TEST(ProcessLog, EachRunWritesItsOwnBoundedLog) {
    // Opening the log empties the old file. A printed message is kept as one line: the leading
    // newline is dropped and the inner one becomes a space.
    kxtest::TempGameRoot root;
    root.Write("korvaxa.log", "an old run's lines\n");
    CPLog& log = CPLog::Instance();
    log.OpenProcessLog("korvaxa.log");
    EXPECT_EQ(root.Read("korvaxa.log"), "");
    log.Print(0, "\nScript Error!\n%s\n", "[string \"main\"]:3: boom");
    log.Print(0, "Cannot write Data\\scores.dat\n");
    EXPECT_TRUE(log.CloseProcessLog());
    EXPECT_EQ(root.Read("korvaxa.log"), "Script Error! [string \"main\"]:3: boom\nCannot write Data\\scores.dat\n");

    log.OpenProcessLog("korvaxa.log");
    const std::string line(999, 'x');
    // 2 × kMaxFileBytes / 1000 lines of 1000 bytes each (999 plus a newline) are about twice the
    // limit. The file keeps at most the limit plus 200 bytes, starting with the first line and
    // ending with a note.
    for (std::size_t i = 0; i < 2 * CPLog::kMaxFileBytes / 1000; ++i) log.Print(0, "%s", line.c_str());
    EXPECT_TRUE(log.CloseProcessLog());
    const std::string text = root.Read("korvaxa.log");
    EXPECT_LE(text.size(), CPLog::kMaxFileBytes + 200);
    EXPECT_EQ(text.compare(0, 1000, line + "\n"), 0);
    EXPECT_NE(text.find("more lines were not kept"), std::string::npos);

    // Without the process log nothing is written.
    log.Print(0, "after the end");
    EXPECT_EQ(root.Read("korvaxa.log"), text);
}

// Each printed line must reach the file before the next call, so a kill or crash after printing
// loses nothing.
TEST(ProcessLog, EachLineIsInTheFileAsSoonAsItIsPrinted) {
    // A kill or a crash ends the process before the log is closed: nothing printed may be lost.
    kxtest::TempGameRoot root;
    CPLog& log = CPLog::Instance();
    log.OpenProcessLog("korvaxa.log");
    log.Print(0, "first\n");
    EXPECT_EQ(root.Read("korvaxa.log"), "first\n");
    // The application's own start-up messages (the settings that cannot be read, a window that
    // cannot open) are log lines too.
    log.PrintToPlayer("Korvaxa: \"config.cfg\" cannot be read (%s); the settings keep their defaults.\n", "a folder");
    EXPECT_EQ(root.Read("korvaxa.log"),
              "first\nKorvaxa: \"config.cfg\" cannot be read (a folder); the settings keep their defaults.\n");
    EXPECT_TRUE(log.CloseProcessLog());
}

// When a folder takes the log's name, CloseProcessLog returns false and the folder is left in
// place.
TEST(ProcessLog, ALogNameTakenByAFolderIsLeftAloneAndTheGameGoesOn) {
    kxtest::TempGameRoot root;
    root.MakeDir("korvaxa.log");
    CPLog& log = CPLog::Instance();
    log.OpenProcessLog("korvaxa.log");
    log.Print(0, "a line\n");
    EXPECT_FALSE(log.CloseProcessLog());
    EXPECT_TRUE(std::filesystem::is_directory(root.Path() + "/korvaxa.log"));
}

// A folder named config.cfg cannot be read as the settings, and the log names the file.
TEST_F(ApplicationTest, TheSettingsThatCannotBeReadAreNamedInTheLog) {
    root.MakeDir("config.cfg");
    GetStartupRegistry().showLauncher = [](CPLauncherModel& model) { return model.Command(kLauncherQuit); };
    RunProcess(SPCommandLine());
    EXPECT_TRUE(Logged("\"config.cfg\" cannot be read"));
}

} // namespace
