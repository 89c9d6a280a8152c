#include "Child.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testrun {

namespace {

// The group of the program that runs, for the signal handler.
volatile sig_atomic_t g_group = 0;

void StopGroupAndResignal(int signal) {
    if (g_group > 0) ::kill(-g_group, SIGKILL);
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// How long one wait for output lasts before the runner looks whether the program has ended (its
// orphans may hold the pipe open after it).
constexpr int kPollMilliseconds = 100;

} // namespace

void StopChildrenOnSignals() {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) std::signal(signal, StopGroupAndResignal);
}

Child::~Child() {
    if (m_pid > 0) Finish();
}

bool Child::Start(const std::string& program, const std::vector<std::string>& args, std::string& error) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    const int failed = ::posix_spawn(&m_pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(pipe[1]);
    if (failed != 0) {
        ::close(pipe[0]);
        m_pid = -1;
        error = program + ": " + std::strerror(failed);
        return false;
    }
    m_out = pipe[0];
    ::fcntl(m_out, F_SETFL, O_NONBLOCK);
    g_group = m_pid;
    return true;
}

bool Child::Ended() const {
    siginfo_t info{};
    // WNOWAIT leaves the program a zombie, so its group id cannot be taken by another process
    // before Finish kills the group.
    return ::waitid(P_PID, m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid;
}

void Child::Drain(std::string& output) {
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(m_out, buffer, sizeof buffer);
        if (got <= 0) return;
        output.append(buffer, static_cast<std::size_t>(got));
    }
}

bool Child::Read(std::string& output, Deadline deadline) {
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd wait{m_out, POLLIN, 0};
        const int ready = ::poll(&wait, 1, kPollMilliseconds);
        bool closed = false;
        if (ready > 0) {
            const std::size_t before = output.size();
            Drain(output);
            if (output.size() > before) return true;
            closed = (wait.revents & POLLHUP) != 0;
        }
        if (Ended()) {
            Drain(output);
            return false;
        }
        // Every writer has closed the pipe but the program still runs: poll would answer at once.
        if (closed) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMilliseconds));
    }
    return false;
}

int Child::Finish() {
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {}
    g_group = 0;
    ::close(m_out);
    m_pid = -1;
    m_out = -1;
    return status;
}

} // namespace testrun
