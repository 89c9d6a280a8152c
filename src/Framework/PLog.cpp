#include "Framework/PLog.h"

#include "Platform/System/FileTrace.h"
#include "Platform/System/NumberText.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegularFile.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Callers compose their texts with line breaks before, inside and after ("\nScript Error!\n...");
// in the log each event is one line, its parts joined by a space.
std::string OneLine(const std::string& text) {
    std::string line;
    bool pendingSpace = false;
    for (char c : text) {
        if (c == '\n' || c == '\r') {
            pendingSpace = !line.empty();
            continue;
        }
        if (pendingSpace) line += ' ';
        pendingSpace = false;
        line += c;
    }
    return line + '\n';
}
} // namespace

CPLog& CPLog::Instance() {
    static CPLog log;
    return log;
}

void CPLog::Print(int level, const char* format, ...) {
    const bool traced = Platform::IsFileTraceOpen();
    if ((!m_sink && m_filePath.empty() && !traced) || !format) return;
    va_list args;
    va_start(args, format);
    std::string text = Platform::FormatCV(format, args);
    va_end(args);
    if (m_sink) m_sink(level, text);
    if (m_filePath.empty() && !traced) return;
    const std::string line = OneLine(text);
    if (traced) Platform::TraceLogLine(std::string_view(line).substr(0, line.size() - 1));
    if (m_filePath.empty()) return;
    std::fputs(line.c_str(), stderr);
    Keep(line);
}

void CPLog::Keep(const std::string& line) {
    // A script printing an error every frame must not grow the log without end: the first
    // lines are the ones that tell what went wrong.
    if (m_droppedLines == 0 && m_fileText.size() + line.size() <= kMaxFileBytes) {
        m_fileText += line;
        WriteToFile(line);
    } else {
        ++m_droppedLines;
    }
}

void CPLog::WriteToFile(const std::string& text) {
    if (m_fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = ::write(m_fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            if (!m_writeFailed) m_writeError = written < 0 ? std::strerror(errno) : "nothing was written";
            m_writeFailed = true;
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

void CPLog::PrintToPlayer(const char* format, ...) {
    if (!format) return;
    va_list args;
    va_start(args, format);
    const std::string text = Platform::FormatCV(format, args);
    va_end(args);
    if (!IsProcessLogOpen()) std::fputs(OneLine(text).c_str(), stderr);
    Print(0, "%s", text.c_str());
}

void CPLog::OpenProcessLog(const std::string& gamePath) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_filePath = gamePath;
    m_fileText.clear();
    m_droppedLines = 0;
    m_writeFailed = false;
    m_writeError.clear();
    std::string error;
    const auto real = Platform::GamePaths().ResolveForWrite(gamePath, true);
    // Only a regular file is replaced: a folder or a FIFO under the log's name is left alone.
    std::FILE* file = real ? Platform::OpenRegularFileForWriting(*real, &error) : nullptr;
    if (!real) error = "cannot create its folder";
    if (!file) {
        std::fprintf(stderr, "Korvaxa: the log \"%s\" cannot be written: %s\n", m_filePath.c_str(), error.c_str());
        m_writeFailed = true;
        m_writeError = error;
        return;
    }
    m_fd = ::dup(fileno(file));
    std::fclose(file);
    if (m_fd >= 0) ::fcntl(m_fd, F_SETFD, FD_CLOEXEC);
    Platform::GamePaths().NoteCreated(*real);
}

bool CPLog::CloseProcessLog() {
    if (m_filePath.empty()) return true;
    if (m_droppedLines)
        WriteToFile(Platform::FormatC("... %zu more lines were not kept (the log keeps its first %zu bytes)\n",
                                      m_droppedLines, kMaxFileBytes));
    if (m_fd >= 0 && ::close(m_fd) != 0 && !m_writeFailed) {
        m_writeFailed = true;
        m_writeError = std::strerror(errno);
    }
    m_fd = -1;
    const bool written = !m_writeFailed;
    if (!written)
        std::fprintf(stderr, "Korvaxa: the log \"%s\" cannot be written: %s\n", m_filePath.c_str(),
                     m_writeError.c_str());
    m_filePath.clear();
    m_fileText.clear();
    m_droppedLines = 0;
    m_writeFailed = false;
    m_writeError.clear();
    return written;
}
