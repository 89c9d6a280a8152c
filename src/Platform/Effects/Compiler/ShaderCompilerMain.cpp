// The shader compiler program: the game hands it HLSL or shader assembly over its standard input
// (a socket) and reads the GLSL back there. The HLSL front end is third-party code that can crash, stall or
// eat memory on hostile text; here that ends this process, which the game notices and survives.
//
//   korvaxa-shaderc [--memory-limit=BYTES]

#include "Platform/Effects/Compiler/ShaderCompilerProtocol.h"
#include "Platform/Effects/HlslCompiler.h"
#include "Platform/Effects/ShaderAssembly.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

namespace Protocol = Platform::ShaderCompilerProtocol;

constexpr int kChannel = STDIN_FILENO;

bool ReadAll(void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(kChannel, p, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(kChannel, p, size);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool Answer(const Protocol::Response& response) {
    const std::string payload = Protocol::EncodeResponse(response);
    const uint32_t length = static_cast<uint32_t>(payload.size());
    return WriteAll(&length, sizeof length) && WriteAll(payload.data(), payload.size());
}

// Sanitizer builds reserve terabytes of address space for their shadow memory, which an address
// space bound would refuse; there the game's time-out is the only bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kCanBoundAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kCanBoundAddressSpace = false;
#else
constexpr bool kCanBoundAddressSpace = true;
#endif
#else
constexpr bool kCanBoundAddressSpace = true;
#endif

void BoundMemory(int argc, char** argv) {
    const char* prefix = "--memory-limit=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], prefix, std::strlen(prefix)) != 0) continue;
        const unsigned long long bytes = std::strtoull(argv[i] + std::strlen(prefix), nullptr, 10);
        if (!kCanBoundAddressSpace || bytes == 0) continue;
        rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
        ::setrlimit(RLIMIT_AS, &limit);
    }
}

// A crash inside the third-party compiler code is the shader's code meeting a fault of that code:
// the program answers with the part that failed, as a refusal of the shader, and ends. The
// answers are written before any shader is compiled, since a handler may only write.
std::string g_crashAnswers[6];

extern "C" void AnswerCrash(int signal) {
    const int phase = static_cast<int>(Platform::CurrentHlslCompilerPhase());
    if (phase > 0 && phase < 6) {
        const std::string& answer = g_crashAnswers[phase];
        const char* p = answer.data();
        size_t left = answer.size();
        while (left > 0) {
            const ssize_t n = ::write(kChannel, p, left);
            if (n <= 0) break;
            p += n;
            left -= static_cast<size_t>(n);
        }
        ::_exit(0);
    }
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void AnswerCrashes() {
    static const char* const kParts[6] = {"",
                                          "the HLSL front end",
                                          "the SPIR-V generator",
                                          "the SPIR-V checker",
                                          "the SPIR-V optimiser",
                                          "the GLSL writer"};
    for (int phase = 1; phase < 6; ++phase) {
        Protocol::Response response;
        response.ending = true;
        response.error =
            std::string("the shader compiler cannot take this shader's code: ") + kParts[phase] + " stopped on it";
        const std::string payload = Protocol::EncodeResponse(response);
        const uint32_t length = static_cast<uint32_t>(payload.size());
        g_crashAnswers[phase].assign(reinterpret_cast<const char*>(&length), sizeof length);
        g_crashAnswers[phase] += payload;
    }
    struct sigaction action {};
    action.sa_handler = AnswerCrash;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) ::sigaction(signal, &action, nullptr);
}

void RunTestHook(const std::string& entry) {
    if (!std::getenv(Protocol::kTestHooksEnv)) return;
    if (entry == Protocol::kCrashEntry) ::raise(SIGKILL);
    if (entry == Protocol::kOptimiserCrashEntry) Platform::CrashInHlslCompilerPhaseForTest();
    if (entry == Protocol::kHangEntry)
        while (true) ::pause();
}

// The translation is checked by the GLSL front end too, so that a shader our translator got wrong
// is refused here with the compiler's words rather than by the driver at link time.
bool TranslateAssembly(const Protocol::Request& request, Protocol::Response& response) {
    if (!Platform::TranslateShaderAssembly(request.source, request.stage, response.shader, response.error))
        return false;
    std::string error;
    if (!Platform::CheckGlsl(response.shader.glsl, request.stage, error)) {
        response.shader = Platform::CompiledShader{};
        response.error = "line 1: the shader's translation does not compile: " + error;
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    BoundMemory(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    AnswerCrashes();
    while (true) {
        uint32_t length = 0;
        // The game closed its end: leave at once, without the exit-time work of a normal return.
        if (!ReadAll(&length, sizeof length) || length > Protocol::kMaxMessageBytes) ::_exit(0);
        std::string payload(length, '\0');
        if (!ReadAll(payload.data(), length)) ::_exit(0);
        Protocol::Request request;
        Protocol::Response response;
        if (!Protocol::DecodeRequest(payload, request)) {
            response.error = "the shader compiler received a malformed request";
            response.ending = true;
        } else {
            RunTestHook(request.entryPoint);
            try {
                if (request.assembly)
                    response.compiled = TranslateAssembly(request, response);
                else
                    response.compiled = Platform::CompileHlslInProcess(request.source, request.entryPoint,
                                                                       request.stage, response.shader, response.error);
            } catch (const std::bad_alloc&) {
                response = Protocol::Response{};
                response.error = "the shader compiler ran out of memory";
                response.ending = true;
            }
        }
        if (!Answer(response) || response.ending) ::_exit(0);
    }
}
