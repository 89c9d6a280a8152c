#pragma once
// What keeps one script from taking the engine down with it: every script state allocates
// through its guard, which holds it to a share of memory, and carries the guard's count hook,
// which stops a script that runs too long without giving control back, or that runs while the
// game is asked to quit.
//
// Memory: each state may hold kStateMemoryLimit bytes and all script states together
// kAllStatesMemoryLimit. A refused allocation is Lua's own "not enough memory" error.
//
// Time: a script may run kRunTimeLimit between two returns to the engine (a resume that ends
// in Update's yield, an error or the chunk's end). The clock is read every kHookInterval VM
// instructions rather than counting instructions alone, because one instruction can be a long
// library call (a pattern search, a big string built), so a loop of them can freeze the game
// for hours within any instruction budget that ordinary scripts stay under. The time spent in
// the engine's own functions is not the script's: loading a level from a script may take long
// on a slow disk and is no fault of the script.
//
// Engine calls are many and most are cheap, far cheaper than a look at the clock, so the first
// kUntimedEnginePhase of a run does not time them: it only counts them. At the first hook past
// that phase the guard starts timing engine calls for the rest of the run, and the hook interval
// that crossed it, when engine calls ran in it, is taken as the engine's (a slow engine call is
// what makes an early interval long). So the shorter intervals before it are counted to the
// script whole; an ordinary frame's run never leaves the untimed phase.
//
// Past it, one engine call in kEngineCallSampling is timed; the time of the others goes with
// the script's, unless the hook interval they ran in lasted longer than kLongHookInterval (many
// times what a thousand instructions take): a slow engine call is what makes such an interval
// long (or the system giving the processor to another program for a while), and the interval
// is taken as the engine's. What is so taken on
// inference is limited to a quarter of the run's bound: past that the run times every engine
// call. So a run's bound is met at most a quarter of it plus two hook intervals late, however the
// script mixes its own work with engine calls, and a slow engine call is never the script's.
// Timed engine calls read the coarse monotonic clock, a few times cheaper than the fine one: a
// call is measured to a clock tick (a few milliseconds), and over many calls the ticks that fall
// inside calls add up to their time.
//
// A stopped script stays stopped: from then on every instruction it runs raises the error
// again, so a script that catches it with pcall still unwinds to the engine, which ends it.

#include "Script/Lua.h"

#include <chrono>
#include <cstddef>

namespace Script {

constexpr std::size_t kStateMemoryLimit = std::size_t{256} << 20;
constexpr std::size_t kAllStatesMemoryLimit = std::size_t{1} << 30;
constexpr std::chrono::milliseconds kRunTimeLimit{5000};
// A few microseconds of plain Lua work between two looks at the clock (one look costs about a
// hundred nanoseconds). Kept small because a loop of costly library calls reaches the hook only
// once per this many instructions.
constexpr int kHookInterval = 1000;
// How long a run calls engine functions without timing them (see above).
constexpr std::chrono::microseconds kUntimedEnginePhase{1000};
// The longest hook interval whose untimed engine calls go with the script's time (see above).
constexpr std::chrono::microseconds kLongHookInterval{100};
// Past the untimed phase, one engine call in this many is timed (see above).
constexpr int kEngineCallSampling = 64;
// How often a running script's hook asks the window system whether the window was closed.
constexpr std::chrono::milliseconds kQuitPollInterval{50};

constexpr char kRanTooLong[] = "script ran too long without Update";
constexpr char kQuitting[] = "script stopped: the game is quitting";
constexpr char kNotEnoughMemory[] = "not enough memory";
// The stop of a script that ended the game itself (os.exit): not a fault of the script.
inline constexpr char kExitRequested[] = "os.exit: the game is quitting";

// The bounds the guards apply. The engine keeps the constants above; tests narrow them.
struct ScriptBounds {
    std::size_t stateBytes = kStateMemoryLimit;
    std::size_t allStatesBytes = kAllStatesMemoryLimit;
    std::chrono::nanoseconds runTime = kRunTimeLimit;
};
ScriptBounds& CurrentScriptBounds();

// The bytes all guarded script states hold now.
std::size_t AllScriptStatesBytes();

class ScriptGuard {
public:
    ScriptGuard() = default;
    ~ScriptGuard();
    ScriptGuard(const ScriptGuard&) = delete;
    ScriptGuard& operator=(const ScriptGuard&) = delete;

    // A new state allocating through this guard, its hook set (threads made later inherit
    // it). Null when not even the empty state fits. Close the state before the guard goes.
    lua_State* NewState();

    // Starts the clock of a run; the engine calls it before it hands control to the script.
    void BeginRun();

    bool IsStopped() const { return m_stopReason != nullptr; }
    // The message of the stop, or null.
    const char* StopReason() const { return m_stopReason; }
    std::size_t BytesInUse() const { return m_bytes; }

    // The guard of a state (any of its threads); null for a state made without one.
    static ScriptGuard* Of(lua_State* L);

    // Raises Lua's memory error in L as a refused allocation does (a plain error for a state
    // without a guard). For library functions that know beforehand that a result cannot fit.
    [[noreturn]] static void RaiseOutOfMemory(lua_State* L);
    // Stops the script for good because it ended the game (kExitRequested), and raises: like any
    // other stop, a pcall of the script cannot keep it running. A plain error without a guard.
    [[noreturn]] static void RaiseExit(lua_State* L);
    bool IsExitRequested() const { return m_stopReason == kExitRequested; }

    // Wrapped around a call into the engine's functions: its time is not counted to the
    // script. Nested calls count once. A call that is not timed (see above) is only counted,
    // which costs next to nothing.
    class EngineCall {
    public:
        explicit EngineCall(lua_State* L) {
            ++s_engineCalls;
            if (--s_callsUntilTimed <= 0) BeginTimed(L);
        }
        ~EngineCall() {
            if (m_guard) EndTimed();
        }
        EngineCall(const EngineCall&) = delete;
        EngineCall& operator=(const EngineCall&) = delete;

    private:
        void BeginTimed(lua_State* L);
        void EndTimed();

        ScriptGuard* m_guard = nullptr;
        std::chrono::nanoseconds m_start; // set where m_guard is
    };

    // Whether this run times its engine calls already.
    bool TimesEngineCalls() const { return m_timing; }

private:
    using Clock = std::chrono::steady_clock;

    static void* Allocate(void* ud, void* block, std::size_t oldSize, std::size_t newSize);
    static void Hook(lua_State* L, lua_Debug* ar);
    // Whether the script must stop now (time, quit); sets the reason.
    void CheckRun();
    void Stop(const char* reason);
    void SetTiming(bool timing);

    // The engine calls made so far (all guards, one thread), and how many guards time them now.
    static inline unsigned long long s_engineCalls = 0;
    static inline int s_timingGuards = 0;
    // Engine calls to go before the next that looks at its guard (and is timed if the guard
    // times): 1 after a guard began or stopped timing, the largest int while none times.
    static constexpr int kNoCallTimed = 0x7FFFFFFF;
    static inline int s_callsUntilTimed = kNoCallTimed;

    std::size_t m_bytes = 0;
    const char* m_stopReason = nullptr;
    Clock::time_point m_runStart{};
    Clock::duration m_engineTime{};
    Clock::time_point m_lastQuitPoll{};
    // The last hook's time and the untimed engine-call count then.
    Clock::time_point m_lastHook{};
    unsigned long long m_engineCallsAtHook = 0;
    // The engine time counted by the last hook, and how much of this run's was inferred from
    // long hook intervals rather than timed.
    Clock::duration m_engineTimeAtHook{};
    Clock::duration m_inferredEngineTime{};
    int m_engineDepth = 0;
    bool m_timing = false;
    // While timing: one engine call in this many is timed (1: every one).
    int m_timedEvery = kEngineCallSampling;
};

} // namespace Script
