#pragma once
// The one scanner of HLSL text (internal to the effects library). The preprocessor, the effect
// parser and the walk that writes a shader's text for the HLSL compiler all read the text through
// it, so that a comment, a string or a number ends in the same place for each of them: what one
// of them takes as a comment another never reads as code.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

enum class HlslLex : unsigned char {
    Space,        // white space, line ends and backslash-joined line ends included
    LineComment,  // '//' up to (not including) the line's end
    BlockComment, // '/*' to '*/'
    Ident,
    Number,
    String, // '"' to '"' on one line
    Punct,
    Other, // a character the language has no use for
};

struct HlslLexeme {
    HlslLex kind = HlslLex::Other;
    size_t end = 0;       // past the lexeme
    int newlines = 0;     // line ends inside it
    bool isFloat = false; // a number with a point, an exponent or a float suffix
    bool closed = true;   // a string or block comment that ends before the text does
};

// How punctuation and numbers are read.
enum HlslScanFlags : unsigned {
    kHlslSingleCharacters = 0,
    kHlslOperators = 1,         // "<<=", "++", "&&", "==" ... are one token each
    kHlslPaste = 2,             // "##" is one token (the preprocessor's paste)
    kHlslPreprocessNumbers = 4, // a number runs on over letters, digits, points and exponent signs
    kHlslStringEscapes = 8,     // a backslash in a string takes the next character (a line end too),
                                // as glslang reads the shader's text
};

// The lexeme starting at text[at] (at < text.size()).
HlslLexeme ScanHlsl(std::string_view text, size_t at, unsigned flags);

// A token of code: where it starts and ends, and its kind.
struct HlslToken {
    HlslLex kind;
    size_t begin, end;
};

// The code's tokens of a text: no space, comments or preprocessor lines (the "#line" marks); strings
// as the HLSL compiler reads them, an escaped quote inside.
std::vector<HlslToken> HlslCodeTokens(std::string_view text);

bool HlslIdentStart(char c);
bool HlslIdentChar(char c);

// The value of a string literal, given the text between its quotes: an escaped quote (\") is a
// quote and a doubled backslash (\\) one backslash, as the era's compiler read them; a backslash
// before a line end joins the lines. Any other backslash stays as written, so a Windows path with
// single backslashes ("..\textures\sky.dds") keeps its text.
std::string HlslStringValue(std::string_view quoted);
// A string literal (with its quotes) whose value is the text given.
std::string HlslStringLiteral(std::string_view value);

// The "#line N \"name\"" marks the preprocessor and the shader source builder write carry a file
// name that any reader of the mark, the HLSL compiler's preprocessor among them, takes as written:
// '%', '"' and '\' are written %25, %22 and %5C. LineMarkName answers the name of a mark's text.
std::string LineMarkText(std::string_view name);
std::string LineMarkName(std::string_view text);

} // namespace Platform
