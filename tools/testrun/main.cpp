// testrun [--time-limit <seconds>] <program> [<argument>...]: runs a GoogleTest program's cases in
// one process, as the test command registers each program, and answers for every case. Starting a
// sanitizer program costs more than most of its cases, so they share one process; but a case that
// kills the process (a signal, a sanitizer's report, an exit before the run's summary) would take
// the cases after it with it and leave no name. So the runner reads which case runs, names the one
// the program died in as crashed, and runs the cases left in a new process, as often as it takes.
// A program that fails only at its end, after its summary (the leak check), is run again a case at
// a time to name the cases that make it fail. The output is what GoogleTest's brief printer
// shows (the failed cases' lines), the crashes and a summary; the status is 0 when every case
// passed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "Child.h"
#include "TestRun.h"

namespace {

using namespace testrun;
using Clock = std::chrono::steady_clock;

// The longest --gtest_filter argument: the kernel takes 128 KiB in one argument.
constexpr std::size_t kMaxFilterLength = 100000;

void Show(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

struct Options {
    std::string program;
    std::vector<std::string> args;
    std::chrono::seconds limit{0}; // none
};

bool ParseOptions(int argc, char** argv, Options& options) {
    int at = 1;
    if (at + 1 < argc && std::string(argv[at]) == "--time-limit") {
        options.limit = std::chrono::seconds(std::atoi(argv[at + 1]));
        at += 2;
    }
    if (at >= argc) return false;
    options.program = argv[at++];
    options.args.assign(argv + at, argv + argc);
    return true;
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
    bool finished = false; // its run's summary printed
    bool timedOut = false;
    bool started = true;
    int status = 0;
};

// A run that printed its summary ended as GoogleTest ends: 0 with no failed case, 1 with one.
bool EndedAsItsSummarySays(const Pass& pass) {
    bool failed = false;
    for (const CaseResult& result : pass.results) failed = failed || result.outcome == Outcome::Failed;
    return pass.finished && WIFEXITED(pass.status) && WEXITSTATUS(pass.status) == (failed ? 1 : 0);
}

class ProgramRun {
public:
    explicit ProgramRun(Options options) : m_options(std::move(options)) {
        const auto limit = m_options.limit.count() > 0 ? m_options.limit : std::chrono::hours(24 * 365);
        m_deadline = Clock::now() + limit;
    }

    int Execute() {
        Judge(Start(m_options.args));
        ResumeAfterDeaths();
        NameTheCasesThatFailTheEnd();
        return Summarise();
    }

private:
    // One start of the program; `showCases` false shows only what it writes after its summary.
    Pass Start(const std::vector<std::string>& args, bool showCases = true);
    void Judge(Pass pass);
    void ResumeAfterDeaths();
    void NameTheCasesThatFailTheEnd();
    int Summarise();
    bool ListCases();
    std::vector<std::string> WithFilter(const std::string& filter) const;

    Options m_options;
    Clock::time_point m_deadline;
    std::vector<CaseResult> m_results;
    std::vector<std::string> m_listed;
    std::vector<std::string> m_programFailures;
    std::string m_died;     // how the program last died, while cases may be left
    std::string m_endFails; // how the program ended after its summary, when not as it said
    bool m_stopped = false;
};

Pass ProgramRun::Start(const std::vector<std::string>& args, bool showCases) {
    Pass pass;
    std::vector<std::string> all = args;
    all.insert(all.end(), {"--gtest_color=no", "--gtest_brief=0"});
    Child child;
    std::string error;
    if (!child.Start(m_options.program, all, error)) {
        pass.started = false;
        m_programFailures.push_back("could not start: " + error);
        return pass;
    }
    OutputReader reader;
    std::string output;
    while (child.Read(output, m_deadline)) ShowWholeLines(reader, output, showCases);
    if (!output.empty()) {
        output += '\n'; // a last line without its newline
        ShowWholeLines(reader, output, showCases);
    }
    pass.timedOut = Clock::now() >= m_deadline;
    pass.status = child.Finish();
    pass.results = reader.Results();
    pass.running = reader.Running();
    pass.runningLines = reader.RunningLines();
    pass.finished = reader.Finished();
    return pass;
}

void ProgramRun::Judge(Pass pass) {
    m_results.insert(m_results.end(), pass.results.begin(), pass.results.end());
    m_died.clear();
    if (!pass.started) {
        m_stopped = true;
    } else if (pass.timedOut) {
        const std::string how = "still running after " + std::to_string(m_options.limit.count()) + " s, stopped";
        if (!pass.running.empty()) {
            Show(pass.runningLines + "[  TIMEOUT ] " + pass.running + ": " + how + "\n");
            m_results.push_back({pass.running, Outcome::TimedOut, how});
        } else {
            m_programFailures.push_back(how + " between cases");
        }
        m_stopped = true;
    } else if (pass.finished) {
        if (!EndedAsItsSummarySays(pass)) m_endFails = DescribeEnd(pass.status);
    } else {
        m_died = DescribeEnd(pass.status) + (WIFEXITED(pass.status) ? " before its summary" : "");
        if (!pass.running.empty()) {
            Show(pass.runningLines + "[  CRASHED ] " + pass.running + ": " + m_died + "\n");
            m_results.push_back({pass.running, Outcome::Crashed, m_died});
        } else {
            const std::string after = m_results.empty() ? "before its first case" : "after " + m_results.back().name;
            m_programFailures.push_back("ended with " + m_died + " outside its cases, " + after);
        }
    }
}

bool ProgramRun::ListCases() {
    if (!m_listed.empty()) return true;
    std::vector<std::string> args = m_options.args;
    args.push_back("--gtest_list_tests");
    Child child;
    std::string error, output;
    if (!child.Start(m_options.program, args, error)) {
        m_programFailures.push_back("could not list its cases: " + error);
        return false;
    }
    while (child.Read(output, m_deadline)) {}
    const int status = child.Finish();
    m_listed = ListedCases(output);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
    m_programFailures.push_back("could not list its cases: " + DescribeEnd(status));
    return false;
}

std::vector<std::string> ProgramRun::WithFilter(const std::string& filter) const {
    std::vector<std::string> args;
    for (const std::string& arg : m_options.args)
        if (arg.rfind("--gtest_filter=", 0) != 0) args.push_back(arg);
    args.push_back(filter);
    return args;
}

// After a death, the cases of the program that have no result yet run in a new process; again
// after each death, until none is left or a start answers for none of them (the program dies
// before its first case).
void ProgramRun::ResumeAfterDeaths() {
    if (m_died.empty() || !ListCases()) return;
    bool progressed = true;
    while (!m_stopped) {
        std::set<std::string> answered;
        for (const CaseResult& result : m_results) answered.insert(result.name);
        std::vector<std::string> left;
        for (const std::string& name : m_listed)
            if (!answered.count(name)) left.push_back(name);
        if (left.empty()) return;
        if (!progressed) {
            const std::string how = m_died.empty() ? "no start of the program reached it"
                                                   : "the program ends with " + m_died + " before it";
            for (const std::string& name : left) m_results.push_back({name, Outcome::NotRun, how});
            return;
        }
        Show("[ RESUME   ] " + std::to_string(left.size()) + (left.size() == 1 ? " case" : " cases") +
             " left: running them in a new process\n");
        const std::size_t before = m_results.size();
        Judge(Start(WithFilter(FilterArguments(left, kMaxFilterLength).front())));
        progressed = m_results.size() > before;
    }
}

// The program ended otherwise than its summary said (a signal, or the leak check's status after
// the summary): each case that ran is run alone, and those whose run ends so too are named.
void ProgramRun::NameTheCasesThatFailTheEnd() {
    if (m_endFails.empty() || m_stopped) return;
    Show("[ ALONE    ] the program ended with " + m_endFails + " after its summary: running each case alone\n");
    bool named = false;
    for (CaseResult& result : m_results) {
        if (result.outcome != Outcome::Passed && result.outcome != Outcome::Failed) continue;
        const Pass pass = Start(WithFilter("--gtest_filter=" + result.name), false);
        if (pass.timedOut || !pass.started) break;
        if (EndedAsItsSummarySays(pass)) continue;
        if (!pass.finished) Show(pass.runningLines);
        result.outcome = Outcome::Crashed;
        result.how = "run alone, the program ends with " + DescribeEnd(pass.status) +
                     (pass.finished ? " after its summary" : " before its summary");
        Show("[  CRASHED ] " + result.name + ": " + result.how + "\n");
        named = true;
    }
    if (!named) m_programFailures.push_back("ended with " + m_endFails + " after its summary; no case does alone");
}

int ProgramRun::Summarise() {
    int counts[6] = {};
    for (const CaseResult& result : m_results) ++counts[static_cast<int>(result.outcome)];
    const char* names[6] = {"passed", "failed", "skipped", "crashed", "timed out", "not run"};
    const std::string program = m_options.program.substr(m_options.program.rfind('/') + 1);
    const std::size_t total = m_results.size();
    std::string line = "[==========] " + program + ": " + std::to_string(total) + (total == 1 ? " case" : " cases");
    for (int i = 0; i < 6; ++i)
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
        std::fprintf(stderr, "usage: testrun [--time-limit <seconds>] <test program> [<argument>...]\n");
        return 2;
    }
    StopChildrenOnSignals();
    return ProgramRun(std::move(options)).Execute();
}
