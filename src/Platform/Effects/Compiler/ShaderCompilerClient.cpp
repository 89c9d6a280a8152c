// The game's side of the shader compiler program: starts it, hands it shaders, reads the answers,
// keeps them for the run, and starts it again after it failed.

#include "Platform/Effects/Compiler/ShaderCompilerProtocol.h"
#include "Platform/Effects/HlslCompiler.h"
#include "Platform/Effects/ShaderAssembly.h"
#include "Platform/System/ChildProcess.h"
#include "Platform/System/RegularFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

namespace Protocol = ShaderCompilerProtocol;

struct CacheKey {
    uint64_t a = 0, b = 0;
    bool operator==(const CacheKey& o) const { return a == o.a && b == o.b; }
};
struct CacheKeyHash {
    size_t operator()(const CacheKey& k) const { return static_cast<size_t>(k.a ^ (k.b * 0x9E3779B97F4A7C15ull)); }
};

// Two independent 64-bit hashes of the whole request: a collision in both is out of reach.
CacheKey KeyOf(const std::string& request) {
    uint64_t fnv = 0xCBF29CE484222325ull;
    for (unsigned char c : request) fnv = (fnv ^ c) * 0x100000001B3ull;
    return {fnv, std::hash<std::string_view>{}(request)};
}

struct Answer {
    bool compiled = false;
    std::string error;
    CompiledShader shader;
};

// ---------------------------------------------------------------------------------------------
// The answers kept between runs: one file per answer in a folder the game chooses, named by a
// hash of the request and of the compiler program (its protocol and its file's size and time, so
// a rebuilt or updated compiler never answers from an older one's files). A file holds a tag,
// the full key, the encoded answer and a checksum of it; one that does not read back whole and
// matching is ignored, and the answer compiled anew replaces it. Files are written to a
// temporary name and renamed, so a reader never sees half of one.

uint64_t Fnv(std::string_view bytes, uint64_t hash = 0xCBF29CE484222325ull) {
    for (unsigned char c : bytes) hash = (hash ^ c) * 0x100000001B3ull;
    return hash;
}

class DiskCache {
public:
    void SetDirectory(std::string directory) {
        m_directory = std::move(directory);
        m_versionKnown = false;
    }
    const std::string& Directory() const { return m_directory; }
    bool Enabled() const { return !m_directory.empty(); }

    bool Load(const std::string& request, const std::string& program, Protocol::Response& response) {
        std::string bytes;
        if (!ReadRegularFile(PathOf(DiskKey(request, program)), Protocol::kMaxMessageBytes + 64, bytes)) return false;
        if (!Protocol::DecodeCacheEntry(bytes, ToProtocol(DiskKey(request, program)), response)) {
            ++rejects;
            return false;
        }
        ++hits;
        return true;
    }

    void Store(const std::string& request, const std::string& program, const Protocol::Response& response) {
        const CacheKey key = DiskKey(request, program);
        const std::string bytes = Protocol::EncodeCacheEntry(ToProtocol(key), response);
        std::error_code ec;
        std::filesystem::create_directories(m_directory, ec);
        const std::string path = PathOf(key);
        const std::string temporary = path + ".tmp" + std::to_string(::getpid());
        std::FILE* file = OpenRegularFileForWriting(temporary);
        if (!file) return;
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        const bool closed = std::fclose(file) == 0;
        // A cache that cannot be written costs the next run a compile, nothing more.
        if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
            std::remove(temporary.c_str());
            return;
        }
        ++stores;
    }

    unsigned hits = 0, stores = 0, rejects = 0;

private:
    static Protocol::CacheKey ToProtocol(const CacheKey& key) { return {key.a, key.b}; }
    CacheKey DiskKey(const std::string& request, const std::string& program) {
        if (!m_versionKnown) {
            struct stat st {};
            m_version = std::string(Protocol::kProgramName) + " protocol 1";
            if (!program.empty() && ::stat(program.c_str(), &st) == 0)
                m_version += " size " + std::to_string(st.st_size) + " time " + std::to_string(st.st_mtim.tv_sec) +
                             "." + std::to_string(st.st_mtim.tv_nsec);
            m_versionKnown = true;
        }
        const uint64_t version = Fnv(m_version);
        return {Fnv(request, version), std::hash<std::string_view>{}(request) ^ (version * 0x9E3779B97F4A7C15ull)};
    }
    std::string PathOf(const CacheKey& key) const {
        char name[64];
        std::snprintf(name, sizeof name, "/%016llx%016llx.shader", static_cast<unsigned long long>(key.a),
                      static_cast<unsigned long long>(key.b));
        return m_directory + name;
    }

    std::string m_directory;
    std::string m_version;
    bool m_versionKnown = false;
};

bool IsExecutable(const std::string& path) { return !path.empty() && ::access(path.c_str(), X_OK) == 0; }

// The environment's choice first, then the program installed beside the running executable, then
// the one of the build tree the game was built in (test programs run from elsewhere in it).
std::string FindProgram() {
    if (const char* env = std::getenv(Protocol::kProgramEnv); env && *env) return env;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        std::string path(self, static_cast<size_t>(n));
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos) {
            path = path.substr(0, slash + 1) + Protocol::kProgramName;
            if (IsExecutable(path)) return path;
        }
    }
#ifdef KX_SHADERC_BUILD_PATH
    if (IsExecutable(KX_SHADERC_BUILD_PATH)) return KX_SHADERC_BUILD_PATH;
#endif
    return "";
}

class Client {
public:
    bool Compile(const std::string& source, const std::string& entryPoint, ShaderStage stage, bool assembly,
                 CompiledShader& out, std::string& error) {
        Protocol::Request asked;
        asked.stage = stage;
        asked.assembly = assembly;
        asked.entryPoint = entryPoint;
        asked.source = source;
        const std::string request = Protocol::EncodeRequest(asked);
        const CacheKey key = KeyOf(request);
        if (auto it = m_cache.find(key); it != m_cache.end()) {
            ++m_stats.cacheHits;
            out = it->second.shader;
            error = it->second.error;
            return it->second.compiled;
        }
        Answer answer;
        Protocol::Response kept;
        if (m_disk.Enabled() && m_disk.Load(request, Program(), kept)) {
            answer.compiled = kept.compiled;
            answer.error = std::move(kept.error);
            answer.shader = std::move(kept.shader);
        } else if (!Ask(request, answer)) {
            ++m_stats.failures;
            answer = Answer{false, std::move(answer.error), {}};
        } else if (m_disk.Enabled() && m_lastAnswerKeepable) {
            // The compiler's own verdict, compiled or refused, is the same next run; a crash, a
            // time-out or a memory bound is not kept.
            m_disk.Store(request, Program(), Protocol::Response{answer.compiled, false, answer.error, answer.shader});
        }
        out = answer.shader;
        error = answer.error;
        const bool compiled = answer.compiled;
        m_cache.emplace(key, std::move(answer));
        return compiled;
    }

    void Reset() {
        m_process.Kill();
        m_cache.clear();
        m_stats = ShaderCompilerStats{};
        m_disk.hits = m_disk.stores = m_disk.rejects = 0;
    }

    // Starts the program now, so that its start overlaps what the game loads meanwhile.
    void StartEarly() {
        if (m_process.Running()) return;
        std::string ignored; // a failure shows again, with its reason, at the first compile
        Start(ignored);
    }

    void SetCacheDirectory(const std::string& directory) { m_disk.SetDirectory(directory); }
    const std::string& CacheDirectory() const { return m_disk.Directory(); }

    ShaderCompilerLimits limits;
    ShaderCompilerStats Stats() const {
        ShaderCompilerStats stats = m_stats;
        stats.diskHits = m_disk.hits;
        stats.diskStores = m_disk.stores;
        stats.diskRejects = m_disk.rejects;
        return stats;
    }

private:
    const std::string& Program() {
        if (!m_programKnown) {
            m_program = FindProgram();
            m_programKnown = true;
        }
        return m_program;
    }

    // False when the compiler failed (the error says how); true with its answer otherwise.
    bool Ask(const std::string& request, Answer& answer) {
        m_lastAnswerKeepable = false;
        // A compiler that ended after its last answer is started again before it is asked.
        if (m_process.Running() && m_process.HasEnded()) m_process.Kill();
        if (!m_process.Running() && !Start(answer.error)) return false;
        ++m_stats.compiles;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.timeoutMilliseconds);
        const uint32_t length = static_cast<uint32_t>(request.size());
        uint32_t answerLength = 0;
        std::string why;
        std::string payload;
        bool ok = m_process.Write(&length, sizeof length, deadline, why) &&
                  m_process.Write(request.data(), request.size(), deadline, why) &&
                  m_process.Read(&answerLength, sizeof answerLength, deadline, why);
        if (ok && answerLength > Protocol::kMaxMessageBytes) {
            why = "an answer too long";
            ok = false;
        }
        if (ok) {
            payload.resize(answerLength);
            ok = m_process.Read(payload.data(), payload.size(), deadline, why);
        }
        Protocol::Response response;
        if (ok && !Protocol::DecodeResponse(payload, response)) {
            why = "a malformed answer";
            ok = false;
        }
        if (!ok) {
            const bool timedOut = m_process.TimedOut();
            m_process.Kill();
            answer.error = timedOut ? "the shader compiler gave no answer within " +
                                          std::to_string(limits.timeoutMilliseconds) + " ms and was stopped"
                                    : "the shader compiler failed (" + why + ", " + m_process.EndingDescription() + ")";
            return false;
        }
        if (response.ending) {
            m_process.Kill();
            if (!response.compiled) ++m_stats.failures;
        }
        m_lastAnswerKeepable = response.compiled || !response.ending;
        answer.compiled = response.compiled;
        answer.error = std::move(response.error);
        answer.shader = std::move(response.shader);
        return true;
    }

    bool Start(std::string& error) {
        const std::string program = FindProgram();
        if (program.empty()) {
            error = std::string("the shader compiler program (") + Protocol::kProgramName + ") was not found";
            return false;
        }
        if (!m_process.Start(program, {"--memory-limit=" + std::to_string(limits.memoryBytes)}, error)) return false;
        ++m_stats.processesStarted;
        return true;
    }

    ChildProcess m_process;
    std::unordered_map<CacheKey, Answer, CacheKeyHash> m_cache;
    ShaderCompilerStats m_stats;
    DiskCache m_disk;
    std::string m_program;
    bool m_programKnown = false;
    bool m_lastAnswerKeepable = false;
};

Client& TheClient() {
    static Client client;
    return client;
}

} // namespace

bool CompileHlslToGlsl(const std::string& source, const std::string& entryPoint, ShaderStage stage, CompiledShader& out,
                       std::string& error) {
    out = CompiledShader{};
    error.clear();
    return TheClient().Compile(source, entryPoint, stage, false, out, error);
}

bool CompileAssemblyToGlsl(const std::string& source, ShaderStage stage, CompiledShader& out, std::string& error) {
    out = CompiledShader{};
    error.clear();
    return TheClient().Compile(source, "", stage, true, out, error);
}

void SetShaderCompilerLimits(const ShaderCompilerLimits& limits) { TheClient().limits = limits; }
ShaderCompilerLimits GetShaderCompilerLimits() { return TheClient().limits; }
ShaderCompilerStats GetShaderCompilerStats() { return TheClient().Stats(); }
void ResetShaderCompiler() { TheClient().Reset(); }
void StartShaderCompiler() { TheClient().StartEarly(); }
void SetShaderCacheDirectory(const std::string& realPath) { TheClient().SetCacheDirectory(realPath); }
std::string GetShaderCacheDirectory() { return TheClient().CacheDirectory(); }

} // namespace Platform
