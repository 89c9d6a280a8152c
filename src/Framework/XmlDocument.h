#pragma once
// Loads a TinyXML document through the engine's file reader, so XML descriptions
// come from loose files or the packs like every other data file.

#include <tinyxml.h>

#include <cstddef>
#include <string_view>

// How deep elements may nest. The XML library parses (and frees) a document by recursion, one
// level of the C stack per level of nesting, so a crafted file of tens of thousands of levels
// would overflow the stack; the game's descriptions nest a handful of levels.
constexpr int kMaxXmlDepth = 256;

// The deepest nesting of elements in the text, read without recursion and without building
// anything, as a conservative estimate (every start tag opens a level until its end tag or "/>"),
// stopping once it passes `limit`.
int XmlNestingDepth(std::string_view text, int limit = kMaxXmlDepth);

// Clears the document, names it after the file and parses the file's bytes.
// False when the file cannot be read (error "Failed to open file"), when it is
// empty (no error set), when its elements nest deeper than kMaxXmlDepth (it is not parsed), or
// when parsing reports an error. Every refusal of a file that exists is logged with its name.
bool LoadXmlDocument(TiXmlDocument& document, const char* fileName, TiXmlEncoding encoding = TIXML_DEFAULT_ENCODING);
