#pragma once
// The library as Lua 5.0 scripts knew it, where Lua 5.1 answers differently. The game's scripts
// and its mods were written for Lua 5.0; what 5.1 only adds (#, select, string.gmatch, %, the
// options of collectgarbage) stays.
//
// - The size of a table ("table.getn", and every function that takes one: insert, remove,
//   concat, sort, foreachi, unpack) is its "n" field when that is a number of at least 0, else
//   the size "table.setn" gave it, else the count of its elements from 1 up to the first nil.
//   "table.setn" sets "n" when the table has one and otherwise keeps the size beside the table
//   (weakly, so the table is still collected); insert and remove set the size they leave.
// - "collectgarbage([limit])" takes a limit in kilobytes: a limit at or under what the state
//   holds collects now; "gcinfo()" answers the kilobytes in use and the limit.
// - "require(name)" is in the base library: the templates of the global "LUA_PATH" (default
//   "?;?.lua", separated by ";", each "?" standing for the name) are tried in order, the first
//   file found is run once and its result (or true) kept in the global table "_LOADED" under the
//   name, which later calls answer from; while it runs, "_REQUIREDNAME" holds the name. Files are
//   found as the game finds its files (any letter case, loose or in a pack) and a name that
//   leaves the game root is refused as dofile refuses it.
// - A generic for walks a table given in place of its iterator with next ("for k, v in t do"):
//   the source rewrite (Lua50Source.h) hands every generic for's expressions to string["(for)"],
//   which answers next, the table and the control value for a table without a __call, and its
//   arguments unchanged otherwise.
// - "_VERSION" is "Lua 5.0", as the 5.0 release's base library set it.

#include "Script/Lua.h"

namespace Script {

// The size of the table at the index, as above.
int OldTableSize(lua_State* L, int index);

// Replaces and adds the functions in the state's globals (the libraries must be open). Raises
// on memory, so call it in protected mode.
void InstallLua50Library(lua_State* L);

} // namespace Script
