#include "support/GameProcess.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kxtest {

namespace {

// Short enough that a test waiting on a game loses little time after it ends.
constexpr std::chrono::milliseconds kPollStep(20);

} // namespace

GameProcess::GameProcess(const std::string& program, const std::string& root, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& outputPath) {
    // Everything the child needs is prepared before fork: after it only async-signal-safe calls.
    std::vector<std::string> argStrings;
    argStrings.push_back(program);
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argStrings) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::map<std::string, std::string> wanted = {
        {"SDL_VIDEODRIVER", "offscreen"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"ALSOFT_DRIVERS", "null"},
        {"KORVAXA_NO_SHELL", "1"},
    };
    for (const auto& [name, value] : env) wanted[name] = value;
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (!wanted.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : wanted)
        if (!value.empty()) envStrings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : envStrings) envp.push_back(e.data());
    envp.push_back(nullptr);

    m_pid = ::fork();
    if (m_pid == 0) {
        if (::chdir(root.c_str()) != 0) ::_exit(120);
        const int out = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(121);
    }
}

GameProcess::~GameProcess() {
    if (m_pid > 0 && !m_done) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

bool GameProcess::Poll() {
    if (m_done) return true;
    if (m_pid <= 0) {
        m_done = true;
        return true;
    }
    int status = 0;
    if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
    m_done = true;
    if (WIFEXITED(status)) m_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) m_signal = WTERMSIG(status);
    return true;
}

bool GameProcess::Wait(std::chrono::milliseconds limit) { return WaitAll({this}, limit); }

void GameProcess::Signal(int signal) {
    if (m_pid > 0 && !m_done) ::kill(m_pid, signal);
}

std::string GameProcess::Describe() const {
    if (!m_done) return "still running";
    if (m_signal) return "signal " + std::to_string(m_signal) + " (" + ::strsignal(m_signal) + ")";
    return "exit status " + std::to_string(m_status);
}

bool WaitAll(const std::vector<GameProcess*>& games, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        bool all = true;
        for (GameProcess* game : games) all = game->Poll() && all;
        if (all) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(kPollStep);
    }
}

} // namespace kxtest
