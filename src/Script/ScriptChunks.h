#pragma once
// How the script host turns source text into a chunk, for the game's scripts and for every
// loader a script can call: the text is read as Lua 5.0 read it (see Lua50Source.h), and a
// precompiled chunk is refused, because the undumper trusts its bytecode and a damaged or
// crafted one could take the process down. The game's scripts are source text.

#include "Script/Lua.h"

#include <cstddef>
#include <string>

namespace Script {

inline constexpr char kPrecompiledRefused[] = "precompiled chunks are not accepted";

// Whether the text starts as a precompiled chunk does.
bool StartsPrecompiled(const char* data, std::size_t size);

// luaL_loadbuffer for source text, read as Lua 5.0 read it: the same status, and the chunk or
// the message on the stack. The caller refuses precompiled text first.
int LoadSourceText(lua_State* L, const char* data, std::size_t size, const char* chunkName);

// A script file's text loaded as luaL_loadfile loads a file: a first line starting with "#" is
// skipped but still counted, and the chunk is named "@<shownName>". A precompiled file is
// refused with LUA_ERRFILE and the message "<shownName>: precompiled chunks are not accepted".
int LoadFileText(lua_State* L, std::string text, const std::string& shownName);

} // namespace Script
