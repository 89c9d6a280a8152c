// Tokens of the effect language. Shader assembly inside asm { ... } has words and comments of its
// own and is kept as one token; the preprocessor's #line marks say which file each token is from.

#include "Platform/Effects/Language/EffectLexer.h"

#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/Language/HlslTokens.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Platform::EffectLanguage {

// Only the characters of a are lowercased before they are compared, so b must be written in
// lowercase. For example, "ASM" and "Asm" both match "asm", while a b holding any capital letter
// never matches. Strings of different lengths fail at once.
bool WordIs(std::string_view a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// Fills tokens; answers false with an error on a bad character or an open comment/string.
bool Lexer::Run(std::vector<Token>& tokens, ParseError& error) {
    // Each pass skips blanks and comments, checks the token limit and then reads one token. The
    // loop returns only after pushing the End token or on an error.
    while (true) {
        SkipSpaceAndComments();
        if (m_failed) {
            error = {m_line, m_message, m_file};
            return false;
        }
        if (tokens.size() >= kMaxEffectTokens - 1) {
            error = {m_line, "more than " + std::to_string(kMaxEffectTokens - 1) + " tokens"};
            return false;
        }
        Token t;
        t.line = m_line;
        t.file = m_file;
        t.begin = m_pos;
        if (m_pos >= m_size) {
            t.kind = Tok::End;
            t.end = m_pos;
            tokens.push_back(t);
            return true;
        }
        const char c = m_text[m_pos];
        // The scanner sorts the next lexeme into a kind, and the branches below act on that kind.
        // A '#' is handled by looking at the raw character c instead.
        const HlslLexeme l =
            ScanHlsl(std::string_view(m_text, m_size), m_pos, kHlslSingleCharacters | kHlslStringEscapes);
        if (l.kind == HlslLex::Ident) {
            m_pos = l.end;
            t.kind = Tok::Ident;
            // Because WordIs ignores case, "ASM" also opens a block. The ident and its block are
            // pushed here, and the loop continues before the shared push at the bottom.
            if (WordIs(std::string_view(m_text + t.begin, m_pos - t.begin), "asm")) {
                // Shader assembly has its own words and comments (';' starts one): the block
                // is read whole.
                t.end = m_pos;
                t.text.assign(m_text + t.begin, t.end - t.begin);
                tokens.push_back(t);
                // Blanks and comments between asm and '{' are skipped. If no '{' follows, asm
                // stays an ordinary identifier.
                SkipSpaceAndComments();
                if (m_failed) {
                    error = {m_line, m_message, m_file};
                    return false;
                }
                if (m_pos < m_size && m_text[m_pos] == '{' && !ReadAssemblyBlock(tokens, error)) return false;
                continue;
            }
        } else if (l.kind == HlslLex::Number) {
            if (!LexNumber(t, l.end, l.isFloat)) {
                error = {m_line, "bad number", m_file};
                return false;
            }
        } else if (l.kind == HlslLex::String) {
            if (!l.closed) {
                error = {m_line, "unterminated string", m_file};
                return false;
            }
            t.kind = Tok::String;
            // The slice leaves out both quotes: a string whose token starts at 10 and ends at 14
            // gives the 2 characters from 11. HlslStringValue turns these into the token's text.
            t.text = HlslStringValue(std::string_view(m_text + t.begin + 1, l.end - t.begin - 2));
            // The newlines inside the string are counted so that later tokens keep correct line
            // numbers.
            m_line += l.newlines;
            m_pos = l.end;
            t.end = m_pos;
            tokens.push_back(t);
            continue;
        } else if (c == '#' && AtLineStart()) {
            if (!LineMark()) {
                error = {m_line, "a preprocessor directive is left in the text", m_file};
                return false;
            }
            continue;
        } else if (l.kind == HlslLex::Punct && c != '#') {
            m_pos = l.end;
            t.kind = Tok::Punct;
        } else {
            error = {m_line, std::string("unexpected character '") + c + "'", m_file};
            return false;
        }
        t.end = m_pos;
        // Strings already hold their decoded value, and every other kind takes its raw slice of
        // the text.
        if (t.kind != Tok::String) t.text.assign(m_text + t.begin, t.end - t.begin);
        tokens.push_back(t);
    }
}

// The one-character brace at the read position, which it steps past.
Token Lexer::BraceAtPos(const char* text) {
    Token brace;
    brace.kind = Tok::Punct;
    brace.text = text;
    brace.line = m_line;
    brace.file = m_file;
    brace.begin = m_pos;
    // The token covers exactly one character, and the read position moves past it.
    brace.end = ++m_pos;
    return brace;
}

// At the '{' after asm: the tokens '{', the block's text and '}'.
bool Lexer::ReadAssemblyBlock(std::vector<Token>& tokens, ParseError& error) {
    const Token open = BraceAtPos("{");
    tokens.push_back(open);
    Token body;
    body.kind = Tok::Asm;
    body.line = m_line;
    body.file = m_file;
    body.begin = m_pos;
    // block.lines holds one entry for the line where the body starts and one more for each
    // newline. Entry i therefore gives the file and line of the body's i-th line.
    AssemblyBlock block;
    block.lines.emplace_back(m_file, m_line);
    std::string& text = body.text;
    while (m_pos < m_size && m_text[m_pos] != '}') {
        const char c = m_text[m_pos];
        const char next = m_pos + 1 < m_size ? m_text[m_pos + 1] : '\0';
        if (c == '\n') {
            text += c;
            ++m_pos;
            ++m_line;
            block.lines.emplace_back(m_file, m_line);
        } else if (c == '#' && AtLineStart()) {
            // A mark of the preprocessor (an include inside the block): the line stays empty.
            if (!LineMark()) {
                error = {m_line, "a preprocessor directive is left in the text", m_file};
                return false;
            }
        } else if (c == ';' || (c == '/' && next == '/')) {
            while (m_pos < m_size && m_text[m_pos] != '\n') text += m_text[m_pos++];
        } else if (c == '/' && next == '*') {
            // An unterminated comment is reported at the line where it opened, not where the text
            // ran out.
            const int startLine = m_line;
            text += "/*";
            m_pos += 2;
            while (m_pos + 1 < m_size && !(m_text[m_pos] == '*' && m_text[m_pos + 1] == '/')) {
                text += m_text[m_pos];
                if (m_text[m_pos] == '\n') {
                    ++m_line;
                    block.lines.emplace_back(m_file, m_line);
                }
                ++m_pos;
            }
            if (m_pos + 1 >= m_size) {
                error = {startLine, "unterminated comment", m_file};
                return false;
            }
            text += "*/";
            m_pos += 2;
        } else {
            text += c;
            ++m_pos;
        }
    }
    // The text ran out without a closing '}', so the error points at the opening brace.
    if (m_pos >= m_size) {
        error = {open.line, "an asm block is never closed", open.file};
        return false;
    }
    body.end = m_pos;
    // The body's number is its index into m_blocks, stored as a double: the first block gets 0.
    body.number = static_cast<double>(m_blocks.size());
    m_blocks.push_back(std::move(block));
    tokens.push_back(std::move(body));
    tokens.push_back(BraceAtPos("}"));
    return true;
}

bool Lexer::AtLineStart() const {
    // This walks back from the read position to the previous newline or to the start of the text,
    // allowing only spaces, tabs and '\r' on the way. "  #line" gives true and "a #" gives false.
    for (size_t i = m_pos; i > 0; --i) {
        const char p = m_text[i - 1];
        if (p == '\n') return true;
        if (p != ' ' && p != '\t' && p != '\r') return false;
    }
    return true;
}

// The preprocessor leaves one kind of directive: '#line N "name"', which says that the next
// line is line N of the named file ("" for the effect file itself), the name written as
// LineMarkText writes it.
bool Lexer::LineMark() {
    size_t p = m_pos + 1;
    auto skipBlanks = [&] {
        while (p < m_size && (m_text[p] == ' ' || m_text[p] == '\t')) ++p;
    };
    skipBlanks();
    // The word must be exactly lowercase "line".
    if (m_size - p < 4 || std::string_view(m_text + p, 4) != "line") return false;
    p += 4;
    skipBlanks();
    int number = 0;
    // The line number is parsed as decimal. A '+' sign, 0 or a negative number makes the mark
    // fail.
    const auto r = std::from_chars(m_text + p, m_text + m_size, number);
    if (r.ec != std::errc() || number < 1) return false;
    p = static_cast<size_t>(r.ptr - m_text);
    skipBlanks();
    if (p >= m_size || m_text[p] != '"') return false;
    const size_t nameStart = ++p;
    while (p < m_size && m_text[p] != '"' && m_text[p] != '\n') ++p;
    if (p >= m_size || m_text[p] != '"') return false;
    const std::string name = LineMarkName(std::string_view(m_text + nameStart, p - nameStart));
    ++p;
    skipBlanks();
    // Only blanks may follow the name before the line ends. The end of the text is also allowed.
    if (p < m_size && m_text[p] != '\n' && m_text[p] != '\r') return false;
    int index = -1;
    // Every name gets a single index, so later marks for the same file reuse the index given the
    // first time.
    for (size_t i = 0; i < m_files.size(); ++i)
        if (m_files[i] == name) index = static_cast<int>(i);
    if (index < 0) {
        m_files.push_back(name);
        index = static_cast<int>(m_files.size() - 1);
    }
    m_file = index;
    m_line = number - 1; // the newline ending this mark counts the next line
    m_pos = p;
    return true;
}

void Lexer::SkipSpaceAndComments() {
    while (m_pos < m_size) {
        const HlslLexeme l = ScanHlsl(std::string_view(m_text, m_size), m_pos, kHlslSingleCharacters);
        if (l.kind != HlslLex::Space && l.kind != HlslLex::LineComment && l.kind != HlslLex::BlockComment) return;
        // An unterminated comment sets the failure flag and moves to the end of the text. Run
        // checks the flag right after skipping and reports the stored message.
        if (!l.closed) {
            m_failed = true;
            m_message = "unterminated comment";
            m_pos = m_size;
            return;
        }
        m_line += l.newlines;
        m_pos = l.end;
    }
}

// The number's value; the scanner has found where it ends and whether it is fractional.
bool Lexer::LexNumber(Token& t, size_t end, bool isFloat) {
    t.kind = Tok::Number;
    t.isFloat = isFloat;
    const size_t start = m_pos;
    m_pos = end;
    size_t digitsEnd = end; // before the suffix
    // Trailing suffix letters are dropped, but in a hex number a trailing hex digit such as 'F' is
    // kept. So "1.5f" gives "1.5", "10u" gives "10" and "0xFFu" gives "0xFF".
    while (digitsEnd > start && std::strchr("fFhHlLuU", m_text[digitsEnd - 1]) &&
           !(digitsEnd - start >= 2 && (m_text[start + 1] == 'x' || m_text[start + 1] == 'X') &&
             std::isxdigit(static_cast<unsigned char>(m_text[digitsEnd - 1]))))
        --digitsEnd;
    // The hex digits after "0x" must all be used and must fit in 32 bits: 0xFFFFFFFF passes, while
    // 0x100000000 fails.
    if (m_text[start] == '0' && end - start >= 2 && (m_text[start + 1] == 'x' || m_text[start + 1] == 'X')) {
        uint64_t v = 0;
        auto r = std::from_chars(m_text + start + 2, m_text + digitsEnd, v, 16);
        if (r.ec != std::errc() || r.ptr != m_text + digitsEnd || v > 0xFFFFFFFFull) return false;
        t.number = static_cast<double>(v);
    } else {
        double v = 0;
        // Decimal integers are read as doubles as well, and isFloat keeps the kind. Values that
        // are not finite are refused.
        auto r = std::from_chars(m_text + start, m_text + digitsEnd, v);
        if (r.ec != std::errc() || !std::isfinite(v)) return false;
        t.number = v;
    }
    return true;
}

} // namespace Platform::EffectLanguage
