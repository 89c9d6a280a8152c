#pragma once
// Tokens of the effect language, with the file and line each stands on (internal to the parser).

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Platform::EffectLanguage {

enum class Tok { Ident, Number, String, Punct, Asm, End };

struct Token {
    Tok kind = Tok::End;
    std::string text;
    double number = 0;
    bool isFloat = false;
    int line = 1;
    int file = 0;     // index into the lexer's file names; 0 is the effect file itself
    size_t begin = 0; // offsets into the source
    size_t end = 0;
};

struct ParseError {
    int line;
    std::string message;
    int file = 0;
};

// The text of an asm { ... } block, kept whole for the shader compiler, with the file and line of
// each of its lines.
struct AssemblyBlock {
    std::vector<std::pair<int, int>> lines; // (file, line)
};

// Whether a equals the lower-case word b, ignoring case.
bool WordIs(std::string_view a, const char* b);

class Lexer {
public:
    Lexer(const char* text, size_t size) : m_text(text), m_size(size) {}

    // Fills tokens; answers false with an error on a bad character or an open comment/string.
    bool Run(std::vector<Token>& tokens, ParseError& error);

    const std::vector<std::string>& Files() const { return m_files; }
    const std::vector<AssemblyBlock>& Blocks() const { return m_blocks; }

private:
    Token BraceAtPos(const char* text);
    bool ReadAssemblyBlock(std::vector<Token>& tokens, ParseError& error);
    bool AtLineStart() const;
    bool LineMark();
    void SkipSpaceAndComments();
    bool LexNumber(Token& t, size_t end, bool isFloat);

    const char* m_text;
    size_t m_size;
    size_t m_pos = 0;
    int m_line = 1;
    int m_file = 0;
    std::vector<std::string> m_files{""};
    std::vector<AssemblyBlock> m_blocks;
    bool m_failed = false;
    std::string m_message;
};

} // namespace Platform::EffectLanguage
