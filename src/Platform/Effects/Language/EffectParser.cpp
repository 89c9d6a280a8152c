// The effect language's parser: the walk over a file's top level, what its parts share, and the
// entry points. Declarations and techniques have rooms of their own beside this one.

#include "Platform/Effects/Language/EffectParserInternal.h"

#include "Platform/Base/AsciiCase.h"
#include "Platform/Effects/EffectPreprocessor.h"
#include "Platform/Effects/Language/HlslTokens.h"

#include <charconv>
#include <cstring>

namespace Platform {

namespace EffectLanguage {

// Compares byte by byte after ASCII lower-casing, so IsIdent matches keywords whatever their case
// ("Technique" and "TECHNIQUE" both match "technique"); a length mismatch answers false at once.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Platform::AsciiLower(a[i]) != Platform::AsciiLower(b[i])) return false;
    return true;
}

// memcpy copies the float's four bytes into the integer, giving its IEEE bit pattern (1.0f gives
// 0x3F800000).
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Numeric type names: float, float4, float4x4, int2, bool, half3, double, dword...
bool NumericType(std::string_view name, EffectType& type, uint32_t& rows, uint32_t& columns) {
    // Bases are tried in order, and a base matches as a case-sensitive prefix of the name. The
    // rest of the name then picks the shape. "uint2" does not begin with "int", so it falls to the
    // "uint" entry.
    static const struct {
        const char* base;
        EffectType type;
    } bases[] = {
        {"float", EffectType::Float}, {"half", EffectType::Float}, {"double", EffectType::Float},
        {"int", EffectType::Int},     {"uint", EffectType::Int},   {"dword", EffectType::Int},
        {"DWORD", EffectType::Int},   {"bool", EffectType::Bool},
    };
    for (const auto& b : bases) {
        const size_t n = std::strlen(b.base);
        if (name.size() < n || name.substr(0, n) != b.base) continue;
        std::string_view rest = name.substr(n);
        // type is written as soon as a prefix matches, so it may change even when the call answers
        // false.
        type = b.type;
        if (rest.empty()) {
            rows = columns = 1;
            return true;
        }
        // One digit from 1 to 4 is a row vector: "half3" gives rows 1 and columns 3.
        if (rest.size() == 1 && rest[0] >= '1' && rest[0] <= '4') {
            rows = 1;
            columns = static_cast<uint32_t>(rest[0] - '0');
            return true;
        }
        // "RxC" with both digits from 1 to 4: "float4x3" gives rows 4 and columns 3. "float5" and
        // "float4x" fall through to the next base and end in false.
        if (rest.size() == 3 && rest[0] >= '1' && rest[0] <= '4' && rest[1] == 'x' && rest[2] >= '1' &&
            rest[2] <= '4') {
            rows = static_cast<uint32_t>(rest[0] - '0');
            columns = static_cast<uint32_t>(rest[2] - '0');
            return true;
        }
    }
    return false;
}

// The whole name is compared without regard to case, so "Texture2D" matches "texture2D", and
// "texture" never matches a longer name by prefix.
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

std::string Where(const std::vector<std::string>& files, int file, int line) {
    return EffectLineLocation(FileName(files, file), line);
}

const std::string& FileName(const std::vector<std::string>& files, int file) {
    // A static empty string, so that the answer stays a valid reference for any index.
    static const std::string kEffect;
    return file > 0 && static_cast<size_t>(file) < files.size() ? files[file] : kEffect;
}

// Renders the current token for messages such as "expected ';' but found 'x'".
std::string Parser::Describe(const Token& t) {
    if (t.kind == Tok::End) return "end of file";
    if (t.kind == Tok::String) return "\"" + t.text + "\"";
    if (t.kind == Tok::Asm) return "an asm block";
    return "'" + t.text + "'";
}

// Dispatches on the first token of each top-level item, with keywords matched without regard to
// case. Stray ';' tokens are stepped over, and anything unrecognised is read as a declaration.
// CheckReferences runs last, once every parameter is indexed, so a state may name a parameter
// declared after its technique.
void Parser::Run(ParsedEffect& out) {
    m_out = &out;
    while (Peek().kind != Tok::End) {
        if (IsIdent("technique") || IsIdent("technique9")) {
            ParseTechnique();
        } else if (IsIdent("technique10") || IsIdent("technique11")) {
            SkipLaterTechnique();
        } else if (IsIdent("cbuffer") || IsIdent("tbuffer")) {
            ParseConstantBuffer();
        } else if (IsPunct(";")) {
            Next();
        } else if (IsIdent("struct")) {
            ParseVerbatim();
        } else if (IsIdent("typedef")) {
            ParseTypedef();
        } else {
            ParseDeclaration();
        }
    }
    CheckReferences();
}

// Skips a balanced group starting at the current open bracket; answers the index of the
// closing token.
size_t Parser::SkipBalanced(const char* open, const char* close) {
    // The line is taken before Expect, so an unclosed group is reported where it opened.
    const int line = Peek().line;
    Expect(open);
    int depth = 1;
    while (true) {
        const Token& t = Peek();
        if (t.kind == Tok::End) FailAt(line, std::string("'") + open + "' is never closed");
        // Only the same kind of bracket nests: in "{ ( } }" the '(' is ignored and depth goes 1,
        // 2, 1, 0.
        if (t.kind == Tok::Punct && t.text == open)
            ++depth;
        else if (t.kind == Tok::Punct && t.text == close && --depth == 0) {
            // The index is saved before Next moves m_pos past the closing token.
            const size_t at = m_pos;
            Next();
            return at;
        }
        Next();
    }
}

// Copies the source from the first token's start to the last token's end, comments and spacing
// included. It is preceded by a #line mark so the shader compiler reports effect file lines. The
// text goes both into hlslCode and into a chunk whose uses are the distinct identifiers in sorted
// order.
HlslChunk& Parser::AddVerbatim(size_t firstToken, size_t lastToken, const std::string& function,
                               const std::string& prefix) {
    const Token& a = m_tokens[firstToken];
    const Token& b = m_tokens[lastToken];
    HlslChunk chunk;
    chunk.name = function;
    chunk.line = a.line;
    chunk.file = FileName(m_files, a.file);
    chunk.text = HlslLineMark(chunk.file, a.line) + prefix;
    chunk.text.append(m_text + a.begin, b.end - a.begin);
    chunk.text += "\n";
    std::set<std::string> uses;
    for (size_t i = firstToken; i <= lastToken; ++i)
        if (m_tokens[i].kind == Tok::Ident) uses.insert(m_tokens[i].text);
    chunk.uses.assign(uses.begin(), uses.end());
    m_out->hlslCode += chunk.text;
    m_out->chunks.push_back(std::move(chunk));
    // The reference points into chunks and is valid only until the next chunk is added.
    return m_out->chunks.back();
}

// Stops on a stop without consuming it. Bracketed groups are skipped whole, so a ';' inside "{ ...
// }" does not stop it. At the end of the file, the error names the first stop.
void Parser::SkipUntil(std::initializer_list<const char*> stops) {
    while (std::none_of(stops.begin(), stops.end(), [&](const char* stop) { return IsPunct(stop); })) {
        if (Peek().kind == Tok::End) Fail(std::string("expected '") + *stops.begin() + "'");
        if (IsPunct("{"))
            SkipBalanced("{", "}");
        else if (IsPunct("("))
            SkipBalanced("(", ")");
        else
            Next();
    }
}

std::string Parser::TextOf(size_t firstToken, size_t lastToken) const {
    const Token& a = m_tokens[firstToken];
    const Token& b = m_tokens[lastToken];
    return std::string(m_text + a.begin, b.end - a.begin);
}

void Parser::Note(const Token& at, const std::string& message) {
    m_out->notes.push_back(Where(m_files, at.file, at.line) + message);
}

// The pointer points into parameters and must not be kept across additions to it.
const ParsedParameter* Parser::FindParameter(const std::string& name) const {
    const auto it = m_parameterIndex.find(name);
    return it == m_parameterIndex.end() ? nullptr : &m_out->parameters[it->second];
}

// Parameters named by states must exist and be of a fitting kind.
void Parser::CheckReferences() {
    // A parameter initialised with a state value's name takes its number from the first state
    // that uses it (ADD is 1 as a blend operation and 7 as a texture-stage operation).
    for (const StateAssignment& a : m_references) {
        // Only the first reference, in reading order, sets the value: later ones see a non-empty
        // value and skip. Unknown names are left for the loop below to report.
        const auto at = m_parameterIndex.find(a.parameter);
        if (at == m_parameterIndex.end()) continue;
        ParsedParameter& p = m_out->parameters[at->second];
        if (p.stateValueName.empty() || !p.value.empty()) continue;
        uint32_t value = 0;
        // A name the first state does not know is an error on the parameter's own line.
        if (!FindStateValue(*a.state, p.stateValueName, value))
            FailAt(p.line, "unknown value '" + p.stateValueName + "' for state '" + a.state->name + "'");
        p.value.assign(1, static_cast<float>(value));
    }
    // A parameter given a state value's name but never used by any state takes 0.
    for (ParsedParameter& p : m_out->parameters)
        if (!p.stateValueName.empty() && p.value.empty()) p.value.assign(1, 0.0f);
    // The checks run in order, and the first that fits a state's kind or value decides it with
    // continue.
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
        // A component must index a single, non-array value: for a float3, component 3 fails since
        // 3 >= 1 * 3.
        if (a.component >= 0) {
            if (!p->IsNumeric() || p->elements != 0 || static_cast<uint32_t>(a.component) >= p->rows * p->columns)
                FailAt(a.line, "'" + a.parameter + "' has no such component");
            continue;
        }
        // A colour state takes a colour vector as well as a number.
        if (a.state->value == ValueKind::Colour && p->IsNumeric() && p->elements == 0 && p->rows == 1 &&
            p->columns >= 3)
            continue;
        // Every other state needs one number (rows 1, columns 1, no elements), except that texture
        // and sampler states already passed their own checks above.
        if (a.state->kind != StateKind::Texture && a.state->kind != StateKind::SamplerBind &&
            (!p->IsNumeric() || p->elements != 0 || p->rows != 1 || p->columns != 1))
            FailAt(a.line, "'" + a.parameter + "' is not a scalar");
    }
    // Texture states inside sampler parameters must name texture parameters; null assignments are
    // exempt.
    for (const ParsedParameter& p : m_out->parameters)
        for (const StateAssignment& s : p.samplerStates)
            if (s.state->kind == StateKind::Texture && !s.null) {
                const ParsedParameter* t = FindParameter(s.parameter);
                if (!t || !t->IsTexture()) FailAt(s.line, "'" + s.parameter + "' is not a texture");
            }
}

} // namespace EffectLanguage

using namespace EffectLanguage;

std::string EffectLineLocation(const std::string& file, int line) {
    return (file.empty() ? std::string() : file + ", ") + "line " + std::to_string(line) + ": ";
}

std::string HlslLineMark(const std::string& file, int line) {
    return "#line " + std::to_string(line) + " \"" + (file.empty() ? "effect" : LineMarkText(file)) + "\"\n";
}

// Turns each file's line-mark form back into its name. Files whose marked form is unchanged are
// skipped. Each search resumes past the inserted name, so it is not searched again.
std::string HlslMessageNamingFiles(const std::string& message, const ParsedEffect& effect) {
    std::string named = message;
    for (const std::string& file : effect.files) {
        const std::string marked = LineMarkText(file);
        if (marked == file) continue;
        for (size_t at = named.find(marked); at != std::string::npos; at = named.find(marked, at + file.size()))
            named.replace(at, marked.size(), file);
    }
    return named;
}

std::string AssemblyErrorLocation(const StateAssignment& shader, const std::string& error) {
    const std::string first =
        shader.assemblyLines.empty() ? EffectLineLocation(shader.file, shader.line) : shader.assemblyLines.front();
    size_t line = 0;
    if (error.rfind("line ", 0) == 0) {
        const auto r = std::from_chars(error.data() + 5, error.data() + error.size(), line);
        // r.ptr + 1 < end keeps both the ':' and the ' ' inside the string before they are read.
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
    // Both outputs are reset first, so a failed call leaves them empty.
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
    // The limit applies after trimming; the MiB figure is rounded down by the shift.
    if (size > kMaxEffectFileBytes) {
        error = "line 1: the file is " + std::to_string(size) + " bytes long, more than the " +
                std::to_string(kMaxEffectFileBytes >> 20) + " MiB an effect file may have";
        return false;
    }
    std::string preprocessed;
    // Without defines or directives the text is lexed as given. Otherwise text points into
    // preprocessed, which lives until return, as the tokens' offsets need.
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
        // The parser holds the lexer's file names and blocks by reference, so it is used only
        // within this statement. Its errors arrive as thrown ParseError.
        Parser(text, std::move(tokens), lexer.Files(), lexer.Blocks()).Run(out);
        out.files = lexer.Files();
    } catch (const ParseError& pe) {
        error = Where(lexer.Files(), pe.file, pe.line) + pe.message;
        out = ParsedEffect{};
        return false;
    }
    // Only technique and technique9 blocks count, so a file with only technique10 or technique11
    // blocks fails, with their count given in the message.
    if (out.techniques.empty()) {
        error = "line 1: the effect has no technique";
        if (out.laterTechniques > 0)
            error += " this runtime runs: its " + std::to_string(out.laterTechniques) +
                     " technique10 and technique11 blocks are Direct3D 10 and 11 techniques";
        out = ParsedEffect{};
        return false;
    }
    return true;
}

} // namespace Platform
