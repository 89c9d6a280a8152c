// Script source of any bytes read as Lua 5.0 read it (long strings and comments, the scope of a
// repeat loop's condition, a table in place of a generic for's iterator): the text to compile
// keeps every line feed of the source (so messages name the lines of the file), compiles or fails
// to compile without harm, and when it compiles needs no second rewrite.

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
    lua_State* L = luaL_newstate();
    if (!L) return 0;
    const bool compiles = luaL_loadbuffer(L, rewritten->data(), rewritten->size(), "fuzz") == 0;
    lua_close(L);
    // Text that compiles has nothing left to rewrite (broken text may pair its brackets and
    // blocks differently once rewritten, and fails to compile either way).
    if (compiles && Script::RewriteLua50Source(*rewritten)) std::abort();
    return 0;
}
