/*
 * Loads one game data file into memory and then reads values from it in order. A loose file found
 * through GamePaths takes priority over the packs. If the loose file cannot be used, that is
 * reported once and the mounted packs are searched in order; the first pack holding the key
 * supplies the bytes. Find resolves the file ahead of Load and leaves its answer for the next
 * Load, which uses it and clears it. After loading, ReadBytes, ReadInt, ReadFloat and ReadString
 * advance m_position, and a short or invalid read sets m_failed and moves the position to the end.
 */
#include "Framework/PFileReader.h"

#include "Framework/PLog.h"
#include "Framework/PackFile.h"
#include "Platform/System/FileTrace.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegularFile.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

namespace {

// Lets LoadLoose return at any point with the stream closed.
struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

} // namespace

// The path is lower-cased once here; the resolver looks up the written spelling first, so that
// where names differ only in case the file read is the one the writer wrote.
CPFileReader::CPFileReader(std::string path, bool scrambled, std::uint64_t maxBytes)
    : m_where(path), m_packKey(PackKey(m_where)), m_scrambled(scrambled), m_maxBytes(maxBytes) {}

bool CPFileReader::InPacks() const {
    for (const CPPackFile& pack : MountedPacks())
        if (pack.Find(m_packKey)) return true;
    return false;
}

// Does nothing unless a trace is open. A loose path is reported as loose; otherwise the first pack
// holding the key is reported, and failing that a missing file.
void CPFileReader::TraceLookup(const std::optional<std::string>& loose) const {
    if (!Platform::IsFileTraceOpen()) return;
    if (loose) {
        Platform::TraceLooseFile(GetPath(), *loose);
        return;
    }
    for (const CPPackFile& pack : MountedPacks())
        if (pack.Find(m_packKey)) {
            Platform::TracePackFile(GetPath(), pack.GetPath());
            return;
        }
    Platform::TraceMissingFile(GetPath());
}

namespace {
// A loose file the game cannot take (a folder or a FIFO under a data file's name, a file it may
// not read) is passed over for the packed copy; the player hears of it once per name.
void ReportUnusableLoose(const std::string& path, const std::string& why) {
    // This set is shared by all readers for the whole process, so each name is reported at most
    // once however often it is loaded.
    static std::set<std::string> reported;
    if (!reported.insert(path).second) return;
    CPLog::Instance().Print(0, "\"%s\": the loose file %s; the packed copy is read if there is one\n", path.c_str(),
                            why.c_str());
}

void ReportTooLarge(const std::string& path, std::uint64_t maxBytes) {
    CPLog::Instance().Print(0, "\"%s\" is larger than %llu bytes; it is not read\n", path.c_str(),
                            static_cast<unsigned long long>(maxBytes));
}
} // namespace

std::optional<std::string> CPFileReader::ResolveLoose() const {
    std::string notRegular;
    auto loose = Platform::GamePaths().ResolveFile(m_where, &notRegular);
    if (!notRegular.empty()) ReportUnusableLoose(GetPath(), "is " + notRegular + ", not a regular file");
    return loose;
}

bool CPFileReader::Find() {
    m_foundLoose = ResolveLoose();
    // True for a loose file or for a key in any mounted pack, but only the loose path is kept for
    // Load.
    m_found = m_foundLoose || InPacks();
    TraceLookup(m_foundLoose);
    return m_found;
}

HRESULT CPFileReader::Load() {
    m_data.clear();
    std::optional<std::string> loose;
    // A previous Find's loose path is used only once, and both fields are cleared below so the
    // next Load resolves again.
    if (m_found) {
        loose = std::move(m_foundLoose);
    } else {
        loose = ResolveLoose();
        TraceLookup(loose);
    }
    m_found = false;
    m_foundLoose.reset();
    return loose ? LoadLoose(*loose) : LoadFromPacks();
}

HRESULT CPFileReader::LoadLoose(const std::string& realPath) {
    std::string error;
    FilePtr file(Platform::OpenRegularFileStream(realPath, nullptr, &error));
    if (!file) {
        ReportUnusableLoose(GetPath(), "cannot be opened (" + error + ")");
        return LoadFromPacks();
    }
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return E_FAIL;
    long size = std::ftell(file.get());
    // The size is checked against m_maxBytes before the buffer is sized. A failing ftell (-1)
    // skips this check and fails at the next line.
    if (size >= 0 && static_cast<std::uint64_t>(size) > m_maxBytes) {
        ReportTooLarge(GetPath(), m_maxBytes);
        return E_FAIL;
    }
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) return E_FAIL;
    m_data.resize(static_cast<std::size_t>(size));
    // An empty file reads nothing and succeeds with no data.
    std::size_t got = m_data.empty() ? 0 : std::fread(m_data.data(), 1, m_data.size(), file.get());
    if (got != m_data.size()) {
        m_data.resize(got);
        return E_FAIL;
    }
    // Loose files are unscrambled only when the reader asked for it, whereas pack entries always
    // are.
    if (m_scrambled) UnscrambleBuffer(m_data.data(), m_data.size());
    return S_OK;
}

HRESULT CPFileReader::LoadFromPacks() {
    HRESULT result = E_FAIL;
    // Packs are tried in mount order. A pack that cannot be opened hands the search to the next
    // one, but an oversized entry ends it.
    for (const CPPackFile& pack : MountedPacks()) {
        const SPPackEntry* entry = pack.Find(m_packKey);
        if (!entry) continue;
        if (static_cast<std::uint64_t>(entry->size) > m_maxBytes) {
            ReportTooLarge(GetPath(), m_maxBytes);
            return E_FAIL;
        }
        // Opened where it was mounted from; only when it is gone from there is its name looked
        // up again (it may have been renamed in letter case only).
        int fd = pack.GetRealPath().empty() ? -1 : Platform::OpenRegularFile(pack.GetRealPath());
        if (fd < 0) {
            auto real = Platform::GamePaths().Resolve(pack.GetPath());
            if (real && *real != pack.GetRealPath()) fd = Platform::OpenRegularFile(*real);
        }
        if (fd < 0) {
            result = E_FAIL;
            continue;
        }
        m_data.resize(static_cast<std::size_t>(entry->size));
        const std::size_t got =
            Platform::ReadFileAt(fd, static_cast<std::uint64_t>(entry->position), m_data.data(), m_data.size());
        Platform::CloseFile(fd);
        HRESULT answer = S_OK;
        if (got != m_data.size()) {
            // The pack shrank since it was mounted: keep only what was really read.
            m_data.resize(got);
            answer = E_FAIL;
        }
        UnscrambleBuffer(m_data.data(), m_data.size());
        return answer;
    }
    return result;
}

HRESULT CPFileReader::ReadBytes(void* destination, int n) {
    // Zero bytes always succeed, even at the end of the data, and a negative count fails without
    // moving the position.
    if (n == 0) return S_OK;
    if (n < 0) {
        m_failed = true;
        return E_FAIL;
    }
    // A read past the end zero-fills the destination, jumps to the end and fails, so later reads
    // fail too. With 3 bytes left, ReadInt fails and returns 0.
    if (n > GetRemaining()) {
        if (destination) std::memset(destination, 0, static_cast<std::size_t>(n));
        m_position = GetDataSize();
        m_failed = true;
        return E_FAIL;
    }
    if (destination) std::memcpy(destination, m_data.data() + m_position, static_cast<std::size_t>(n));
    m_position += n;
    return S_OK;
}

int CPFileReader::ReadInt() {
    std::uint8_t b[4];
    if (ReadBytes(b, 4) != S_OK) return 0;
    return ReadLE32(b);
}

float CPFileReader::ReadFloat() {
    // A failed ReadInt gives bits 0 and so 0.0f, and memcpy copies the bit pattern without any
    // numeric conversion.
    std::uint32_t bits = static_cast<std::uint32_t>(ReadInt());
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

std::string CPFileReader::ReadString() {
    int length = ReadInt();
    if (length == 0) return std::string();
    // A negative or oversized length sets m_failed and jumps to the end; a zero length above has
    // consumed only the prefix.
    if (length < 0 || length > GetRemaining()) {
        m_position = GetDataSize();
        m_failed = true;
        return std::string();
    }
    const char* start = reinterpret_cast<const char*>(m_data.data() + m_position);
    // The text stops at the first NUL inside the field, but the position moves past the whole
    // field. A length of 8 holding "abc" and a NUL gives "abc" and advances 8.
    std::size_t textLength = ::strnlen(start, static_cast<std::size_t>(length));
    std::string text(start, textLength);
    m_position += length;
    return text;
}
