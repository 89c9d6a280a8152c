#include "Platform/Audio/OpenOutputs.h"

#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace Platform::Audio {

namespace {

struct Output {
    int token;
    std::function<void()> close;
};

struct Registry {
    std::mutex mutex;
    std::vector<Output> open;
    int nextToken = 1;
};

// Never destroyed: the exit handler may run after static destructors have begun.
Registry& TheRegistry() {
    static Registry* registry = new Registry();
    return *registry;
}

extern "C" void CloseOutputsAtExit() { CloseAllOutputs(); }

} // namespace

int RegisterOpenOutput(std::function<void()> close) {
    // Registered at the first open output, so it runs before the exit handlers of the sound
    // library, which were registered when the library was loaded.
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(CloseOutputsAtExit); });
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    const int token = registry.nextToken++;
    registry.open.push_back(Output{token, std::move(close)});
    return token;
}

void UnregisterOpenOutput(int token) {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    for (auto it = registry.open.begin(); it != registry.open.end(); ++it) {
        if (it->token == token) {
            registry.open.erase(it);
            return;
        }
    }
}

int CloseAllOutputs() {
    Registry& registry = TheRegistry();
    int closed = 0;
    for (;;) {
        std::function<void()> close;
        int token = 0;
        {
            std::lock_guard lock(registry.mutex);
            if (registry.open.empty()) return closed;
            token = registry.open.back().token;
            close = registry.open.back().close;
        }
        // Outside the lock: the closer unregisters itself.
        close();
        UnregisterOpenOutput(token);
        ++closed;
    }
}

int OpenOutputCount() {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mutex);
    return static_cast<int>(registry.open.size());
}

} // namespace Platform::Audio
