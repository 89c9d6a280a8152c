// Script source of any bytes read as Lua 5.0 read it (long strings and comments, the scope of a
// repeat loop's condition): the text to compile keeps every line feed of the source (so messages
// name the lines of the file), needs no second rewrite, and compiles or fails to compile without
// harm.

#include "Script/Lua.h"
#include "Script/Lua50Source.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view source(reinterpret_cast<const char*>(data), size);
    const auto rewritten = Script::RewriteLua50Source(source);
    if (!rewritten) return 0;
    if (std::count(source.begin(), source.end(), '\n') != std::count(rewritten->begin(), rewritten->end(), '\n'))
        std::abort();
    if (Script::RewriteLua50Source(*rewritten)) std::abort();
    lua_State* L = luaL_newstate();
    if (!L) return 0;
    luaL_loadbuffer(L, rewritten->data(), rewritten->size(), "fuzz");
    lua_close(L);
    return 0;
}
