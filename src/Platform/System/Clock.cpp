/*
 * Supplies the engine's time sources behind IClock: the machine's steady clock in nanoseconds, a
 * FakeClock moved only by explicit calls, and a FixedStepClock that advances one step per counter
 * reading. GetClock answers the clock installed with SetClock, or a static SystemClock when none
 * is installed.
 */
#include "Platform/System/Clock.h"

#include <chrono>
#include <cmath>

namespace Platform {

namespace {
SystemClock g_systemClock;
IClock* g_clock = nullptr;

// SystemClock's counter ticks are these nanoseconds, which is why its frequency is reported as
// 1e9.
std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

bool SystemClock::QueryPerformanceCounter(std::int64_t* ticks) {
    if (!ticks) return false;
    *ticks = SteadyNanoseconds();
    return true;
}

bool SystemClock::QueryPerformanceFrequency(std::int64_t* ticksPerSecond) {
    if (!ticksPerSecond) return false;
    *ticksPerSecond = 1000000000;
    return true;
}

// The nanoseconds are cut to whole milliseconds, and the cast to 32 bits makes the value wrap.
std::uint32_t SystemClock::TimeGetTime() { return static_cast<std::uint32_t>(SteadyNanoseconds() / 1000000); }

bool FakeClock::QueryPerformanceCounter(std::int64_t* ticks) {
    // SetHasCounter(false) makes both counter queries fail, while TimeGetTime keeps answering.
    if (!ticks || !m_hasCounter) return false;
    *ticks = m_ticks;
    return true;
}

bool FakeClock::QueryPerformanceFrequency(std::int64_t* ticksPerSecond) {
    if (!ticksPerSecond || !m_hasCounter) return false;
    *ticksPerSecond = m_frequency;
    return true;
}

// With the default frequency of 1,000,000, 2,500,000 ticks give 2500 ms.
std::uint32_t FakeClock::TimeGetTime() { return static_cast<std::uint32_t>(m_ticks * 1000 / m_frequency); }

void FakeClock::AdvanceSeconds(double seconds) {
    // Rounds to the nearest tick: 0.0000005 s at 1,000,000 ticks a second adds 1 tick.
    m_ticks += static_cast<std::int64_t>(std::llround(seconds * static_cast<double>(m_frequency)));
}

// A non-positive rate falls back to 60 steps, giving a frequency of 600,000.
FixedStepClock::FixedStepClock(int stepsPerSecond)
    : m_stepsPerSecond(stepsPerSecond > 0 ? stepsPerSecond : kDefaultStepsPerSecond),
      m_frequency(m_stepsPerSecond * kStepTicks) {}

// Example going from 60 to 30 steps at 650,000 ticks: one whole second becomes 300,000, and the
// remainder 50,000 becomes 25,000, giving 325,000. That is 1.083 s both before and after.
void FixedStepClock::SetStepsPerSecond(int stepsPerSecond) {
    if (stepsPerSecond <= 0 || stepsPerSecond == m_stepsPerSecond) return;
    // The ticks are rescaled so that the time already read does not jump.
    m_ticks = m_ticks / m_frequency * (stepsPerSecond * kStepTicks) +
              (m_ticks % m_frequency) * stepsPerSecond / m_stepsPerSecond;
    m_stepsPerSecond = stepsPerSecond;
    m_frequency = stepsPerSecond * kStepTicks;
}

bool FixedStepClock::QueryPerformanceCounter(std::int64_t* ticks) {
    if (!ticks) return false;
    *ticks = m_ticks;
    // Returns the value, then advances, so the first reading is 0.
    m_ticks += kStepTicks;
    return true;
}

bool FixedStepClock::QueryPerformanceFrequency(std::int64_t* ticksPerSecond) {
    if (!ticksPerSecond) return false;
    *ticksPerSecond = m_frequency;
    return true;
}

// The time of the last counter reading.
std::uint32_t FixedStepClock::TimeGetTime() {
    // After three readings the ticks are 30,000; the last reading, 20,000, gives 20,000 × 1000 /
    // 600,000 = 33 ms.
    const std::int64_t read = m_ticks > 0 ? m_ticks - kStepTicks : 0;
    return static_cast<std::uint32_t>(read * 1000 / m_frequency);
}

IClock& GetClock() { return g_clock ? *g_clock : g_systemClock; }

void SetClock(IClock* clock) { g_clock = clock; }

} // namespace Platform
