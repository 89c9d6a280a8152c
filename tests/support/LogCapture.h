#pragma once
// Catches the engine log's lines for as long as it lives, and puts back whatever received them
// before, also when the test fails half-way. Captures may nest: the inner one sees the lines
// printed while it lives, the outer one sees none of those.

#include "Framework/PLog.h"

#include <string>
#include <utility>
#include <vector>

class LogCapture {
public:
    LogCapture() : LogCapture(std::string()) {}
    // Keeps only the lines that begin with this text (a loader's own reports among the others).
    explicit LogCapture(std::string startingWith) : m_prefix(std::move(startingWith)) {
        m_previous = CPLog::Instance().ExchangeSink([this](int level, const std::string& text) {
            if (text.compare(0, m_prefix.size(), m_prefix) != 0) return;
            m_lines.push_back(text);
            m_levels.push_back(level);
        });
    }
    ~LogCapture() { Stop(); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<std::string>& Lines() const { return m_lines; }
    const std::vector<int>& Levels() const { return m_levels; }
    // Was a line containing this text written?
    bool Contains(const std::string& part) const { return Count(part) > 0; }
    // How many lines contain this text.
    std::size_t Count(const std::string& part) const {
        std::size_t n = 0;
        for (const std::string& line : m_lines) {
            if (line.find(part) != std::string::npos) ++n;
        }
        return n;
    }
    // Every line, one a row: for a failure message.
    std::string Text() const {
        std::string all;
        for (const std::string& line : m_lines) {
            all += line;
            all += '\n';
        }
        return all;
    }
    // Puts the previous receiver back now; the lines caught so far stay readable. For a test
    // whose checks run code that logs lines it does not mean to catch.
    void Stop() {
        if (!m_active) return;
        m_active = false;
        CPLog::Instance().SetSink(std::move(m_previous));
    }
    void Clear() {
        m_lines.clear();
        m_levels.clear();
    }

private:
    std::string m_prefix;
    CPLog::Sink m_previous;
    bool m_active = true;
    std::vector<std::string> m_lines;
    std::vector<int> m_levels;
};
