#include "Script/ScriptChunks.h"

#include "Script/Lua50Source.h"

#include <optional>

namespace Script {

bool StartsPrecompiled(const char* data, std::size_t size) { return size > 0 && data[0] == LUA_SIGNATURE[0]; }

int LoadSourceText(lua_State* L, const char* data, std::size_t size, const char* chunkName) {
    const std::optional<std::string> rewritten = RewriteLua50Source(std::string_view(data, size));
    if (rewritten) return luaL_loadbuffer(L, rewritten->data(), rewritten->size(), chunkName);
    return luaL_loadbuffer(L, data, size, chunkName);
}

int LoadFileText(lua_State* L, std::string text, const std::string& shownName) {
    std::size_t start = 0, body = 0;
    if (!text.empty() && text[0] == '#') {
        const std::size_t lineEnd = text.find('\n');
        body = lineEnd == std::string::npos ? text.size() : lineEnd + 1;
        // A line feed stands for the skipped line, so line numbers stay those of the file.
        start = body - 1;
        text[start] = '\n';
    }
    if (StartsPrecompiled(text.data() + body, text.size() - body)) {
        lua_pushfstring(L, "%s: %s", shownName.c_str(), kPrecompiledRefused);
        return LUA_ERRFILE;
    }
    const std::string chunkName = "@" + shownName;
    return LoadSourceText(L, text.data() + start, text.size() - start, chunkName.c_str());
}

} // namespace Script
