#include "Framework/TestSwitches.h"

#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Platform/System/Clock.h"
#include "Platform/System/FileTrace.h"
#include "Platform/System/RegularFile.h"
#include "Platform/Window/InputScript.h"

#include <memory>

#include <string>
#include <string_view>

namespace {

// "1" is the usual sixtieth of a second; any other whole number from kFewestSteps to kMostSteps
// names the steps a second (20: a slow machine's 1/20 s a frame). 0 when the text is none of them.
constexpr int kFewestSteps = 2;
constexpr int kMostSteps = 1000;

int FixedStepsPerSecond(std::string_view text) {
    if (text == "1") return Platform::FixedStepClock::kDefaultStepsPerSecond;
    if (text.empty() || text.size() > 4 || text.front() == '0') return 0;
    int steps = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        steps = steps * 10 + (c - '0');
    }
    return steps >= kFewestSteps && steps <= kMostSteps ? steps : 0;
}

} // namespace

bool ApplyFixedStepSwitch(const char* value) {
    if (!value || !*value) return false;
    const std::string_view text(value);
    if (text == "0") return false;
    const int steps = FixedStepsPerSecond(text);
    if (steps == 0) {
        CPLog::Instance().Print(0,
                                "Application: %s=\"%s\" is ignored: 1 (a sixtieth of a second), a number of steps "
                                "a second from %d to %d, or 0 (off) is understood",
                                kFixedStepSwitch, value, kFewestSteps, kMostSteps);
        return false;
    }
    // Lives as long as the process: the clock is asked until the very end.
    static Platform::FixedStepClock clock;
    clock.SetStepsPerSecond(steps);
    Platform::SetClock(&clock);
    return true;
}

bool ApplyFileTraceSwitch(const char* value) {
    if (!value || !*value) return false;
    std::string error;
    if (!Platform::OpenFileTrace(value, &error)) {
        CPLog::Instance().Print(0, "Application: the file trace \"%s\" (%s) cannot be opened: %s", value,
                                kFileTraceSwitch, error.c_str());
        return false;
    }
    return true;
}

bool ApplyInputScriptSwitch(const char* value) {
    // Lives as long as the process: the message source asks it until the very end.
    static std::unique_ptr<Platform::InputScriptPlayer> player;
    if (!value || !*value) return false;
    std::string text, error;
    // A script of timed events is a few thousand short lines at most.
    if (!Platform::ReadRegularFile(value, Platform::kMaxSettingsFileBytes, text, &error)) {
        CPLog::Instance().Print(0, "Application: the input script \"%s\" (%s) cannot be read: %s", value,
                                kInputScriptSwitch, error.c_str());
        return false;
    }
    std::vector<Platform::InputScriptProblem> problems;
    std::vector<Platform::InputScriptEvent> events = Platform::ParseInputScript(text, &problems);
    for (const Platform::InputScriptProblem& problem : problems)
        CPLog::Instance().Print(0, "Application: %s line %d is ignored (%s): %s", value, problem.line,
                                kInputScriptSwitch, problem.reason.c_str());
    player = std::make_unique<Platform::InputScriptPlayer>(std::move(events));
    Platform::SetInputScript(player.get(), [] { return g_clockTime; });
    return true;
}
