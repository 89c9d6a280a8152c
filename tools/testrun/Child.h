#pragma once
// One start of a test program: its standard output and error into one pipe the runner reads, its
// standard input /dev/null, in a process group of its own, so that whatever it started (a game,
// a virtual display) ends with it even when it dies without stopping them.

#include <chrono>
#include <string>
#include <vector>

#include <sys/types.h>

namespace testrun {

class Child {
public:
    using Deadline = std::chrono::steady_clock::time_point;

    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child(); // kills the group if it still runs

    // Starts `program` with `args`; false with the reason otherwise.
    bool Start(const std::string& program, const std::vector<std::string>& args, std::string& error);

    // Appends to `output` what the program wrote, waiting for it until the deadline; answers
    // false once the program has ended (and everything it wrote has been read) or the deadline has
    // passed.
    bool Read(std::string& output, Deadline deadline);

    // Kills the program's group and waits for the program; its wait status.
    int Finish();

private:
    bool Ended() const;
    void Drain(std::string& output);

    pid_t m_pid = -1;
    int m_out = -1;
};

// Kills the running program's group when the runner is interrupted or terminated, then ends the
// runner by that signal.
void StopChildrenOnSignals();

} // namespace testrun
