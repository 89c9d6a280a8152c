#pragma once
// The high-resolution counter and millisecond clock the engine times itself with.
// Code asks Platform::GetClock(); tests install a FakeClock.

#include <cstdint>

namespace Platform {

class IClock {
public:
    virtual ~IClock() = default;
    // Counter ticks and ticks per second; false when the machine has no such counter.
    virtual bool QueryPerformanceCounter(std::int64_t* ticks) = 0;
    virtual bool QueryPerformanceFrequency(std::int64_t* ticksPerSecond) = 0;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual std::uint32_t TimeGetTime() = 0;
};

// Monotonic clock of the machine (nanosecond ticks).
class SystemClock final : public IClock {
public:
    bool QueryPerformanceCounter(std::int64_t* ticks) override;
    bool QueryPerformanceFrequency(std::int64_t* ticksPerSecond) override;
    std::uint32_t TimeGetTime() override;
};

// A clock that moves only when told to.
class FakeClock final : public IClock {
public:
    explicit FakeClock(std::int64_t frequency = 1000000) : m_frequency(frequency) {}
    bool QueryPerformanceCounter(std::int64_t* ticks) override;
    bool QueryPerformanceFrequency(std::int64_t* ticksPerSecond) override;
    std::uint32_t TimeGetTime() override;

    void AdvanceSeconds(double seconds);
    void AdvanceTicks(std::int64_t ticks) { m_ticks += ticks; }
    void SetHasCounter(bool has) { m_hasCounter = has; }
    std::int64_t Ticks() const { return m_ticks; }

private:
    std::int64_t m_frequency;
    std::int64_t m_ticks = 0;
    bool m_hasCounter = true;
};

// The clock of reproducible runs: time stands still between readings of the counter, and each
// reading moves it one step on from a fixed start, the millisecond clock with it: 1/60 s unless
// another number of steps a second is given. The frame timer reads the counter once a pass, so
// every pass lasts one step however long the machine took, and two runs see the same times.
class FixedStepClock final : public IClock {
public:
    static constexpr int kDefaultStepsPerSecond = 60;
    // A step is a whole number of ticks at every rate.
    static constexpr std::int64_t kStepTicks = 10000;
    static constexpr std::int64_t kFrequency = kDefaultStepsPerSecond * kStepTicks;

    explicit FixedStepClock(int stepsPerSecond = kDefaultStepsPerSecond);

    bool QueryPerformanceCounter(std::int64_t* ticks) override;
    bool QueryPerformanceFrequency(std::int64_t* ticksPerSecond) override;
    std::uint32_t TimeGetTime() override;

    int StepsPerSecond() const { return m_stepsPerSecond; }
    // Another rate from the next reading on; the time read so far stays.
    void SetStepsPerSecond(int stepsPerSecond);

private:
    int m_stepsPerSecond;
    std::int64_t m_frequency;
    std::int64_t m_ticks = 0;
};

// The clock in use; the system clock unless a test installed another.
IClock& GetClock();
// Installs a clock (not owned); nullptr restores the system clock.
void SetClock(IClock* clock);

} // namespace Platform
