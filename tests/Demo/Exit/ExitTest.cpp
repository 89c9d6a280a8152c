// Every way out of the real game, with music playing through OpenAL's null output, ends with the
// status it names: the sound outputs close before the process ends (the music stream's thread
// joined, every source, buffer, context and device released), so the sound library never finds a
// device open at unload nor a stream still calling it. Each run is the sanitizer build of the game
// in a copy of the demo game root whose main script is replaced by the case's own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Platform/Dialogs/VirtualDisplay.h"
#include "support/GameProcess.h"
#include "support/TempDir.h"

// Last: Xlib's macros (Status among them) would rename the helpers' members.
#include <X11/Xlib.h>
#undef Status

namespace {

namespace fs = std::filesystem;

// Far above what one short run needs on a loaded two-core machine.
constexpr std::chrono::seconds kWallLimit(240);

std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file written through a new file and a rename has a new inode.
ino_t Inode(const fs::path& file) {
    struct stat info {};
    return ::stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
}

void WriteWhole(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

// What every case's script starts with: frames that drain the commands, and a mark in the game
// root that the test waits for before it signals.
const char* const kPrologue = R"(
local function Frame()
    while SetNextCommand(globalObject) do end
    Update()
end
local function Wait(frames)
    for i = 1, frames do Frame() end
end
local function Ready()
    local file = io.open("ready.txt", "w")
    if file then file:write("ready") file:close() end
end
local function Idle()
    while true do Frame() end
end
local function Race()
    StopPlayingMusic()
    SetCurrentLevelSettings(4, 0, 0, 0, 0, false, 1, 20, 1, "", "")
    SetNumRounds(2)
    SetDifficulty(10)
    SetPlayerName("runner")
    InitLevel("level1", false, false)
    LoadMissionInfo("level1.txt")
    StartLevel()
    PlayMusic("race.ogg")
end
)";

struct ExitCase {
    const char* name;
    const char* script; // the main script after the prologue
    // Changes the game root before the run (damaged files, a missing one).
    std::function<void(const fs::path& root)> prepare;
    bool signalWhenReady; // SIGTERM once the script has written its mark
    int status;
    bool filesWritten; // config.cfg and Actions.cfg rewritten by the shut-down
};

void Nothing(const fs::path&) {}

// A file that names itself Ogg and then holds noise.
void DamageMusic(const fs::path& root) {
    std::string noise = "OggS";
    for (int i = 0; i < 20000; ++i) noise.push_back(static_cast<char>((i * 7919 + 13) & 0xFF));
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
        if (entry.path().extension() == ".ogg") WriteWhole(entry.path(), noise);
}

// Music cut in its middle: the stream ends early.
void CutMusic(const fs::path& root) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        if (entry.path().extension() != ".ogg") continue;
        const std::string whole = ReadWhole(entry.path());
        WriteWhole(entry.path(), whole.substr(0, whole.size() / 2));
    }
}

void RemoveBindings(const fs::path& root) { fs::remove(root / "Actions.cfg"); }

// The settings cannot be written back: a folder stands where the file goes.
void BlockSettings(const fs::path& root) {
    fs::remove(root / "config.cfg");
    fs::create_directories(root / "config.cfg" / "held");
}

const ExitCase kCases[] = {
    {"QuitFromTheMenuWithMusic", "PlayMusic('menu.ogg') Wait(90) KillAllTasks() Idle()", Nothing, false, 0, true},
    {"QuitTheFrameMusicStarts", "PlayMusic('menu.ogg') KillAllTasks() Idle()", Nothing, false, 0, true},
    {"QuitAfterTheMusicChanged", "PlayMusic('menu.ogg') Wait(30) PlayMusic('race.ogg') Wait(30) KillAllTasks() Idle()",
     Nothing, false, 0, true},
    {"QuitMidRace", "PlayMusic('menu.ogg') Wait(10) Race() Wait(120) KillAllTasks() Idle()", Nothing, false, 0, true},
    {"QuitWhileTheRaceLoads",
     "PlayMusic('menu.ogg') Wait(10) StopPlayingMusic() SetCurrentLevelSettings(4, 0, 0, 0, 0, false, 1, 20, 1, '', "
     "'') "
     "SetPlayerName('runner') InitLevel('level1', false, false) KillAllTasks() Idle()",
     Nothing, false, 0, true},
    {"TerminationSignalInTheMenu", "PlayMusic('menu.ogg') Wait(30) Ready() Idle()", Nothing, true, 0, true},
    {"TerminationSignalMidRace", "PlayMusic('menu.ogg') Wait(10) Race() Wait(60) Ready() Idle()", Nothing, true, 0,
     true},
    {"ScriptCallsOsExit", "PlayMusic('menu.ogg') Wait(30) os.exit(0)", Nothing, false, 0, false},
    {"DamagedMusic", "PlayMusic('menu.ogg') Wait(30) PlayMusic('race.ogg') Wait(30) KillAllTasks() Idle()", DamageMusic,
     false, 0, true},
    {"MusicCutShort", "PlayMusic('menu.ogg') Wait(60) Race() Wait(60) KillAllTasks() Idle()", CutMusic, false, 0, true},
    // Start-up fails after the sound device opened and the sounds loaded: status 1, said on stderr.
    {"FailedStartAfterTheSoundsLoaded", "PlayMusic('menu.ogg') Idle()", RemoveBindings, false, 1, false},
    // A file that could not be saved is the run's status, not hidden by a failure at exit.
    {"SaveFailureKeepsItsStatus", "PlayMusic('menu.ogg') Wait(30) KillAllTasks() Idle()", BlockSettings, false, 3,
     false},
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// A copy of the demo game root whose main script is the case's own.
void MakeRoot(const kxtest::TempDir& root, const std::string& script) {
    std::error_code ec;
    fs::copy(KX_DATA_DIR, root.Path(), fs::copy_options::recursive, ec);
    ASSERT_FALSE(ec) << ec.message();
    WriteWhole(fs::path(root.Path()) / "Data" / "Scripts" / "main.lua", std::string(kPrologue) + script + "\n");
}

// Waits for the script's mark while the game runs.
bool WaitReady(const fs::path& game, kxtest::GameProcess& run) {
    const auto end = std::chrono::steady_clock::now() + kWallLimit;
    while (!fs::exists(game / "ready.txt") && !run.Poll() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(game / "ready.txt");
}

// What a run must not print: the sound library's word that something was left open (or its
// assertion), and the sanitizers'.
void ExpectNoReports(const std::string& text) {
    for (const char* report : {"not closed", "Assertion", "AddressSanitizer", "LeakSanitizer", "runtime error:"})
        EXPECT_EQ(text.find(report), std::string::npos) << report << "\n" << text;
}

class GameExitTest : public ::testing::TestWithParam<ExitCase> {};

TEST_P(GameExitTest, EndsWithItsStatusAndNothingLeftOpen) {
    const ExitCase& c = GetParam();
    kxtest::TempDir root, out;
    MakeRoot(root, c.script);
    ASSERT_FALSE(HasFatalFailure());
    const fs::path game = root.Path();
    const ino_t configBefore = Inode(game / "config.cfg");
    const ino_t actionsBefore = Inode(game / "Actions.cfg");
    c.prepare(game);

    const std::string output = out.Path() + "/output.txt";
    kxtest::GameProcess run(KX_GAME_EXECUTABLE, root.Path(), {"--play", "320x240", "--windowed"},
                            {{"KORVAXA_FIXED_STEP", "1"}, {"ALSOFT_LOGLEVEL", "1"}}, output);
    if (c.signalWhenReady) {
        ASSERT_TRUE(WaitReady(game, run)) << run.Describe() << "\n" << ReadWhole(output);
        run.Signal(SIGTERM);
    }
    ASSERT_TRUE(run.Wait(kWallLimit)) << "the game did not end\n" << ReadWhole(output);

    const std::string text = ReadWhole(output);
    EXPECT_EQ(run.TermSignal(), 0) << run.Describe() << "\n" << text;
    EXPECT_EQ(run.Status(), c.status) << run.Describe() << "\n" << text;
    ExpectNoReports(text);
    if (c.filesWritten) {
        // The shut-down wrote the settings and the bindings: each file was replaced whole.
        for (const auto& [name, before] : {std::pair{"config.cfg", configBefore}, {"Actions.cfg", actionsBefore}}) {
            EXPECT_NE(Inode(game / name), before) << name << " was not written\n" << text;
            EXPECT_FALSE(ReadWhole(game / name).empty()) << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, GameExitTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ExitCase>& info) { return std::string(info.param.name); });

// The game window on a virtual X display, closed as a desktop closes it: the close button (the
// window manager's delete request), or the window destroyed from outside, after which requests on
// it fail. Either ends the game with status 0 and its files written.
Window FindWindow(Display* display, Window window, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(display, window, &name) && name) {
        const bool match = title == name;
        XFree(name);
        if (match) return window;
    }
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) found = FindWindow(display, children[i], title);
    if (children) XFree(children);
    return found;
}

void SendDeleteRequest(Display* display, Window window) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &e);
}

class WindowCloseTest : public ::testing::TestWithParam<bool> {};

TEST_P(WindowCloseTest, ClosingTheWindowEndsWithStatusZeroAndTheFilesWritten) {
    if (!kxtest::VirtualDisplay::Available()) GTEST_SKIP() << kxtest::VirtualDisplay::Reason();
    const bool destroy = GetParam();
    kxtest::TempDir root, out;
    MakeRoot(root, "PlayMusic('menu.ogg') Wait(30) Ready() Idle()");
    ASSERT_FALSE(HasFatalFailure());
    const fs::path game = root.Path();
    const ino_t configBefore = Inode(game / "config.cfg");
    const ino_t actionsBefore = Inode(game / "Actions.cfg");
    const std::string output = out.Path() + "/output.txt";
    // The window system's own video: SDL finds the display.
    kxtest::GameProcess run(KX_GAME_EXECUTABLE, root.Path(), {"--play", "320x240", "--windowed"},
                            {{"KORVAXA_FIXED_STEP", "1"}, {"SDL_VIDEODRIVER", ""}}, output);
    ASSERT_TRUE(WaitReady(game, run)) << run.Describe() << "\n" << ReadWhole(output);

    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window window = FindWindow(display, DefaultRootWindow(display), "Korvaxa");
    EXPECT_NE(window, 0u);
    if (window && destroy)
        XDestroyWindow(display, window);
    else if (window)
        SendDeleteRequest(display, window);
    XCloseDisplay(display);
    if (!window) run.Signal(SIGTERM);

    ASSERT_TRUE(run.Wait(kWallLimit)) << "the game did not end\n" << ReadWhole(output);
    const std::string text = ReadWhole(output);
    EXPECT_EQ(run.TermSignal(), 0) << run.Describe() << "\n" << text;
    EXPECT_EQ(run.Status(), 0) << run.Describe() << "\n" << text;
    ExpectNoReports(text);
    EXPECT_NE(Inode(game / "config.cfg"), configBefore) << text;
    EXPECT_NE(Inode(game / "Actions.cfg"), actionsBefore) << text;
}

INSTANTIATE_TEST_SUITE_P(Desktop, WindowCloseTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "DestroyedFromOutside" : "CloseButton");
                         });

} // namespace
