// The frame statistics of KORVAXA_FRAME_STATS: a kernel observer that times every pass and the
// tasks in it by priority, and writes a line per pass. The line is flushed at once, so a run that
// is ended from outside keeps every pass it finished.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

#include "Framework/PLog.h"
#include "Framework/PTaskKernel.h"
#include "Framework/TestSwitches.h"

namespace {

using Clock = std::chrono::steady_clock;

long Microseconds(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(d).count());
}

class CPFrameStats final : public CPTaskKernel::IObserver {
public:
    explicit CPFrameStats(std::FILE* file) : m_file(file) {
        std::fputs("# pass <n> end_us <steady clock> wall_us <w> cpu_us <c> gc_us <g> <priority>:<us> ...\n", m_file);
        std::fflush(m_file);
    }
    ~CPFrameStats() override { std::fclose(m_file); }
    CPFrameStats(const CPFrameStats&) = delete;
    CPFrameStats& operator=(const CPFrameStats&) = delete;

    void PassBegins() override {
        m_passStart = Clock::now();
        m_cpuStart = std::clock();
        m_buckets.clear();
        m_depth = 0;
    }
    void TaskBegins(const IPTask&) override {
        // A task may run a nested walk (the quit message): only the outer task is timed.
        if (m_depth++ == 0) m_taskStart = Clock::now();
    }
    void TaskEnds(const IPTask& task) override {
        if (--m_depth != 0) return;
        const long us = Microseconds(Clock::now() - m_taskStart);
        const int priority = task.GetPriority();
        for (auto& bucket : m_buckets) {
            if (bucket.first == priority) {
                bucket.second += us;
                return;
            }
        }
        m_buckets.emplace_back(priority, us);
    }
    void CollectorBegins() override { m_collectorStart = Clock::now(); }
    void PassEnds() override {
        const Clock::time_point end = Clock::now();
        const double cpu = static_cast<double>(std::clock() - m_cpuStart) * 1e6 / CLOCKS_PER_SEC;
        std::fprintf(m_file, "pass %ld end_us %ld wall_us %ld cpu_us %ld gc_us %ld", m_pass++,
                     Microseconds(end.time_since_epoch()), Microseconds(end - m_passStart), static_cast<long>(cpu),
                     Microseconds(end - m_collectorStart));
        for (const auto& [priority, us] : m_buckets) std::fprintf(m_file, " %d:%ld", priority, us);
        std::fputc('\n', m_file);
        std::fflush(m_file);
    }

private:
    std::FILE* m_file;
    long m_pass = 0;
    int m_depth = 0;
    Clock::time_point m_passStart;
    Clock::time_point m_taskStart;
    Clock::time_point m_collectorStart;
    std::clock_t m_cpuStart = 0;
    std::vector<std::pair<int, long>> m_buckets;
};

// Lives until CloseFrameStats or the end of the process: the last pass ends just before main returns.
std::unique_ptr<CPFrameStats>& TheStats() {
    static std::unique_ptr<CPFrameStats> stats;
    return stats;
}

} // namespace

bool ApplyFrameStatsSwitch(const char* value) {
    if (!value || !*value) return false;
    std::FILE* file = std::fopen(value, "w");
    if (!file) {
        CPLog::Instance().Print(0, "Application: the frame statistics \"%s\" (%s) cannot be written", value,
                                kFrameStatsSwitch);
        return false;
    }
    CloseFrameStats();
    TheStats() = std::make_unique<CPFrameStats>(file);
    CPTaskKernel::SetDefaultObserver(TheStats().get());
    if (CPTaskKernel* kernel = CPTaskKernel::GetInstance()) kernel->SetObserver(TheStats().get());
    return true;
}

void CloseFrameStats() {
    if (!TheStats()) return;
    CPTaskKernel::SetDefaultObserver(nullptr);
    if (CPTaskKernel* kernel = CPTaskKernel::GetInstance()) kernel->SetObserver(nullptr);
    TheStats().reset();
}
