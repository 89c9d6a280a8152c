#pragma once
// The real game program run by a test: started in a game root with its own environment and
// arguments, headless (SDL's offscreen video, OpenAL's null output, no shell) unless the
// environment says otherwise, its standard output and error in one file. Killed if the test
// ends while it still runs.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kxtest {

class GameProcess {
public:
    // Starts `program` with `args` in `root`. `env` is set on top of the headless defaults; a
    // value of "" removes the variable.
    GameProcess(const std::string& program, const std::string& root, const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env, const std::string& outputPath);
    ~GameProcess();
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Whether it has ended (without waiting).
    bool Poll();
    // Waits until it ends or the limit passes; answers whether it ended.
    bool Wait(std::chrono::milliseconds limit);
    // Sends a signal (while it runs).
    void Signal(int signal);

    // The exit status once it has ended normally; -1 while it runs or when a signal ended it.
    int Status() const { return m_status; }
    // The signal that ended it, or 0.
    int TermSignal() const { return m_signal; }
    // "exit status 3", "signal 6 (Aborted)" or "still running".
    std::string Describe() const;

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
    int m_signal = 0;
};

// Runs every game until it ends or the limit passes; answers whether all ended.
bool WaitAll(const std::vector<GameProcess*>& games, std::chrono::milliseconds limit);

} // namespace kxtest
