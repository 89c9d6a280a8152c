#pragma once
// Script source as Lua 5.0 read it, where Lua 5.1 reads the same text differently. The game's
// scripts and its mods were written for 5.0, so before a chunk is compiled its text is rewritten
// where the two would differ; every line break is kept, so the line numbers in messages stay
// those of the file.
//
// - Long strings and long comments: 5.0 let "[[" nest inside them ("[[a [[b]] c]]" is one string
//   holding "a [[b]] c"), which 5.1 refuses, and it kept a carriage return inside a long string
//   as a character of the string, where 5.1 turns line ends into line feeds. Such a long string
//   becomes a quoted string of the same characters, and such a long comment blank space. Long
//   brackets with "=" signs are 5.1's own and are read as 5.1 reads them.
// - "repeat ... until exp": in 5.0 the condition could not see the locals of the loop's body (a
//   name there is the one outside the loop), in 5.1 it can. A body that declares locals is
//   closed in its own "do ... end", which gives the condition 5.0's view.
// - "for k, v in t do": 5.0 walked a table given in place of the iterator with next; 5.1 calls
//   it. The expressions of every generic for are handed to the string library's "(for)" (see
//   Lua50Library.h), which answers next and the table for a table that cannot be called, and
//   its arguments otherwise.

#include <optional>
#include <string>
#include <string_view>

namespace Script {

// The text to compile in place of the source, or nothing when Lua 5.1 reads the source as
// Lua 5.0 did. A long bracket left open stays open, for the compiler's own message.
std::optional<std::string> RewriteLua50Source(std::string_view source);

} // namespace Script
