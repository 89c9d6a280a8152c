// testrun, the runner that runs a test program's cases in one process: a case that kills the
// program is named, and the cases after it still run and answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "TestRun.h"

namespace {

using testrun::CaseResult;
using testrun::Outcome;

struct RunnerOutput {
    int status = -1;
    std::string text;
};

// The runner run on a dying program (the plain one by default), which ends its third case the way
// `way` says; `environment`, "NAME=value ..." set for the runner.
RunnerOutput RunDyingProgram(const std::string& way, const std::string& runnerOptions = "",
                             const std::string& programArguments = "", const std::string& program = KX_DYING_PROGRAM,
                             const std::string& environment = "") {
    const std::string command = environment + " KX_DYING_CASE=" + way + " '" KX_TESTRUN "' " + runnerOptions + " '" +
                                program + "' " + programArguments + " 2>&1";
    RunnerOutput out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    std::size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, got);
    const int status = ::pclose(pipe);
    out.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Death {
    const char* way;
    const char* how; // what the runner says of the program's end
};

class ACaseThatKillsTheProgram : public ::testing::TestWithParam<Death> {};

TEST_P(ACaseThatKillsTheProgram, IsNamedAsCrashedAndTheCasesAfterItStillRun) {
    const RunnerOutput run = RunDyingProgram(GetParam().way);
    SCOPED_TRACE(run.text);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.text, std::string("[  CRASHED ] Dying.Dies: ") + GetParam().how));
    // Both failures with their messages: the one after the death ran in a new process.
    EXPECT_TRUE(Has(run.text, "the failure before the death"));
    EXPECT_TRUE(Has(run.text, "the failure after the death"));
    EXPECT_TRUE(Has(run.text, "dying_program: 4 cases: 1 passed, 2 failed, 1 crashed\n"));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsBeforeTheDeath\n"));
    EXPECT_TRUE(Has(run.text, std::string("[  CRASHED ] Dying.Dies (") + GetParam().how));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsAfterTheDeath\n"));
    EXPECT_FALSE(Has(run.text, "Dying.Passes"));
}

INSTANTIATE_TEST_SUITE_P(Ways, ACaseThatKillsTheProgram,
                         ::testing::Values(Death{"segv", "killed by signal 11 (Segmentation fault)"},
                                           Death{"abort", "killed by signal 6 (Aborted)"},
                                           Death{"exit", "exit status 0 before its summary"},
                                           Death{"at_exit", "run alone, the program ends with exit status 23 after "
                                                            "its summary"}),
                         [](const auto& info) { return std::string(info.param.way); });

TEST(TestRun, ACaseStillRunningAtTheTimeLimitIsNamedAndItsProgramStopped) {
    const RunnerOutput run = RunDyingProgram("hang", "--time-limit 1");
    SCOPED_TRACE(run.text);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.text, "[  TIMEOUT ] Dying.Dies: still running after 1 s, stopped"));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsBeforeTheDeath\n"));
    // The case the program's limit left no time for is still named.
    EXPECT_TRUE(Has(run.text, "dying_program: 4 cases: 1 passed, 1 failed, 1 timed out, 1 not run\n"));
    EXPECT_TRUE(Has(run.text, "[  NOT RUN ] Dying.FailsAfterTheDeath (the program's limit of 1 s passed before it)\n"));
}

TEST(TestRun, ACaseRunningPastItsOwnLimitIsStoppedAndTheCasesAfterItStillRun) {
    // The hanging case sleeps for ten minutes; its limit is ten seconds (the
    // cases around it, a sanitizer program's start among them, must fit within it on a busy machine),
    // the program's an hour.
    const RunnerOutput run = RunDyingProgram("hang", "--time-limit 3600 --case-limit 10");
    SCOPED_TRACE(run.text);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.text, "[  TIMEOUT ] Dying.Dies: still running after 10 s, a case's limit, stopped\n"));
    EXPECT_TRUE(Has(run.text, "the failure before the death"));
    EXPECT_TRUE(Has(run.text, "the failure after the death"));
    EXPECT_TRUE(Has(run.text, "dying_program: 4 cases: 1 passed, 2 failed, 1 timed out\n"));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsBeforeTheDeath\n"));
    EXPECT_TRUE(Has(run.text, "[  TIMEOUT ] Dying.Dies (still running after 10 s, a case's limit, stopped)\n"));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsAfterTheDeath\n"));
}

// A leak the checker reports at the program's end, in a program that also fails cases: its exit
// status alone (1 for both, where the sanitizers keep their default status) would say only that
// cases failed.
struct LeakStatus {
    const char* name;
    const char* environment;
};

class ALeakBesideAFailingCase : public ::testing::TestWithParam<LeakStatus> {};

TEST_P(ALeakBesideAFailingCase, IsNamedAsLeakedByTheCaseThatLeaks) {
#ifndef KX_SANITIZED_DYING_PROGRAM
    GTEST_SKIP() << "the leak checker comes with the sanitizer build";
#else
    const RunnerOutput run = RunDyingProgram("leak", "", "", KX_SANITIZED_DYING_PROGRAM, GetParam().environment);
    SCOPED_TRACE(run.text);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Has(run.text, "LeakSanitizer: detected memory leaks"));
    EXPECT_TRUE(Has(run.text, "dying_program_sanitized: 4 cases: 1 passed, 2 failed, 1 leaked\n"));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsBeforeTheDeath\n"));
    EXPECT_TRUE(Has(run.text, "[  LEAKED  ] Dying.Dies (run alone, the leak checker reports a leak at the "
                              "program's end)\n"));
    EXPECT_TRUE(Has(run.text, "[  FAILED  ] Dying.FailsAfterTheDeath\n"));
#endif
}

INSTANTIATE_TEST_SUITE_P(Statuses, ALeakBesideAFailingCase,
                         ::testing::Values(LeakStatus{"TheRunnersOwnStatus", ""},
                                           LeakStatus{"TheSanitizersDefaultStatus",
                                                      "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:exitcode=1\""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestRun, AProgramWhoseCasesAllPassShowsOnlyItsSummaryAndEndsWithStatusZero) {
    const RunnerOutput run = RunDyingProgram("segv", "", "--gtest_filter=Dying.Passes");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, "[==========] dying_program: 1 case: 1 passed, 0 failed\n");
}

// What the reader makes of a program's output: the cases' results, and what it shows.
struct ReaderCase {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::pair<std::string, Outcome>> results;
    std::string running; // the case that had not ended
    std::string shown;
};

class Reader : public ::testing::TestWithParam<ReaderCase> {};

TEST_P(Reader, CountsOnlyTheRunningCasesEndAndShowsWhatTheBriefPrinterShows) {
    testrun::OutputReader reader;
    std::string shown;
    for (const std::string& line : GetParam().lines) shown += reader.Line(line);
    std::vector<std::pair<std::string, Outcome>> results;
    for (const CaseResult& result : reader.Results()) results.emplace_back(result.name, result.outcome);
    EXPECT_EQ(results, GetParam().results);
    EXPECT_EQ(reader.Running(), GetParam().running);
    EXPECT_EQ(shown, GetParam().shown);
}

const ReaderCase kReaderCases[] = {
    {"PassFailSkipAndSummary",
     {"Running main() from gtest_main.cc", "[==========] Running 3 tests from 1 test suite.",
      "[----------] 3 tests from A", "[ RUN      ] A.Pass", "[       OK ] A.Pass (0 ms)", "[ RUN      ] A.Fail",
      "a.cpp:3: Failure", "[  FAILED  ] A.Fail (1 ms)", "[ RUN      ] A.Skip", "[  SKIPPED ] A.Skip (0 ms)",
      "[==========] 3 tests from 1 test suite ran. (2 ms total)", "[  PASSED  ] 1 test.",
      "[  FAILED  ] 1 test, listed below:", "[  FAILED  ] A.Fail", " 1 FAILED TEST",
      "==1==ERROR: LeakSanitizer: detected memory leaks"},
     {{"A.Pass", Outcome::Passed}, {"A.Fail", Outcome::Failed}, {"A.Skip", Outcome::Skipped}},
     "",
     "[ RUN      ] A.Fail\na.cpp:3: Failure\n[  FAILED  ] A.Fail (1 ms)\n"
     "==1==ERROR: LeakSanitizer: detected memory leaks\n"},
    // A failure message that quotes another program's run ends nothing.
    {"QuotedResultLines",
     {"[ RUN      ] A.Quotes", "[ RUN      ] B.Inner", "[  FAILED  ] B.Inner (0 ms)", "[       OK ] B.Other",
      "[  FAILED  ] A.Quotes (5 ms)"},
     {{"A.Quotes", Outcome::Failed}},
     "",
     "[ RUN      ] A.Quotes\n[ RUN      ] B.Inner\n[  FAILED  ] B.Inner (0 ms)\n[       OK ] B.Other\n"
     "[  FAILED  ] A.Quotes (5 ms)\n"},
    {"ParameterisedFailure",
     {"[ RUN      ] P/T.Case/0", "[  FAILED  ] P/T.Case/0, where GetParam() = 4 (0 ms)"},
     {{"P/T.Case/0", Outcome::Failed}},
     "",
     "[ RUN      ] P/T.Case/0\n[  FAILED  ] P/T.Case/0, where GetParam() = 4 (0 ms)\n"},
    // The program's own output without a newline before a mark; a case still running at the end.
    {"OwnOutputAndACaseLeftRunning", {"partial[ RUN      ] A.Dies", "about to die"}, {}, "A.Dies", "partial\n"},
};

INSTANTIATE_TEST_SUITE_P(Outputs, Reader, ::testing::ValuesIn(kReaderCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TestRun, ListedCasesAreTheFullNamesInTheListingsOrder) {
    const std::string listing = "Running main() from gtest_main.cc\n"
                                "A.\n"
                                "  One\n"
                                "  Two\n"
                                "Typed/0.  # TypeParam = int\n"
                                "  Case\n"
                                "Paths/Exit.\n"
                                "  Ends/0  # GetParam() = 4-byte object <01-00 00-00>\n";
    EXPECT_EQ(testrun::ListedCases(listing),
              (std::vector<std::string>{"A.One", "A.Two", "Typed/0.Case", "Paths/Exit.Ends/0"}));
}

TEST(TestRun, FilterArgumentsNameEveryCaseOnceWithinTheLengthLimit) {
    std::vector<std::string> cases;
    for (int i = 0; i < 50; ++i) cases.push_back("Suite.Case" + std::to_string(i));
    const std::size_t limit = 100;
    const std::vector<std::string> arguments = testrun::FilterArguments(cases, limit);
    EXPECT_GT(arguments.size(), 1u);
    std::vector<std::string> named;
    for (const std::string& argument : arguments) {
        EXPECT_LE(argument.size(), limit);
        ASSERT_EQ(argument.rfind("--gtest_filter=", 0), 0u);
        std::string list = argument.substr(std::string("--gtest_filter=").size());
        for (std::size_t at = 0; at <= list.size();) {
            const std::size_t colon = std::min(list.find(':', at), list.size());
            named.push_back(list.substr(at, colon - at));
            at = colon + 1;
        }
    }
    EXPECT_EQ(named, cases);
}

} // namespace
