#include "Script/Lua50Library.h"

#include "Framework/PFileReader.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptChunks.h"
#include "Script/ScriptFileLibrary.h"
#include "Script/ScriptGuard.h"

#include <algorithm>
#include <optional>
#include <string>

namespace Script {

namespace {

// The registry's table of sizes given by table.setn, keyed weakly by the table.
constexpr char kSizesKey[] = "korvaxa.sizes";
// The registry's collection limit in kilobytes, as collectgarbage and gcinfo see it.
constexpr char kGcLimitKey[] = "korvaxa.gclimit";
constexpr char kDefaultPath[] = "?;?.lua";

// A size read from a value: a number (or a text of one) truncated, or -1 for anything else.
int SizeValue(lua_State* L, int index) {
    if (!lua_isnumber(L, index)) return -1;
    return TruncateToInt(lua_tonumber(L, index));
}

void PushSizes(lua_State* L) { lua_getfield(L, LUA_REGISTRYINDEX, kSizesKey); }

int AbsoluteIndex(lua_State* L, int index) {
    return index > 0 || index <= LUA_REGISTRYINDEX ? index : lua_gettop(L) + index + 1;
}

void SetOldTableSize(lua_State* L, int index, int size) {
    const int t = AbsoluteIndex(L, index);
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    const bool hasField = SizeValue(L, -1) >= 0;
    lua_pop(L, 1);
    if (hasField) {
        lua_pushliteral(L, "n");
        lua_pushinteger(L, size);
        lua_rawset(L, t);
        return;
    }
    PushSizes(L);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, t);
        lua_pushinteger(L, size);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

// A position argument as an int, refused when below 1 or beyond the int range: moving elements
// one by one toward a position far below 1 would hold the game inside one library call.
int CheckedPosition(lua_State* L, int argument) {
    const double position = luaL_checknumber(L, argument);
    if (!(position >= 1.0 && position < 2147483648.0)) luaL_argerror(L, argument, "position out of bounds");
    return static_cast<int>(position);
}

// Elements are moved one by one inside a library call, where the script's time bound cannot stop
// it: a range longer than the state could hold elements for (a size given by "n" or setn may be
// anything) is refused before the first move.
void CheckRange(lua_State* L, long long count) {
    constexpr long long kBytesPerElement = 16;
    if (count > static_cast<long long>(CurrentScriptBounds().stateBytes) / kBytesPerElement)
        luaL_error(L, "table size too large");
}

int TableGetn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_pushinteger(L, OldTableSize(L, 1));
    return 1;
}

int TableSetn(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    SetOldTableSize(L, 1, TruncateToInt(luaL_checknumber(L, 2)));
    return 0;
}

int TableInsert(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    int value = lua_gettop(L);
    int size = OldTableSize(L, 1) + 1;
    int position = size;
    if (value != 2) {
        position = CheckedPosition(L, 2);
        if (position > size) size = position;
        value = 3;
        luaL_checkany(L, 3);
    }
    CheckRange(L, static_cast<long long>(size) - position);
    SetOldTableSize(L, 1, size);
    for (int i = size - 1; i >= position; --i) {
        lua_rawgeti(L, 1, i);
        lua_rawseti(L, 1, i + 1);
    }
    lua_pushvalue(L, value);
    lua_rawseti(L, 1, position);
    return 0;
}

// A position outside the table answers nothing and leaves the table as it is (Lua 5.0 would
// have shrunk the table by one and dropped its last element).
int TableRemove(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int size = OldTableSize(L, 1);
    const double wanted = luaL_optnumber(L, 2, size);
    if (size <= 0 || !(wanted >= 1.0 && wanted <= size)) return 0;
    int position = static_cast<int>(wanted);
    CheckRange(L, static_cast<long long>(size) - position);
    SetOldTableSize(L, 1, size - 1);
    lua_rawgeti(L, 1, position);
    for (; position < size; ++position) {
        lua_rawgeti(L, 1, position + 1);
        lua_rawseti(L, 1, position);
    }
    lua_pushnil(L);
    lua_rawseti(L, 1, size);
    return 1;
}

// Lua's own concat and sort (the first upvalue), over the table's size as above.
int TableConcat(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 4);
    if (lua_isnil(L, 4)) {
        lua_pushinteger(L, OldTableSize(L, 1));
        lua_replace(L, 4);
    }
    return lua_tocfunction(L, lua_upvalueindex(1))(L);
}

// Lua 5.1's sort works on the elements up to its own length, which may differ from the size
// here: the elements are then sorted in a table of exactly that size and put back.
int TableSort(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int size = OldTableSize(L, 1);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    if (static_cast<std::size_t>(size) == lua_objlen(L, 1)) {
        lua_insert(L, 1);
        lua_call(L, 2, 0);
        return 0;
    }
    CheckRange(L, size);
    lua_createtable(L, size > 0 ? size : 0, 0);
    for (int i = 1; i <= size; ++i) {
        lua_rawgeti(L, 1, i);
        lua_rawseti(L, 4, i);
    }
    lua_pushvalue(L, 3);
    lua_pushvalue(L, 4);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
    for (int i = 1; i <= size; ++i) {
        lua_rawgeti(L, 4, i);
        lua_rawseti(L, 1, i);
    }
    return 0;
}

int TableForeachi(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checktype(L, 2, LUA_TFUNCTION);
    const int size = OldTableSize(L, 1);
    for (int i = 1; i <= size; ++i) {
        lua_pushvalue(L, 2);
        lua_pushinteger(L, i);
        lua_rawgeti(L, 1, i);
        lua_call(L, 2, 1);
        if (!lua_isnil(L, -1)) return 1;
        lua_pop(L, 1);
    }
    return 0;
}

// The limit as collectgarbage last set it, or, once the state holds as much, twice what it holds
// (where the collector would have put it after collecting).
double GcLimit(lua_State* L) {
    const double inUse = lua_gc(L, LUA_GCCOUNT, 0);
    lua_getfield(L, LUA_REGISTRYINDEX, kGcLimitKey);
    double limit = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1.0;
    lua_pop(L, 1);
    if (limit <= inUse) {
        limit = 2.0 * inUse;
        lua_pushnumber(L, limit);
        lua_setfield(L, LUA_REGISTRYINDEX, kGcLimitKey);
    }
    return limit;
}

// collectgarbage([limit]); an option by name is Lua 5.1's, answered by its own function.
int CollectGarbage(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING && !lua_isnumber(L, 1)) return lua_tocfunction(L, lua_upvalueindex(1))(L);
    const double limit = luaL_optnumber(L, 1, 0);
    if (limit <= lua_gc(L, LUA_GCCOUNT, 0)) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_pushnil(L);
    } else {
        lua_pushnumber(L, static_cast<double>(TruncateToInt(limit)));
    }
    lua_setfield(L, LUA_REGISTRYINDEX, kGcLimitKey);
    return 0;
}

int GcInfo(lua_State* L) {
    const double limit = GcLimit(L);
    lua_pushinteger(L, lua_gc(L, LUA_GCCOUNT, 0));
    lua_pushnumber(L, limit);
    return 2;
}

// The search path: the global LUA_PATH when it is a text (or a number), else the default.
std::string SearchPath(lua_State* L) {
    lua_getfield(L, LUA_GLOBALSINDEX, "LUA_PATH");
    std::size_t size = 0;
    const char* path = lua_isstring(L, -1) ? lua_tolstring(L, -1, &size) : nullptr;
    std::string result = path ? std::string(path, size) : std::string(kDefaultPath);
    lua_pop(L, 1);
    return result;
}

// Runs the loaded chunk on top of the stack with _REQUIREDNAME set to the name, then puts the
// previous _REQUIREDNAME back; leaves the chunk's result (true for none or nil).
void RunModule(lua_State* L, int nameIndex) {
    lua_getfield(L, LUA_GLOBALSINDEX, "_REQUIREDNAME");
    lua_insert(L, -2);
    lua_pushvalue(L, nameIndex);
    lua_setfield(L, LUA_GLOBALSINDEX, "_REQUIREDNAME");
    lua_call(L, 0, 1);
    lua_insert(L, -2);
    lua_setfield(L, LUA_GLOBALSINDEX, "_REQUIREDNAME");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_pushboolean(L, 1);
    }
}

int Require(lua_State* L) {
    std::size_t nameSize = 0;
    const char* nameText = luaL_checklstring(L, 1, &nameSize);
    const std::string name(nameText, nameSize);
    lua_settop(L, 1);
    lua_getfield(L, LUA_GLOBALSINDEX, "_LOADED");
    if (!lua_istable(L, 2)) return luaL_error(L, "`_LOADED' is not a table");
    lua_pushvalue(L, 1);
    lua_rawget(L, 2);
    if (lua_toboolean(L, 3)) return 1;
    lua_pop(L, 1);

    const std::string path = SearchPath(L);
    // Why a file that stands under a tried name could not be taken, for the error when no
    // later name is found either.
    std::optional<std::string> refusal;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        // Each "?" holds the whole name: a name too large for the state is refused before the
        // file name is built.
        const auto marks = static_cast<std::size_t>(std::count(path.begin() + start, path.begin() + end, '?'));
        if (marks > 0 && name.size() > CurrentScriptBounds().stateBytes / marks) ScriptGuard::RaiseOutOfMemory(L);
        std::string file;
        for (std::size_t i = start; i < end; ++i) {
            if (path[i] == '?')
                file += name;
            else
                file += path[i];
        }
        start = end + 1;
        if (file.empty()) continue;

        lua_settop(L, 2);
        lua_pushlstring(L, file.data(), file.size());
        const std::string real = ConfinedPath(L, "require", 3, FileUse::Read);
        if (const std::optional<std::string> reason = NotRegular(real)) {
            if (!refusal) refusal = "require: " + file + ": " + *reason + ", not a regular file";
            continue;
        }
        CPFileReader reader(file);
        if (!reader.Find()) continue;
        if (FAILED(reader.Load())) {
            if (!refusal) refusal = "require: " + file + ": cannot be read";
            continue;
        }
        const char* data = reinterpret_cast<const char*>(reader.GetData());
        std::string text(data, data + reader.GetDataSize());
        if (LoadFileText(L, std::move(text), file) != 0)
            return luaL_error(L, "error loading package `%s' (%s)", name.c_str(), lua_tostring(L, -1));
        RunModule(L, 1);
        lua_pushvalue(L, 1);
        lua_pushvalue(L, -2);
        lua_rawset(L, 2);
        return 1;
    }
    if (refusal) return luaL_error(L, "%s", refusal->c_str());
    return luaL_error(L, "could not load package `%s' from path `%s'", name.c_str(), path.c_str());
}

// The iterator of a generic for, as Lua 5.0 took it: a table that cannot be called is walked
// with next (the first upvalue), from the control value given; anything else is the loop's own.
int ForIterator(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) return lua_gettop(L);
    if (luaL_getmetafield(L, 1, "__call")) {
        lua_pop(L, 1);
        return lua_gettop(L);
    }
    lua_settop(L, 3);
    lua_pushvalue(L, 1);
    lua_replace(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_replace(L, 1);
    return 3;
}

void SetField(lua_State* L, const char* table, const char* name, lua_CFunction function, bool keepOriginal) {
    lua_getfield(L, LUA_GLOBALSINDEX, table);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    if (keepOriginal) {
        lua_getfield(L, -1, name);
        lua_pushcclosure(L, function, 1);
    } else {
        lua_pushcfunction(L, function);
    }
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

} // namespace

int OldTableSize(lua_State* L, int index) {
    const int t = AbsoluteIndex(L, index);
    lua_pushliteral(L, "n");
    lua_rawget(L, t);
    int size = SizeValue(L, -1);
    lua_pop(L, 1);
    if (size >= 0) return size;
    PushSizes(L);
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, t);
        lua_rawget(L, -2);
        size = SizeValue(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    if (size >= 0) return size;
    for (size = 0;; ++size) {
        lua_rawgeti(L, t, size + 1);
        const bool end = lua_isnil(L, -1);
        lua_pop(L, 1);
        if (end) return size;
    }
}

void InstallLua50Library(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, kSizesKey);

    SetField(L, "table", "getn", TableGetn, false);
    SetField(L, "table", "setn", TableSetn, false);
    SetField(L, "table", "insert", TableInsert, false);
    SetField(L, "table", "remove", TableRemove, false);
    SetField(L, "table", "foreachi", TableForeachi, false);
    SetField(L, "table", "concat", TableConcat, true);
    SetField(L, "table", "sort", TableSort, true);
    SetField(L, "_G", "collectgarbage", CollectGarbage, true);
    SetField(L, "_G", "gcinfo", GcInfo, false);
    SetField(L, "_G", "require", Require, false);
    lua_getfield(L, LUA_GLOBALSINDEX, "string");
    if (lua_istable(L, -1)) {
        lua_getfield(L, LUA_GLOBALSINDEX, "next");
        lua_pushcclosure(L, ForIterator, 1);
        lua_setfield(L, -2, "(for)");
    }
    lua_pop(L, 1);
    lua_newtable(L);
    lua_setfield(L, LUA_GLOBALSINDEX, "_LOADED");
    lua_pushliteral(L, "Lua 5.0");
    lua_setfield(L, LUA_GLOBALSINDEX, "_VERSION");
}

} // namespace Script
