#pragma once
// Long strings and long comments as Lua 5.0 read them. Lua 5.0 let "[[" nest inside them
// ("[[a [[b]] c]]" is one string holding "a [[b]] c"), which Lua 5.1 refuses, and it kept a
// carriage return inside a long string as a character of the string, where Lua 5.1 turns line
// ends into line feeds. The game's scripts and its mods were written for 5.0, so before a chunk
// is compiled its text is rewritten where the two would read it differently: such a long string
// becomes a quoted string of the same characters, and such a long comment becomes blank space.
// Every line break is kept, so the line numbers in messages stay those of the file. Long
// brackets with "=" signs are Lua 5.1's own and are read as 5.1 reads them.

#include <optional>
#include <string>
#include <string_view>

namespace Script {

// The text to compile in place of the source, or nothing when Lua 5.1 reads the source as
// Lua 5.0 did. A long bracket left open is left as it is, for the compiler's own message.
std::optional<std::string> RewriteOldLongBrackets(std::string_view source);

} // namespace Script
