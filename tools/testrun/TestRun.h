#pragma once
// The pieces of testrun, the test command's runner of one GoogleTest program: what it reads in the
// program's output (which case runs, how each ended, what to show of it) and how it asks the
// program again for the cases a death left unrun.

#include <cstddef>
#include <string>
#include <vector>

namespace testrun {

enum class Outcome { Passed, Failed, Skipped, Crashed, Leaked, TimedOut, NotRun };

// The status the runner has the sanitizers end its programs with (ASAN_OPTIONS' exitcode, which
// the leak check at exit uses too): their default, 1, is also GoogleTest's status for a failed
// case, so a program that failed a case and leaked would look as if it had only failed.
constexpr int kSanitizerStatus = 86;

// The line the leak checker begins its report with.
constexpr const char kLeakReportMark[] = "ERROR: LeakSanitizer: detected memory leaks";

struct CaseResult {
    std::string name;
    Outcome outcome = Outcome::Passed;
    // How the program ended, for a case it died in.
    std::string how;
};

// Reads a GoogleTest program's output (its standard output and error as one stream, the default
// printer) a line at a time. A case's lines are held until it ends: shown when it fails, dropped
// when it passes or is skipped, so that the run shows what a brief printer shows. A result line
// counts only for the case that runs, so that a failure message quoting another program's output
// cannot end a case.
class OutputReader {
public:
    // Takes a line without its newline; answers what to show of the output so far (each shown
    // line with its newline, "" for nothing).
    std::string Line(const std::string& line);

    // The case that started and has not ended, or "".
    const std::string& Running() const { return m_running; }
    // The lines of the running case so far.
    const std::string& RunningLines() const { return m_lines; }
    // Whether the program printed the line that ends its run (its summary follows).
    bool Finished() const { return m_finished; }
    // Whether the program's output holds the leak checker's report.
    bool LeakReported() const { return m_leakReported; }
    const std::vector<CaseResult>& Results() const { return m_results; }

private:
    std::string CaseLine(const std::string& line);
    std::string FramingLine(const std::string& line);

    std::string m_running;
    std::string m_lines;
    bool m_finished = false;
    bool m_leakReported = false;
    std::vector<CaseResult> m_results;
};

// The full case names ("Suite.Case", "Prefix/Suite.Case/0") in a program's --gtest_list_tests
// output, in its order.
std::vector<std::string> ListedCases(const std::string& listing);

// --gtest_filter arguments that together name exactly `cases`, each at most `maxLength`
// characters (one argument of the kernel's limit holds some thousand names).
std::vector<std::string> FilterArguments(const std::vector<std::string>& cases, std::size_t maxLength);

// How a program ended, from its wait status: "exit status 1", "killed by signal 11 (Segmentation
// fault)", "exit status 86 (a sanitizer's report)".
std::string DescribeEnd(int waitStatus);

// The line of the run's summary for a case that did not pass ("[  CRASHED ] A.B (killed by ...)").
std::string SummaryLine(const CaseResult& result);

} // namespace testrun
