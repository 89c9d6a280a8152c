/*
 * Turns a GoogleTest program's default-printer output into case results, a line at a time, and
 * formats what the runner needs around it. OutputReader::Line sends each line to CaseLine while a
 * case runs and to FramingLine otherwise. FramingLine starts a case at its run mark, while
 * CaseLine holds the case's lines until the result line naming that case arrives. ListedCases and
 * FilterArguments turn a listing into filter arguments for a rerun, and DescribeEnd and
 * SummaryLine word the endings.
 */
#include "TestRun.h"

#include <csignal>
#include <cstring>
#include <sstream>

#include <sys/wait.h>

namespace testrun {

namespace {

constexpr const char kRunMark[] = "[ RUN      ] ";
constexpr const char kOkMark[] = "[       OK ] ";
constexpr const char kFailedMark[] = "[  FAILED  ] ";
constexpr const char kSkippedMark[] = "[  SKIPPED ] ";
constexpr const char kRunStartMark[] = "[==========] ";
constexpr const char kSectionMark[] = "[----------] ";

// The case a result line names: what follows the mark up to a space or a comma (a parameterised
// case's line goes on ", where GetParam() = ...", a timed one " (3 ms)"). "" when the mark is not
// in the line.
std::string NameAfter(const std::string& line, const char* mark) {
    const std::size_t at = line.find(mark);
    if (at == std::string::npos) return "";
    const std::size_t start = at + std::strlen(mark);
    // For "[  FAILED  ] P/S.C/0, where GetParam() = 2" with the failed mark, the name starts after
    // the mark and stops at the comma, giving "P/S.C/0"; with neither a space nor a comma the rest
    // of the line is taken.
    const std::size_t end = line.find_first_of(" ,", start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// rfind from position 0 can only match at the start, so the text is never searched further.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// The lines GoogleTest's default printer writes around the cases, which the brief printer leaves
// out: headings, counts, the filter in use.
bool IsFraming(const std::string& line) {
    return line.empty() || StartsWith(line, kRunStartMark) || StartsWith(line, kSectionMark) ||
           StartsWith(line, "Running main() from ") || StartsWith(line, "Note: ");
}

// The lines of the summary after the run's last line: its counts and the failed cases again.
bool IsSummary(const std::string& line) {
    return StartsWith(line, "[  PASSED  ] ") || StartsWith(line, kFailedMark) || StartsWith(line, kSkippedMark) ||
           line.find(" FAILED TEST") != std::string::npos || line.find(" DISABLED TEST") != std::string::npos;
}

} // namespace

std::string OutputReader::Line(const std::string& line) {
    // Checked before routing, so the report is noticed inside a case's lines as well as between
    // cases.
    if (line.find(kLeakReportMark) != std::string::npos) m_leakReported = true;
    if (!m_running.empty()) return CaseLine(line);
    return FramingLine(line);
}

std::string OutputReader::CaseLine(const std::string& line) {
    const struct {
        const char* mark;
        Outcome outcome;
    } ends[] = {{kOkMark, Outcome::Passed}, {kFailedMark, Outcome::Failed}, {kSkippedMark, Outcome::Skipped}};
    for (const auto& end : ends) {
        // A result line for another case, say "[       OK ] A.C" while "A.B" runs, does not end
        // the case and is held as one of its lines.
        if (NameAfter(line, end.mark) != m_running) continue;
        m_results.push_back({m_running, end.outcome, ""});
        // Built before the clears below, since it needs the held lines.
        std::string shown = end.outcome == Outcome::Failed ? m_lines + line + "\n" : "";
        m_running.clear();
        m_lines.clear();
        return shown;
    }
    m_lines += line + "\n";
    return "";
}

std::string OutputReader::FramingLine(const std::string& line) {
    const std::size_t run = line.find(kRunMark);
    // Once the run's last line has been read, a run mark no longer starts a case.
    if (run != std::string::npos && !m_finished) {
        m_running = NameAfter(line, kRunMark);
        m_lines = line.substr(run) + "\n";
        // Output of the program's own that ended without a newline before the mark.
        return run > 0 ? line.substr(0, run) + "\n" : "";
    }
    // A line such as "[==========] 3 tests from 1 test suite ran." ends the run, and from then on
    // the summary lines are dropped.
    if (StartsWith(line, kRunStartMark) && line.find(" ran.") != std::string::npos) {
        m_finished = true;
        return "";
    }
    // Before the run has finished, a line that looks like a summary line is still shown.
    if (IsFraming(line) || (m_finished && IsSummary(line))) return "";
    return line + "\n";
}

std::vector<std::string> ListedCases(const std::string& listing) {
    std::vector<std::string> cases;
    std::istringstream in(listing);
    std::string line, suite;
    while (std::getline(in, line)) {
        if (line.empty() || StartsWith(line, "Note: ") || StartsWith(line, "Running main() from ")) continue;
        // Suite lines start in the first column and case lines are indented. For "  Case  #
        // GetParam() = 1" the word is "Case  # ..." and the name is "Case", so "Suite." plus
        // "Case" gives "Suite.Case".
        const std::string word = line.substr(line.find_first_not_of(' '));
        const std::string name = word.substr(0, word.find(' '));
        if (line[0] != ' ')
            suite = name; // "Suite." and, typed, "Suite.  # TypeParam = int"
        else
            cases.push_back(suite + name);
    }
    return cases;
}

std::vector<std::string> FilterArguments(const std::vector<std::string>& cases, std::size_t maxLength) {
    const std::string flag = "--gtest_filter=";
    std::vector<std::string> arguments;
    std::string current;
    for (const std::string& name : cases) {
        // The flag is 15 characters long. With maxLength 20, current "A.B" and next name "C.D",
        // the total is 15+3+1+3=22, so "--gtest_filter=A.B" is emitted first. A name that arrives
        // when current is empty is always added, even if it alone exceeds the limit.
        if (!current.empty() && flag.size() + current.size() + 1 + name.size() > maxLength) {
            arguments.push_back(flag + current);
            current.clear();
        }
        current += (current.empty() ? "" : ":") + name;
    }
    if (!current.empty()) arguments.push_back(flag + current);
    return arguments;
}

std::string DescribeEnd(int waitStatus) {
    if (WIFEXITED(waitStatus))
        return "exit status " + std::to_string(WEXITSTATUS(waitStatus)) +
               (WEXITSTATUS(waitStatus) == kSanitizerStatus ? " (a sanitizer's report)" : "");
    // A process stopped or continued rather than ended gets its raw status below.
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        const char* name = strsignal(signal);
        // A null name from strsignal leaves the parenthesis out.
        return "killed by signal " + std::to_string(signal) + (name ? " (" + std::string(name) + ")" : "");
    }
    return "wait status " + std::to_string(waitStatus);
}

std::string SummaryLine(const CaseResult& result) {
    switch (result.outcome) {
    case Outcome::Passed: return "[       OK ] " + result.name;
    case Outcome::Skipped: return "[  SKIPPED ] " + result.name;
    case Outcome::Failed: return "[  FAILED  ] " + result.name;
    case Outcome::Crashed: return "[  CRASHED ] " + result.name + " (" + result.how + ")";
    case Outcome::Leaked: return "[  LEAKED  ] " + result.name + " (" + result.how + ")";
    case Outcome::TimedOut: return "[  TIMEOUT ] " + result.name + " (" + result.how + ")";
    case Outcome::NotRun: return "[  NOT RUN ] " + result.name + " (" + result.how + ")";
    }
    // Reached only by a value outside the enumerators.
    return result.name;
}

} // namespace testrun
