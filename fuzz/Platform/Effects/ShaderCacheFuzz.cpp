// A file of the shader cache, as the game reads it back at start: an entry that decodes for its
// key must encode back to the same bytes, and nothing may be read beyond the bytes given. The key
// the game expects is taken from the input itself (where an entry keeps it), so that the fuzzer
// reaches the answer inside.

#include "Platform/Effects/Compiler/ShaderCompilerProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace Protocol = Platform::ShaderCompilerProtocol;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    Protocol::CacheKey key;
    if (size >= 24) {
        std::memcpy(&key.a, data + 8, sizeof key.a);
        std::memcpy(&key.b, data + 16, sizeof key.b);
    }
    Protocol::Response response;
    if (Protocol::DecodeCacheEntry(bytes, key, response)) {
        if (response.ending) std::abort();
        Protocol::Response again;
        const std::string written = Protocol::EncodeCacheEntry(key, response);
        if (!Protocol::DecodeCacheEntry(written, key, again) || Protocol::EncodeCacheEntry(key, again) != written)
            std::abort();
        // Another key never reads the entry.
        Protocol::CacheKey other = key;
        other.b ^= 1;
        if (Protocol::DecodeCacheEntry(bytes, other, again)) std::abort();
    }
    return 0;
}
