// The switches of reproducible and observed runs: the fixed-step clock, the file trace and the
// input script.
#include "Framework/TestSwitches.h"
#include "Framework/PFileReader.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Framework/PTaskKernel.h"
#include "Framework/PackFile.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FileTrace.h"
#include "Platform/Window/InputScript.h"
#include "support/EngineGlobals.h"
#include "support/LogCapture.h"
#include "support/PackWriter.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class FixedStep : public ::testing::Test {
protected:
    // Every engine global the test sets is put back when the fixture goes.
    kxtest::EngineGlobals globals;

    void TearDown() override {
        Platform::SetClock(nullptr);
        IPMMObject::CollectGarbage();
    }
};

TEST_F(FixedStep, EveryPassOfTheTimerLastsOneSixtiethOfASecond) {
    ASSERT_TRUE(ApplyFixedStepSwitch("1"));
    Platform::IClock& clock = Platform::GetClock();
    std::int64_t frequency = 0;
    ASSERT_TRUE(clock.QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency, Platform::FixedStepClock::kFrequency);

    CPSmartPtr<CPGlobalTimer> timer(new CPGlobalTimer);
    ASSERT_TRUE(timer->Start());
    EXPECT_TRUE(timer->UsesCounter());
    const double start = g_totalTime;
    const std::uint32_t startMs = clock.TimeGetTime();
    for (int pass = 1; pass <= 120; ++pass) {
        timer->Update();
        EXPECT_EQ(g_deltaTime, static_cast<float>(1.0L / 60.0L)) << pass;
        EXPECT_EQ(g_deltaTime2, g_deltaTime) << pass;
    }
    EXPECT_NEAR(g_totalTime - start, 2.0, 1e-5);
    // The millisecond clock keeps the same time: two seconds in 120 passes.
    EXPECT_EQ(clock.TimeGetTime() - startMs, 2000u);
}

// A number names the steps a second: a slow machine's twenty frames a second repeat as the
// sixtieths do, each pass exactly 1/20 s, which is also the longest frame the timer lets through
// whole. "1" stays the sixtieth it always was.
TEST_F(FixedStep, ANumberNamesTheStepsASecond) {
    struct Case {
        const char* value;
        int steps;
    };
    const Case cases[] = {{"20", 20}, {"1", 60}, {"60", 60}, {"2", 2}, {"1000", 1000}, {"30", 30}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_TRUE(ApplyFixedStepSwitch(c.value));
        CPSmartPtr<CPGlobalTimer> timer(new CPGlobalTimer);
        ASSERT_TRUE(timer->Start());
        const double start = g_totalTime;
        const std::uint32_t startMs = Platform::GetClock().TimeGetTime();
        for (int pass = 1; pass <= c.steps; ++pass) {
            timer->Update();
            // The timer lets no frame through longer than 1/20 s.
            const float step = c.steps >= 20 ? static_cast<float>(1.0L / c.steps) : 0.05f;
            ASSERT_EQ(g_deltaTime, step) << pass;
        }
        EXPECT_NEAR(g_totalTime - start, c.steps >= 20 ? 1.0 : c.steps * 0.05, 1e-5);
        // The millisecond clock keeps the machine's time: one second in as many passes.
        EXPECT_EQ(Platform::GetClock().TimeGetTime() - startMs, 1000u);
        timer->Stop();
    }
}

TEST_F(FixedStep, TheClockStartsAtAFixedTimeAndStandsStillBetweenReadings) {
    Platform::FixedStepClock a, b;
    std::int64_t ta = -1, tb = -1;
    ASSERT_TRUE(a.QueryPerformanceCounter(&ta));
    ASSERT_TRUE(b.QueryPerformanceCounter(&tb));
    EXPECT_EQ(ta, 0);
    EXPECT_EQ(tb, 0);
    EXPECT_EQ(a.TimeGetTime(), 0u);
    EXPECT_EQ(a.TimeGetTime(), 0u) << "asking the milliseconds does not move the clock";
    ASSERT_TRUE(a.QueryPerformanceCounter(&ta));
    EXPECT_EQ(ta, Platform::FixedStepClock::kStepTicks);
    EXPECT_EQ(a.TimeGetTime(), 16u);
    for (int i = 0; i < 4; ++i) a.QueryPerformanceCounter(&ta);
    EXPECT_EQ(ta, 5 * Platform::FixedStepClock::kStepTicks);
    EXPECT_EQ(a.TimeGetTime(), 83u);
    EXPECT_FALSE(a.QueryPerformanceCounter(nullptr));
}

TEST_F(FixedStep, OtherValuesLeaveTheMachinesClock) {
    struct Case {
        const char* value;
        bool logged;
    };
    const Case cases[] = {{nullptr, false}, {"", false},    {"0", false},    {"abc", true},
                          {"1 ", true},     {"yes", true},  {"-20", true},   {"020", true},
                          {"20.5", true},   {"1001", true}, {"99999", true}, {"0x14", true}};
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(ApplyFixedStepSwitch(c.value)) << (c.value ? c.value : "(none)");
        EXPECT_EQ(&Platform::GetClock(), &Platform::GetClock());
        std::int64_t frequency = 0;
        Platform::GetClock().QueryPerformanceFrequency(&frequency);
        EXPECT_NE(frequency, Platform::FixedStepClock::kFrequency) << (c.value ? c.value : "(none)");
        ASSERT_EQ(log.Lines().size(), c.logged ? 1u : 0u) << (c.value ? c.value : "(none)");
        if (c.logged) {
            EXPECT_NE(log.Lines()[0].find(kFixedStepSwitch), std::string::npos) << log.Lines()[0];
        }
    }
}

class FileTrace : public ::testing::Test {
protected:
    void TearDown() override {
        Platform::CloseFileTrace();
        UnmountPacks();
    }
    std::string TracePath() const { return traceDir.Path() + "/trace.txt"; }
    std::vector<std::string> Trace() const { return Lines(traceDir.Read("trace.txt")); }

    kxtest::TempGameRoot root;
    kxtest::TempDir traceDir;
};

TEST_F(FileTrace, ListsLooseHitsPackHitsAndMissesAndMarksLogLines) {
    kxtest::PackWriter pack;
    pack.AddFile("meshes\\car.rdf", "packed mesh");
    root.Write("Data/game1.dat", pack.Build());
    root.Write("Data/Scripts/List.dat", "main");
    ASSERT_TRUE(ApplyFileTraceSwitch(TracePath().c_str()));
    ASSERT_EQ(MountPacks(), S_OK);

    EXPECT_EQ(CPFileReader("data\\scripts\\list.dat").Load(), S_OK);
    EXPECT_EQ(CPFileReader("DATA/Meshes/Car.rdf").Load(), S_OK);
    EXPECT_NE(CPFileReader("Data\\Textures\\none.tga").Load(), S_OK);
    CPFileReader probed("Data\\Scripts\\list.dat");
    EXPECT_TRUE(probed.Find());
    EXPECT_EQ(probed.Load(), S_OK) << "a look-up followed by its read";
    CPLog::Instance().Print(0, "\nScript Error!\nline %d", 3);

    const std::vector<std::string> expected = {
        "loose\tdata\\game1.dat\tData/game1.dat",
        "loose\tdata\\scripts\\list.dat\tData/Scripts/List.dat",
        "pack\tdata/meshes/car.rdf\tData\\game1.dat",
        "missing\tdata\\textures\\none.tga",
        "loose\tdata\\scripts\\list.dat\tData/Scripts/List.dat",
        "log\tScript Error! line 3",
    };
    EXPECT_EQ(Trace(), expected);
}

TEST_F(FileTrace, SettingsFilesAreLookedUpToo) {
    root.Write("config.cfg", "distance=400\n");
    ASSERT_TRUE(ApplyFileTraceSwitch(TracePath().c_str()));
    CPSettings settings;
    EXPECT_TRUE(settings.Load("Config.cfg"));
    EXPECT_TRUE(settings.Load("absent.cfg"));
    const std::vector<std::string> expected = {"loose\tconfig.cfg\tconfig.cfg", "missing\tabsent.cfg"};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(FileTrace, AppendsToWhatTheFileHeldAndStopsWhenClosed) {
    traceDir.Write("trace.txt", "earlier\n");
    ASSERT_TRUE(ApplyFileTraceSwitch(TracePath().c_str()));
    CPFileReader("nothing.txt").Load();
    Platform::CloseFileTrace();
    CPFileReader("after.txt").Load();
    CPLog::Instance().Print(0, "not traced");
    const std::vector<std::string> expected = {"earlier", "missing\tnothing.txt"};
    EXPECT_EQ(Trace(), expected);
}

TEST_F(FileTrace, AFileThatCannotBeOpenedIsIgnoredWithOneLogLine) {
    LogCapture log;
    EXPECT_FALSE(ApplyFileTraceSwitch((traceDir.Path() + "/no/such/folder/trace.txt").c_str()));
    EXPECT_FALSE(ApplyFileTraceSwitch(traceDir.Path().c_str())) << "a folder";
    EXPECT_FALSE(ApplyFileTraceSwitch(""));
    EXPECT_FALSE(ApplyFileTraceSwitch(nullptr));
    EXPECT_FALSE(Platform::IsFileTraceOpen());
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_NE(log.Lines()[0].find(kFileTraceSwitch), std::string::npos) << log.Lines()[0];
    CPFileReader("x.txt").Load();
}

class InputScriptSwitch : public ::testing::Test {
protected:
    void TearDown() override { Platform::SetInputScript(nullptr, {}); }
    kxtest::TempDir dir;
};

TEST_F(InputScriptSwitch, InstallsTheScriptAndLogsEachLineThatMakesNoSenseWithItsFileAndLine) {
    dir.Write("input.txt", "# a menu click\n1 mouse_move 10 10\n2 key_down Nowhere\n3 key_down Escape\n4 jump\n");
    const std::string path = dir.Path() + "/input.txt";
    LogCapture log;
    ASSERT_TRUE(ApplyInputScriptSwitch(path.c_str()));
    ASSERT_NE(Platform::GetInputScript(), nullptr);
    EXPECT_EQ(Platform::GetInputScript()->Remaining(), 2u);
    ASSERT_EQ(log.Lines().size(), 2u);
    for (const std::string& line : log.Lines()) {
        EXPECT_NE(line.find(kInputScriptSwitch), std::string::npos) << line;
        EXPECT_NE(line.find(path), std::string::npos) << line;
    }
    EXPECT_NE(log.Lines()[0].find("line 3"), std::string::npos) << log.Lines()[0];
    EXPECT_NE(log.Lines()[0].find("Nowhere"), std::string::npos) << log.Lines()[0];
    EXPECT_NE(log.Lines()[1].find("line 5"), std::string::npos) << log.Lines()[1];
}

TEST_F(InputScriptSwitch, AFileThatCannotBeReadIsIgnoredWithOneLogLine) {
    for (const std::string& path : {dir.Path() + "/absent.txt", dir.Path()}) {
        LogCapture log;
        EXPECT_FALSE(ApplyInputScriptSwitch(path.c_str())) << path;
        ASSERT_EQ(log.Lines().size(), 1u) << path;
        EXPECT_NE(log.Lines()[0].find(kInputScriptSwitch), std::string::npos) << log.Lines()[0];
    }
    LogCapture log;
    EXPECT_FALSE(ApplyInputScriptSwitch(""));
    EXPECT_FALSE(ApplyInputScriptSwitch(nullptr));
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(Platform::GetInputScript(), nullptr);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The frame statistics

namespace {

class StatsTask : public IPTask {
public:
    explicit StatsTask(int priority) { SetPriority(priority); }
    int GetSize() const override { return 1; }
    std::string GetClassName() const override { return "StatsTask"; }
    int GetKind() const override { return 0; }
    void Update() override {}
};

} // namespace

TEST(FrameStats, ALinePerPassWithTheTimesOfEachPriority) {
    kxtest::TempDir dir;
    const std::string path = dir.Path() + "/stats.txt";
    ASSERT_TRUE(ApplyFrameStatsSwitch(path.c_str()));
    {
        CPTaskKernel kernel; // made after the switch: it starts with the statistics
        kernel.AddTask(CPSmartPtr<IPTask>(new StatsTask(400)));
        kernel.AddTask(CPSmartPtr<IPTask>(new StatsTask(10)));
        kernel.AddTask(CPSmartPtr<IPTask>(new StatsTask(10)));
        kernel.RunPass();
        kernel.RunPass();
        kernel.KillAllTasks();
        kernel.RunPass();
    }
    CloseFrameStats();
    const std::vector<std::string> lines = Lines(dir.Read("stats.txt"));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("# ", 0), 0u);
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        std::istringstream words(lines[static_cast<std::size_t>(pass) + 1]);
        std::string word;
        long value = -1;
        words >> word >> value;
        EXPECT_EQ(word, "pass");
        EXPECT_EQ(value, pass);
        for (const char* field : {"end_us", "wall_us", "cpu_us", "gc_us"}) {
            value = -1;
            words >> word >> value;
            EXPECT_EQ(word, field);
            EXPECT_GE(value, 0);
        }
        // Both tasks of priority 10 are summed, in the order the pass ran them.
        std::string ten, fourHundred, rest;
        words >> ten >> fourHundred;
        EXPECT_EQ(ten.rfind("10:", 0), 0u) << ten;
        EXPECT_EQ(fourHundred.rfind("400:", 0), 0u) << fourHundred;
        EXPECT_FALSE(words >> rest) << rest;
    }
    // The pass that stopped every task ran none.
    EXPECT_EQ(lines[3].find(" 10:"), std::string::npos) << lines[3];

    // Closed: a later kernel runs without it.
    CPTaskKernel later;
    later.AddTask(CPSmartPtr<IPTask>(new StatsTask(10)));
    later.RunPass();
    EXPECT_EQ(Lines(dir.Read("stats.txt")).size(), 4u);
    IPMMObject::CollectGarbage();
    IPMMObject::CollectGarbage();
}

TEST(FrameStats, AFileThatCannotBeWrittenIsIgnoredWithOneLogLine) {
    kxtest::TempDir dir;
    LogCapture log;
    EXPECT_FALSE(ApplyFrameStatsSwitch((dir.Path() + "/no/such/folder/stats.txt").c_str()));
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find(kFrameStatsSwitch), std::string::npos) << log.Lines()[0];
    EXPECT_FALSE(ApplyFrameStatsSwitch(""));
    EXPECT_FALSE(ApplyFrameStatsSwitch(nullptr));
}
