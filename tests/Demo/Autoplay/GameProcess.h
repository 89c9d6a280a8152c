#pragma once
// The real game run by the demo's tests: the sanitizer build started in a copy of the demo game
// root, headless (SDL's offscreen video, no sound device), with the environment a test gives it,
// its output into a file; and the readers of what it leaves behind.

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace demogame {

namespace fs = std::filesystem;

inline std::string ReadWhole(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "key=value" lines.
inline std::map<std::string, std::string> ResultFields(const std::string& text) {
    std::map<std::string, std::string> fields;
    for (const std::string& line : Lines(text)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos) fields[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return fields;
}

class Game {
public:
    Game(const std::string& root, const std::map<std::string, std::string>& env, const std::string& stderrPath) {
        m_pid = ::fork();
        if (m_pid == 0) {
            if (::chdir(root.c_str()) != 0) ::_exit(120);
            const int err = ::open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (err >= 0) {
                ::dup2(err, 2);
                ::dup2(err, 1);
            }
            ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            ::setenv("ALSOFT_DRIVERS", "null", 1);
            ::setenv("KORVAXA_NO_SHELL", "1", 1);
            for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
            std::string program = KX_GAME_EXECUTABLE;
            std::string play = "--play", size = "320x240", windowed = "--windowed";
            char* argv[] = {program.data(), play.data(), size.data(), windowed.data(), nullptr};
            ::execv(program.c_str(), argv);
            ::_exit(121);
        }
    }
    ~Game() {
        if (m_pid > 0 && !m_done) {
            ::kill(m_pid, SIGKILL);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    Game(const Game&) = delete;
    Game& operator=(const Game&) = delete;

    // The exit status once it has ended; -1 while it runs or when it died of a signal.
    bool Poll() {
        if (m_done) return true;
        int status = 0;
        if (::waitpid(m_pid, &status, WNOHANG) != m_pid) return false;
        m_done = true;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return true;
    }
    int Status() const { return m_status; }

private:
    pid_t m_pid = -1;
    bool m_done = false;
    int m_status = -1;
};

} // namespace demogame
