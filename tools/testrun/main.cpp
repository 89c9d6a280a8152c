// testrun [--time-limit <seconds>] [--case-limit <seconds>] <program> [<argument>...]: runs a
// GoogleTest program's cases in one process, as the test command registers each program, and
// answers for every case. Starting a sanitizer program costs more than most of its cases, so they
// share one process; but a case that kills the process (a signal, a sanitizer's report, an exit
// before the run's summary) or hangs would take the cases after it with it and leave no name. So
// the runner reads which case runs, names the one the program died in as crashed, stops a case
// that runs past its own limit (--case-limit) and names it as timed out, and runs the cases left
// in a new process, as often as it takes. A program that fails only at its end, after its summary
// (the leak check), is run again a case at a time to name the cases that make it fail. Once the
// program's own limit (--time-limit) has passed, the case that runs is named as timed out and those
// left as not run. The output is what GoogleTest's brief printer shows (the failed cases' lines),
// the crashes and a summary; the status is 0 when every case passed.
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Platform/System/ChildProcess.h"
#include "TestRun.h"

namespace {

using namespace testrun;
using Clock = std::chrono::steady_clock;
using Platform::ChildProcess;

// The longest --gtest_filter argument: the kernel takes 128 KiB in one argument.
constexpr std::size_t kMaxFilterLength = 100000;
// How long listing a program's cases may take, also once the program's limit has passed.
constexpr std::chrono::seconds kListingLimit(20);

void Show(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// The group of the program that runs, for the signal handler.
volatile sig_atomic_t g_group = 0;

void StopGroupAndResignal(int signal) {
    if (g_group > 0) ::kill(-g_group, SIGKILL);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Kills the running program's group when the runner is interrupted or terminated (ctest's own
// limit), then ends the runner by that signal.
void StopChildrenOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, StopGroupAndResignal);
}

// The sanitizers end the programs with a status of their own, unless the environment chose one.
void SetSanitizerStatus() {
    const char* set = std::getenv("ASAN_OPTIONS");
    std::string options = set ? set : "";
    if (options.find("exitcode=") != std::string::npos) return;
    options += (options.empty() ? "" : ":") + std::string("exitcode=") + std::to_string(kSanitizerStatus);
    ::setenv("ASAN_OPTIONS", options.c_str(), 1);
}

struct Options {
    std::string program;
    std::vector<std::string> args;
    std::chrono::seconds limit{0};     // the program's, none when 0
    std::chrono::seconds caseLimit{0}; // each case's, none when 0
};

bool ParseOptions(int argc, char** argv, Options& options) {
    int at = 1;
    while (at + 1 < argc) {
        const std::string flag = argv[at];
        if (flag == "--time-limit")
            options.limit = std::chrono::seconds(std::atoi(argv[at + 1]));
        else if (flag == "--case-limit")
            options.caseLimit = std::chrono::seconds(std::atoi(argv[at + 1]));
        else
            break;
        at += 2;
    }
    if (at >= argc) return false;
    options.program = argv[at++];
    options.args.assign(argv + at, argv + argc);
    return true;
}

Clock::time_point After(std::chrono::seconds limit) {
    return Clock::now() + (limit.count() > 0 ? limit : std::chrono::hours(24 * 365));
}

// Gives the reader each whole line of `output` and shows what it answers (with `showCases` false,
// only once the program's summary has begun); the rest (a line not yet ended) stays in `output`.
void ShowWholeLines(OutputReader& reader, std::string& output, bool showCases) {
    std::size_t from = 0, newline;
    while ((newline = output.find('\n', from)) != std::string::npos) {
        const std::string shown = reader.Line(output.substr(from, newline - from));
        if (showCases || reader.Finished()) Show(shown);
        from = newline + 1;
    }
    output.erase(0, from);
}

// How one start of the program went.
struct Pass {
    std::vector<CaseResult> results;
    std::string running; // the case it ended in, if any
    std::string runningLines;
    bool finished = false;     // its run's summary printed
    bool leakReported = false; // the leak checker's report in its output
    bool caseTimedOut = false; // stopped: a case (or the time between two) ran past its limit
    bool timedOut = false;     // stopped: the program's limit passed
    bool started = true;
    int status = 0;
};

// A run that printed its summary ended as GoogleTest ends: 0 with no failed case, 1 with one,
// and no leak reported.
bool EndedAsItsSummarySays(const Pass& pass) {
    bool failed = false;
    for (const CaseResult& result : pass.results) failed = failed || result.outcome == Outcome::Failed;
    return pass.finished && !pass.leakReported && WIFEXITED(pass.status) &&
           WEXITSTATUS(pass.status) == (failed ? 1 : 0);
}

std::string Seconds(std::chrono::seconds limit) { return std::to_string(limit.count()) + " s"; }

class ProgramRun {
public:
    explicit ProgramRun(Options options) : m_options(std::move(options)), m_deadline(After(m_options.limit)) {}

    int Execute() {
        Judge(Start(m_options.args));
        ResumeAfterDeaths();
        NameTheCasesThatFailTheEnd();
        NameTheCasesLeft();
        return Summarise();
    }

private:
    // One start of the program; `showCases` false shows only what it writes after its summary.
    Pass Start(const std::vector<std::string>& args, bool showCases = true);
    void Judge(Pass pass);
    void ResumeAfterDeaths();
    void NameTheCasesThatFailTheEnd();
    void NameTheCasesLeft();
    int Summarise();
    bool ListCases();
    std::vector<std::string> Unanswered() const;
    std::vector<std::string> WithFilter(const std::string& filter) const;

    Options m_options;
    Clock::time_point m_deadline;
    std::vector<CaseResult> m_results;
    std::vector<std::string> m_listed;
    std::vector<std::string> m_programFailures;
    std::string m_died;      // how the program last died or hung, while cases may be left
    bool m_answered = false; // whether the last start answered for a case
    std::string m_endFails;  // how the program ended after its summary, when not as it said
    bool m_stopped = false;  // by the program's limit, or a start that failed
};

Pass ProgramRun::Start(const std::vector<std::string>& args, bool showCases) {
    Pass pass;
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--gtest_color=no", "--gtest_brief=0"});
    ChildProcess child;
    std::string error;
    if (!child.Start(m_options.program, all, error, ChildProcess::Wiring::Captured)) {
        pass.started = false;
        m_programFailures.push_back("could not start: " + error);
        return pass;
    }
    g_group = child.Pid();
    OutputReader reader;
    std::string output;
    // A case's limit counts from its start; the time before the first case and after the last
    // has the same limit.
    Clock::time_point caseDeadline = After(m_options.caseLimit);
    std::pair<std::size_t, std::string> stage;
    while (child.ReadAvailable(output, std::min(m_deadline, caseDeadline))) {
        ShowWholeLines(reader, output, showCases);
        const std::pair<std::size_t, std::string> now{reader.Results().size(), reader.Running()};
        if (now != stage) caseDeadline = After(m_options.caseLimit);
        stage = now;
    }
    if (!output.empty()) {
        output += '\n'; // a last line without its newline
        ShowWholeLines(reader, output, showCases);
    }
    pass.timedOut = child.TimedOut() && Clock::now() >= m_deadline;
    pass.caseTimedOut = child.TimedOut() && !pass.timedOut;
    child.Kill();
    g_group = 0;
    pass.status = child.WaitStatus();
    pass.results = reader.Results();
    pass.running = reader.Running();
    pass.runningLines = reader.RunningLines();
    pass.finished = reader.Finished();
    pass.leakReported = reader.LeakReported();
    return pass;
}

void ProgramRun::Judge(Pass pass) {
    m_answered = !pass.results.empty() || !pass.running.empty();
    m_results.insert(m_results.end(), pass.results.begin(), pass.results.end());
    m_died.clear();
    const std::string after = m_results.empty() ? "before its first case" : "after " + m_results.back().name;
    if (!pass.started) {
        m_stopped = true;
    } else if (pass.timedOut || pass.caseTimedOut) {
        const std::string how =
            pass.timedOut ? "still running after " + Seconds(m_options.limit) + ", stopped"
                          : "still running after " + Seconds(m_options.caseLimit) + ", a case's limit, stopped";
        if (!pass.running.empty()) {
            Show(pass.runningLines + "[  TIMEOUT ] " + pass.running + ": " + how + "\n");
            m_results.push_back({pass.running, Outcome::TimedOut, how});
        } else {
            m_programFailures.push_back(how + (pass.finished ? " after its summary" : " between cases, " + after));
        }
        m_stopped = pass.timedOut;
        if (!pass.finished) m_died = "a hang";
    } else if (pass.finished) {
        if (!EndedAsItsSummarySays(pass)) m_endFails = pass.leakReported ? "a leak report" : DescribeEnd(pass.status);
    } else {
        m_died = DescribeEnd(pass.status) + (WIFEXITED(pass.status) ? " before its summary" : "");
        if (!pass.running.empty()) {
            Show(pass.runningLines + "[  CRASHED ] " + pass.running + ": " + m_died + "\n");
            m_results.push_back({pass.running, Outcome::Crashed, m_died});
        } else {
            m_programFailures.push_back("ended with " + m_died + " outside its cases, " + after);
        }
    }
}

bool ProgramRun::ListCases() {
    if (!m_listed.empty()) return true;
    std::vector<std::string> args = m_options.args;
    args.push_back("--gtest_list_tests");
    ChildProcess child;
    std::string error, output;
    if (!child.Start(m_options.program, args, error, ChildProcess::Wiring::Captured)) {
        m_programFailures.push_back("could not list its cases: " + error);
        return false;
    }
    g_group = child.Pid();
    const Clock::time_point deadline = Clock::now() + kListingLimit;
    while (child.ReadAvailable(output, deadline)) {}
    child.Kill();
    g_group = 0;
    const int status = child.WaitStatus();
    m_listed = ListedCases(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    m_programFailures.push_back("could not list its cases: " + DescribeEnd(status));
    return false;
}

std::vector<std::string> ProgramRun::Unanswered() const {
    std::set<std::string> answered;
    for (const CaseResult& result : m_results) answered.insert(result.name);
    std::vector<std::string> left;
    for (const std::string& name : m_listed)
        if (!answered.count(name)) left.push_back(name);
    return left;
}

std::vector<std::string> ProgramRun::WithFilter(const std::string& filter) const {
    std::vector<std::string> args;
    for (const std::string& arg : m_options.args)
        if (arg.rfind("--gtest_filter=", 0) != 0) args.push_back(arg);
    args.push_back(filter);
    return args;
}

// After a death or a hang, the cases of the program that have no result yet run in a new process;
// again after each, until none is left or a start answers for none of them (the program dies or
// hangs before its first case).
void ProgramRun::ResumeAfterDeaths() {
    if (m_died.empty() || m_stopped || !ListCases()) return;
    while (!m_died.empty() && !m_stopped) {
        const std::vector<std::string> left = Unanswered();
        if (left.empty()) return;
        if (!m_answered) {
            for (const std::string& name : left)
                m_results.push_back({name, Outcome::NotRun, "the program ends with " + m_died + " before it"});
            return;
        }
        Show("[ RESUME   ] " + std::to_string(left.size()) + (left.size() == 1 ? " case" : " cases") +
             " left: running them in a new process\n");
        Judge(Start(WithFilter(FilterArguments(left, kMaxFilterLength).front())));
    }
}

// The program ended otherwise than its summary said (a signal, the leak checker's report or its
// status after the summary): each case that ran is run alone, and those whose run ends so too are
// named.
void ProgramRun::NameTheCasesThatFailTheEnd() {
    if (m_endFails.empty() || m_stopped) return;
    Show("[ ALONE    ] the program ended with " + m_endFails + " after its summary: running each case alone\n");
    bool named = false;
    for (CaseResult& result : m_results) {
        if (result.outcome != Outcome::Passed && result.outcome != Outcome::Failed) continue;
        const Pass pass = Start(WithFilter("--gtest_filter=" + result.name), false);
        if (!pass.started) return;
        if (pass.timedOut || pass.caseTimedOut) {
            m_programFailures.push_back("ended with " + m_endFails + " after its summary; running " + result.name +
                                        " alone to find the case that makes it was stopped at a time limit");
            return;
        }
        if (EndedAsItsSummarySays(pass)) continue;
        if (!pass.finished) Show(pass.runningLines);
        if (pass.finished && pass.leakReported) {
            result.outcome = Outcome::Leaked;
            result.how = "run alone, the leak checker reports a leak at the program's end";
            Show("[  LEAKED  ] " + result.name + ": " + result.how + "\n");
        } else {
            result.outcome = Outcome::Crashed;
            result.how = "run alone, the program ends with " + DescribeEnd(pass.status) +
                         (pass.finished ? " after its summary" : " before its summary");
            Show("[  CRASHED ] " + result.name + ": " + result.how + "\n");
        }
        named = true;
    }
    if (!named) m_programFailures.push_back("ended with " + m_endFails + " after its summary; no case does alone");
}

// Once the program's limit has passed, the cases it did not reach are named.
void ProgramRun::NameTheCasesLeft() {
    if (!m_stopped || m_died.empty() || !ListCases()) return;
    for (const std::string& name : Unanswered())
        m_results.push_back(
            {name, Outcome::NotRun, "the program's limit of " + Seconds(m_options.limit) + " passed before it"});
}

int ProgramRun::Summarise() {
    constexpr int kOutcomes = static_cast<int>(Outcome::NotRun) + 1;
    int counts[kOutcomes] = {};
    for (const CaseResult& result : m_results) ++counts[static_cast<int>(result.outcome)];
    const char* names[kOutcomes] = {"passed", "failed", "skipped", "crashed", "leaked", "timed out", "not run"};
    const std::string program = m_options.program.substr(m_options.program.rfind('/') + 1);
    const std::size_t total = m_results.size();
    std::string line = "[==========] " + program + ": " + std::to_string(total) + (total == 1 ? " case" : " cases");
    for (int i = 0; i < kOutcomes; ++i)
        if (counts[i] > 0 || i < 2)
            line += std::string(i == 0 ? ": " : ", ") + std::to_string(counts[i]) + " " + names[i];
    Show(line + "\n");
    bool passed = m_programFailures.empty();
    for (const CaseResult& result : m_results) {
        if (result.outcome == Outcome::Passed || result.outcome == Outcome::Skipped) continue;
        Show(SummaryLine(result) + "\n");
        passed = false;
    }
    for (const std::string& failure : m_programFailures) Show("[  FAILED  ] the program " + failure + "\n");
    return passed ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: testrun [--time-limit <seconds>] [--case-limit <seconds>] <test program> "
                             "[<argument>...]\n");
        return 2;
    }
    StopChildrenOnSignals();
    SetSanitizerStatus();
    return ProgramRun(std::move(options)).Execute();
}
