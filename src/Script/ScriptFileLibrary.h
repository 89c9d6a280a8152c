#pragma once
// What a script may reach outside its own state. A data script may come from a mod, so it runs
// with the game's rights only inside the game root: every library function that takes a file
// name (io.open, io.lines, io.input and io.output with a name, dofile, loadfile, require,
// os.remove, os.rename) resolves it through the game's path layer (any letter case, separators
// of either kind, loose files only but for require, which reads the packs too) and refuses an
// absolute name, a name that climbs out of the root with "..", and a name whose real file lies
// outside the root through a symbolic link, with an error naming the function and the name. The
// functions that run programs or reach beyond the root without a name (os.execute, io.popen,
// os.tmpname) are gone, and loadlib answers nil and its refusal; os.setlocale may only ask,
// since the engine reads and writes its numbers in the C locale; os.exit ends the game as the
// "Quit" of the menu does, through the normal shut-down, so settings and saves are written.

#include "Script/Lua.h"

#include <optional>
#include <string>

namespace Script {

enum class FileUse { Read, Write };

// The real path for a script's file name, or raises the script error "<function>: <name>: <why>"
// when the name leaves the game root. A name that does not exist (for reading) gets the path it
// would have, which the caller's open then fails on with its own message.
std::string ConfinedPath(lua_State* L, const char* function, int argument, FileUse use);

// Something other than a regular file at the real path (a folder, a FIFO that would hold the
// game until a writer came, a device): the reason ("a folder", ...), else nothing.
std::optional<std::string> NotRegular(const std::string& real);

// Replaces the library functions in the state's globals (io and os must be open). Raises on
// memory, so call it in protected mode.
void ConfineFileLibrary(lua_State* L);

} // namespace Script
