// Declarations of the effect language: types (typedefs, vector and matrix forms), parameters with
// their semantics, registers, annotations and initial values, static constants, and the structs
// and functions that go to the shaders as written.

#include "Platform/Effects/Language/EffectParserInternal.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Platform::EffectLanguage {

// struct X { ... }; goes to the shaders unchanged.
void Parser::ParseVerbatim() {
    const size_t first = m_pos;
    Next();
    const std::string name = ExpectIdent("a struct name");
    m_structs.insert(name);
    if (!IsPunct("{")) Fail("expected '{' after struct " + name);
    const size_t open = m_pos;
    const size_t close = SkipBalanced("{", "}");
    // Its members, when each is a number, a vector, a matrix or an array of them.
    std::vector<StructMember> members;
    bool numeric = true;
    for (size_t i = open + 1; i < close && numeric;) {
        size_t at = i;
        while (at < close && m_tokens[at].kind == Tok::Ident &&
               (m_tokens[at].text == "row_major" || m_tokens[at].text == "column_major" ||
                m_tokens[at].text == "uniform" || m_tokens[at].text == "const"))
            ++at;
        StructMember m;
        EffectType type;
        uint32_t rows = 1, columns = 1;
        const auto alias = at < close ? m_typedefs.find(m_tokens[at].text) : m_typedefs.end();
        const auto inner = at < close ? m_numericStructs.find(m_tokens[at].text) : m_numericStructs.end();
        if (at + 2 < close && alias != m_typedefs.end() && !alias->second.isStruct &&
            alias->second.type >= EffectType::Bool && alias->second.type <= EffectType::Float) {
            m.type = alias->second;
        } else if (at + 2 < close && inner != m_numericStructs.end()) {
            // A struct of numbers within: its members are parameters under this member's name.
            m.type.typeName = inner->first;
            m.type.isStruct = true;
            for (const StructMember& i : inner->second) {
                m.numbers += i.numbers * std::max(1u, i.elements);
                m.depth = std::max(m.depth, i.depth + 1);
            }
        } else if (at + 2 < close && NumericType(m_tokens[at].text, type, rows, columns)) {
            m.type.typeName = m_tokens[at].text;
            m.type.type = type;
            m.type.rows = rows;
            m.type.columns = columns;
            m.numbers = static_cast<size_t>(rows) * columns;
        } else {
            numeric = false;
            break;
        }
        ++at;
        if (m_tokens[at].kind != Tok::Ident) {
            numeric = false;
            break;
        }
        m.name = m_tokens[at++].text;
        if (at + 2 < close && m_tokens[at].text == "[" && m_tokens[at + 1].kind == Tok::Number &&
            m_tokens[at + 2].text == "]") {
            const double n = m_tokens[at + 1].number;
            if (!(n >= 1 && n <= 1024) || n != std::floor(n)) numeric = false;
            m.elements = static_cast<uint32_t>(n);
            at += 3;
        }
        while (at < close && m_tokens[at].text == ":") at += 2; // a semantic
        if (at >= close || m_tokens[at].text != ";") numeric = false;
        members.push_back(std::move(m));
        i = at + 1;
    }
    // Structs nest a few deep in real files; one nesting deeper, or holding more numbers than an
    // array of structs may, stays the shaders' own.
    size_t numbers = 0;
    uint32_t depth = 0;
    for (const StructMember& m : members) {
        numbers += m.numbers * std::max(1u, m.elements);
        depth = std::max(depth, m.depth);
    }
    // A name declared again keeps its first members: a struct the first one holds may hold the
    // second, which would hold itself.
    if (numeric && !members.empty() && members.size() <= 64 &&
        (depth == 0 || (depth <= kMostStructDepth && numbers <= kMostStructNumbers)))
        m_numericStructs.emplace(name, std::move(members));
    if (!IsPunct(";")) Fail("expected ';' after declaration");
    const size_t last = m_pos;
    Next();
    HlslChunk& chunk = AddVerbatim(first, last);
    chunk.structName = name;
    NoteUndeclaredMemberType(open, close, chunk, name);
    // A struct holding one that names such a type cannot be compiled either, and is left out with
    // it where no shader reaches it.
    for (size_t i = open + 1; i < close && chunk.undeclaredType.empty(); ++i) {
        const auto inner = m_flaggedStructs.find(m_tokens[i].text);
        if (m_tokens[i].kind != Tok::Ident || inner == m_flaggedStructs.end()) continue;
        const HlslChunk& held = m_out->chunks[inner->second];
        chunk.undeclaredType = held.undeclaredType;
        chunk.undeclaredTypeIn = held.undeclaredTypeIn;
        chunk.undeclaredTypeLine = held.undeclaredTypeLine;
        chunk.undeclaredTypeFile = held.undeclaredTypeFile;
    }
    if (!chunk.undeclaredType.empty()) m_flaggedStructs[name] = m_out->chunks.size() - 1;
}

// typedef float4 COLOUR; typedef vector<float, 3> V3, N3; typedef struct { ... } S;
// The names stand for their types in the declarations that follow; the shaders get the text.
void Parser::ParseTypedef() {
    const size_t first = m_pos;
    const int line = Peek().line;
    Next();
    while (IsIdent("const")) Next();
    TypeSpec type;
    if (IsIdent("struct")) {
        Next();
        if (Peek().kind == Tok::Ident) m_structs.insert(Next().text);
        if (IsPunct("{")) SkipBalanced("{", "}");
        type.isStruct = true;
    } else {
        type = ParseType(line);
    }
    while (true) {
        const std::string name = ExpectIdent("a type name");
        if (IsPunct("[")) {
            // An array type is the shaders' own, as a struct is.
            while (IsPunct("[")) SkipBalanced("[", "]");
            m_structs.insert(name);
        } else if (type.isStruct) {
            m_structs.insert(name);
        } else {
            m_typedefs[name] = type;
        }
        if (!IsPunct(",")) break;
        Next();
    }
    if (!IsPunct(";")) Fail("expected ';' after typedef");
    const size_t last = m_pos;
    Next();
    AddVerbatim(first, last);
}

TypeSpec Parser::ParseType(int line) {
    TypeSpec t;
    t.typeName = ExpectIdent("a type");
    const auto alias = m_typedefs.find(t.typeName);
    if (alias != m_typedefs.end()) return alias->second;
    if (m_structs.count(t.typeName)) {
        t.isStruct = true;
        return t;
    }
    if (t.typeName == "void") {
        t.isVoid = true;
        return t;
    }
    if (NumericType(t.typeName, t.type, t.rows, t.columns) || ObjectType(t.typeName, t.type)) return t;
    // The era's compiler read its keywords in any case (VECTOR, Matrix).
    if (EqualsNoCase(t.typeName, "vector") || EqualsNoCase(t.typeName, "matrix")) {
        if (IsPunct("<")) {
            ParseGenericType(t.typeName, t.type, t.rows, t.columns);
            return t;
        }
        // Without arguments: four floats, or four by four.
        const bool matrix = EqualsNoCase(t.typeName, "matrix");
        t.type = EffectType::Float;
        t.rows = matrix ? 4 : 1;
        t.columns = 4;
        t.typeName = matrix ? "float4x4" : "float4";
        return t;
    }
    FailAt(line, "unknown type '" + t.typeName + "'");
}

void Parser::ParseDeclaration() {
    const size_t first = m_pos;
    Qualifiers q;
    q.isShared = m_sharedBlock;
    while (Peek().kind == Tok::Ident) {
        const std::string& w = Peek().text;
        if (w == "shared")
            q.isShared = true;
        else if (w == "static")
            q.isStatic = true;
        else if (w == "row_major")
            q.rowMajor = true;
        else if (w == "column_major")
            q.columnMajor = true;
        else if (w == "uniform" || w == "const" || w == "extern" || w == "volatile" || w == "inline") {
        } else
            break;
        Next();
    }
    if ((IsIdent("cbuffer") || IsIdent("tbuffer")) && !m_sharedBlock) {
        // shared cbuffer { ... }: every member shared through the effect pool.
        m_sharedBlock = q.isShared;
        ParseConstantBuffer();
        m_sharedBlock = false;
        return;
    }
    const int line = Peek().line;
    if (Peek().kind == Tok::Ident && Peek(1).kind == Tok::Ident && IsPunct("(", 2) && !KnownTypeName(Peek().text)) {
        // A function returning a type the file never declares: as with such a parameter type,
        // only the shaders that reach the function are refused.
        const size_t typeToken = m_pos;
        Next();
        ParseFunction(first, Next().text);
        HlslChunk& chunk = m_out->chunks.back();
        chunk.undeclaredType.clear(); // the return type stands first
        NoteUndeclaredType(typeToken, chunk, "the return type of " + chunk.name);
        return;
    }
    const TypeSpec type = ParseType(line);
    const size_t nameToken = m_pos;
    std::string name = ExpectIdent("a name");
    if (IsPunct("(")) {
        ParseFunction(first, name);
        return;
    }
    if (type.isVoid) FailAt(line, "'" + name + "' cannot be a parameter of type 'void'");
    if (!q.isStatic && type.isStruct && StructParameterAhead(type)) {
        ParseStructParameter(first, type, name, line);
        return;
    }
    if (q.isStatic || type.isStruct) {
        // Static globals are the shaders' own constants, not parameters. So are globals of a
        // struct type here: the shaders see them with their initial value, the game cannot set
        // them.
        m_pos = nameToken;
        ParseStaticDeclaration(first, type, !q.isStatic);
        return;
    }
    if (type.type == EffectType::PixelShader || type.type == EffectType::VertexShader) {
        ParseShaderVariable(type.type, name, line);
        return;
    }
    // texture t0, t1; float a = 1, b;
    while (true) {
        ParseParameter(type, q, name, line);
        if (!IsPunct(",")) break;
        Next();
        name = ExpectIdent("a name");
    }
    Expect(";");
}

// cbuffer Name : register(b0) { float4 tint; static float2 disk[16] = { ... }; };: the era's
// compilers took the block in a Direct3D 9 effect as a group of globals, each member an effect
// parameter (or, static, the shaders' own constant) as if declared outside it. A tbuffer, read as
// a texture, has nothing to stand for it in these shader models.
void Parser::ParseConstantBuffer() {
    const Token keyword = Next();
    if (EqualsNoCase(keyword.text, "tbuffer"))
        FailAt(keyword.line, "a tbuffer is a Direct3D 10 texture buffer, which a Direct3D 9 effect cannot hold");
    if (Peek().kind == Tok::Ident) Next(); // the block's name names no parameter
    while (IsPunct(":")) {
        Next();
        if (!IsIdent("register")) Fail("expected register(b#) after the cbuffer's ':' but found " + Describe(Peek()));
        Next();
        SkipBalanced("(", ")");
    }
    if (!IsPunct("{")) Fail("expected '{' after " + keyword.text);
    Next();
    while (!IsPunct("}")) {
        if (Peek().kind == Tok::End || IsIdent("technique") || IsIdent("technique9") || IsIdent("cbuffer"))
            FailAt(keyword.line, "the " + keyword.text + " is never closed");
        if (IsPunct(";"))
            Next();
        else
            ParseDeclaration();
    }
    Next();
}

// A function: its text goes to the shader compiler as it is; its parameters are noted for the
// compile statements that pass it arguments.
void Parser::ParseFunction(size_t first, const std::string& name) {
    const size_t nameToken = m_pos - 1;
    const size_t open = m_pos;
    const size_t close = SkipBalanced("(", ")");
    const bool unnamed = HasUnnamedParameter(open, close);
    std::string semantic;
    if (IsPunct(":")) {
        Next();
        semantic = ExpectIdent("a semantic");
    }
    size_t last;
    bool body = false;
    if (IsPunct("{")) {
        const size_t bodyOpen = m_pos;
        last = SkipBalanced("{", "}");
        body = true;
        m_functionBodies.emplace(name, FunctionBody{first, open, close, bodyOpen, last});
    } else if (IsPunct(";")) {
        last = m_pos;
        Next();
    } else {
        Fail("expected a function body");
    }
    m_out->functions.push_back(name);
    m_functionNames.insert(name);
    HlslChunk& chunk = AddVerbatim(first, last, name);
    // Only a definition becomes an entry point; a declaration may leave its names out.
    chunk.unnamedParameter = body && unnamed;
    chunk.definition = body;
    chunk.semantic = semantic;
    for (size_t i = first; i < nameToken; ++i)
        if (m_tokens[i].text != "inline" && m_tokens[i].text != "static")
            chunk.returnType += (chunk.returnType.empty() ? "" : " ") + TextOf(i, i);
    ReadFunctionParameters(open, close, chunk);
}

// The parameters between a function's brackets, split at the commas outside brackets of their own.
void Parser::ReadFunctionParameters(size_t open, size_t close, HlslChunk& chunk) {
    size_t start = open + 1;
    int depth = 0, angles = 0;
    for (size_t i = open + 1; i <= close; ++i) {
        const Token& t = m_tokens[i];
        const bool punct = t.kind == Tok::Punct;
        if (i == close || (punct && depth == 0 && angles == 0 && t.text == ",")) {
            if (i > start) {
                HlslParameter parameter = ReadFunctionParameter(start, i);
                if (parameter.text != "void") chunk.parameters.push_back(std::move(parameter));
                NoteUndeclaredParameterType(start, i, chunk);
            }
            start = i + 1;
        } else if (punct && (t.text == "(" || t.text == "[" || t.text == "{")) {
            ++depth;
        } else if (punct && (t.text == ")" || t.text == "]" || t.text == "}")) {
            --depth;
        } else if (punct && t.text == "<") {
            ++angles;
        } else if (punct && t.text == ">" && angles > 0) {
            --angles;
        }
    }
}

// One parameter, tokens start to end (not included): its text, name, default value and whether
// it is uniform.
HlslParameter Parser::ReadFunctionParameter(size_t start, size_t end) const {
    HlslParameter parameter;
    parameter.text = TextOf(start, end - 1);
    int d = 0;
    for (size_t j = start; j < end; ++j) {
        const Token& w = m_tokens[j];
        if (w.kind == Tok::Punct) {
            if (w.text == "(" || w.text == "[" || w.text == "{")
                ++d;
            else if (w.text == ")" || w.text == "]" || w.text == "}")
                --d;
            else if (d == 0 && w.text == "=") {
                if (j + 1 < end) parameter.defaultValue = TextOf(j + 1, end - 1);
                break;
            } else if (d == 0 && w.text == ":") {
                // A semantic or register, and then perhaps the default.
                for (size_t k = j + 1; k < end; ++k)
                    if (m_tokens[k].kind == Tok::Punct && m_tokens[k].text == "=" && k + 1 < end) {
                        parameter.defaultValue = TextOf(k + 1, end - 1);
                        break;
                    }
                break;
            }
        } else if (w.kind == Tok::Ident && d == 0) {
            if (w.text == "uniform") parameter.isUniform = true;
            parameter.name = w.text;
        }
    }
    return parameter;
}

// The first parameter of a function whose type the file never declares (MESHVERTEX v): the HLSL
// compiler names only the ')' it then expects, where the era's compiler named the type.
void Parser::NoteUndeclaredParameterType(size_t start, size_t end, HlslChunk& chunk) const {
    const size_t at = AfterTypeModifiers(start, end);
    // A name alone ("void", or a word before ':') has no type to name.
    if (at + 1 >= end || m_tokens[at].kind != Tok::Ident || m_tokens[at + 1].kind != Tok::Ident ||
        KnownTypeName(m_tokens[at].text))
        return;
    NoteUndeclaredType(at, chunk, "the parameters of " + chunk.name);
}

// The first member of a struct whose type the file never declares (struct S { LIGHT l; };):
// glslang names no type at all.
void Parser::NoteUndeclaredMemberType(size_t open, size_t close, HlslChunk& chunk,
                                      const std::string& structName) const {
    int depth = 0;
    size_t start = open + 1;
    std::set<std::string> within; // the structs declared within, which members may name after
    for (size_t i = open + 1; i < close; ++i) {
        const Token& t = m_tokens[i];
        if (t.kind == Tok::Punct && (t.text == "(" || t.text == "[" || t.text == "{")) ++depth;
        if (t.kind == Tok::Punct && (t.text == ")" || t.text == "]" || t.text == "}")) --depth;
        if (t.kind != Tok::Punct || t.text != ";" || depth != 0) continue;
        const size_t at = AfterTypeModifiers(start, i);
        start = i + 1;
        if (at + 1 < i && m_tokens[at].text == "struct" && m_tokens[at + 1].kind == Tok::Ident)
            within.insert(m_tokens[at + 1].text);
        if (at + 1 >= i || m_tokens[at].kind != Tok::Ident || m_tokens[at + 1].kind != Tok::Ident ||
            m_tokens[at].text == "struct" || within.count(m_tokens[at].text) || KnownTypeName(m_tokens[at].text))
            continue;
        NoteUndeclaredType(at, chunk, "the members of struct " + structName);
        return;
    }
}

void Parser::NoteUndeclaredType(size_t at, HlslChunk& chunk, const std::string& where) const {
    if (!chunk.undeclaredType.empty()) return;
    chunk.undeclaredType = m_tokens[at].text;
    chunk.undeclaredTypeIn = where;
    chunk.undeclaredTypeLine = m_tokens[at].line;
    chunk.undeclaredTypeFile = FileName(m_files, m_tokens[at].file);
}

// The first token after a declaration's modifiers (in, uniform, row_major, centroid...).
size_t Parser::AfterTypeModifiers(size_t start, size_t end) const {
    static const char* const kModifiers[] = {
        "in",       "out",       "inout",        "uniform",  "const",           "static",        "extern",
        "volatile", "shared",    "linear",       "centroid", "nointerpolation", "noperspective", "sample",
        "precise",  "row_major", "column_major", "snorm",    "unorm",           "unsigned",      "signed",
        "point",    "line",      "triangle",     "lineadj",  "triangleadj"};
    size_t at = start;
    while (at < end && m_tokens[at].kind == Tok::Ident &&
           std::any_of(std::begin(kModifiers), std::end(kModifiers),
                       [&](const char* m) { return m_tokens[at].text == m; }))
        ++at;
    return at;
}

// Whether a word names a type: the language's own (those of the later frameworks' shaders too),
// or a struct or typedef the file declared before it.
bool Parser::KnownTypeName(const std::string& word) const {
    EffectType type;
    uint32_t rows, columns;
    if (NumericType(word, type, rows, columns) || ObjectType(word, type) || m_structs.count(word) ||
        m_typedefs.count(word) || word == "void" || EqualsNoCase(word, "vector") || EqualsNoCase(word, "matrix"))
        return true;
    static const char* const kLaterKinds[] = {"Texture",
                                              "RWTexture",
                                              "Buffer",
                                              "RWBuffer",
                                              "StructuredBuffer",
                                              "RWStructuredBuffer",
                                              "AppendStructuredBuffer",
                                              "ConsumeStructuredBuffer",
                                              "ByteAddressBuffer",
                                              "RWByteAddressBuffer",
                                              "SamplerState",
                                              "SamplerComparisonState",
                                              "InputPatch",
                                              "OutputPatch",
                                              "PointStream",
                                              "LineStream",
                                              "TriangleStream",
                                              "min16",
                                              "min10",
                                              "min12"};
    return std::any_of(std::begin(kLaterKinds), std::end(kLaterKinds),
                       [&](const char* k) { return word.rfind(k, 0) == 0; });
}

// Fog fog; Fog fog : FOG = { true, 1, 2 }; Light lights[4];: a global of a struct whose members are
// all numbers, or an array of them, is a parameter the game sets, member by member or whole. One
// name, with one size or none (an array of arrays stays the shaders' own).
bool Parser::StructParameterAhead(const TypeSpec& type) const {
    if (!m_numericStructs.count(type.typeName)) return false;
    size_t at = 0;
    if (IsPunct("[")) {
        int depth = 0;
        for (; Peek(at).kind != Tok::End; ++at) {
            if (IsPunct("[", at)) ++depth;
            if (IsPunct("]", at) && --depth == 0) break;
        }
        if (!IsPunct("]", at++) || IsPunct("[", at)) return false;
    }
    while (IsPunct(":", at) && Peek(at + 1).kind == Tok::Ident && !IsIdent("register", at + 1)) at += 2;
    if (IsPunct("<", at)) return true; // annotations: the declaration is the parameter's
    return IsPunct(";", at) || IsPunct("=", at);
}

void Parser::ParseStructParameter(size_t first, const TypeSpec& type, const std::string& name, int line) {
    const std::vector<StructMember>& members = m_numericStructs.at(type.typeName);
    if (m_parameterIndex.count(name) || m_shaders.count(name) || m_shaderArrays.count(name))
        FailAt(line, "parameter '" + name + "' is declared twice");
    ParsedParameter s;
    s.name = name;
    s.typeName = type.typeName;
    s.type = EffectType::Void;
    s.cls = EffectClass::Struct;
    s.line = line;
    s.file = FileName(m_files, m_tokens[first].file);
    s.structMembers = static_cast<uint32_t>(members.size());
    bool unsized = false;
    if (IsPunct("[")) {
        Next();
        unsized = IsPunct("]");
        if (!unsized) s.elements = ParseArraySize();
        Expect("]");
    }
    while (IsPunct(":")) {
        Next();
        s.semantic = ExpectIdent("a semantic");
    }
    if (IsPunct("<")) s.annotations = ParseAnnotations();
    const std::vector<float> numbers = ParseStructValue(s, members, unsized);
    Expect(";");
    // The shaders see a static struct (or array of them) of that name, filled from the members'
    // constants where each entry point begins.
    HlslChunk chunk;
    chunk.line = m_tokens[first].line;
    chunk.file = s.file;
    chunk.text = HlslLineMark(chunk.file, chunk.line) + "static " + type.typeName + " " + name +
                 (s.elements ? "[" + std::to_string(s.elements) + "]" : "") + ";\n";
    m_out->hlslCode += chunk.text;
    chunk.uses.push_back(type.typeName);
    // Each element of an array is a struct parameter of its own, "lights[1]", with its members
    // after it.
    ParsedParameter element = ElementOf(s);
    const uint32_t elements = s.elements;
    m_parameterIndex.emplace(name, m_out->parameters.size());
    m_out->parameters.push_back(std::move(s));
    if (elements == 0) {
        AddStructMembers(name, "kx_member_" + name + "_", members, numbers.data(), chunk);
        m_out->chunks.push_back(std::move(chunk));
        return;
    }
    const size_t each = numbers.size() / elements;
    for (uint32_t e = 0; e < elements; ++e) {
        element.name = name + "[" + std::to_string(e) + "]";
        m_parameterIndex.emplace(element.name, m_out->parameters.size());
        m_out->parameters.push_back(element);
        AddStructMembers(element.name, "kx_member_" + name + "_" + std::to_string(e) + "_", members,
                         numbers.data() + e * each, chunk);
    }
    m_out->chunks.push_back(std::move(chunk));
}

// The numbers of a struct parameter's initial value, every member's in turn and element after
// element, or zeros; an unsized array takes its size from them.
std::vector<float> Parser::ParseStructValue(ParsedParameter& s, const std::vector<StructMember>& members,
                                            bool unsized) {
    size_t each = 0;
    for (const StructMember& m : members) each += m.numbers * std::max(1u, m.elements);
    // An array's members are parameters of their own, each read by the shaders: a hostile size
    // would make millions.
    if (s.elements > 0 && each * s.elements > kMostStructNumbers)
        FailAt(s.line, "'" + s.name + "' holds more than the " + std::to_string(kMostStructNumbers) +
                           " numbers an array of structs may hold here");
    std::vector<float> numbers;
    if (!IsPunct("=")) {
        if (unsized) FailAt(s.line, "'" + s.name + "[]' needs an initial value to give its size");
        numbers.assign(each * std::max(1u, s.elements), 0.0f);
        return numbers;
    }
    Next();
    ParseNumbers(numbers, 0);
    if (unsized) {
        if (numbers.empty() || numbers.size() % each != 0 || numbers.size() / each > 1024)
            FailAt(s.line, "'" + s.name + "[]' needs a whole number of structs of " + std::to_string(each) +
                               " values each in its initial value, not " + std::to_string(numbers.size()));
        s.elements = static_cast<uint32_t>(numbers.size() / each);
    }
    const size_t wanted = each * std::max(1u, s.elements);
    if (numbers.size() != wanted)
        FailAt(s.line, "'" + s.name + "' needs " + std::to_string(wanted) + " initial values, not " +
                           std::to_string(numbers.size()));
    return numbers;
}

// The members of the struct parameter named owner, with their numbers from values on: each a
// parameter named "owner.member" that the shaders read under hlslPrefix + its name, and that
// the entry points copy into the shaders' struct. A member that is a struct (or an array of
// them) is a struct parameter of its own, with its members (each element's) after it.
void Parser::AddStructMembers(const std::string& owner, const std::string& hlslPrefix,
                              const std::vector<StructMember>& members, const float* values, HlslChunk& chunk) {
    const int line = m_out->parameters[m_parameterIndex.at(owner)].line;
    size_t next = 0;
    for (const StructMember& m : members) {
        ParsedParameter p;
        p.name = owner + "." + m.name;
        p.parent = owner;
        p.typeName = m.type.typeName;
        p.elements = m.elements;
        p.line = line;
        p.file = chunk.file;
        const float* own = values + next;
        next += m.numbers * std::max(1u, m.elements);
        if (m.type.isStruct) {
            AddInnerStruct(std::move(p), hlslPrefix + m.name + "_", m, own, chunk);
            continue;
        }
        p.hlslName = hlslPrefix + m.name;
        p.type = m.type.type;
        p.rows = m.type.rows;
        p.columns = m.type.columns;
        p.cls = ClassOf(p);
        p.value.assign(own, own + m.numbers * std::max(1u, m.elements));
        if (p.type == EffectType::Int)
            for (float& f : p.value) f = std::trunc(f);
        if (p.type == EffectType::Bool)
            for (float& f : p.value) f = f != 0.0f ? 1.0f : 0.0f;
        if (p.elements == 0) {
            chunk.deferred.emplace_back(p.name, p.hlslName);
        } else {
            for (uint32_t e = 0; e < p.elements; ++e) {
                const std::string index = "[" + std::to_string(e) + "]";
                chunk.deferred.emplace_back(p.name + index, p.hlslName + index);
            }
        }
        m_parameterIndex.emplace(p.name, m_out->parameters.size());
        m_out->parameters.push_back(std::move(p));
    }
}

// A struct member of a struct parameter (scene.fog), or an array of them (scene.lights, its
// elements scene.lights[0]...), with the members of each after it.
void Parser::AddInnerStruct(ParsedParameter s, const std::string& hlslPrefix, const StructMember& member,
                            const float* values, HlslChunk& chunk) {
    const std::vector<StructMember>& inner = m_numericStructs.at(member.type.typeName);
    s.type = EffectType::Void;
    s.cls = EffectClass::Struct;
    s.structMembers = static_cast<uint32_t>(inner.size());
    ParsedParameter element = ElementOf(s);
    const std::string name = s.name;
    m_parameterIndex.emplace(name, m_out->parameters.size());
    m_out->parameters.push_back(std::move(s));
    if (member.elements == 0) {
        AddStructMembers(name, hlslPrefix, inner, values, chunk);
        return;
    }
    for (uint32_t e = 0; e < member.elements; ++e) {
        element.name = name + "[" + std::to_string(e) + "]";
        m_parameterIndex.emplace(element.name, m_out->parameters.size());
        m_out->parameters.push_back(element);
        AddStructMembers(element.name, hlslPrefix + std::to_string(e) + "_", inner, values + e * member.numbers, chunk);
    }
}

// The declarators of a static (or struct-typed) global, from its first name to its ';'. Whole
// numbers and scalars with a constant value are kept: array sizes and initial values may name
// them.
void Parser::ParseStaticDeclaration(size_t first, const TypeSpec& type, bool makeStatic) {
    const bool scalar =
        !type.isStruct &&
        (type.type == EffectType::Int || type.type == EffectType::Float || type.type == EffectType::Bool) &&
        type.rows == 1 && type.columns == 1;
    // Token ranges left out of the text the shaders get: initial values that call functions of
    // the file, which the entry point assigns instead (glslang cannot compile such a global).
    std::vector<std::pair<size_t, size_t>> cut;
    std::vector<std::pair<std::string, std::string>> deferred;
    while (true) {
        const std::string name = ExpectIdent("a name");
        const bool array = IsPunct("[");
        while (IsPunct("[")) SkipBalanced("[", "]");
        while (IsPunct(":")) {
            Next();
            if ((IsIdent("register") || IsIdent("packoffset")) && IsPunct("(", 1)) {
                Next();
                SkipBalanced("(", ")");
            } else {
                ExpectIdent("a semantic");
            }
        }
        if (IsPunct("<")) ParseAnnotations();
        if (IsPunct("=")) {
            Next();
            const size_t at = m_pos;
            const bool numeric = !type.isStruct && type.type >= EffectType::Bool && type.type <= EffectType::Float;
            if (numeric && !array && !scalar) {
                try {
                    std::vector<float> numbers;
                    ParseNumbers(numbers, 0);
                    const size_t each = static_cast<size_t>(type.rows) * type.columns;
                    if (numbers.size() == 1) numbers.assign(each, numbers[0]);
                    if ((IsPunct(",") || IsPunct(";")) && numbers.size() == each) {
                        if (type.rows > 1 && each != 16) {
                            std::vector<float> square(16, 0.0f);
                            for (uint32_t i = 0; i < 4; ++i) square[i * 5] = 1.0f;
                            for (uint32_t r = 0; r < type.rows; ++r)
                                for (uint32_t c = 0; c < type.columns; ++c)
                                    square[r * 4 + c] = numbers[r * type.columns + c];
                            numbers = std::move(square);
                        }
                        m_staticValues[name] = std::move(numbers);
                    }
                } catch (const ParseError&) {
                    // Not a constant this parser can work out: only the shaders read it.
                }
                m_pos = at;
            }
            if (scalar && !array) {
                try {
                    double value = ParseConstant(0);
                    if (type.type == EffectType::Int) value = std::trunc(value);
                    if (IsPunct(",") || IsPunct(";")) m_constants[name] = {value, type.type};
                } catch (const ParseError&) {
                    // Not a constant this parser can work out: only the shaders read it.
                }
                m_pos = at;
            }
            SkipUntil({";", ","});
            bool calls = false;
            for (size_t i = at; i < m_pos && !calls; ++i)
                calls = m_tokens[i].kind == Tok::Ident && i + 1 < m_pos && m_tokens[i + 1].text == "(" &&
                        m_functionNames.count(m_tokens[i].text);
            if (calls && !array && m_pos > at) {
                cut.emplace_back(at - 1, m_pos - 1);
                deferred.emplace_back(name, TextOf(at, m_pos - 1));
            }
        }
        if (!IsPunct(",")) break;
        Next();
    }
    if (!IsPunct(";")) Fail("expected ';' after declaration");
    const size_t last = m_pos;
    Next();
    HlslChunk& chunk = AddVerbatim(first, last, "", makeStatic ? "static " : "");
    if (deferred.empty()) return;
    // The declaration without those initial values, and without const: the entry point assigns
    // them.
    std::string text = HlslLineMark(chunk.file, chunk.line) + (makeStatic ? "static " : "");
    size_t from = first;
    for (size_t i = first; i <= last; ++i) {
        const auto range = std::find_if(cut.begin(), cut.end(), [&](const auto& r) { return r.first == i; });
        const bool constWord = m_tokens[i].kind == Tok::Ident && m_tokens[i].text == "const";
        if (range == cut.end() && !constWord) continue;
        if (i > from) text += std::string(m_text + m_tokens[from].begin, m_tokens[i].begin - m_tokens[from].begin);
        if (range != cut.end()) i = range->second;
        from = i + 1;
    }
    if (from <= last) text.append(m_text + m_tokens[from].begin, m_tokens[last].end - m_tokens[from].begin);
    text += "\n";
    m_out->hlslCode.resize(m_out->hlslCode.size() - chunk.text.size());
    chunk.text = text;
    m_out->hlslCode += chunk.text;
    chunk.deferred = std::move(deferred);
}

void Parser::ParseParameter(const TypeSpec& type, const Qualifiers& q, const std::string& name, int line) {
    ParsedParameter p;
    p.name = name;
    p.typeName = type.typeName;
    p.type = type.type;
    p.rows = type.rows;
    p.columns = type.columns;
    p.shared = q.isShared;
    p.rowMajorQualifier = q.rowMajor;
    p.columnMajorQualifier = q.columnMajor;
    p.line = line;
    p.file = FileName(m_files, Peek().file);
    p.cls = ClassOf(p);
    if (m_parameterIndex.count(name) || m_shaders.count(name) || m_shaderArrays.count(name))
        FailAt(line, "parameter '" + name + "' is declared twice");
    bool unsized = false;
    if (IsPunct("[")) {
        Next();
        if (IsPunct("]")) {
            unsized = true; // float4 colours[] = { ... }: as many as the initial value holds
        } else {
            p.elements = ParseArraySize();
        }
        Expect("]");
        if (IsPunct("[")) Fail("arrays of arrays are not supported here (a limit of this runtime)");
    }
    while (IsPunct(":")) {
        Next();
        if (IsIdent("register")) {
            Next();
            const size_t open = m_pos;
            const size_t close = SkipBalanced("(", ")");
            ReadRegisterBinding(open, close, p);
        } else if (IsIdent("packoffset") && IsPunct("(", 1)) {
            // A cbuffer member's place in its buffer: these shader models pack the globals
            // themselves.
            Next();
            SkipBalanced("(", ")");
        } else {
            p.semantic = ExpectIdent("a semantic");
        }
    }
    if (IsPunct("<")) p.annotations = ParseAnnotations();
    if (p.IsSampler() && (p.elements > 0 || unsized)) {
        ParseSamplerArray(std::move(p), unsized);
        return;
    }
    if (IsPunct("=") && p.type == EffectType::Int && p.rows == 1 && p.columns == 1 && p.elements == 0 && !unsized &&
        Peek(1).kind == Tok::Ident && (IsPunct(";", 2) || IsPunct(",", 2)) && !m_constants.count(Peek(1).text) &&
        !IsIdent("true", 1) && !IsIdent("false", 1)) {
        // DWORD BlendOperation = ADD;: the state that uses the parameter reads the name.
        Next();
        p.stateValueName = Next().text;
    } else if (IsPunct("=")) {
        Next();
        ParseInitializer(p, unsized);
    } else if (p.IsSampler() && IsPunct("{")) {
        // sampler2D S { Texture = <T>; ... };: the era's effect compiler read the braces after
        // a sampler's name as its sampler_state block.
        p.samplerStates = ParseSamplerStateBlock(p.name);
    } else if (unsized) {
        FailAt(line, "the array '" + name + "' has neither a size nor an initial value");
    } else if (p.IsNumeric()) {
        p.value.assign(static_cast<size_t>(p.rows) * p.columns * std::max(1u, p.elements), 0.0f);
    }
    m_parameterIndex.emplace(p.name, m_out->parameters.size());
    m_out->parameters.push_back(std::move(p));
}

// sampler S[3] = { sampler_state { Texture = <T0>; ... }, ... };: each element a sampler of its
// own with its own states, a parameter named "S[0]" after the array's; without a value, or for
// S[] as many as the value holds, each element a sampler without states.
void Parser::ParseSamplerArray(ParsedParameter array, bool unsized) {
    std::vector<std::vector<StateAssignment>> elements;
    if (IsPunct("=")) {
        Next();
        const int line = Peek().line;
        Expect("{");
        while (!IsPunct("}")) {
            if (elements.size() >= 1024) FailAt(line, "more than 1024 samplers in '" + array.name + "'");
            elements.push_back(ParseSamplerState(array.name));
            if (!IsPunct(",")) break;
            Next();
        }
        Expect("}");
        if (unsized) array.elements = static_cast<uint32_t>(elements.size());
        if (elements.empty() || elements.size() != array.elements)
            FailAt(line, "'" + array.name + "' holds " + std::to_string(elements.size()) +
                             " sampler_state blocks, not " + std::to_string(array.elements));
    } else if (unsized) {
        FailAt(array.line, "the array '" + array.name + "' has neither a size nor an initial value");
    }
    elements.resize(array.elements);
    ParsedParameter element = ElementOf(array);
    const std::string name = array.name;
    m_parameterIndex.emplace(name, m_out->parameters.size());
    m_out->parameters.push_back(std::move(array));
    for (size_t i = 0; i < elements.size(); ++i) {
        element.name = name + "[" + std::to_string(i) + "]";
        element.samplerStates = std::move(elements[i]);
        m_parameterIndex.emplace(element.name, m_out->parameters.size());
        m_out->parameters.push_back(element);
    }
}

// What an element of an array parameter is ("S[1]", "lights[1]"): a parameter of the array's type
// and place, under it, without annotations, semantic or a value of its own.
ParsedParameter Parser::ElementOf(const ParsedParameter& array) {
    ParsedParameter element;
    element.typeName = array.typeName;
    element.type = array.type;
    element.cls = array.cls;
    element.line = array.line;
    element.file = array.file;
    element.structMembers = array.structMembers;
    element.parent = array.name;
    element.element = true;
    return element;
}

// float4 lights[COUNT], float4 lights[COUNT * 2]: a whole number from 1 to 1024.
uint32_t Parser::ParseArraySize() {
    const double size = ParseConstant(0);
    if (!(size >= 1 && size <= 1024) || size != std::floor(size))
        Fail("array size must be a whole number from 1 to 1024");
    return static_cast<uint32_t>(size);
}

// A constant expression of numbers, static constants, + - * /, casts, brackets and a few
// intrinsics (sqrt(2) / 2, 1 / (float)COUNT). Whole numbers divide as whole numbers, as in the
// shaders.
double Parser::ParseConstant(int depth) { return ParseConstantValue(depth).value; }

Parser::ConstantValue Parser::ParseConstantValue(int depth) {
    if (depth > 32) Fail("constant expression nested too deeply");
    auto term = [&]() {
        ConstantValue v = ParseConstantFactor(depth);
        while (IsPunct("*") || IsPunct("/")) {
            const bool divide = IsPunct("/");
            Next();
            const ConstantValue r = ParseConstantFactor(depth);
            if (divide && r.value == 0) Fail("division by zero in a constant");
            const bool whole = v.whole && r.whole;
            v.value = divide ? (whole ? std::trunc(v.value / r.value) : v.value / r.value) : v.value * r.value;
            v.whole = whole;
        }
        return v;
    };
    ConstantValue v = term();
    while (IsPunct("+") || IsPunct("-")) {
        const bool minus = IsPunct("-");
        Next();
        const ConstantValue r = term();
        v.value = minus ? v.value - r.value : v.value + r.value;
        v.whole = v.whole && r.whole;
    }
    if (!std::isfinite(v.value)) Fail("a constant beyond the range of numbers");
    return v;
}

// A number, a static constant, a bracketed expression or a folded intrinsic, after its signs and
// casts, which apply from the innermost out.
Parser::ConstantValue Parser::ParseConstantFactor(int depth) {
    std::vector<EffectType> prefixes; // Void for a minus sign
    while (true) {
        EffectType cast;
        uint32_t rows, columns;
        if (IsPunct("-") || IsPunct("+")) {
            if (IsPunct("-")) prefixes.push_back(EffectType::Void);
            Next();
        } else if (CastAhead(0, cast, rows, columns)) {
            if (rows * columns != 1) Fail("expected a constant but found a cast to '" + Peek(1).text + "'");
            prefixes.push_back(cast);
            Next();
            Next();
            Next();
        } else {
            break;
        }
    }
    ConstantValue v = ParseConstantOperand(depth);
    for (auto prefix = prefixes.rbegin(); prefix != prefixes.rend(); ++prefix) {
        if (*prefix == EffectType::Void) {
            v.value = -v.value;
            continue;
        }
        if (*prefix == EffectType::Bool) v.value = v.value != 0 ? 1 : 0;
        if (*prefix == EffectType::Int) v.value = std::trunc(v.value);
        v.whole = *prefix != EffectType::Float;
    }
    return v;
}

Parser::ConstantValue Parser::ParseConstantOperand(int depth) {
    if (IsPunct("(")) {
        Next();
        ConstantValue v = ParseConstantValue(depth + 1);
        // (1, 1): the comma operator, whose value is the last (float2 size = (1, 1); is 1 in
        // every component, as the era's compiler read it).
        while (IsPunct(",")) {
            Next();
            v = ParseConstantValue(depth + 1);
        }
        Expect(")");
        return v;
    }
    if (Peek().kind == Tok::Number) {
        const Token& t = Next();
        return {t.number, !t.isFloat};
    }
    if (Peek().kind == Tok::Ident && IsPunct("(", 1) && IsFoldableIntrinsic(Peek().text)) {
        // sqrt(2) / 2, pow(2, 3): the intrinsic worked out as the era's compiler folded it.
        ExpressionValue value;
        if (ParseFoldedConstant(value, true) && value.Count() == 1)
            return {value.v[0], value.base != ExpressionValue::Base::Float};
    }
    if (Peek().kind == Tok::Ident) {
        const auto constant = m_constants.find(Peek().text);
        if (constant != m_constants.end()) {
            Next();
            return {constant->second.value, constant->second.type != EffectType::Float};
        }
    }
    Fail("expected a constant but found " + Describe(Peek()));
}

// Whether a parameter between the tokens open and close (the brackets of a parameter list)
// has a type but no name: before its semantic or default value it holds fewer than two
// names besides its modifiers ("in float2", "VSOut" and "vector<float, 2>" have none;
// "(void)" is no parameter at all).
bool Parser::HasUnnamedParameter(size_t open, size_t close) const {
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
    if (close == open + 2 && m_tokens[open + 1].kind == Tok::Ident && m_tokens[open + 1].text == "void") return false;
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

// VertexShader name = asm { ... }; PixelShader name = compile ps_2_0 f(); a shader that
// passes then name (VertexShader = (name);), and arrays of them that passes index.
void Parser::ParseShaderVariable(EffectType type, const std::string& name, int line) {
    if (m_shaders.count(name) || m_shaderArrays.count(name) || m_parameterIndex.count(name))
        FailAt(line, "parameter '" + name + "' is declared twice");
    const StateInfo* state = FindState(type == EffectType::VertexShader ? "VertexShader" : "PixelShader");
    if (IsPunct("[")) {
        // VertexShader Shaders[4] = { compile vs_2_0 VS(1), ... };: every element is compiled,
        // a pass picks one by an index.
        Next();
        uint32_t size = 0;
        if (!IsPunct("]")) size = ParseArraySize();
        Expect("]");
        if (IsPunct("<")) ParseAnnotations();
        auto elements = std::make_shared<std::vector<StateAssignment>>();
        if (IsPunct(";") && size > 0) {
            // PixelShader none[2];: shaders without a value, none of them a shader.
            Next();
            StateAssignment none;
            none.state = state;
            none.line = line;
            none.null = true;
            elements->assign(size, none);
            m_shaderArrays.emplace(name, std::move(elements));
            return;
        }
        Expect("=");
        Expect("{");
        while (!IsPunct("}")) {
            if (Peek().kind == Tok::End) FailAt(line, "the shaders of '" + name + "' are never closed");
            if (elements->size() >= 1024) FailAt(line, "more than 1024 shaders in '" + name + "'");
            StateAssignment a = ParseStateValue(*state, Peek().line);
            if (!a.parameter.empty() || a.choices)
                FailAt(a.line, "an element of a shader array holds asm { ... }, compile or NULL");
            elements->push_back(std::move(a));
            if (!IsPunct(",")) break;
            Next();
        }
        Expect("}");
        Expect(";");
        if (elements->empty() || (size != 0 && elements->size() != size))
            FailAt(line, "'" + name + "' holds " + std::to_string(elements->size()) + " shaders, not " +
                             std::to_string(size));
        m_shaderArrays.emplace(name, std::move(elements));
        return;
    }
    if (IsPunct("<")) ParseAnnotations();
    if (IsPunct(";")) {
        // PixelShader none;: a shader variable without a value holds no shader.
        Next();
        StateAssignment a;
        a.state = state;
        a.line = line;
        a.null = true;
        m_shaders.emplace(name, std::move(a));
        return;
    }
    Expect("=");
    StateAssignment a = ParseStateValue(*state, line);
    if (!a.parameter.empty()) FailAt(line, "a shader variable holds asm { ... } or compile");
    Expect(";");
    m_shaders.emplace(name, std::move(a));
}

// register(c4), register(vs, c4), register(ps_2_0, s1): what assembly shaders read. Other
// forms are left to the HLSL compiler, as before.
void Parser::ReadRegisterBinding(size_t open, size_t close, ParsedParameter& p) const {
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

EffectClass Parser::ClassOf(const ParsedParameter& p) {
    if (!p.IsNumeric()) return EffectClass::Object;
    if (p.rows > 1) return p.rowMajorQualifier ? EffectClass::MatrixRows : EffectClass::MatrixColumns;
    return p.columns > 1 ? EffectClass::Vector : EffectClass::Scalar;
}

bool Parser::ParseGenericType(std::string& typeName, EffectType& type, uint32_t& rows, uint32_t& columns) {
    const bool matrix = EqualsNoCase(typeName, "matrix");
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

// Annotations only describe: one this parser cannot read is left out with a line in the
// effect's messages, and the file loads.
std::vector<ParsedAnnotation> Parser::ParseAnnotations() {
    std::vector<ParsedAnnotation> list;
    const int line = Peek().line;
    Expect("<");
    while (!IsPunct(">")) {
        if (Peek().kind == Tok::End) FailAt(line, "annotation list is never closed");
        const size_t start = m_pos;
        try {
            ParseAnnotation(list);
        } catch (const ParseError& e) {
            m_pos = start;
            if (Peek().kind == Tok::End) FailAt(line, "annotation list is never closed");
            SkipUntil({";", ">"});
            if (IsPunct(";")) Next();
            m_out->notes.push_back(Where(m_files, e.file, e.line) + "an annotation was left out (" + e.message +
                                   "): this runtime cannot read it yet");
        }
    }
    Next();
    return list;
}

void Parser::ParseAnnotation(std::vector<ParsedAnnotation>& list) {
    ParsedAnnotation a;
    a.value.line = Peek().line;
    const TypeSpec type = ParseType(a.value.line);
    if (type.isVoid || type.isStruct) FailAt(a.value.line, "an annotation of type '" + type.typeName + "'");
    a.value.typeName = type.typeName;
    a.value.type = type.type;
    a.value.rows = type.rows;
    a.value.columns = type.columns;
    a.value.cls = ClassOf(a.value);
    a.value.name = ExpectIdent("an annotation name");
    bool unsized = false;
    if (IsPunct("[")) {
        Next();
        if (IsPunct("]"))
            unsized = true;
        else
            a.value.elements = ParseArraySize();
        Expect("]");
    }
    if (IsPunct("=")) {
        Next();
        ParseInitializer(a.value, unsized);
    } else if (unsized) {
        Fail("the annotation '" + a.value.name + "' has neither a size nor a value");
    }
    // The last annotation of a list may go without its ';'.
    if (!IsPunct(">")) Expect(";");
    list.push_back(std::move(a));
}

void Parser::ParseInitializer(ParsedParameter& p, bool unsized) {
    const int line = Peek().line;
    if (p.type == EffectType::String) {
        // "a" "b" is "ab"; ("a") is "a".
        size_t brackets = 0;
        while (IsPunct("(") && brackets < 16) {
            Next();
            ++brackets;
        }
        if (Peek().kind != Tok::String) Fail("expected a string for '" + p.name + "'");
        p.stringValue = Next().text;
        while (Peek().kind == Tok::String) p.stringValue += Next().text;
        for (; brackets > 0; --brackets) Expect(")");
        return;
    }
    if (p.IsSampler()) {
        p.samplerStates = ParseSamplerState(p.name);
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
    const size_t each = static_cast<size_t>(p.rows) * p.columns;
    if (unsized) {
        if (numbers.empty() || numbers.size() % each != 0 || numbers.size() / each > 1024)
            FailAt(line, "'" + p.name + "' needs a whole number of " + std::to_string(each) +
                             "-value elements (1 to 1024), not " + std::to_string(numbers.size()) + " values");
        p.elements = static_cast<uint32_t>(numbers.size() / each);
    }
    const size_t wanted = each * std::max(1u, p.elements);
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

// sampler_state { Texture = <t>; MinFilter = Linear; ... }
std::vector<StateAssignment> Parser::ParseSamplerState(const std::string& sampler) {
    if (!IsIdent("sampler_state")) Fail("expected sampler_state for '" + sampler + "'");
    Next();
    return ParseSamplerStateBlock(sampler);
}

// { Texture = <t>; MinFilter = Linear; ... }, after sampler_state or a sampler's name.
std::vector<StateAssignment> Parser::ParseSamplerStateBlock(const std::string& sampler) {
    std::vector<StateAssignment> states;
    Expect("{");
    while (!IsPunct("}")) {
        if (Peek().kind == Tok::End) Fail("the states of sampler '" + sampler + "' are never closed");
        const int stateLine = Peek().line;
        const std::string stateName = ExpectIdent("a sampler state");
        const StateInfo* state = FindSamplerBlockState(stateName);
        if (!state) FailAt(stateLine, "unknown sampler state '" + stateName + "'");
        Expect("=");
        StateAssignment a = ParseStateValueOrExpression(*state, stateLine);
        // A sampler's state stands outside any technique: one this runtime cannot work out is
        // the file's error, as any value it cannot read there.
        if (a.unsupported) FailAt(stateLine, a.refusal.substr(a.refusal.find("state '")));
        Expect(";");
        states.push_back(std::move(a));
    }
    Next();
    return states;
}

// Numbers, true/false, { lists } and type(constructors), flattened.
void Parser::ParseNumbers(std::vector<float>& out, int depth) {
    if (depth > 16) Fail("initial value nested too deeply");
    if (out.size() > 65536) Fail("initial value too long");
    // The values up to the closer, after the opener has been stepped past.
    auto list = [&](const char* closer, const char* where) {
        while (!IsPunct(closer)) {
            ParseNumbers(out, depth + 1);
            if (IsPunct(","))
                Next();
            else if (!IsPunct(closer))
                Fail(std::string("expected ',' or '") + closer + "' in " + where);
        }
        Next();
    };
    if (IsPunct("{")) {
        Next();
        list("}", "initial value");
        return;
    }
    if (FoldableAhead()) {
        const double most = std::numeric_limits<float>::max();
        // rsqrt(2.0f), normalize(float3(1, 2, 3)) * 0.5, float4(sin(1), 0, 0, 1), 1 / (float)N,
        // (float2)0.5: worked out now, as the era's compiler folded intrinsics and casts on
        // constants.
        ExpressionValue value;
        if (ParseFoldedConstant(value, false)) {
            for (size_t k = 0; k < value.Count(); ++k)
                out.push_back(static_cast<float>(std::clamp(value.v[k], -most, most)));
            return;
        }
    }
    EffectType t;
    uint32_t r, c;
    // -normalize(float3(1, -1, 0)), -float2(1, 2): a sign before a vector's value applies to
    // each of its components, as the era's compiler folded it. (Before a number, the sign is
    // the constant expression's.)
    size_t signs = 0;
    bool negative = false;
    while (IsPunct("-", signs) || IsPunct("+", signs)) negative = IsPunct("-", signs++) != negative;
    if (signs > 0 && Peek(signs).kind == Tok::Ident && IsPunct("(", signs + 1) &&
        (NumericType(Peek(signs).text, t, r, c) || IsIdent("normalize", signs))) {
        for (size_t i = 0; i < signs; ++i) Next();
        const size_t from = out.size();
        ParseNumbers(out, depth + 1);
        if (negative)
            for (size_t i = from; i < out.size(); ++i) out[i] = -out[i];
        return;
    }
    if (Peek().kind == Tok::Ident && IsPunct("(", 1) && NumericType(Peek().text, t, r, c)) {
        Next();
        Next();
        list(")", "constructor");
        return;
    }
    if (IsIdent("normalize") && IsPunct("(", 1)) {
        // normalize(float3(1, 1, 1)): the vector scaled to length 1.
        Next();
        Next();
        std::vector<float> v;
        ParseNumbers(v, depth + 1);
        Expect(")");
        double length = 0;
        for (float f : v) length += static_cast<double>(f) * f;
        length = std::sqrt(length);
        for (float f : v) out.push_back(length > 0 ? static_cast<float>(f / length) : 0.0f);
        return;
    }
    if (IsIdent("true") || IsIdent("false")) {
        out.push_back(IsIdent("true") ? 1.0f : 0.0f);
        Next();
        return;
    }
    const double most = std::numeric_limits<float>::max();
    out.push_back(static_cast<float>(std::clamp(ParseConstant(depth + 1), -most, most)));
}

} // namespace Platform::EffectLanguage
