#include "Platform/Effects/EffectParser.h"

#include "Platform/Base/AsciiCase.h"
#include "Platform/Effects/EffectPreprocessor.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <set>
#include <unordered_map>

namespace Platform {

namespace {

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

bool WordIs(std::string_view a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

class Lexer {
public:
    Lexer(const char* text, size_t size) : m_text(text), m_size(size) {}

    // Fills tokens; answers false with an error on a bad character or an open comment/string.
    bool Run(std::vector<Token>& tokens, ParseError& error) {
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
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                while (m_pos < m_size &&
                       (std::isalnum(static_cast<unsigned char>(m_text[m_pos])) || m_text[m_pos] == '_'))
                    ++m_pos;
                t.kind = Tok::Ident;
                if (WordIs(std::string_view(m_text + t.begin, m_pos - t.begin), "asm")) {
                    // Shader assembly has its own words and comments (';' starts one): the block
                    // is read whole.
                    t.end = m_pos;
                    t.text.assign(m_text + t.begin, t.end - t.begin);
                    tokens.push_back(t);
                    SkipSpaceAndComments();
                    if (m_failed) {
                        error = {m_line, m_message, m_file};
                        return false;
                    }
                    if (m_pos < m_size && m_text[m_pos] == '{' && !ReadAssemblyBlock(tokens, error)) return false;
                    continue;
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && m_pos + 1 < m_size &&
                        std::isdigit(static_cast<unsigned char>(m_text[m_pos + 1])))) {
                if (!LexNumber(t)) {
                    error = {m_line, "bad number", m_file};
                    return false;
                }
            } else if (c == '"') {
                ++m_pos;
                while (m_pos < m_size && m_text[m_pos] != '"' && m_text[m_pos] != '\n') ++m_pos;
                if (m_pos >= m_size || m_text[m_pos] != '"') {
                    error = {m_line, "unterminated string", m_file};
                    return false;
                }
                t.kind = Tok::String;
                t.text.assign(m_text + t.begin + 1, m_pos - t.begin - 1);
                ++m_pos;
                t.end = m_pos;
                tokens.push_back(t);
                continue;
            } else if (c == '#' && AtLineStart()) {
                if (!LineMark()) {
                    error = {m_line, "a preprocessor directive is left in the text", m_file};
                    return false;
                }
                continue;
            } else if (std::strchr("{}()[]<>;,=:|-+*/.!&^?~%", c) && c != '\0') {
                ++m_pos;
                t.kind = Tok::Punct;
            } else {
                error = {m_line, std::string("unexpected character '") + c + "'", m_file};
                return false;
            }
            t.end = m_pos;
            if (t.kind != Tok::String) t.text.assign(m_text + t.begin, t.end - t.begin);
            tokens.push_back(t);
        }
    }

    const std::vector<std::string>& Files() const { return m_files; }
    const std::vector<AssemblyBlock>& Blocks() const { return m_blocks; }

private:
    // The one-character brace at the read position, which it steps past.
    Token BraceAtPos(const char* text) {
        Token brace;
        brace.kind = Tok::Punct;
        brace.text = text;
        brace.line = m_line;
        brace.file = m_file;
        brace.begin = m_pos;
        brace.end = ++m_pos;
        return brace;
    }
    // At the '{' after asm: the tokens '{', the block's text and '}'.
    bool ReadAssemblyBlock(std::vector<Token>& tokens, ParseError& error) {
        const Token open = BraceAtPos("{");
        tokens.push_back(open);
        Token body;
        body.kind = Tok::Asm;
        body.line = m_line;
        body.file = m_file;
        body.begin = m_pos;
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
        if (m_pos >= m_size) {
            error = {open.line, "an asm block is never closed", open.file};
            return false;
        }
        body.end = m_pos;
        body.number = static_cast<double>(m_blocks.size());
        m_blocks.push_back(std::move(block));
        tokens.push_back(std::move(body));
        tokens.push_back(BraceAtPos("}"));
        return true;
    }

    bool AtLineStart() const {
        for (size_t i = m_pos; i > 0; --i) {
            const char p = m_text[i - 1];
            if (p == '\n') return true;
            if (p != ' ' && p != '\t' && p != '\r') return false;
        }
        return true;
    }

    // The preprocessor leaves one kind of directive: '#line N "name"', which says that the next
    // line is line N of the named file ("" for the effect file itself).
    bool LineMark() {
        size_t p = m_pos + 1;
        auto skipBlanks = [&] {
            while (p < m_size && (m_text[p] == ' ' || m_text[p] == '\t')) ++p;
        };
        skipBlanks();
        if (m_size - p < 4 || std::string_view(m_text + p, 4) != "line") return false;
        p += 4;
        skipBlanks();
        int number = 0;
        const auto r = std::from_chars(m_text + p, m_text + m_size, number);
        if (r.ec != std::errc() || number < 1) return false;
        p = static_cast<size_t>(r.ptr - m_text);
        skipBlanks();
        if (p >= m_size || m_text[p] != '"') return false;
        const size_t nameStart = ++p;
        while (p < m_size && m_text[p] != '"' && m_text[p] != '\n') ++p;
        if (p >= m_size || m_text[p] != '"') return false;
        const std::string name(m_text + nameStart, p - nameStart);
        ++p;
        skipBlanks();
        if (p < m_size && m_text[p] != '\n' && m_text[p] != '\r') return false;
        int index = -1;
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

    void SkipSpaceAndComments() {
        while (m_pos < m_size) {
            const char c = m_text[m_pos];
            if (c == '\n') {
                ++m_line;
                ++m_pos;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_size && m_text[m_pos + 1] == '/') {
                while (m_pos < m_size && m_text[m_pos] != '\n') ++m_pos;
            } else if (c == '/' && m_pos + 1 < m_size && m_text[m_pos + 1] == '*') {
                const int startLine = m_line;
                m_pos += 2;
                while (m_pos + 1 < m_size && !(m_text[m_pos] == '*' && m_text[m_pos + 1] == '/')) {
                    if (m_text[m_pos] == '\n') ++m_line;
                    ++m_pos;
                }
                if (m_pos + 1 >= m_size) {
                    m_failed = true;
                    m_line = startLine;
                    m_message = "unterminated comment";
                    m_pos = m_size;
                    return;
                }
                m_pos += 2;
            } else {
                return;
            }
        }
    }

    bool LexNumber(Token& t) {
        t.kind = Tok::Number;
        const size_t start = m_pos;
        if (m_text[m_pos] == '0' && m_pos + 1 < m_size && (m_text[m_pos + 1] == 'x' || m_text[m_pos + 1] == 'X')) {
            m_pos += 2;
            const size_t digits = m_pos;
            while (m_pos < m_size && std::isxdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
            uint64_t v = 0;
            auto r = std::from_chars(m_text + digits, m_text + m_pos, v, 16);
            if (r.ec != std::errc() || v > 0xFFFFFFFFull) return false;
            t.number = static_cast<double>(v);
        } else {
            while (m_pos < m_size && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
            if (m_pos < m_size && m_text[m_pos] == '.') {
                t.isFloat = true;
                ++m_pos;
                while (m_pos < m_size && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
            }
            if (m_pos < m_size && (m_text[m_pos] == 'e' || m_text[m_pos] == 'E')) {
                size_t p = m_pos + 1;
                if (p < m_size && (m_text[p] == '+' || m_text[p] == '-')) ++p;
                if (p < m_size && std::isdigit(static_cast<unsigned char>(m_text[p]))) {
                    t.isFloat = true;
                    m_pos = p;
                    while (m_pos < m_size && std::isdigit(static_cast<unsigned char>(m_text[m_pos]))) ++m_pos;
                }
            }
            double v = 0;
            auto r = std::from_chars(m_text + start, m_text + m_pos, v);
            if (r.ec != std::errc() || !std::isfinite(v)) return false;
            t.number = v;
        }
        while (m_pos < m_size && std::strchr("fFhHlLuU", m_text[m_pos]) && m_text[m_pos] != '\0') {
            if (m_text[m_pos] == 'f' || m_text[m_pos] == 'F' || m_text[m_pos] == 'h' || m_text[m_pos] == 'H')
                t.isFloat = true;
            ++m_pos;
        }
        return true;
    }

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

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Platform::AsciiLower(a[i]) != Platform::AsciiLower(b[i])) return false;
    return true;
}

uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Numeric type names: float, float4, float4x4, int2, bool, half3, double, dword...
bool NumericType(std::string_view name, EffectType& type, uint32_t& rows, uint32_t& columns) {
    static const struct {
        const char* base;
        EffectType type;
    } bases[] = {
        {"float", EffectType::Float}, {"half", EffectType::Float}, {"double", EffectType::Float},
        {"int", EffectType::Int},     {"uint", EffectType::Int},   {"dword", EffectType::Int},
        {"bool", EffectType::Bool},
    };
    for (const auto& b : bases) {
        const size_t n = std::strlen(b.base);
        if (name.size() < n || name.substr(0, n) != b.base) continue;
        std::string_view rest = name.substr(n);
        type = b.type;
        if (rest.empty()) {
            rows = columns = 1;
            return true;
        }
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            rows = 1;
            columns = static_cast<uint32_t>(rest[0] - '0');
            return true;
        }
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
            rest[2] <= '4') {
            rows = static_cast<uint32_t>(rest[0] - '0');
            columns = static_cast<uint32_t>(rest[2] - '0');
            return true;
        }
    }
    return false;
}

bool ObjectType(std::string_view name, EffectType& type) {
    static const struct {
        const char* name;
        EffectType type;
    } objects[] = {
        {"string", EffectType::String},
        {"texture", EffectType::Texture},
        {"texture1D", EffectType::Texture1D},
        {"texture2D", EffectType::Texture2D},
        {"texture3D", EffectType::Texture3D},
        {"textureCUBE", EffectType::TextureCube},
        {"sampler", EffectType::Sampler},
        {"sampler1D", EffectType::Sampler1D},
        {"sampler2D", EffectType::Sampler2D},
        {"sampler3D", EffectType::Sampler3D},
        {"samplerCUBE", EffectType::SamplerCube},
        {"PixelShader", EffectType::PixelShader},
        {"VertexShader", EffectType::VertexShader},
    };
    for (const auto& o : objects) {
        if (EqualsNoCase(name, o.name)) {
            type = o.type;
            return true;
        }
    }
    return false;
}

class Parser {
public:
    Parser(const char* text, std::vector<Token> tokens, const std::vector<std::string>& files,
           const std::vector<AssemblyBlock>& blocks)
        : m_text(text), m_tokens(std::move(tokens)), m_files(files), m_blocks(blocks) {}

    void Run(ParsedEffect& out) {
        m_out = &out;
        while (Peek().kind != Tok::End) {
            if (IsIdent("technique") || IsIdent("technique9")) {
                ParseTechnique();
            } else if (IsPunct(";")) {
                Next();
            } else if (IsIdent("struct") || IsIdent("typedef")) {
                ParseVerbatim();
            } else {
                ParseDeclaration();
            }
        }
        CheckReferences();
    }

private:
    // ---- token helpers ----
    const Token& Peek(size_t ahead = 0) const {
        const size_t i = std::min(m_pos + ahead, m_tokens.size() - 1);
        return m_tokens[i];
    }
    const Token& Next() {
        const Token& t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size()) ++m_pos;
        return t;
    }
    bool IsIdent(const char* word, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Ident && EqualsNoCase(t.text, word);
    }
    bool IsPunct(const char* p, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Punct && t.text == p;
    }
    [[noreturn]] void Fail(const std::string& message) const { throw ParseError{Peek().line, message, Peek().file}; }
    [[noreturn]] void FailAt(int line, const std::string& message) const {
        throw ParseError{line, message, Peek().file};
    }
    void Expect(const char* p) {
        if (!IsPunct(p)) {
            const Token& t = Peek();
            Fail(std::string("expected '") + p + "' but found " + Describe(t));
        }
        Next();
    }
    static std::string Describe(const Token& t) {
        if (t.kind == Tok::End) return "end of file";
        if (t.kind == Tok::String) return "\"" + t.text + "\"";
        if (t.kind == Tok::Asm) return "an asm block";
        return "'" + t.text + "'";
    }
    std::string ExpectIdent(const char* what) {
        if (Peek().kind != Tok::Ident) Fail(std::string("expected ") + what + " but found " + Describe(Peek()));
        return Next().text;
    }
    // Skips a balanced group starting at the current open bracket; answers the index of the
    // closing token.
    size_t SkipBalanced(const char* open, const char* close) {
        const int line = Peek().line;
        Expect(open);
        int depth = 1;
        while (true) {
            const Token& t = Peek();
            if (t.kind == Tok::End) FailAt(line, std::string("'") + open + "' is never closed");
            if (t.kind == Tok::Punct && t.text == open)
                ++depth;
            else if (t.kind == Tok::Punct && t.text == close && --depth == 0) {
                const size_t at = m_pos;
                Next();
                return at;
            }
            Next();
        }
    }
    void AddVerbatim(size_t firstToken, size_t lastToken, const std::string& function = "") {
        const Token& a = m_tokens[firstToken];
        const Token& b = m_tokens[lastToken];
        HlslChunk chunk;
        chunk.name = function;
        chunk.text = "#line " + std::to_string(a.line) + "\n";
        chunk.text.append(m_text + a.begin, b.end - a.begin);
        chunk.text += "\n";
        std::set<std::string> uses;
        for (size_t i = firstToken; i <= lastToken; ++i)
            if (m_tokens[i].kind == Tok::Ident) uses.insert(m_tokens[i].text);
        chunk.uses.assign(uses.begin(), uses.end());
        m_out->hlslCode += chunk.text;
        m_out->chunks.push_back(std::move(chunk));
    }

    // Whether a parameter between the tokens open and close (the brackets of a parameter list)
    // has a type but no name: before its semantic or default value it holds fewer than two
    // names besides its modifiers ("in float2", "VSOut" and "vector<float, 2>" have none;
    // "(void)" is no parameter at all).
    bool HasUnnamedParameter(size_t open, size_t close) const {
        static const char* const kModifiers[] = {
            "in",        "out",          "inout",           "uniform",       "const",
            "linear",    "centroid",     "nointerpolation", "noperspective", "precise",
            "row_major", "column_major", "point",           "line",          "triangle",
            "lineadj",   "triangleadj",  "unsigned",        "signed",        "snorm",
            "unorm",
        };
        auto isModifier = [](const std::string& word) {
            for (const char* m : kModifiers)
                if (word == m) return true;
            return false;
        };
        if (close == open + 2 && m_tokens[open + 1].kind == Tok::Ident && m_tokens[open + 1].text == "void")
            return false;
        int depth = 0;      // (), [] and {} inside the list
        int angles = 0;     // <> of a template type
        bool inType = true; // before the parameter's semantic or default value
        int names = 0;
        bool empty = true;
        for (size_t i = open + 1; i <= close; ++i) {
            const Token& t = m_tokens[i];
            const bool punct = t.kind == Tok::Punct;
            if (i == close || (punct && depth == 0 && angles == 0 && t.text == ",")) {
                if (!empty && names < 2) return true;
                names = 0;
                empty = true;
                inType = true;
                continue;
            }
            empty = false;
            if (punct && (t.text == "(" || t.text == "[" || t.text == "{"))
                ++depth;
            else if (punct && (t.text == ")" || t.text == "]" || t.text == "}") && depth > 0)
                --depth;
            else if (punct && inType && t.text == "<")
                ++angles;
            else if (punct && inType && t.text == ">" && angles > 0)
                --angles;
            else if (punct && depth == 0 && angles == 0 && (t.text == ":" || t.text == "="))
                inType = false;
            else if (t.kind == Tok::Ident && inType && depth == 0 && angles == 0 && !isModifier(t.text))
                ++names;
        }
        return false;
    }

    // struct X { ... }; and typedef ...; go to the shaders unchanged.
    void ParseVerbatim() {
        const size_t first = m_pos;
        if (IsIdent("struct")) {
            Next();
            const std::string name = ExpectIdent("a struct name");
            m_structs.insert(name);
            if (!IsPunct("{")) Fail("expected '{' after struct " + name);
            SkipBalanced("{", "}");
        } else {
            while (!IsPunct(";")) {
                if (Peek().kind == Tok::End) Fail("typedef without ';'");
                Next();
            }
        }
        if (!IsPunct(";")) Fail("expected ';' after declaration");
        const size_t last = m_pos;
        Next();
        AddVerbatim(first, last);
    }

    // ---- declarations ----
    void ParseDeclaration() {
        const size_t first = m_pos;
        bool isShared = false, isStatic = false, rowMajor = false, columnMajor = false;
        while (Peek().kind == Tok::Ident) {
            const std::string& w = Peek().text;
            if (w == "shared")
                isShared = true;
            else if (w == "static")
                isStatic = true;
            else if (w == "row_major")
                rowMajor = true;
            else if (w == "column_major")
                columnMajor = true;
            else if (w == "uniform" || w == "const" || w == "extern" || w == "volatile" || w == "inline") {
            } else
                break;
            Next();
        }
        const int line = Peek().line;
        std::string typeName = ExpectIdent("a type");
        EffectType type = EffectType::Void;
        uint32_t rows = 1, columns = 1;
        bool known = NumericType(typeName, type, rows, columns) || ObjectType(typeName, type);
        if (!known && (typeName == "vector" || typeName == "matrix") && IsPunct("<")) {
            known = ParseGenericType(typeName, type, rows, columns);
        }
        if (typeName == "void") known = true;
        const bool userType = m_structs.count(typeName) != 0;
        if (!known && !userType) FailAt(line, "unknown type '" + typeName + "'");

        const std::string name = ExpectIdent("a name");
        if (IsPunct("(")) {
            // A function: its text goes to the shader compiler as it is.
            const size_t open = m_pos;
            const size_t close = SkipBalanced("(", ")");
            const bool unnamed = HasUnnamedParameter(open, close);
            if (IsPunct(":")) {
                Next();
                ExpectIdent("a semantic");
            }
            size_t last;
            bool body = false;
            if (IsPunct("{")) {
                last = SkipBalanced("{", "}");
                body = true;
            } else if (IsPunct(";")) {
                last = m_pos;
                Next();
            } else
                Fail("expected a function body");
            m_out->functions.push_back(name);
            AddVerbatim(first, last, name);
            // Only a definition becomes an entry point; a declaration may leave its names out.
            m_out->chunks.back().unnamedParameter = body && unnamed;
            return;
        }
        if (typeName == "void" || userType)
            FailAt(line, "'" + name + "' cannot be a parameter of type '" + typeName + "'");
        if (isStatic) {
            // Static globals are the shaders' own constants, not parameters.
            while (!IsPunct(";")) {
                if (Peek().kind == Tok::End) Fail("expected ';'");
                Next();
            }
            const size_t last = m_pos;
            Next();
            AddVerbatim(first, last);
            return;
        }

        ParsedParameter p;
        p.name = name;
        p.typeName = typeName;
        p.type = type;
        p.rows = rows;
        p.columns = columns;
        p.shared = isShared;
        p.rowMajorQualifier = rowMajor;
        p.columnMajorQualifier = columnMajor;
        p.line = line;
        p.cls = ClassOf(p);
        if (type == EffectType::PixelShader || type == EffectType::VertexShader) {
            ParseShaderVariable(type, name, line);
            return;
        }
        if (m_parameterIndex.count(name)) FailAt(line, "parameter '" + name + "' is declared twice");
        if (IsPunct("[")) {
            Next();
            if (Peek().kind != Tok::Number || Peek().isFloat || Peek().number < 1 || Peek().number > 1024)
                Fail("array size must be a whole number from 1 to 1024");
            p.elements = static_cast<uint32_t>(Next().number);
            Expect("]");
        }
        while (IsPunct(":")) {
            Next();
            if (IsIdent("register")) {
                Next();
                const size_t open = m_pos;
                const size_t close = SkipBalanced("(", ")");
                ReadRegisterBinding(open, close, p);
            } else {
                p.semantic = ExpectIdent("a semantic");
            }
        }
        if (IsPunct("<")) p.annotations = ParseAnnotations();
        if (IsPunct("=")) {
            Next();
            ParseInitializer(p);
        } else if (p.IsNumeric()) {
            p.value.assign(static_cast<size_t>(p.rows) * p.columns * std::max(1u, p.elements), 0.0f);
        }
        if (IsPunct(",")) Fail("declare one parameter per statement");
        Expect(";");
        m_parameterIndex.emplace(p.name, m_out->parameters.size());
        m_out->parameters.push_back(std::move(p));
    }

    // VertexShader name = asm { ... }; PixelShader name = compile ps_2_0 f(); a shader that
    // passes then name (VertexShader = (name);). Arrays of shaders stay unsupported.
    void ParseShaderVariable(EffectType type, const std::string& name, int line) {
        if (m_shaders.count(name) || m_parameterIndex.count(name))
            FailAt(line, "parameter '" + name + "' is declared twice");
        const StateInfo* state = FindState(type == EffectType::VertexShader ? "VertexShader" : "PixelShader");
        if (IsPunct("[")) FailAt(line, "arrays of shaders are not supported");
        if (IsPunct("<")) ParseAnnotations();
        Expect("=");
        StateAssignment a = ParseStateValue(*state, line);
        if (!a.parameter.empty()) FailAt(line, "a shader variable holds asm { ... } or compile");
        Expect(";");
        m_shaders.emplace(name, std::move(a));
    }

    // register(c4), register(vs, c4), register(ps_2_0, s1): what assembly shaders read. Other
    // forms are left to the HLSL compiler, as before.
    void ReadRegisterBinding(size_t open, size_t close, ParsedParameter& p) const {
        std::vector<std::string> words;
        for (size_t i = open + 1; i < close; ++i) {
            const Token& t = m_tokens[i];
            if (t.kind == Tok::Ident)
                words.push_back(t.text);
            else if (!(t.kind == Tok::Punct && t.text == ","))
                return;
        }
        if (words.empty() || words.size() > 2) return;
        const std::string& r = words.back();
        if (r.size() < 2 || r.size() > 4 || !std::strchr("cibsCIBS", r[0])) return;
        uint32_t index = 0;
        const auto result = std::from_chars(r.data() + 1, r.data() + r.size(), index);
        if (result.ec != std::errc() || result.ptr != r.data() + r.size() || index > 255) return;
        RegisterBinding b;
        b.space = static_cast<char>(std::tolower(static_cast<unsigned char>(r[0])));
        b.index = index;
        if (words.size() == 2) {
            if (words[0].size() >= 2 && WordIs(words[0].substr(0, 2), "vs"))
                b.stage = 0;
            else if (words[0].size() >= 2 && WordIs(words[0].substr(0, 2), "ps"))
                b.stage = 1;
            else
                return;
        }
        p.registers.push_back(b);
    }

    static EffectClass ClassOf(const ParsedParameter& p) {
        if (!p.IsNumeric()) return EffectClass::Object;
        if (p.rows > 1) return p.rowMajorQualifier ? EffectClass::MatrixRows : EffectClass::MatrixColumns;
        return p.columns > 1 ? EffectClass::Vector : EffectClass::Scalar;
    }

    bool ParseGenericType(std::string& typeName, EffectType& type, uint32_t& rows, uint32_t& columns) {
        const bool matrix = typeName == "matrix";
        Expect("<");
        const std::string base = ExpectIdent("a component type");
        uint32_t r = 1, c = 1;
        if (!NumericType(base, type, r, c) || r != 1 || c != 1) Fail("bad component type '" + base + "'");
        auto dim = [&]() -> uint32_t {
            Expect(",");
            if (Peek().kind != Tok::Number || Peek().isFloat || Peek().number < 1 || Peek().number > 4)
                Fail("dimension must be 1 to 4");
            return static_cast<uint32_t>(Next().number);
        };
        if (matrix) {
            rows = dim();
            columns = dim();
        } else {
            rows = 1;
            columns = dim();
        }
        Expect(">");
        typeName = base + (matrix ? std::to_string(rows) + "x" + std::to_string(columns) : std::to_string(columns));
        return true;
    }

    std::vector<ParsedAnnotation> ParseAnnotations() {
        std::vector<ParsedAnnotation> list;
        Expect("<");
        while (!IsPunct(">")) {
            if (Peek().kind == Tok::End) Fail("annotation list is never closed");
            ParsedAnnotation a;
            a.value.line = Peek().line;
            a.value.typeName = ExpectIdent("an annotation type");
            if (!NumericType(a.value.typeName, a.value.type, a.value.rows, a.value.columns) &&
                !ObjectType(a.value.typeName, a.value.type))
                FailAt(a.value.line, "unknown annotation type '" + a.value.typeName + "'");
            a.value.cls = ClassOf(a.value);
            a.value.name = ExpectIdent("an annotation name");
            if (IsPunct("=")) {
                Next();
                ParseInitializer(a.value);
            }
            Expect(";");
            list.push_back(std::move(a));
        }
        Next();
        return list;
    }

    void ParseInitializer(ParsedParameter& p) {
        const int line = Peek().line;
        if (p.type == EffectType::String) {
            if (Peek().kind != Tok::String) Fail("expected a string for '" + p.name + "'");
            p.stringValue = Next().text;
            return;
        }
        if (p.IsSampler()) {
            if (!IsIdent("sampler_state")) Fail("expected sampler_state for '" + p.name + "'");
            Next();
            Expect("{");
            while (!IsPunct("}")) {
                if (Peek().kind == Tok::End) Fail("sampler_state is never closed");
                const int stateLine = Peek().line;
                const std::string stateName = ExpectIdent("a sampler state");
                const StateInfo* state = FindSamplerBlockState(stateName);
                if (!state) FailAt(stateLine, "unknown sampler state '" + stateName + "'");
                Expect("=");
                StateAssignment a = ParseStateValue(*state, stateLine);
                Expect(";");
                p.samplerStates.push_back(std::move(a));
            }
            Next();
            return;
        }
        if (p.IsTexture()) {
            if (IsIdent("NULL")) {
                Next();
                return;
            }
            Fail("textures take no initial value");
        }
        std::vector<float> numbers;
        ParseNumbers(numbers, 0);
        const size_t wanted = static_cast<size_t>(p.rows) * p.columns * std::max(1u, p.elements);
        if (numbers.size() == 1 && wanted > 1) numbers.assign(wanted, numbers[0]);
        if (numbers.size() != wanted)
            FailAt(line, "'" + p.name + "' needs " + std::to_string(wanted) + " initial values, not " +
                             std::to_string(numbers.size()));
        if (p.type == EffectType::Int)
            for (float& f : numbers) f = std::trunc(f);
        if (p.type == EffectType::Bool)
            for (float& f : numbers) f = f != 0.0f ? 1.0f : 0.0f;
        p.value = std::move(numbers);
    }

    // Numbers, true/false, { lists } and type(constructors), flattened.
    void ParseNumbers(std::vector<float>& out, int depth) {
        if (depth > 16) Fail("initial value nested too deeply");
        if (out.size() > 65536) Fail("initial value too long");
        if (IsPunct("{")) {
            Next();
            while (!IsPunct("}")) {
                ParseNumbers(out, depth + 1);
                if (IsPunct(","))
                    Next();
                else if (!IsPunct("}"))
                    Fail("expected ',' or '}' in initial value");
            }
            Next();
            return;
        }
        if (Peek().kind == Tok::Ident && IsPunct("(", 1)) {
            EffectType t;
            uint32_t r, c;
            if (!NumericType(Peek().text, t, r, c)) Fail("'" + Peek().text + "' is not a constructor");
            Next();
            Next();
            while (!IsPunct(")")) {
                ParseNumbers(out, depth + 1);
                if (IsPunct(","))
                    Next();
                else if (!IsPunct(")"))
                    Fail("expected ',' or ')' in constructor");
            }
            Next();
            return;
        }
        if (IsIdent("true") || IsIdent("false")) {
            out.push_back(IsIdent("true") ? 1.0f : 0.0f);
            Next();
            return;
        }
        float sign = 1.0f;
        while (IsPunct("-") || IsPunct("+")) {
            if (IsPunct("-")) sign = -sign;
            Next();
        }
        if (Peek().kind != Tok::Number) Fail("expected a number but found " + Describe(Peek()));
        out.push_back(sign * static_cast<float>(Next().number));
    }

    // ---- techniques ----
    void ParseTechnique() {
        ParsedTechnique t;
        t.line = Peek().line;
        Next();
        if (Peek().kind == Tok::Ident) t.name = Next().text;
        if (IsPunct("<")) t.annotations = ParseAnnotations();
        Expect("{");
        while (!IsPunct("}")) {
            if (!IsIdent("pass")) Fail("expected 'pass' but found " + Describe(Peek()));
            ParsedPass p;
            p.line = Peek().line;
            Next();
            if (Peek().kind == Tok::Ident) p.name = Next().text;
            if (IsPunct("<")) p.annotations = ParseAnnotations();
            Expect("{");
            while (!IsPunct("}")) {
                if (Peek().kind == Tok::End) Fail("pass is never closed");
                p.states.push_back(ParseAssignment());
            }
            Next();
            t.passes.push_back(std::move(p));
        }
        Next();
        m_out->techniques.push_back(std::move(t));
    }

    StateAssignment ParseAssignment() {
        const int line = Peek().line;
        const std::string name = ExpectIdent("a state name");
        const StateInfo* state = FindState(name);
        if (!state) FailAt(line, "unknown state '" + name + "'");
        uint32_t index = 0;
        if (IsPunct("[")) {
            Next();
            // Shader constant states name a register (c0..c255); the others a stage or sampler.
            // Lights and world matrices are numbered beyond the stages.
            const bool wide = state->kind == StateKind::ShaderConstant || state->kind == StateKind::Light ||
                              state->kind == StateKind::Transform;
            const double most = wide ? 255 : 15;
            if (Peek().kind != Tok::Number || Peek().isFloat || Peek().number > most)
                Fail(state->kind == StateKind::ShaderConstant ? "the register must be a whole number from 0 to 255"
                     : wide                                   ? "state index must be a whole number from 0 to 255"
                                                              : "state index must be a whole number from 0 to 15");
            index = static_cast<uint32_t>(Next().number);
            Expect("]");
        }
        Expect("=");
        StateAssignment a;
        if (state->kind == StateKind::Unsupported) {
            a.state = state;
            a.unsupported = true;
            a.line = line;
            while (!IsPunct(";")) {
                if (Peek().kind == Tok::End) Fail("expected ';'");
                if (IsPunct("{"))
                    SkipBalanced("{", "}");
                else
                    Next();
            }
        } else {
            a = ParseStateValue(*state, line);
            // A value computed by an expression (AlphaRef = Level * 255, ColorArg2[0] =
            // (Args[Index])) is one this runtime cannot evaluate: the technique is left out.
            if (!IsPunct(";") && state->kind != StateKind::VertexShader && state->kind != StateKind::PixelShader) {
                a.unsupported = true;
                SkipToSemicolon();
                // The parameter it started with is no longer the state's value to check.
                if (!m_references.empty() && m_references.back().state == state && m_references.back().line == line)
                    m_references.pop_back();
            }
        }
        a.index = index;
        Expect(";");
        return a;
    }

    void SkipToSemicolon() {
        while (!IsPunct(";")) {
            if (Peek().kind == Tok::End) Fail("expected ';'");
            if (IsPunct("{"))
                SkipBalanced("{", "}");
            else if (IsPunct("("))
                SkipBalanced("(", ")");
            else
                Next();
        }
    }

    // (name), (name.x) or <name>: a value this parser reads; anything else in parentheses is an
    // expression.
    bool ParenthesisedExpression() const {
        if (!IsPunct("(")) return false;
        if (Peek(1).kind == Tok::Ident && IsPunct(")", 2)) return false;
        return !(Peek(1).kind == Tok::Ident && IsPunct(".", 2) && Peek(3).kind == Tok::Ident && IsPunct(")", 4));
    }

    // The name in <name>, (name) or name.
    std::string ParseParameterReference() {
        if (IsPunct("<")) {
            Next();
            std::string n = ExpectIdent("a parameter name");
            Expect(">");
            return n;
        }
        if (IsPunct("(")) {
            Next();
            std::string n = ExpectIdent("a parameter name");
            Expect(")");
            return n;
        }
        return ExpectIdent("a parameter name");
    }

    StateAssignment ParseStateValue(const StateInfo& state, int line) {
        StateAssignment a;
        a.state = &state;
        a.line = line;
        switch (state.kind) {
        case StateKind::VertexShader:
        case StateKind::PixelShader:
            // PixelShader = 0 is written for NULL too.
            if (IsIdent("NULL") || (Peek().kind == Tok::Number && Peek().number == 0)) {
                Next();
                a.null = true;
            } else if (IsIdent("compile")) {
                Next();
                a.profile = ExpectIdent("a shader profile");
                a.entry = ExpectIdent("a function name");
                Expect("(");
                if (!IsPunct(")")) {
                    // Uniform arguments bound at compile time are not supported here.
                    a.unsupported = true;
                    m_pos--;
                    SkipBalanced("(", ")");
                } else {
                    Next();
                }
            } else if (IsIdent("asm")) {
                Next();
                ReadAssembly(a);
            } else {
                a.parameter = ParseParameterReference();
                const auto shader = m_shaders.find(a.parameter);
                if (shader == m_shaders.end()) {
                    a.unsupported = true; // shader arrays and the like are not supported
                } else {
                    if (shader->second.state->kind != state.kind)
                        FailAt(line, "'" + a.parameter + "' is not a " +
                                         (state.kind == StateKind::VertexShader ? "vertex" : "pixel") + " shader");
                    // The pass runs the shader the variable holds, as if written here.
                    a = shader->second;
                    a.state = &state;
                }
            }
            return a;
        case StateKind::ShaderConstant:
            if (IsPunct("<") || (IsPunct("(") && Peek(1).kind == Tok::Ident && IsPunct(")", 2)) ||
                (Peek().kind == Tok::Ident && !IsPunct("(", 1) && !IsIdent("true") && !IsIdent("false"))) {
                a.parameter = ParseParameterReference();
                m_references.push_back(a);
            } else {
                ParseNumbers(a.numbers, 0);
                if (a.numbers.size() > 1024) Fail("more than 256 registers of values");
            }
            return a;
        case StateKind::Texture:
        case StateKind::SamplerBind:
            if (IsIdent("NULL")) {
                Next();
                a.null = true;
            } else {
                a.parameter = ParseParameterReference();
                m_references.push_back(a);
            }
            return a;
        default: break;
        }
        if (ParenthesisedExpression()) {
            a.unsupported = true;
            SkipToSemicolon();
            return a;
        }
        // Lights, materials and transforms take numbers ({...}, float4(...)) or a parameter.
        if (state.value == ValueKind::Vector) {
            if (IsPunct("<") || (IsPunct("(") && Peek(1).kind == Tok::Ident && IsPunct(")", 2)) ||
                (Peek().kind == Tok::Ident && !IsPunct("(", 1))) {
                a.parameter = ParseParameterReference();
                m_references.push_back(a);
            } else {
                ParseNumbers(a.numbers, 0);
                if (a.numbers.size() > 16) Fail("more than 16 values for state '" + std::string(state.name) + "'");
            }
            return a;
        }
        if (state.value == ValueKind::Colour && IsPunct("{")) {
            std::vector<float> numbers;
            ParseNumbers(numbers, 0);
            if (numbers.size() < 3 || numbers.size() > 4) Fail("a colour needs three or four values");
            a.value = PackColour(numbers.data(), numbers.size());
            return a;
        }
        if (IsPunct("<") || IsPunct("(")) {
            // <Distances.y>: one component of a vector parameter.
            if (Peek(1).kind == Tok::Ident && IsPunct(".", 2) && Peek(3).kind == Tok::Ident &&
                Peek(3).text.size() == 1 && std::strchr("xyzwrgba", Peek(3).text[0])) {
                const bool angle = IsPunct("<");
                Next();
                a.parameter = Next().text;
                Next();
                const char c = Next().text[0];
                a.component = static_cast<int>(std::strchr("xyzw", c) ? std::strchr("xyzw", c) - "xyzw"
                                                                      : std::strchr("rgba", c) - "rgba");
                Expect(angle ? ">" : ")");
            } else {
                a.parameter = ParseParameterReference();
            }
            m_references.push_back(a);
            return a;
        }
        uint32_t value = 0;
        bool first = true;
        do {
            if (!first) Next();
            first = false;
            value |= ParseStateTerm(state, a);
            if (!a.parameter.empty()) return a;
        } while (IsPunct("|"));
        a.value = value;
        return a;
    }

    // asm { ... }: the lexer kept the block's text whole.
    void ReadAssembly(StateAssignment& a) {
        Expect("{");
        if (Peek().kind != Tok::Asm) Fail("expected the shader's instructions after 'asm {'");
        const Token& body = Next();
        Expect("}");
        a.assembly = true;
        a.assemblyText = body.text;
        const size_t index = static_cast<size_t>(body.number);
        if (index < m_blocks.size())
            for (const auto& [file, line] : m_blocks[index].lines) {
                const std::string& name =
                    file > 0 && static_cast<size_t>(file) < m_files.size() ? m_files[file] : std::string();
                a.assemblyLines.push_back((name.empty() ? std::string() : name + ", ") + "line " +
                                          std::to_string(line) + ": ");
            }
        a.profile = AssemblyVersion(a.assemblyText);
    }

    // The version the block starts with ("vs_1_1", "vs.1.1" -> "vs_1_1"), for the device check.
    static std::string AssemblyVersion(const std::string& text) {
        size_t i = 0;
        while (i < text.size()) {
            if (std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            } else if (text[i] == ';' || text.compare(i, 2, "//") == 0) {
                while (i < text.size() && text[i] != '\n') ++i;
            } else if (text.compare(i, 2, "/*") == 0) {
                const size_t end = text.find("*/", i + 2);
                i = end == std::string::npos ? text.size() : end + 2;
            } else {
                break;
            }
        }
        std::string word;
        while (i < text.size() &&
               (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_' || text[i] == '.'))
            word += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
        for (char& c : word)
            if (c == '.') c = '_';
        if (word.size() > 2 && word[2] != '_') word.insert(2, "_");
        return word;
    }

    uint32_t ParseStateTerm(const StateInfo& state, StateAssignment& a) {
        float sign = 1.0f;
        while (IsPunct("-")) {
            sign = -sign;
            Next();
        }
        if (Peek().kind == Tok::Number) {
            const Token& t = Next();
            const double v = sign * t.number;
            if (state.value == ValueKind::Float) return FloatBits(static_cast<float>(v));
            // A DWORD state holds 32 bits, negative numbers as their two's complement; a number
            // beyond that has no value to give the device (and converting it is undefined).
            if (v <= -2147483649.0 || v >= 4294967296.0)
                FailAt(t.line, "value out of range for state '" + std::string(state.name) + "'");
            if (v < 0) return static_cast<uint32_t>(static_cast<int32_t>(v));
            return static_cast<uint32_t>(v);
        }
        if (Peek().kind == Tok::Ident) {
            const std::string word = Peek().text;
            // float4(r, g, b, a) for colour states.
            if (IsPunct("(", 1) && (state.value == ValueKind::Dword || state.value == ValueKind::Colour)) {
                std::vector<float> numbers;
                ParseNumbers(numbers, 0);
                if (numbers.size() < 3 || numbers.size() > 4) Fail("a colour needs three or four values");
                return PackColour(numbers.data(), numbers.size());
            }
            uint32_t value = 0;
            if (FindStateValue(state, word, value)) {
                Next();
                return value;
            }
            if (state.value == ValueKind::Float || state.value == ValueKind::Dword || state.value == ValueKind::Bool ||
                state.value == ValueKind::Colour) {
                if (EqualsNoCase(word, "true") || EqualsNoCase(word, "false")) {
                    Next();
                    return EqualsNoCase(word, "true") ? 1u : 0u;
                }
            }
            if (!FindParameter(word)) {
                FailAt(Peek().line, "unknown value '" + word + "' for state '" + state.name + "'");
            }
            a.parameter = word;
            Next();
            m_references.push_back(a);
            return 0;
        }
        Fail("expected a value for state '" + std::string(state.name) + "' but found " + Describe(Peek()));
    }

    const ParsedParameter* FindParameter(const std::string& name) const {
        const auto it = m_parameterIndex.find(name);
        return it == m_parameterIndex.end() ? nullptr : &m_out->parameters[it->second];
    }

    // Parameters named by states must exist and be of a fitting kind.
    void CheckReferences() {
        for (const StateAssignment& a : m_references) {
            const ParsedParameter* p = FindParameter(a.parameter);
            if (!p) FailAt(a.line, "unknown parameter '" + a.parameter + "'");
            if (a.state->kind == StateKind::Texture && !p->IsTexture())
                FailAt(a.line, "'" + a.parameter + "' is not a texture");
            if (a.state->kind == StateKind::SamplerBind && !p->IsSampler())
                FailAt(a.line, "'" + a.parameter + "' is not a sampler");
            if (a.state->kind == StateKind::ShaderConstant) {
                if (!p->IsNumeric()) FailAt(a.line, "'" + a.parameter + "' is not a number");
                continue;
            }
            if (a.state->value == ValueKind::Vector) {
                if (!p->IsNumeric()) FailAt(a.line, "'" + a.parameter + "' is not a number");
                continue;
            }
            if (a.component >= 0) {
                if (!p->IsNumeric() || p->elements != 0 || static_cast<uint32_t>(a.component) >= p->rows * p->columns)
                    FailAt(a.line, "'" + a.parameter + "' has no such component");
                continue;
            }
            // A colour state takes a colour vector as well as a number.
            if (a.state->value == ValueKind::Colour && p->IsNumeric() && p->elements == 0 && p->rows == 1 &&
                p->columns >= 3)
                continue;
            if (a.state->kind != StateKind::Texture && a.state->kind != StateKind::SamplerBind &&
                (!p->IsNumeric() || p->elements != 0 || p->rows != 1 || p->columns != 1))
                FailAt(a.line, "'" + a.parameter + "' is not a scalar");
        }
        for (const ParsedParameter& p : m_out->parameters)
            for (const StateAssignment& s : p.samplerStates)
                if (s.state->kind == StateKind::Texture && !s.null) {
                    const ParsedParameter* t = FindParameter(s.parameter);
                    if (!t || !t->IsTexture()) FailAt(s.line, "'" + s.parameter + "' is not a texture");
                }
    }

    const char* m_text;
    std::vector<Token> m_tokens;
    const std::vector<std::string>& m_files;
    const std::vector<AssemblyBlock>& m_blocks;
    size_t m_pos = 0;
    ParsedEffect* m_out = nullptr;
    std::set<std::string> m_structs;
    // Parameters by name, so that files with tens of thousands of them parse in linear time.
    std::unordered_map<std::string, size_t> m_parameterIndex;
    std::vector<StateAssignment> m_references;
    std::unordered_map<std::string, StateAssignment> m_shaders; // shader variables by name
};

std::string Where(const std::vector<std::string>& files, int file, int line) {
    const std::string& name = file > 0 && static_cast<size_t>(file) < files.size() ? files[file] : std::string();
    return (name.empty() ? std::string() : name + ", ") + "line " + std::to_string(line) + ": ";
}

} // namespace

std::string AssemblyErrorLocation(const StateAssignment& shader, const std::string& error) {
    const std::string first =
        shader.assemblyLines.empty() ? "line " + std::to_string(shader.line) + ": " : shader.assemblyLines.front();
    size_t line = 0;
    if (error.rfind("line ", 0) == 0) {
        const auto r = std::from_chars(error.data() + 5, error.data() + error.size(), line);
        if (r.ec == std::errc() && r.ptr + 1 < error.data() + error.size() && r.ptr[0] == ':' && r.ptr[1] == ' ' &&
            line >= 1 && line <= shader.assemblyLines.size())
            return shader.assemblyLines[line - 1] + std::string(r.ptr + 2);
    }
    return first + error;
}

bool ParseEffect(const char* text, size_t size, ParsedEffect& out, std::string& error) {
    EffectPreprocessOptions options;
    options.include = GetEffectIncludeReader();
    return ParseEffect(text, size, options, out, error);
}

bool ParseEffect(const char* text, size_t size, const EffectPreprocessOptions& options, ParsedEffect& out,
                 std::string& error) {
    out = ParsedEffect{};
    error.clear();
    if (!text) size = 0;
    // Buffers handed over with their terminating NUL, and files saved with a UTF-8 mark.
    while (size > 0 && text[size - 1] == '\0') --size;
    if (size >= 3 && static_cast<unsigned char>(text[0]) == 0xEF && static_cast<unsigned char>(text[1]) == 0xBB &&
        static_cast<unsigned char>(text[2]) == 0xBF) {
        text += 3;
        size -= 3;
    }
    if (size > kMaxEffectFileBytes) {
        error = "line 1: the file is " + std::to_string(size) + " bytes long, more than the " +
                std::to_string(kMaxEffectFileBytes >> 20) + " MiB an effect file may have";
        return false;
    }
    std::string preprocessed;
    if (!options.defines.empty() || HasPreprocessorDirectives(text, size)) {
        if (!PreprocessEffect(text, size, options, preprocessed, error)) return false;
        text = preprocessed.data();
        size = preprocessed.size();
    }
    std::vector<Token> tokens;
    ParseError e{0, ""};
    Lexer lexer(text, size);
    if (!lexer.Run(tokens, e)) {
        error = Where(lexer.Files(), e.file, e.line) + e.message;
        return false;
    }
    try {
        Parser(text, std::move(tokens), lexer.Files(), lexer.Blocks()).Run(out);
    } catch (const ParseError& pe) {
        error = Where(lexer.Files(), pe.file, pe.line) + pe.message;
        out = ParsedEffect{};
        return false;
    }
    if (out.techniques.empty()) {
        error = "line 1: the effect has no technique";
        out = ParsedEffect{};
        return false;
    }
    return true;
}

std::string BuildShaderSource(const ParsedEffect& effect, const std::string& entry) {
    std::string s;
    for (const ParsedParameter& p : effect.parameters) {
        std::string type;
        if (p.IsNumeric()) {
            if (p.rowMajorQualifier)
                type = "row_major ";
            else if (p.columnMajorQualifier)
                type = "column_major ";
            // Shader constants are float registers: int and bool parameters are read as floats,
            // as the shader models of the effect language stored them.
            type += "float";
            if (p.rows > 1)
                type += std::to_string(p.rows) + "x" + std::to_string(p.columns);
            else if (p.columns > 1)
                type += std::to_string(p.columns);
        } else if (p.IsSampler()) {
            switch (p.type) {
            case EffectType::Sampler1D: type = "sampler1D"; break;
            case EffectType::Sampler3D: type = "sampler3D"; break;
            case EffectType::SamplerCube: type = "samplerCUBE"; break;
            case EffectType::Sampler2D: type = "sampler2D"; break;
            default: type = "sampler"; break;
            }
        } else {
            continue;
        }
        s += type + " " + p.name;
        if (p.elements) s += "[" + std::to_string(p.elements) + "]";
        s += ";\n";
    }
    if (entry.empty()) {
        s += effect.hlslCode;
        return s;
    }
    // Functions reachable from the entry point (overloads share a name and come together).
    std::set<std::string> reached{entry};
    std::vector<std::string> work{entry};
    while (!work.empty()) {
        const std::string name = work.back();
        work.pop_back();
        for (const HlslChunk& c : effect.chunks) {
            if (c.name != name) continue;
            for (const std::string& used : c.uses)
                if (!reached.count(used) &&
                    std::find(effect.functions.begin(), effect.functions.end(), used) != effect.functions.end()) {
                    reached.insert(used);
                    work.push_back(used);
                }
        }
    }
    for (const HlslChunk& c : effect.chunks)
        if (c.name.empty() || reached.count(c.name)) s += c.text;
    return s;
}

} // namespace Platform
