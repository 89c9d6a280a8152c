#include "Script/ScriptFileLibrary.h"

#include "Framework/PTaskKernel.h"
#include "Platform/System/Paths.h"
#include "Platform/System/RegularFile.h"
#include "Platform/Window/Messages.h"
#include "Script/ScriptGuard.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace Script {

namespace {

[[noreturn]] void Refuse(lua_State* L, const char* function, const char* name, const char* why) {
    luaL_error(L, "%s: %s: %s", function, name, why);
    std::abort(); // luaL_error does not return
}

std::optional<std::string> RealPathOf(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool IsWithin(const std::string& real, const std::string& root) {
    if (real == root || root == "/") return true;
    return real.size() > root.size() && real.compare(0, root.size(), root) == 0 && real[root.size()] == '/';
}

// Where the file really is once symbolic links are followed: the file's own place when it exists,
// else its folder's (the file would be made there).
std::optional<std::string> FollowedPlace(const std::string& real) {
    if (auto place = RealPathOf(real)) return place;
    const std::size_t slash = real.find_last_of('/');
    if (slash == std::string::npos) return RealPathOf(".");
    return RealPathOf(slash == 0 ? std::string("/") : real.substr(0, slash));
}

// The text with every appearance of the real path told as the script's name, so messages name
// what the script asked for.
std::string Shown(std::string text, const std::string& real, const std::string& name) {
    if (real.empty()) return text;
    for (std::size_t at = text.find(real); at != std::string::npos; at = text.find(real, at + name.size()))
        text.replace(at, real.size(), name);
    return text;
}

// After the library's own function answered nil and a message (from the given stack index):
// the message names the script's name instead of the real path.
void ShowNameInFailure(lua_State* L, int first, const std::string& real, const std::string& name) {
    if (lua_gettop(L) < first + 1 || !lua_isnil(L, first) || lua_type(L, first + 1) != LUA_TSTRING) return;
    const std::string message = Shown(lua_tostring(L, first + 1), real, name);
    lua_pushstring(L, message.c_str());
    lua_replace(L, first + 1);
}

// Calls the library's function (the first upvalue) with the given arguments in place of the
// script's, in the function's own frame so its environment is its own. Its results are left
// above `base`, which is the returned index of the first.
int CallOriginal(lua_State* L, std::initializer_list<std::string_view> texts, int keepFrom = 0) {
    const int base = lua_gettop(L) + 1;
    lua_pushvalue(L, lua_upvalueindex(1));
    for (std::string_view text : texts) lua_pushlstring(L, text.data(), text.size());
    int count = static_cast<int>(texts.size());
    if (keepFrom > 0) {
        for (int i = keepFrom; i < base; ++i) lua_pushvalue(L, i);
        count += base - keepFrom;
    }
    lua_call(L, count, LUA_MULTRET);
    return base;
}

int Results(lua_State* L, int base) { return lua_gettop(L) - base + 1; }

int NotRegularAnswer(lua_State* L, const char* name, const std::string& reason) {
    lua_pushnil(L);
    lua_pushfstring(L, "%s: %s, not a regular file", name, reason.c_str());
    lua_pushinteger(L, 0);
    return 3;
}

int ConfinedOpen(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const char* mode = luaL_optstring(L, 2, "r");
    const bool writes = std::strpbrk(mode, "wa+") != nullptr;
    const std::string real = ConfinedPath(L, "io.open", 1, writes ? FileUse::Write : FileUse::Read);
    if (auto reason = NotRegular(real)) return NotRegularAnswer(L, name, *reason);
    const int base = CallOriginal(L, {real, mode});
    if (writes && !lua_isnil(L, base)) Platform::GamePaths().NoteCreated(real);
    ShowNameInFailure(L, base, real, name);
    return Results(L, base);
}

int ConfinedLines(lua_State* L) {
    if (lua_isnoneornil(L, 1)) return Results(L, CallOriginal(L, {}));
    const char* name = luaL_checkstring(L, 1);
    const std::string real = ConfinedPath(L, "io.lines", 1, FileUse::Read);
    if (auto reason = NotRegular(real))
        return luaL_error(L, "io.lines: %s: %s, not a regular file", name, reason->c_str());
    return Results(L, CallOriginal(L, {real}));
}

// io.input and io.output: a name is confined, a file handle or nothing passes as it is.
template <FileUse Use>
int ConfinedDefaultFile(lua_State* L) {
    const char* function = Use == FileUse::Read ? "io.input" : "io.output";
    if (lua_type(L, 1) != LUA_TSTRING) return Results(L, CallOriginal(L, {}, 1));
    const char* name = lua_tostring(L, 1);
    const std::string real = ConfinedPath(L, function, 1, Use);
    if (auto reason = NotRegular(real))
        return luaL_error(L, "%s: %s: %s, not a regular file", function, name, reason->c_str());
    const int base = CallOriginal(L, {real});
    if (Use == FileUse::Write) Platform::GamePaths().NoteCreated(real);
    return Results(L, base);
}

int ConfinedRemove(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const std::string real = ConfinedPath(L, "os.remove", 1, FileUse::Read);
    const int base = CallOriginal(L, {real});
    ShowNameInFailure(L, base, real, name);
    return Results(L, base);
}

int ConfinedRename(lua_State* L) {
    const char* from = luaL_checkstring(L, 1);
    const char* to = luaL_checkstring(L, 2);
    const std::string realFrom = ConfinedPath(L, "os.rename", 1, FileUse::Read);
    const std::string realTo = ConfinedPath(L, "os.rename", 2, FileUse::Write);
    const int base = CallOriginal(L, {realFrom, realTo});
    if (!lua_isnil(L, base)) Platform::GamePaths().NoteCreated(realTo);
    ShowNameInFailure(L, base, realFrom, from);
    ShowNameInFailure(L, base, realTo, to);
    return Results(L, base);
}

// os.exit([code]): the game ends as the menu's "Quit" ends it (every task told to stop, so the
// main loop runs out and the application's shut-down writes settings and bindings); the quit
// posted as well ends the tasks that start later, should a script quit while the game loads. The
// script itself stops here for good. The code is not the process's: its status tells whether the
// game's files were saved.
int ExitGame(lua_State* L) {
    if (CPTaskKernel* kernel = CPTaskKernel::GetInstance()) kernel->KillAllTasks();
    Platform::PostQuitMessage(0);
    ScriptGuard::RaiseExit(L);
}

// os.setlocale: asking is answered; changing is refused as the library refuses a locale it does
// not know (nil), since the engine's numbers in files and texts are read and written in "C".
int AskOnlySetLocale(lua_State* L) {
    const char* locale = luaL_optstring(L, 1, nullptr);
    if (locale && std::strcmp(locale, "C") != 0 && std::strcmp(locale, "POSIX") != 0) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// loadlib(path, init): a script runs Lua code only. Answered as Lua 5.0 answered where it could
// not load native libraries (nil, the reason, "absent"), so a script that falls back on failure
// still runs.
int RefuseNativeLibrary(lua_State* L) {
    lua_pushnil(L);
    lua_pushliteral(L, "loadlib: native libraries are refused: scripts run only Lua code");
    lua_pushliteral(L, "absent");
    return 3;
}

void Replace(lua_State* L, const char* table, const char* name, lua_CFunction replacement) {
    lua_getfield(L, LUA_GLOBALSINDEX, table);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, name);
    lua_pushcclosure(L, replacement, 1);
    lua_setfield(L, -2, name);
    lua_pop(L, 1);
}

void Remove(lua_State* L, const char* table, const char* name) {
    lua_getfield(L, LUA_GLOBALSINDEX, table);
    if (lua_istable(L, -1)) {
        lua_pushnil(L);
        lua_setfield(L, -2, name);
    }
    lua_pop(L, 1);
}

} // namespace

std::optional<std::string> NotRegular(const std::string& real) {
    struct stat st;
    if (::stat(real.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return std::nullopt;
    return Platform::NotRegularReason(st.st_mode);
}

std::string ConfinedPath(lua_State* L, const char* function, int argument, FileUse use) {
    std::size_t size = 0;
    const char* name = luaL_checklstring(L, argument, &size);
    const std::string_view text(name, size);
    if (text.find('\0') != std::string_view::npos) Refuse(L, function, name, "a name may not hold a zero byte");
    const bool drive =
        size >= 2 && text[1] == ':' && ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
    if (drive || (size > 0 && (text[0] == '/' || text[0] == '\\')))
        Refuse(L, function, name, "absolute paths are refused: scripts reach only the game root");
    // Every ".." must stay below the root: the path layer would stop it at the root silently,
    // turning "../x" into "x", and a script must learn that it asked for something else.
    int depth = 0;
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = text.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = size;
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            if (depth == 0) Refuse(L, function, name, "climbs out of the game root");
            --depth;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    if (depth == 0) Refuse(L, function, name, "names no file in the game root");

    Platform::PathResolver& paths = Platform::GamePaths();
    std::optional<std::string> real =
        use == FileUse::Read ? paths.Resolve(Platform::GamePath(text)) : paths.ResolveForWrite(text, false);
    if (!real) {
        // Not there (or its folder is not): the path it would have, for the open to fail on.
        std::string joined = paths.Root();
        for (const std::string& part : Platform::PathResolver::Split(text)) joined += "/" + part;
        real = joined;
    }
    // A symbolic link inside the root may point anywhere: where it leads must be inside too.
    const std::optional<std::string> root = RealPathOf(paths.Root());
    const std::optional<std::string> place = FollowedPlace(*real);
    if (root && place && !IsWithin(*place, *root)) Refuse(L, function, name, "leads outside the game root");
    return *real;
}

void ConfineFileLibrary(lua_State* L) {
    Replace(L, "io", "open", ConfinedOpen);
    Replace(L, "io", "lines", ConfinedLines);
    Replace(L, "io", "input", ConfinedDefaultFile<FileUse::Read>);
    Replace(L, "io", "output", ConfinedDefaultFile<FileUse::Write>);
    Replace(L, "os", "remove", ConfinedRemove);
    Replace(L, "os", "rename", ConfinedRename);
    Replace(L, "os", "setlocale", AskOnlySetLocale);
    Remove(L, "io", "popen");
    Remove(L, "os", "execute");
    Remove(L, "os", "tmpname");
    lua_pushcfunction(L, ExitGame);
    Remove(L, "package", "loadlib");
    lua_pushcfunction(L, RefuseNativeLibrary);
    lua_setfield(L, LUA_GLOBALSINDEX, "loadlib");
    lua_getfield(L, LUA_GLOBALSINDEX, "os");
    if (lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_setfield(L, -2, "exit");
    }
    lua_pop(L, 2);
}

} // namespace Script
