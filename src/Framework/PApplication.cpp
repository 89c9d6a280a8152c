/*
 * Runs the game once, from reading the settings file to opening the exit page. RunProcess first
 * removes leftover temporaries and clears the record of failed writes. CPApplication::Run then
 * goes through its private steps in a fixed order: settings and kernel, the launcher choice,
 * engine singletons, start-up texts, the window, the start-up tasks, the main loop and saving.
 * Most steps take their factory from the start-up registry, and when that factory is absent the
 * step only logs and is skipped. Start-up fails early only when no launcher can be shown, the
 * window cannot open, or the kernel refuses the renderer or the input task; every return from Run
 * passes through EndRun.
 */
#include "Framework/PApplication.h"
#include "Framework/TaskPriorities.h"

#include "Framework/MainWindow.h"
#include "Framework/PFileReader.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Framework/PStringSplitter.h"
#include "Framework/PTaskKernel.h"
#include "Framework/PTextReader.h"
#include "Framework/PackFile.h"
#include "Framework/StartupRegistry.h"
#include "Platform/System/AtomicFile.h"
#include "Platform/System/Paths.h"
#include "Platform/System/Shell.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

// The window procedure reads this flag: once it is true, activation messages no longer suspend or
// resume the timer.
bool g_appClosing = false;
std::string g_launcherAddress;
std::string g_exitAddress;
float g_interfaceScale = 1.0f;
float g_interfaceOffsetX = 0.0f;
float g_cursorX = 0.0f;
float g_cursorY = 0.0f;
float g_effectFx = 0.5f;
float g_effectFy = 0.5f;

// This path is relative to the game root and uses backslash separators. BuiltInLauncherAddress
// resolves it through GamePaths before it builds the file: address.
const char* const kBuiltInLauncherPage = "Data\\Launcher\\index.html";
const char* const kBuiltInExitAddress = "";

// Each constructor sets this pointer. The destructor clears it only while it still points at that
// object, so deleting an older application leaves a newer one's pointer in place.
CPApplication* CPApplication::s_instance = nullptr;

namespace {

const char* const kTitle = "Korvaxa";

// This only logs and shows the player nothing, unlike the PrintToPlayer messages for the failures
// that stop start-up.
void Skipped(const char* what) {
    CPLog::Instance().Print(0, "Application: %s is not built; its start-up step creates nothing", what);
}

void Create(const SPStartupRegistry::Create& factory, const char* what) {
    if (factory)
        factory();
    else
        Skipped(what);
}

// An absent factory gives an empty handle. AddTask below then ignores that handle, so a skipped
// task costs one log line.
CPSmartPtr<IPTask> CreateTask(const SPStartupRegistry::CreateTask& factory, const char* what) {
    if (!factory) {
        Skipped(what);
        return nullptr;
    }
    return factory();
}

// Adds a task whose answer start-up does not examine.
void AddTask(CPTaskKernel& kernel, const CPSmartPtr<IPTask>& task, int priority, const char* what) {
    // A null handle is dropped without a message because CreateTask has already logged why it is
    // missing.
    if (!task) return;
    task->SetPriority(priority);
    if (!kernel.AddTask(task)) CPLog::Instance().Print(0, "Application: the kernel refused the %s", what);
}

// The caller passes the progress value, and start-up raises it through 5, 10, 15, 20, 25 and 30 as
// its steps finish. Nothing is drawn until a renderer reports that it exists.
void LoadingScreen(int progress) {
    const SPStartupRegistry::Renderer& renderer = GetStartupRegistry().renderer;
    if (renderer.exists && renderer.exists() && renderer.drawLoadingScreen) renderer.drawLoadingScreen(progress);
}

void ShowCursor(bool show) {
    const SPStartupRegistry::Window& window = GetStartupRegistry().window;
    if (window.showCursor) window.showCursor(show);
}

// Only init is required here. Each listener setter is called only when the registry provides it,
// and the fixed values are passed unchanged.
void SetUpAudio(Platform::HWND window) {
    const SPStartupRegistry::Audio& audio = GetStartupRegistry().audio;
    if (!audio.init) {
        Skipped("the audio manager");
        return;
    }
    audio.init(window);
    if (audio.setListenerPosition) audio.setListenerPosition({0, 0, 0}, {0, 0, 0});
    if (audio.setListenerOrientation) audio.setListenerOrientation({0, 0, 1}, {0, -1, 0});
    if (audio.setListenerFactors) audio.setListenerFactors(1.0f, 0.2f, 0.1f);
}

std::string AddressFromLine(CPTextReader& reader) {
    std::string line;
    reader.ReadLine(line);
    CPStringSplitter splitter(line, " ", true);
    std::string token;
    splitter.NextToken(token);
    return "http://" + token;
}

// An address that names no page.
bool IsEmptyAddress(const std::string& address) { return address.empty() || address == "http://"; }

// A file: address for a path: every byte but the unreserved ones and '/' percent-encoded.
std::string FileAddress(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string address = "file://";
    for (const unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            address.push_back(static_cast<char>(c));
        } else {
            address.push_back('%');
            address.push_back(kHex[c >> 4]);
            address.push_back(kHex[c & 15]);
        }
    }
    return address;
}

} // namespace

std::string BuiltInLauncherAddress() {
    // An unresolved page, or an absolute() that fails, gives an empty string instead of an
    // address. lexically_normal removes "." and ".." segments before the path is encoded.
    const std::optional<std::string> page = Platform::GamePaths().Resolve(kBuiltInLauncherPage);
    if (!page) return std::string();
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(*page, ec);
    return ec ? std::string() : FileAddress(absolute.lexically_normal().string());
}

void ComputeInterfaceScale(int width, int height) {
    // Only the height sets the scale, and the 1024-wide design is centred horizontally. At 1920 x
    // 1080 the scale is 1080/768 = 1.40625, the design becomes 1440 wide, and the offset is (1920
    // - 1440) / 2 = 240. A screen narrower than the scaled design gets a negative offset.
    g_interfaceScale = static_cast<float>(height) * (1.0f / 768.0f);
    g_interfaceOffsetX = (static_cast<float>(width) - 1024.0f * g_interfaceScale) * 0.5f;
}

void ReadLinksFile() {
    CPFileReader file("data\\links.txt");
    file.Load();
    CPTextReader reader(file.GetData(), file.GetDataSize());
    // The launcher address is on the first line and the exit address on the second.
    const std::string launcher = AddressFromLine(reader);
    const std::string exitPage = AddressFromLine(reader);
    // The file's addresses override the built-in ones. It is read after the launcher has closed,
    // so the launcher always shows the built-in page.
    g_launcherAddress = IsEmptyAddress(launcher) ? BuiltInLauncherAddress() : launcher;
    g_exitAddress = IsEmptyAddress(exitPage) ? std::string(kBuiltInExitAddress) : exitPage;
}

CPApplication::CPApplication() { s_instance = this; }

CPApplication::~CPApplication() {
    if (s_instance == this) s_instance = nullptr;
}

// The handles of the tasks start-up makes. The kernel holds the tasks as well; these handles go
// when the run ends, in the order the tasks were made.
struct CPApplication::StartupTasks {
    CPSmartPtr<IPTask> music;
    CPSmartPtr<IPTask> renderer;
    CPSmartPtr<IPTask> timer;
    CPSmartPtr<IPTask> mainScript;
    CPSmartPtr<IPTask> particles;
    CPSmartPtr<IPTask> input;
    CPSmartPtr<IPTask> drivers;
    CPSmartPtr<IPTask> physics;
    CPSmartPtr<IPTask> shots;

    // The handles are dropped only after the main loop and the save, so start-up holds every task
    // for the whole run.
    void Release() {
        music = nullptr;
        renderer = nullptr;
        timer = nullptr;
        mainScript = nullptr;
        particles = nullptr;
        input = nullptr;
        drivers = nullptr;
        physics = nullptr;
        shots = nullptr;
    }
};

int CPApplication::Run(void* instance, int showCommand) {
    CPSettings& settings = CreateSettingsAndKernel();
    CPTaskKernel& kernel = *CPTaskKernel::GetInstance();

    const int launch = ChooseLaunch(instance);
    // Any launcher answer other than the two play choices, such as quitting in the launcher, ends
    // the run with the normal status before anything else is created.
    if (launch == kLauncherUnavailable) return EndRun(kExitStartupFailed);
    if (launch != kLauncherPlay && launch != kLauncherPlayWindowed) return EndRun(kExitNormal);

    CreateEngineSingletons();
    ReadStartupTexts();

    Platform::HWND window = nullptr;
    if (!OpenGameWindow(instance, showCommand, window)) return EndRun(kExitStartupFailed);

    StartupTasks tasks;
    StartMusicAndAudio(kernel, window, tasks);
    kernel.SetMainWindow(window);
    kernel.SetInstanceHandle(instance);
    if (!StartRenderer(kernel, tasks)) return EndRun(kExitStartupFailed);
    StartTimerScriptAndParticles(kernel, tasks);

    // Saving runs whenever the main loop returns, even when it returns the failure status because
    // input could not start. Earlier failures in Run return before anything is written.
    const int status = RunMainLoop(kernel, tasks);
    SaveBindingsAndSettings(settings);
    tasks.Release();
    return EndRun(status);
}

CPSettings& CPApplication::CreateSettingsAndKernel() {
    // Both are made once per process: a second run in the same process finds them.
    CPSettings* settings = CPSettings::GetInstance();
    if (!settings) settings = new CPSettings();
    if (!CPTaskKernel::GetInstance()) new CPTaskKernel();
    std::string settingsError;
    if (!settings->Load("config.cfg", &settingsError))
        CPLog::Instance().PrintToPlayer(
            "Korvaxa: \"config.cfg\" cannot be read (%s); the settings keep their defaults.\n", settingsError.c_str());
    return *settings;
}

int CPApplication::ChooseLaunch(void* instance) {
    g_launcherAddress = BuiltInLauncherAddress();
    // A bypass skips both display-mode enumeration and the launcher model, so the answer comes
    // from the command line alone.
    if (m_commandLine.Bypass()) return ApplyLauncherBypass(m_commandLine);
    EnumerateDisplayModes(instance);
    CPLauncherModel launcher;
    launcher.Init();
    const SPStartupRegistry& registry = GetStartupRegistry();
    // Without a registered launcher the answer is kLauncherUnavailable, and Run turns that into
    // kExitStartupFailed.
    if (registry.showLauncher) return registry.showLauncher(launcher);
    CPLog::Instance().PrintToPlayer("Korvaxa: the launcher cannot be shown here; start with --play to skip it.\n");
    return kLauncherUnavailable;
}

int CPApplication::EndRun(int status) {
    ShowCursor(true);
    return status;
}

void CPApplication::CreateEngineSingletons() {
    const SPStartupRegistry& registry = GetStartupRegistry();
    // Uses g_screenWidth and g_screenHeight as ChooseLaunch left them. The packs are mounted
    // before the singletons and texts that follow.
    ComputeInterfaceScale(g_screenWidth, g_screenHeight);
    MountPacks();
    CPLog::Instance();
    // The singletons, always in this order.
    Create(registry.createScriptManager, "the script manager");
    Create(registry.createEffectManager, "the effect manager");
    Create(registry.createAnimationLibrary, "the animation library");
    Create(registry.createAudio, "the audio manager");
    Create(registry.createAnimationCache, "the animation cache");
    Create(registry.createGameData, "the game data");
}

void CPApplication::ReadStartupTexts() {
    const SPStartupRegistry& registry = GetStartupRegistry();
    // CPFileReader also searches mounted packs, so the links file is read only after MountPacks.
    ReadLinksFile();
    Create(registry.loadScriptList, "the script list");
    Create(registry.loadStrings, "the text table");
}

bool CPApplication::OpenGameWindow(void* instance, int showCommand, Platform::HWND& window) {
    // Nothing is written when the window cannot be opened.
    if (CreateMainWindow(instance, showCommand, &window, g_fullScreen == 0, g_screenWidth, g_screenHeight, kTitle) !=
        S_OK)
        return false;
    ShowCursor(false);
    return true;
}

void CPApplication::StartMusicAndAudio(CPTaskKernel& kernel, Platform::HWND window, StartupTasks& tasks) {
    tasks.music = CreateTask(GetStartupRegistry().createMusicTask, "the music task");
    AddTask(kernel, tasks.music, TaskPriority::kMusic, "music task");
    SetUpAudio(window);
}

bool CPApplication::StartRenderer(CPTaskKernel& kernel, StartupTasks& tasks) {
    const SPStartupRegistry::Renderer& renderer = GetStartupRegistry().renderer;
    if (renderer.create) {
        // A null renderer skips the priority call but is still offered to the kernel. If the
        // kernel refuses it, start-up ends.
        tasks.renderer = renderer.create();
        if (tasks.renderer) tasks.renderer->SetPriority(TaskPriority::kRenderer);
        // A refused renderer ends start-up with nothing written.
        if (!kernel.AddTask(tasks.renderer)) {
            CPLog::Instance().PrintToPlayer("Korvaxa: the renderer could not start; the game cannot run.\n");
            return false;
        }
    } else {
        Skipped("the renderer");
    }
    LoadingScreen(5);
    return true;
}

void CPApplication::StartTimerScriptAndParticles(CPTaskKernel& kernel, StartupTasks& tasks) {
    const SPStartupRegistry& registry = GetStartupRegistry();
    // The timer is built directly, not from the registry, so it exists even when other factories
    // are absent.
    tasks.timer = new CPGlobalTimer();
    AddTask(kernel, tasks.timer, TaskPriority::kTimer, "global timer");
    LoadingScreen(10);

    // A missing script "main" is an empty handle, which the kernel would refuse.
    if (registry.getScript) tasks.mainScript = registry.getScript("main");
    if (tasks.mainScript)
        AddTask(kernel, tasks.mainScript, TaskPriority::kMainScript, "script \"main\"");
    else
        CPLog::Instance().Print(0, "Application: there is no script \"main\"");
    LoadingScreen(15);

    tasks.particles = CreateTask(registry.createParticleManager, "the particle manager");
    AddTask(kernel, tasks.particles, TaskPriority::kParticles, "particle manager");
    LoadingScreen(20);
}

int CPApplication::RunMainLoop(CPTaskKernel& kernel, StartupTasks& tasks) {
    const SPStartupRegistry& registry = GetStartupRegistry();
    tasks.input = CreateTask(registry.createInputTask, "the input task");
    // The priority is set now, but the input task is added only after the shot manager. The kernel
    // refusing it is the only failure in this step.
    if (tasks.input) tasks.input->SetPriority(TaskPriority::kInput);
    // The race world's two tasks are made here but added only when a level starts.
    tasks.drivers = CreateTask(registry.createAITask, "the computer-driver task");
    tasks.physics = CreateTask(registry.createPhysicsTask, "the physics task");
    tasks.shots = CreateTask(registry.createShotManager, "the shot manager");
    AddTask(kernel, tasks.shots, TaskPriority::kShots, "shot manager");
    if (!kernel.AddTask(tasks.input)) {
        CPLog::Instance().PrintToPlayer(
            "Korvaxa: the input task could not start: the key bindings file \"Actions.cfg\" is missing "
            "or unreadable (or there is no keyboard); the game cannot run.\n");
        return kExitStartupFailed;
    }
    LoadingScreen(25);
    Create(registry.createFontManager, "the font manager");
    // Fonts load only when a font manager factory exists. Otherwise neither step runs, and only
    // the manager is logged as skipped.
    if (registry.createFontManager) Create(registry.loadFonts, "the font loader");
    LoadingScreen(30);
    // This call blocks until the kernel stops, so everything below it is shutdown.
    kernel.Execute();

    // The sounds go before the one collection that frees what the run left.
    if (registry.audio.releaseSounds) registry.audio.releaseSounds();
    IPMMObject::CollectGarbage();
    return kExitNormal;
}

void CPApplication::SaveBindingsAndSettings(CPSettings& settings) {
    const SPStartupRegistry& registry = GetStartupRegistry();
    // The bindings are written first and the settings second; neither result is checked here.
    if (registry.saveActions) registry.saveActions();
    // A failed write is reported with its reason when the process ends.
    settings.Save("config.cfg");
}

void RemoveInterruptedWrites() {
    // Each call pairs a folder with the file names written there, and "*.sav" covers every save in
    // Data\Saves.
    Platform::RemoveStaleTemporaries("", {"config.cfg", "Actions.cfg", "korvaxa.log"});
    Platform::RemoveStaleTemporaries("Data", {"scores.dat"});
    Platform::RemoveStaleTemporaries("Data\\Saves", {"*.sav"});
}

int RunProcess(const SPCommandLine& commandLine) {
    RemoveInterruptedWrites();
    // Clears the record of failed writes, so the list read after Run holds only this run's
    // failures.
    Platform::ClearFailedGameWrites();
    auto* application = new CPApplication();
    application->SetCommandLine(commandLine);
    int status = application->Run(nullptr, 1);
    // The flag is set after Run returns and before the application is deleted, so window messages
    // arriving during teardown no longer touch the timer.
    g_appClosing = true;
    delete application;

    const std::vector<Platform::FailedGameWrite> failed = Platform::FailedGameWrites();
    for (const Platform::FailedGameWrite& f : failed)
        CPLog::Instance().Print(0, "Application: \"%s\" could not be saved: %s", f.path.c_str(), f.reason.c_str());
    // A failed write changes only a normal status; a run that already failed at start-up keeps
    // kExitStartupFailed.
    if (!failed.empty() && status == kExitNormal) status = kExitSaveFailed;

    // The exit page opens however the run ended.
    if (IsEmptyAddress(g_exitAddress)) g_exitAddress = kBuiltInExitAddress;
    // The page opens only if the fallback also names one. The registry's opener takes precedence
    // over the shell.
    if (!IsEmptyAddress(g_exitAddress)) {
        const SPStartupRegistry& registry = GetStartupRegistry();
        if (registry.openAddress)
            registry.openAddress(g_exitAddress);
        else
            Platform::ShellOpen(g_exitAddress);
    }
    return status;
}
