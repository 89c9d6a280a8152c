#include "Platform/Effects/Hlsl/HlslCalls.h"
#include "Platform/Effects/Language/HlslTokens.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace Platform {

namespace {

// ---- tokens ----

enum class K { Ident, Int, Float, Punct, Other, End };

struct Tok {
    K kind = K::End;
    size_t begin = 0, end = 0;
    int line = 0;
    std::string_view file = "effect"; // as the last "#line N \"name\"" names it
};

// Comments, strings and preprocessor lines are skipped; "#line N" sets the line of the next one,
// and "#line N \"name\"" its file too.
std::vector<Tok> Tokenize(const std::string& s) {
    std::vector<Tok> out;
    const size_t n = s.size();
    out.reserve(n / 4 + 16);
    size_t i = 0;
    int line = 1;
    std::string_view file = "effect";
    bool lineStart = true;
    while (i < n) {
        const HlslLexeme l = ScanHlsl(s, i, kHlslOperators | kHlslStringEscapes);
        if (l.kind == HlslLex::Space || l.kind == HlslLex::LineComment || l.kind == HlslLex::BlockComment) {
            line += l.newlines;
            if (l.newlines > 0) lineStart = true;
            i = l.end;
            continue;
        }
        if (s[i] == '#' && lineStart) {
            size_t end = s.find('\n', i);
            if (end == std::string::npos) end = n;
            const std::string_view directive(s.data() + i + 1, end - i - 1);
            size_t at = directive.find_first_not_of(" \t");
            if (at != std::string_view::npos && directive.substr(at, 4) == "line") {
                at = directive.find_first_not_of(" \t", at + 4);
                long value = 0;
                bool digits = false;
                while (at != std::string_view::npos && at < directive.size() &&
                       std::isdigit(static_cast<unsigned char>(directive[at])) && value < 100000000) {
                    value = value * 10 + (directive[at++] - '0');
                    digits = true;
                }
                if (digits) line = static_cast<int>(value) - 1; // the newline below counts it
                const size_t open = directive.find('"', at == std::string_view::npos ? directive.size() : at);
                const size_t close = open == std::string_view::npos ? open : directive.find('"', open + 1);
                if (digits && close != std::string_view::npos) file = directive.substr(open + 1, close - open - 1);
            }
            i = end;
            continue;
        }
        lineStart = false;
        Tok t;
        t.begin = i;
        t.line = line;
        t.file = file;
        switch (l.kind) {
        case HlslLex::Ident: t.kind = K::Ident; break;
        case HlslLex::Number: t.kind = l.isFloat ? K::Float : K::Int; break;
        case HlslLex::Punct: t.kind = K::Punct; break;
        default: t.kind = K::Other; break; // strings, and characters the language has no use for
        }
        i = l.end;
        t.end = i;
        out.push_back(t);
    }
    Tok end;
    end.begin = end.end = n;
    end.line = line;
    end.file = file;
    out.push_back(end);
    return out;
}

// ---- types ----

// An array whose size this walk does not work out.
constexpr uint32_t kUnknownElements = 0xFFFFFFFFu;

struct Type {
    enum Kind : uint8_t { Unknown, Void, Numeric, Struct, Sampler, Other };
    Kind kind = Unknown;
    char base = 'f'; // b, i, u, f
    uint8_t rows = 1, cols = 1;
    bool matrix = false;
    bool literal = false; // an integer literal: any number type takes it as its own
    bool half = false;    // half precision: computed as float, told apart from it in overloads
    uint32_t elements = 0;
    std::string_view name; // struct name (a view of the source)

    bool Known() const { return kind != Unknown; }
    bool IsNumeric() const { return kind == Numeric && elements == 0; }
    bool IsScalar() const { return IsNumeric() && !matrix && cols == 1; }
    bool IsVector() const { return IsNumeric() && !matrix && cols > 1; }
    int Count() const { return rows * cols; }
    bool SameShape(const Type& o) const {
        return matrix == o.matrix && rows == o.rows && cols == o.cols && elements == o.elements;
    }
};

Type Numeric(char base, int rows, int cols, bool matrix) {
    Type t;
    t.kind = Type::Numeric;
    t.base = base;
    t.rows = static_cast<uint8_t>(rows);
    t.cols = static_cast<uint8_t>(cols);
    t.matrix = matrix;
    return t;
}

Type Scalar(char base) { return Numeric(base, 1, 1, false); }
Type Vector(char base, int n) { return Numeric(base, 1, n, false); }

std::string TypeText(const Type& t) {
    std::string s = t.base == 'b' ? "bool" : t.base == 'i' ? "int" : t.base == 'u' ? "uint" : "float";
    if (t.matrix) return s + std::to_string(t.rows) + "x" + std::to_string(t.cols);
    if (t.cols > 1) return s + std::to_string(t.cols);
    return s;
}

// float, half3, int4x4, dword, double2x2...
bool NumericTypeWord(std::string_view w, Type& t) {
    static const struct {
        const char* word;
        char base;
    } kBases[] = {{"float", 'f'}, {"half", 'f'},  {"double", 'f'}, {"int", 'i'},
                  {"uint", 'u'},  {"dword", 'u'}, {"DWORD", 'u'},  {"bool", 'b'}};
    for (const auto& b : kBases) {
        const size_t n = std::strlen(b.word);
        if (w.size() < n || w.substr(0, n) != b.word) continue;
        const std::string_view rest = w.substr(n);
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty() || rest == "1") {
            t = Scalar(b.base); // float1 is float wherever a scalar is wanted
        } else if (rest.size() == 1 && digit(rest[0])) {
            t = Vector(b.base, rest[0] - '0');
        } else if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2])) {
            t = Numeric(b.base, rest[0] - '0', rest[2] - '0', true);
        } else {
            continue;
        }
        t.half = b.word[0] == 'h';
        return true;
    }
    return false;
}

bool SamplerWord(std::string_view w) {
    return w == "sampler" || w == "sampler1D" || w == "sampler2D" || w == "sampler3D" || w == "samplerCUBE" ||
           w == "sampler_state" || w == "SamplerState" || w == "samplerRECT";
}

// The type of a component-wise operation of a and b: a scalar takes the other's shape, two
// vectors (or two matrices) the smaller one's.
Type Combine(const Type& a, const Type& b) {
    if (!a.IsNumeric() || !b.IsNumeric()) return Type{};
    Type t;
    if (a.IsScalar() && !a.matrix)
        t = b;
    else if (b.IsScalar() && !b.matrix)
        t = a;
    else if (a.matrix == b.matrix)
        t = Numeric('f', std::min(a.rows, b.rows), std::min(a.cols, b.cols), a.matrix);
    else
        return Type{};
    t.literal = false;
    if (a.base == 'f' || b.base == 'f')
        t.base = 'f';
    else if (a.literal)
        t.base = b.base == 'b' ? 'i' : b.base;
    else if (b.literal)
        t.base = a.base == 'b' ? 'i' : a.base;
    else
        t.base = a.base == 'u' || b.base == 'u' ? 'u' : 'i';
    t.literal = a.literal && b.literal;
    t.half = (a.half || a.literal) && (b.half || b.literal) && !t.literal;
    return t;
}

// ---- the walk ----

struct Param {
    Type type;
    bool out = false; // out or inout
    bool hasDefault = false;
    bool uniform = false; // a uniform parameter of the entry point (a constant of the shader)
    size_t nameToken = 0; // where its name stands
};

struct Function {
    Type ret;
    std::vector<Param> params;
    size_t nameToken = 0;
    // A definition that differs from another of its name only in half parameters goes to glslang
    // under a name of its own, since half is float there.
    std::string rename;
};

struct Global {
    Type type;
    bool uniform = false;      // an effect parameter: not static, not const
    size_t declarationEnd = 0; // the ';' after it
};

struct Expr {
    Type type;
    size_t begin = 0, end = 0; // tokens [begin, end)
    std::string_view root;     // the variable an assignment to it writes
};

struct Edit {
    size_t pos = 0;
    size_t length = 0; // replaced characters
    std::string text;
    // At one place: closers (inner first), then openers (outer first), then replacements.
    int kind = 0; // 0 closer, 1 opener, 2 replacement
    int sequence = 0;
};

struct Bail {};

bool SameElements(const Type& a, const Type& b) {
    if (a.elements == b.elements) return true;
    return a.elements > 0 && b.elements > 0 && (a.elements == kUnknownElements || b.elements == kUnknownElements);
}

// How far an argument is from a parameter's type: -1 when the era's compiler would not convert it.
int ConversionCost(const Type& arg, const Type& param) {
    if (!arg.Known() || !param.Known()) return 0;
    if (param.kind != Type::Numeric || arg.kind != Type::Numeric) {
        if (param.kind != arg.kind) return -1;
        if (param.kind == Type::Struct && param.name != arg.name) return -1;
        return SameElements(param, arg) ? 0 : -1;
    }
    if (!SameElements(param, arg)) return -1;
    int shape;
    if (arg.SameShape(param) || (arg.Count() == 1 && param.Count() == 1))
        shape = 0;
    else if (arg.Count() == 1)
        shape = 1; // replicated
    else if (arg.matrix == param.matrix && arg.rows >= param.rows && arg.cols >= param.cols)
        shape = 2; // truncated
    else if (param.Count() == 1)
        shape = 2; // the first component
    else
        return -1;
    // half and float are the same numbers, told apart where overloads differ in them only
    const int kind = arg.base != param.base ? (arg.literal ? 1 : 2) : arg.half != param.half && !arg.literal ? 1 : 0;
    return shape * 4 + kind;
}

class Walk {
public:
    Walk(const std::string& source, const std::string& entry) : m_s(source), m_entry(entry), m_t(Tokenize(source)) {}

    HlslRewrite Run();

private:
    // tokens
    const Tok& Peek(size_t ahead = 0) const { return m_t[std::min(m_pos + ahead, m_t.size() - 1)]; }
    std::string_view Text(const Tok& t) const { return std::string_view(m_s.data() + t.begin, t.end - t.begin); }
    std::string_view Text(size_t i) const { return Text(m_t[std::min(i, m_t.size() - 1)]); }
    bool Is(const char* p, size_t ahead = 0) const {
        const Tok& t = Peek(ahead);
        return (t.kind == K::Punct || t.kind == K::Ident) && Text(t) == p;
    }
    bool AtEnd() const { return Peek().kind == K::End; }
    void Next() {
        if (m_pos + 1 < m_t.size()) ++m_pos;
    }
    void Expect(const char* p) {
        if (!Is(p)) throw Bail{};
        Next();
    }
    size_t SkipBalanced(); // from an opener to past its closer; answers the closer's index
    void SkipStatement();  // to past the next ';' or balanced block at this level

    // declarations
    bool TypeAt(size_t at, Type& type, size_t& after) const;
    bool IsModifier(std::string_view w) const;
    void Collect();
    std::vector<std::pair<std::string_view, Type>> ReadMembers();
    void CollectStruct();
    void CollectTypedef();
    void CollectDeclaration();
    void CollectFunction(const Type& type, std::string_view name, size_t nameToken);
    void CollectGlobals(const Type& type, std::string_view name, bool isStatic, bool isConst);
    void CollectDeclaratorRest(const Type& type, std::string_view name, const std::vector<uint32_t>& sizes,
                               bool isConst);
    void SkipAnnotations();
    void ReadParameters(size_t open, size_t close, Function& f, bool stripUniform);
    uint32_t ArraySize(size_t open) const;
    bool Constant(size_t& at, size_t end, long& value, int depth) const;
    bool ConstantTerm(size_t& at, size_t end, long& value, int depth) const;
    void NestFlatList(size_t open, const Type& element, const std::vector<uint32_t>& sizes);
    bool ArrayCastInitializer(int depth);
    bool ConstructorAssignment(int depth);
    void RepeatsWritten();

    // bodies
    void WalkBodies();
    void Statement(int depth);
    void Declaration(int depth);
    void Initializer(int depth);
    Expr Expression(int depth, int minPrecedence = 0);
    Expr Unary(int depth);
    Expr Postfix(Expr e, int depth);
    Expr Primary(int depth);
    Expr Call(size_t name, int depth);
    Type Lookup(std::string_view name, std::string_view& root);
    void Write(const Expr& e);

    Type UserCall(std::string_view name, size_t nameTok, const std::vector<Expr>& args, int line);
    void HalfOverloadsRenamed();
    void WordsForGlslang();
    std::string MatrixHelper(std::string_view name, const std::vector<Expr>& args);
    bool MatrixSwizzle(std::string_view member, const Type& matrix, std::vector<std::pair<int, int>>& places) const;
    bool MatrixSwizzleAssignment(int depth);
    Type IntrinsicCall(std::string_view name, size_t nameTok, const std::vector<Expr>& args, size_t close, int line);
    // One call of an intrinsic: its name and where it stands, its arguments and its ')'.
    struct IntrinsicSite {
        std::string_view name;
        size_t nameTok;
        const std::vector<Expr>& args;
        size_t close;
        int line;
    };
    // Each step takes the intrinsics it rewrites and answers their result's type.
    std::optional<Type> TextureRead(const IntrinsicSite& call);
    std::optional<Type> OneDimensionalRead(const IntrinsicSite& call);
    std::optional<Type> TruthOfScalar(const IntrinsicSite& call);
    std::optional<Type> MulResult(const IntrinsicSite& call);
    std::optional<Type> ScalarAsVector(const IntrinsicSite& call);
    std::optional<Type> RefractRatio(const IntrinsicSite& call);
    std::optional<Type> OutArguments(const IntrinsicSite& call);
    std::optional<Type> MatrixWise(const IntrinsicSite& call);
    Type IntrinsicResult(const IntrinsicSite& call) const;
    void CoordinateWidth(const IntrinsicSite& call, size_t i, int width);
    void Cast(const Expr& arg, const Type& to);
    void Open(size_t pos, const std::string& text) { m_edits.push_back({pos, 0, text, 1, m_sequence++}); }
    void Close(size_t pos, const std::string& text) { m_edits.push_back({pos, 0, text, 0, m_sequence++}); }
    void Replace(size_t tok, const std::string& text) {
        m_edits.push_back({m_t[tok].begin, m_t[tok].end - m_t[tok].begin, text, 2, m_sequence++});
    }
    void NoteTruncation(int line, const std::string& where) {
        if (!m_truncationNoted) {
            m_truncationNoted = true;
            m_notes.push_back({line, LineMarkName(m_noteFile), "implicit truncation of vector type", where});
        }
    }

    const std::string& m_s;
    std::string m_entry;
    std::vector<Tok> m_t;
    std::string_view m_noteFile = "effect"; // the file of the call a note is about, as its mark writes it
    size_t m_pos = 0;

    // Names are views of the source.
    std::unordered_map<std::string_view, std::vector<std::pair<std::string_view, Type>>> m_structs;
    std::unordered_map<std::string_view, Type> m_typedefs;
    std::unordered_map<std::string_view, Global> m_globals;
    std::unordered_map<std::string_view, std::vector<Function>> m_functions;
    std::vector<std::pair<size_t, size_t>> m_bodies; // '{' and '}' of each function body
    std::vector<std::vector<Param>> m_bodyParams;    // the parameters each body sees
    std::vector<std::vector<std::string_view>> m_bodyParamNames;

    std::vector<std::unordered_map<std::string_view, Type>> m_scopes;
    std::vector<std::pair<std::string_view, size_t>> m_globalUses; // identifier tokens naming a global
    std::vector<std::string_view> m_written;
    // Uniform parameters of the entry point that its body writes: (body, parameter).
    std::vector<std::pair<size_t, size_t>> m_writtenUniforms;
    size_t m_body = 0; // the body being walked
    std::vector<Edit> m_edits;
    // "(float[3]) v" as an array's initial value: "{ v.x, v.y, v.z }", v written with its own
    // edits once the walk is done.
    struct Repeat {
        size_t cast = 0, value = 0, end = 0; // tokens: the '(' of the cast, the value, past it
        int count = 0;
        bool plain = false; // a name with its members: not bracketed
        int sequence = 0;   // the first edit made inside the value
    };
    std::vector<Repeat> m_repeats;
    std::unordered_map<std::string_view, long> m_constants; // static const whole numbers
    std::map<std::string, std::string> m_helpers;           // by name: functions the prelude defines
    std::vector<Edit> m_words; // type words glslang reads otherwise: kept whatever the walk can follow
    std::vector<HlslNote> m_notes;
    bool m_truncationNoted = false;
    bool m_need1DCoord = false, m_need1DProj = false;
    bool m_needScalarNormalize = false, m_needScalarReflect = false;
    int m_sequence = 0;
};

size_t Walk::SkipBalanced() {
    const std::string_view open = Text(Peek());
    const char* close = open == "(" ? ")" : open == "[" ? "]" : "}";
    int depth = 0;
    while (!AtEnd()) {
        const std::string_view w = Text(Peek());
        if (Peek().kind == K::Punct && w == open) ++depth;
        if (Peek().kind == K::Punct && w == close && --depth == 0) {
            const size_t at = m_pos;
            Next();
            return at;
        }
        Next();
    }
    throw Bail{};
}

void Walk::SkipStatement() {
    while (!AtEnd()) {
        if (Is(";")) {
            Next();
            return;
        }
        if (Is("{")) {
            SkipBalanced();
            if (Is(";")) Next();
            return;
        }
        if (Is("(") || Is("[")) {
            SkipBalanced();
            continue;
        }
        Next();
    }
}

bool Walk::IsModifier(std::string_view w) const {
    static const char* const kWords[] = {
        "const",        "static",          "uniform",       "extern", "volatile", "shared", "row_major",
        "column_major", "inline",          "precise",       "in",     "out",      "inout",  "linear",
        "centroid",     "nointerpolation", "noperspective", "sample", "snorm",    "unorm",  "groupshared"};
    for (const char* k : kWords)
        if (w == k) return true;
    return false;
}

// A type starting at token at (vector<float, 3> and matrix<...> included); after: the token past it.
bool Walk::TypeAt(size_t at, Type& type, size_t& after) const {
    if (at >= m_t.size() || m_t[at].kind != K::Ident) return false;
    const std::string_view word = Text(at);
    after = at + 1;
    if (NumericTypeWord(word, type)) return true;
    if (word == "vector" || word == "matrix") {
        const bool matrix = word == "matrix";
        if (Text(at + 1) == "<") {
            Type base;
            size_t i = at + 2;
            if (!NumericTypeWord(Text(i), base) || base.Count() != 1) return false;
            int dims[2] = {1, 1};
            ++i;
            for (int d = 0; d < (matrix ? 2 : 1); ++d) {
                if (Text(i) != "," || m_t[i + 1].kind != K::Int) return false;
                const std::string_view n = Text(i + 1);
                if (n.size() != 1 || n[0] < '1' || n[0] > '4') return false;
                dims[d] = n[0] - '0';
                i += 2;
            }
            if (Text(i) != ">") return false;
            after = i + 1;
            type = matrix ? Numeric(base.base, dims[0], dims[1], true) : Vector(base.base, dims[0]);
            return true;
        }
        type = matrix ? Numeric('f', 4, 4, true) : Vector('f', 4);
        return true;
    }
    if (!m_typedefs.empty()) {
        const auto alias = m_typedefs.find(word);
        if (alias != m_typedefs.end()) {
            type = alias->second;
            return true;
        }
    }
    if (!m_structs.empty() && m_structs.count(word)) {
        type = Type{};
        type.kind = Type::Struct;
        type.name = word;
        return true;
    }
    if (SamplerWord(word)) {
        type = Type{};
        type.kind = Type::Sampler;
        return true;
    }
    if (word == "void") {
        type = Type{};
        type.kind = Type::Void;
        return true;
    }
    if (word == "string" || word == "texture" || word == "Texture" || word == "texture1D" || word == "texture2D" ||
        word == "texture3D" || word == "textureCUBE") {
        type = Type{};
        type.kind = Type::Other;
        return true;
    }
    return false;
}

// The size in "[N]": a number, or an expression of numbers and the file's static const whole
// numbers ("[COUNT * 2]").
uint32_t Walk::ArraySize(size_t open) const {
    size_t close = open + 1;
    for (int d = 1; close < m_t.size() && m_t[close].kind != K::End; ++close) {
        const std::string_view w = Text(close);
        if (w == ";" || w == "{" || w == "}") return kUnknownElements; // no size holds these
        if (w == "[") ++d;
        if (w == "]" && --d == 0) break;
    }
    size_t at = open + 1;
    long value = 0;
    if (close >= m_t.size() || m_t[close].kind == K::End || !Constant(at, close, value, 0) || at != close)
        return kUnknownElements; // sized by what this walk does not evaluate
    return static_cast<uint32_t>(std::clamp<long>(value, 1, 100000));
}

// A whole-number constant expression of tokens [at, end): + - * / % and brackets.
bool Walk::Constant(size_t& at, size_t end, long& value, int depth) const {
    if (depth > 32 || !ConstantTerm(at, end, value, depth + 1)) return false;
    // Multiplications first, then sums: terms are gathered in sum, the product in value.
    long sum = 0;
    int sign = 1;
    while (at < end) {
        const std::string_view op = Text(at);
        if (op == "*" || op == "/" || op == "%") {
            ++at;
            long rhs = 0;
            if (!ConstantTerm(at, end, rhs, depth + 1)) return false;
            if (op == "*")
                value = std::clamp<long>(value * std::clamp<long>(rhs, -100000, 100000), -1000000000, 1000000000);
            else if (rhs == 0)
                return false;
            else
                value = op == "/" ? value / rhs : value % rhs;
        } else if (op == "+" || op == "-") {
            sum += sign * value;
            sign = op == "+" ? 1 : -1;
            ++at;
            if (!ConstantTerm(at, end, value, depth + 1)) return false;
        } else {
            break;
        }
        sum = std::clamp<long>(sum, -1000000000, 1000000000);
    }
    value = sum + sign * value;
    return true;
}

bool Walk::ConstantTerm(size_t& at, size_t end, long& value, int depth) const {
    if (at >= end || depth > 32) return false;
    const Tok& t = m_t[at];
    const std::string_view w = Text(t);
    if (w == "-" || w == "+") {
        ++at;
        if (!ConstantTerm(at, end, value, depth + 1)) return false;
        if (w == "-") value = -value;
        return true;
    }
    if (w == "(") {
        ++at;
        if (!Constant(at, end, value, depth + 1) || at >= end || Text(at) != ")") return false;
        ++at;
        return true;
    }
    if (t.kind == K::Int) {
        value = 0;
        const bool hex = w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X');
        for (size_t i = hex ? 2 : 0; i < w.size(); ++i) {
            const char c = w[i];
            int digit;
            if (std::isdigit(static_cast<unsigned char>(c)))
                digit = c - '0';
            else if (hex && std::isxdigit(static_cast<unsigned char>(c)))
                digit = std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
            else
                break;
            value = std::min<long>(value * (hex ? 16 : 10) + digit, 1000000000);
        }
        ++at;
        return true;
    }
    if (t.kind == K::Ident) {
        const auto c = m_constants.find(w);
        if (c == m_constants.end()) return false;
        value = c->second;
        ++at;
        return true;
    }
    return false;
}

// "float2 o[2] = { 1, 0, 0, 1 };" and "float d[2][2] = { 1, 2, 3, 4 };": the era's compiler
// filled an array (of vectors, of arrays) from one flat list of values; glslang wants a list per
// element. A flat list of exactly as many values as the array holds is nested so. open: its '{'.
void Walk::NestFlatList(size_t open, const Type& element, const std::vector<uint32_t>& sizes) {
    if (sizes.empty() || !element.IsNumeric()) return;
    const size_t components = static_cast<size_t>(element.Count());
    if (components == 1 && sizes.size() == 1) return;
    size_t total = components;
    for (const uint32_t size : sizes) {
        if (size == 0 || size == kUnknownElements) return;
        total *= size;
        if (total > 100000) return;
    }
    // The list's values at its top level (first and last token); a nested list leaves it as written.
    std::vector<std::pair<size_t, size_t>> items;
    size_t start = open + 1;
    int depth = 0;
    size_t k = open + 1;
    for (; k < m_t.size() && m_t[k].kind != K::End; ++k) {
        const std::string_view w = m_t[k].kind == K::Punct ? Text(k) : std::string_view();
        if (w == "{") return;
        if (w == "(" || w == "[") ++depth;
        if (w == ")" || w == "]") --depth;
        if (depth < 0) return;
        if (depth == 0 && (w == "," || w == "}")) {
            if (k > start) items.emplace_back(start, k - 1);
            start = k + 1;
            if (w == "}") break;
            if (items.size() > total) return;
        }
    }
    if (k >= m_t.size() || m_t[k].kind == K::End || items.size() != total) return;
    // Nested from the innermost: a vector's components, then each array level but the outermost.
    auto group = [&](size_t each) {
        std::vector<std::pair<size_t, size_t>> grouped;
        for (size_t i = 0; i + each <= items.size(); i += each) {
            Open(m_t[items[i].first].begin, "{");
            Close(m_t[items[i + each - 1].second].end, " }");
            grouped.emplace_back(items[i].first, items[i + each - 1].second);
        }
        items = std::move(grouped);
    };
    if (components > 1) group(components);
    for (size_t level = sizes.size(); level-- > 1;) group(sizes[level]);
}

// ---- collecting the declarations ----

// { members } of a struct; at '{'.
std::vector<std::pair<std::string_view, Type>> Walk::ReadMembers() {
    std::vector<std::pair<std::string_view, Type>> members;
    Next();
    while (!Is("}") && !AtEnd()) {
        while (Peek().kind == K::Ident && IsModifier(Text(Peek()))) Next();
        Type type;
        size_t after;
        if (!TypeAt(m_pos, type, after)) {
            SkipStatement();
            continue;
        }
        m_pos = after;
        while (Peek().kind == K::Ident) {
            Type member = type;
            const std::string_view memberName = Text(Peek());
            Next();
            while (Is("[")) {
                member.elements = ArraySize(m_pos);
                SkipBalanced();
            }
            while (Is(":")) {
                Next();
                Next();
            }
            members.emplace_back(memberName, member);
            if (!Is(",")) break;
            Next();
        }
        if (Is(";"))
            Next();
        else
            SkipStatement();
    }
    if (Is("}")) Next();
    return members;
}

void Walk::CollectStruct() {
    Next(); // struct
    std::string_view name;
    if (Peek().kind == K::Ident) {
        name = Text(Peek());
        Next();
    }
    if (Is("{")) {
        auto members = ReadMembers();
        if (!name.empty()) m_structs[name] = std::move(members);
    }
    // struct S { ... } a, b; declares variables too.
    while (Peek().kind == K::Ident) {
        Global g;
        g.type.kind = Type::Struct;
        g.type.name = name;
        m_globals[Text(Peek())] = g;
        Next();
        if (!Is(",")) break;
        Next();
    }
    SkipStatement();
}

// typedef float3 N; typedef struct [Tag] { ... } S;
void Walk::CollectTypedef() {
    Next(); // typedef
    while (Peek().kind == K::Ident && IsModifier(Text(Peek()))) Next();
    Type type;
    if (Is("struct")) {
        Next();
        type.kind = Type::Struct;
        std::vector<std::pair<std::string_view, Type>> members;
        bool hasMembers = false;
        if (Peek().kind == K::Ident) {
            type.name = Text(Peek());
            Next();
        }
        if (Is("{")) {
            members = ReadMembers();
            hasMembers = true;
            if (!type.name.empty()) m_structs[type.name] = members;
        }
        while (Peek().kind == K::Ident) {
            const std::string_view alias = Text(Peek());
            Next();
            if (hasMembers)
                m_structs[alias] = members;
            else if (m_structs.count(type.name))
                m_structs[alias] = m_structs[type.name];
            if (!Is(",")) break;
            Next();
        }
        SkipStatement();
        return;
    }
    size_t after;
    if (!TypeAt(m_pos, type, after)) {
        SkipStatement();
        return;
    }
    m_pos = after;
    while (Peek().kind == K::Ident) {
        Type alias = type;
        const std::string_view name = Text(Peek());
        Next();
        if (Is("[")) {
            alias.elements = ArraySize(m_pos);
            SkipBalanced();
        }
        m_typedefs[name] = alias;
        if (!Is(",")) break;
        Next();
    }
    SkipStatement();
}

void Walk::ReadParameters(size_t open, size_t close, Function& f, bool stripUniform) {
    std::vector<std::string_view> names;
    size_t i = open + 1;
    while (i < close) {
        // One parameter: modifiers, a type, a name, arrays, a semantic, a default.
        Param p;
        std::string_view name;
        size_t start = i;
        while (i < close && m_t[i].kind == K::Ident && IsModifier(Text(i))) {
            const std::string_view w = Text(i);
            if (w == "out" || w == "inout") p.out = true;
            if (w == "uniform" && stripUniform) Replace(i, "");
            if (w == "uniform" && !stripUniform) p.uniform = true;
            ++i;
        }
        size_t after = i;
        if (!TypeAt(i, p.type, after)) p.type = Type{};
        i = std::max(after, i + 1);
        if (i < close && m_t[i].kind == K::Ident) {
            p.nameToken = i;
            name = Text(i++);
        }
        while (i < close && Text(i) == "[") {
            p.type.elements = ArraySize(i);
            int d = 0;
            while (i < close) {
                if (Text(i) == "[") ++d;
                if (Text(i) == "]" && --d == 0) {
                    ++i;
                    break;
                }
                ++i;
            }
        }
        int depth = 0;
        while (i < close && !(depth == 0 && Text(i) == ",")) {
            const std::string_view w = Text(i);
            if (w == "(" || w == "[" || w == "{") ++depth;
            if (w == ")" || w == "]" || w == "}") --depth;
            if (depth == 0 && w == "=") p.hasDefault = true;
            ++i;
        }
        if (i < close) ++i; // ','
        if (start + 1 == close && Text(start) == "void") break;
        if (i == start) break;
        f.params.push_back(p);
        names.push_back(name);
    }
    m_bodyParamNames.push_back(names);
}

// A global variable or a function.
void Walk::CollectDeclaration() {
    bool isStatic = false, isConst = false;
    while (Peek().kind == K::Ident && IsModifier(Text(Peek()))) {
        if (Is("static")) isStatic = true;
        if (Is("const")) isConst = true;
        Next();
    }
    Type type;
    size_t after;
    if (!TypeAt(m_pos, type, after)) {
        SkipStatement();
        return;
    }
    m_pos = after;
    if (Peek().kind != K::Ident) {
        SkipStatement();
        return;
    }
    const std::string_view name = Text(Peek());
    const size_t nameToken = m_pos;
    Next();
    if (Is("("))
        CollectFunction(type, name, nameToken);
    else
        CollectGlobals(type, name, isStatic, isConst);
}

// A function from its '(': its parameters, and its body when it has one.
void Walk::CollectFunction(const Type& type, std::string_view name, size_t nameToken) {
    Function f;
    f.ret = type;
    f.nameToken = nameToken;
    const size_t open = m_pos;
    const size_t close = SkipBalanced();
    ReadParameters(open, close, f, name != m_entry);
    if (Is(":")) {
        Next();
        if (!AtEnd()) Next();
    }
    m_functions[name].push_back(f);
    if (Is("{")) {
        const size_t body = m_pos;
        const size_t end = SkipBalanced();
        m_bodies.emplace_back(body, end);
        m_bodyParams.push_back(f.params);
    } else {
        m_bodyParamNames.pop_back();
        SkipStatement();
    }
}

// The declarators of globals up to ';', the first named name.
void Walk::CollectGlobals(const Type& type, std::string_view name, bool isStatic, bool isConst) {
    std::vector<std::string_view> declared;
    std::string_view current = name;
    while (true) {
        Global g;
        g.type = type;
        g.uniform = !isStatic && !isConst;
        std::vector<uint32_t> sizes;
        while (Is("[")) {
            g.type.elements = ArraySize(m_pos);
            sizes.push_back(g.type.elements);
            SkipBalanced();
        }
        CollectDeclaratorRest(type, current, sizes, isConst);
        m_globals[current] = g;
        declared.push_back(current);
        if (!Is(",")) break;
        Next();
        if (Peek().kind != K::Ident) break;
        current = Text(Peek());
        Next();
    }
    if (Is(";")) {
        for (const std::string_view n : declared) m_globals[n].declarationEnd = m_pos;
        Next();
    }
}

// A declarator after its name and sizes, up to its ',' or ';': a flat list as its initial value is
// nested as the type is, a static const whole number is kept (array sizes may name it), and
// annotations are stepped over.
void Walk::CollectDeclaratorRest(const Type& type, std::string_view name, const std::vector<uint32_t>& sizes,
                                 bool isConst) {
    bool value = false;
    while (!AtEnd() && !Is(",") && !Is(";")) {
        if (Is("=") && !value) {
            value = true;
            if (Is("{", 1)) NestFlatList(m_pos + 1, type, sizes);
            // static const int N = 4: array sizes may name it
            long number = 0;
            size_t at = m_pos + 1, end = at;
            while (m_t[end].kind != K::End && !(Text(end) == ";" || Text(end) == ",")) ++end;
            if (isConst && sizes.empty() && type.IsScalar() && type.base != 'f' && type.base != 'b' &&
                Constant(at, end, number, 0) && at == end)
                m_constants[name] = number;
        }
        if (Is("(") || Is("[") || Is("{"))
            SkipBalanced();
        else if (Is("<") && !value)
            SkipAnnotations();
        else
            Next();
    }
}

// From a '<' past the '>' that closes it.
void Walk::SkipAnnotations() {
    int d = 0;
    while (!AtEnd()) {
        if (Is("<")) ++d;
        if (Is(">") && --d == 0) {
            Next();
            break;
        }
        Next();
    }
}

void Walk::Collect() {
    m_pos = 0;
    m_globals.reserve(m_t.size() / 16);
    while (!AtEnd()) {
        const size_t before = m_pos;
        if (Is(";")) {
            Next();
        } else if (Is("struct")) {
            CollectStruct();
        } else if (Is("typedef")) {
            CollectTypedef();
        } else if (Peek().kind == K::Ident) {
            CollectDeclaration();
        } else {
            SkipStatement();
        }
        if (m_pos == before) Next();
    }
}

// ---- bodies ----

void Walk::WalkBodies() {
    for (size_t b = 0; b < m_bodies.size(); ++b) {
        const size_t keptEdits = m_edits.size();
        const size_t keptUses = m_globalUses.size();
        const size_t keptWritten = m_written.size();
        const size_t keptUniforms = m_writtenUniforms.size();
        const size_t keptRepeats = m_repeats.size();
        m_body = b;
        const bool keptNoted = m_truncationNoted;
        const size_t keptNotes = m_notes.size();
        try {
            m_scopes.assign(1, {});
            const std::vector<Param>& params = m_bodyParams[b];
            const std::vector<std::string_view>& names = m_bodyParamNames[b];
            for (size_t i = 0; i < params.size() && i < names.size(); ++i)
                if (!names[i].empty()) m_scopes[0][names[i]] = params[i].type;
            m_pos = m_bodies[b].first;
            Statement(0);
        } catch (const Bail&) {
            // Text this walk cannot follow: the body goes to glslang as written.
            m_edits.resize(keptEdits);
            m_globalUses.resize(keptUses);
            m_written.resize(keptWritten);
            m_writtenUniforms.resize(keptUniforms);
            m_repeats.resize(keptRepeats);
            m_truncationNoted = keptNoted;
            m_notes.resize(keptNotes);
        }
    }
}

void Walk::Statement(int depth) {
    if (depth > static_cast<int>(kMaxHlslCallNesting)) throw Bail{};
    // [unroll], [loop], [branch(2)]...
    while (Is("[")) SkipBalanced();
    if (Is("{")) {
        Next();
        m_scopes.emplace_back();
        while (!Is("}")) {
            if (AtEnd()) throw Bail{};
            Statement(depth + 1);
        }
        Next();
        m_scopes.pop_back();
        return;
    }
    if (Is(";")) {
        Next();
        return;
    }
    if (Is("if") || Is("while")) {
        Next();
        Expect("(");
        Expression(depth + 1);
        Expect(")");
        Statement(depth + 1);
        if (Is("else")) {
            Next();
            Statement(depth + 1);
        }
        return;
    }
    if (Is("for")) {
        Next();
        Expect("(");
        // The loop variable stays declared after the loop, as the era's compiler had it.
        if (!Is(";")) {
            Type t;
            size_t after;
            size_t at = m_pos;
            while (m_t[at].kind == K::Ident && IsModifier(Text(at))) ++at;
            if (TypeAt(at, t, after) && m_t[after].kind == K::Ident)
                Declaration(depth + 1);
            else {
                Expression(depth + 1);
                Expect(";");
            }
        } else {
            Next();
        }
        if (!Is(";")) Expression(depth + 1);
        Expect(";");
        if (!Is(")")) Expression(depth + 1);
        Expect(")");
        Statement(depth + 1);
        return;
    }
    if (Is("do")) {
        Next();
        Statement(depth + 1);
        if (!Is("while")) throw Bail{};
        Next();
        Expect("(");
        Expression(depth + 1);
        Expect(")");
        Expect(";");
        return;
    }
    if (Is("switch")) {
        Next();
        Expect("(");
        Expression(depth + 1);
        Expect(")");
        Statement(depth + 1);
        return;
    }
    if (Is("case")) {
        Next();
        Expression(depth + 1);
        Expect(":");
        return;
    }
    if (Is("default") && Is(":", 1)) {
        Next();
        Next();
        return;
    }
    if (Is("return")) {
        Next();
        if (!Is(";")) Expression(depth + 1);
        Expect(";");
        return;
    }
    if (Is("break") || Is("continue") || Is("discard")) {
        Next();
        Expect(";");
        return;
    }
    if (ConstructorAssignment(depth + 1) || MatrixSwizzleAssignment(depth + 1)) return;
    {
        size_t at = m_pos;
        while (m_t[at].kind == K::Ident && IsModifier(Text(at))) ++at;
        Type t;
        size_t after;
        if (TypeAt(at, t, after) && m_t[after].kind == K::Ident && !Is("(", after - m_pos)) {
            Declaration(depth + 1);
            return;
        }
    }
    Expression(depth + 1);
    Expect(";");
}

void Walk::Declaration(int depth) {
    bool isConst = false;
    while (Peek().kind == K::Ident && IsModifier(Text(Peek()))) {
        if (Is("const")) isConst = true;
        Next();
    }
    Type type;
    size_t after;
    if (!TypeAt(m_pos, type, after)) throw Bail{};
    m_pos = after;
    while (true) {
        if (Peek().kind != K::Ident) throw Bail{};
        const std::string_view name = Text(Peek());
        Next();
        Type t = type;
        std::vector<uint32_t> sizes;
        while (Is("[")) {
            t.elements = ArraySize(m_pos);
            sizes.push_back(t.elements);
            Next();
            if (!Is("]")) Expression(depth + 1);
            Expect("]");
        }
        while (Is(":")) {
            Next();
            Next();
        }
        // The name is in scope in its own initial value.
        m_scopes.back()[name] = t;
        if (Is("=")) {
            Next();
            // const int N = 4: array sizes after it may name it
            long number = 0;
            size_t at = m_pos, end = at;
            while (m_t[end].kind != K::End && Text(end) != ";" && Text(end) != ",") ++end;
            if (isConst && sizes.empty() && type.IsScalar() && type.base != 'f' && type.base != 'b' &&
                Constant(at, end, number, 0) && at == end)
                m_constants[name] = number;
            if (Is("{")) NestFlatList(m_pos, type, sizes);
            if (sizes.empty() || !ArrayCastInitializer(depth + 1)) Initializer(depth + 1);
        }
        if (!Is(",")) break;
        Next();
    }
    Expect(";");
}

int Precedence(std::string_view op);

// The places of "_m02_m12" (from 0) or "_13_23" (from 1) in a matrix: (row, column) each.
bool Walk::MatrixSwizzle(std::string_view member, const Type& matrix, std::vector<std::pair<int, int>>& places) const {
    places.clear();
    size_t i = 0;
    while (i < member.size()) {
        if (member[i] != '_' || places.size() >= 4) return false;
        ++i;
        const bool fromZero = i < member.size() && member[i] == 'm';
        if (fromZero) ++i;
        if (i + 2 > member.size()) return false;
        const int row = member[i] - (fromZero ? '0' : '1'), column = member[i + 1] - (fromZero ? '0' : '1');
        if (row < 0 || column < 0 || row >= matrix.rows || column >= matrix.cols) return false;
        places.emplace_back(row, column);
        i += 2;
    }
    return !places.empty();
}

// "M._11_22 = v;" and "M._m01_m10 += d;": glslang writes several members of a matrix with '='
// only, and not at all through its optimiser: each member is written on its own.
bool Walk::MatrixSwizzleAssignment(int depth) {
    if (Peek().kind != K::Ident || !Is(".", 1) || Peek(2).kind != K::Ident) return false;
    const std::string_view name = Text(Peek());
    if (!std::any_of(m_scopes.begin(), m_scopes.end(), [&](const auto& scope) { return scope.count(name) > 0; }))
        return false; // local variables only: an effect parameter written is a copy of its own
    std::string_view root;
    const Type matrix = Lookup(name, root);
    std::vector<std::pair<int, int>> places;
    if (!matrix.IsNumeric() || !matrix.matrix || !MatrixSwizzle(Text(Peek(2)), matrix, places) || places.size() < 2)
        return false;
    const std::string_view op = Text(Peek(3));
    if (Peek(3).kind != K::Punct || Precedence(op) != 2) return false;
    const size_t begin = Peek().begin, end = Peek(3).end;
    const Type value = Vector(matrix.base, static_cast<int>(places.size()));
    m_edits.push_back({begin, end - begin, "{ " + TypeText(value) + " kx_members =", 2, m_sequence++});
    m_pos += 4;
    Expression(depth + 1);
    if (!Is(";")) throw Bail{};
    std::string each;
    for (size_t g = 0; g < places.size(); ++g)
        each += " " + std::string(name) + "[" + std::to_string(places[g].first) + "][" +
                std::to_string(places[g].second) + "] " + std::string(op) + " kx_members." + "xyzw"[g] + ";";
    Close(m_t[m_pos].end, each + " }");
    Next();
    return true;
}

// The function that applies a component-wise intrinsic to matrices row by row ("kx_saturate_3x3_m"),
// declared in the prelude; empty when no argument is a matrix or the arguments do not fit.
std::string Walk::MatrixHelper(std::string_view name, const std::vector<Expr>& args) {
    const Type* matrix = nullptr;
    for (const Expr& a : args)
        if (a.type.IsNumeric() && a.type.matrix) matrix = &a.type;
    if (!matrix || args.empty() || args.size() > 3) return "";
    const Type shape = Numeric('f', matrix->rows, matrix->cols, true);
    std::string helper =
        "kx_" + std::string(name) + "_" + std::to_string(shape.rows) + "x" + std::to_string(shape.cols);
    std::string parameters, rows;
    for (size_t i = 0; i < args.size(); ++i) {
        const Type& a = args[i].type;
        const bool isMatrix = a.IsNumeric() && a.matrix;
        if (isMatrix && (a.rows != shape.rows || a.cols != shape.cols)) return "";
        if (!isMatrix && !a.IsScalar()) return "";
        helper += isMatrix ? "_m" : "_s";
        parameters += (i ? ", " : "") + (isMatrix ? TypeText(shape) : std::string("float")) + " a" + std::to_string(i);
    }
    for (int r = 0; r < shape.rows; ++r) {
        rows += r ? ", " : "";
        rows += std::string(name) + "(";
        for (size_t i = 0; i < args.size(); ++i) {
            const bool isMatrix = args[i].type.matrix;
            rows += (i ? ", a" : "a") + std::to_string(i) + (isMatrix ? "[" + std::to_string(r) + "]" : "");
        }
        rows += ")";
    }
    m_helpers[helper] =
        TypeText(shape) + " " + helper + "(" + parameters + ") { return " + TypeText(shape) + "(" + rows + "); }\n";
    return helper;
}

// Definitions of one name whose parameters differ only in half and float: the half ones get names
// of their own, which the calls the walk resolves to them take.
void Walk::HalfOverloadsRenamed() {
    auto signature = [](const Function& f, bool withHalf) {
        std::string key;
        for (const Param& p : f.params)
            key += TypeText(p.type) + (withHalf && p.type.half ? "h" : "") + "[" + std::to_string(p.type.elements) +
                   "]" + (p.out ? "o" : "") + ",";
        return key;
    };
    for (auto& [name, overloads] : m_functions) {
        if (overloads.size() < 2) continue;
        // By the signature glslang sees: the exact signatures (half told apart) under it, each
        // with its first definition.
        std::map<std::string, std::map<std::string, size_t>> byFlat;
        std::vector<std::pair<std::string, std::string>> keys;
        for (size_t i = 0; i < overloads.size(); ++i) {
            keys.emplace_back(signature(overloads[i], false), signature(overloads[i], true));
            byFlat[keys.back().first].emplace(keys.back().second, i);
        }
        for (size_t i = 0; i < overloads.size(); ++i) {
            Function& f = overloads[i];
            const auto& exact = byFlat[keys[i].first];
            if (exact.size() < 2 || keys[i].first == keys[i].second) continue; // no twin, or no half
            f.rename = "kx_" + std::string(name) + "_half" + std::to_string(exact.at(keys[i].second));
            Replace(f.nameToken, f.rename);
        }
    }
}

// half computes as float in the shader models of the effect language, and glslang types the whole
// numbers of a half constructor inside an intrinsic (cross(half3(-1, 0, 0), h)) as integers; float1
// is a scalar. These words go to glslang as float's whether or not the walk follows the code round
// them.
void Walk::WordsForGlslang() {
    for (size_t k = 0; k < m_t.size(); ++k) {
        if (m_t[k].kind != K::Ident) continue;
        const std::string_view w = Text(k);
        Type t;
        if (!NumericTypeWord(w, t)) continue;
        const bool one = w.size() > 1 && w.back() == '1' && w[w.size() - 2] != 'x';
        if (!t.half && !one) continue;
        std::string word(t.half ? "float" + std::string(w.substr(4)) : std::string(w));
        if (one) word.pop_back();
        // After every edit the walk makes at the same place: a rewrite spanning the word wins.
        m_words.push_back({m_t[k].begin, m_t[k].end - m_t[k].begin, word, 2, (1 << 30) + static_cast<int>(k)});
    }
}

// "int a[4] = (int[4])v;", the era's way to read a vector as an array (the skinning samples cast
// blend indices so), becomes "int a[4] = { v.x, v.y, v.z, v.w };", which glslang takes; a value
// that is more than a name ("(int[4]) f(v)") is bracketed in each component. At the value.
bool Walk::ArrayCastInitializer(int depth) {
    Type element;
    size_t after;
    if (!Is("(") || !TypeAt(m_pos + 1, element, after) || !element.IsScalar() || Text(after) != "[") return false;
    const uint32_t count = ArraySize(after);
    size_t close = after + 1;
    while (m_t[close].kind != K::End && Text(close) != "]") ++close;
    if (count < 1 || count > 4 || Text(close + 1) != ")") return false;
    Repeat r;
    r.cast = m_pos;
    r.value = close + 2;
    r.count = static_cast<int>(count);
    r.sequence = m_sequence;
    m_pos = r.value;
    Expression(depth + 1, 2);
    r.end = m_pos;
    if (r.end == r.value || !(Is(";") || Is(","))) throw Bail{};
    r.plain = true;
    for (size_t k = r.value; k < r.end; ++k) r.plain = r.plain && (m_t[k].kind == K::Ident || Text(k) == ".");
    m_repeats.push_back(r);
    return true;
}

// "float4(a, b) = ddx(v);": the era's compiler took a constructor of variables as the place an
// assignment writes, each variable taking its share of the components; glslang does not. It
// becomes "{ float4 kx_split = ddx(v); a = kx_split.xy; b = kx_split.zw; }". At the statement.
bool Walk::ConstructorAssignment(int depth) {
    Type type;
    size_t after;
    if (!TypeAt(m_pos, type, after) || !type.IsVector() || Text(after) != "(") return false;
    std::vector<std::pair<std::string_view, int>> parts;
    int total = 0;
    size_t k = after + 1;
    while (true) {
        // Local variables only: an effect parameter written is a copy of its own.
        if (m_t[k].kind != K::Ident ||
            !std::any_of(m_scopes.begin(), m_scopes.end(), [&](const auto& scope) { return scope.count(Text(k)) > 0; }))
            return false;
        std::string_view root;
        const Type part = Lookup(Text(k), root);
        if (!part.IsNumeric() || part.matrix) return false;
        parts.emplace_back(Text(k), part.cols);
        total += part.cols;
        ++k;
        if (Text(k) == ")") break;
        if (Text(k) != ",") return false;
        ++k;
    }
    const size_t assign = k + 1;
    if (m_t[assign].kind != K::Punct || Text(assign) != "=" || parts.size() < 2 || total != type.cols) return false;
    const size_t begin = m_t[m_pos].begin, end = m_t[assign].end;
    const std::string kept(static_cast<size_t>(std::count(m_s.begin() + static_cast<std::ptrdiff_t>(begin),
                                                          m_s.begin() + static_cast<std::ptrdiff_t>(end), '\n')),
                           '\n'); // the lines stay where they were
    m_edits.push_back({begin, end - begin, "{ " + TypeText(type) + " kx_split =" + kept, 2, m_sequence++});
    m_pos = assign + 1;
    Expression(depth + 1);
    if (!Is(";")) throw Bail{};
    std::string split;
    int from = 0;
    for (const auto& [name, width] : parts) {
        split += " " + std::string(name) + " = kx_split." +
                 std::string("xyzw").substr(static_cast<size_t>(from), static_cast<size_t>(width)) + ";";
        from += width;
        Expr written;
        written.root = name;
        Write(written);
    }
    Close(m_t[m_pos].end, split + " }");
    Next();
    return true;
}

void Walk::Initializer(int depth) {
    if (depth > static_cast<int>(kMaxHlslCallNesting)) throw Bail{};
    if (Is("{")) {
        Next();
        while (!Is("}")) {
            if (AtEnd()) throw Bail{};
            Initializer(depth + 1);
            if (Is(","))
                Next();
            else if (!Is("}"))
                throw Bail{};
        }
        Next();
        return;
    }
    Expression(depth + 1, 2);
}

int Precedence(std::string_view op) {
    static const std::map<std::string_view, int> kTable = {
        {",", 1},   {"=", 2},   {"+=", 2}, {"-=", 2}, {"*=", 2}, {"/=", 2}, {"%=", 2},  {"<<=", 2},
        {">>=", 2}, {"&=", 2},  {"|=", 2}, {"^=", 2}, {"?", 3},  {"||", 4}, {"&&", 5},  {"|", 6},
        {"^", 7},   {"&", 8},   {"==", 9}, {"!=", 9}, {"<", 10}, {">", 10}, {"<=", 10}, {">=", 10},
        {"<<", 11}, {">>", 11}, {"+", 12}, {"-", 12}, {"*", 13}, {"/", 13}, {"%", 13}};
    const auto it = kTable.find(op);
    return it == kTable.end() ? -1 : it->second;
}

Expr Walk::Expression(int depth, int minPrecedence) {
    if (depth > static_cast<int>(kMaxHlslCallNesting)) throw Bail{};
    Expr left = Unary(depth + 1);
    while (true) {
        const Tok& t = Peek();
        if (t.kind != K::Punct) break;
        const std::string_view op = Text(t);
        const int p = Precedence(op);
        if (p < 0 || p < minPrecedence) break;
        Next();
        if (p == 2) {
            // assignments: right to left
            Expr right = Expression(depth + 1, 2);
            Write(left);
            left.end = right.end;
            left.root = {};
            continue;
        }
        if (p == 3) {
            Expr a = Expression(depth + 1, 2);
            Expect(":");
            Expr b = Expression(depth + 1, 3);
            Type t2 = Combine(a.type, b.type);
            if (!t2.Known() && a.type.Known() && !a.type.IsNumeric() && a.type.kind == b.type.kind) t2 = a.type;
            left.type = t2;
            left.end = b.end;
            left.root = {};
            continue;
        }
        Expr right = Expression(depth + 1, p + 1);
        Type result;
        if (p == 1) {
            result = right.type;
        } else {
            result = Combine(left.type, right.type);
            if (p >= 4 && p <= 5) {
                if (result.Known()) result.base = 'b';
            } else if (p >= 9 && p <= 10) {
                if (result.Known()) {
                    result.base = 'b';
                    result.literal = false;
                }
            }
        }
        left.type = result;
        left.end = right.end;
        left.root = {};
    }
    return left;
}

Expr Walk::Unary(int depth) {
    if (depth > static_cast<int>(kMaxHlslCallNesting)) throw Bail{};
    const size_t begin = m_pos;
    if (Is("-") || Is("+") || Is("!") || Is("~")) {
        const bool negate = Is("!");
        Next();
        Expr e = Unary(depth + 1);
        e.begin = begin;
        e.root = {};
        if (negate && e.type.IsNumeric()) {
            e.type.base = 'b';
            e.type.literal = false;
        }
        return e;
    }
    if (Is("++") || Is("--")) {
        Next();
        Expr e = Unary(depth + 1);
        Write(e);
        e.begin = begin;
        e.root = {};
        return e;
    }
    if (Is("(")) {
        // (type) value, (type[N]) value, or brackets.
        Type cast;
        size_t after;
        if (TypeAt(m_pos + 1, cast, after) && cast.kind != Type::Void) {
            size_t at = after;
            if (Text(at) == "[") {
                cast.elements = ArraySize(at);
                while (at < m_t.size() && Text(at) != "]") ++at;
                ++at;
            }
            if (Text(at) == ")") {
                m_pos = at + 1;
                Expr e = Unary(depth + 1);
                e.begin = begin;
                e.type = cast;
                e.root = {};
                return e;
            }
        }
        Next();
        Expr e = Expression(depth + 1);
        Expect(")");
        e.begin = begin;
        e.end = m_pos;
        e.root = {};
        return Postfix(e, depth + 1);
    }
    return Postfix(Primary(depth + 1), depth + 1);
}

Expr Walk::Primary(int depth) {
    Expr e;
    e.begin = m_pos;
    const Tok& t = Peek();
    if (t.kind == K::Int || t.kind == K::Float) {
        e.type = Scalar(t.kind == K::Int ? 'i' : 'f');
        e.type.literal = t.kind == K::Int;
        Next();
    } else if (t.kind == K::Ident) {
        const std::string_view word = Text(t);
        if (word == "true" || word == "false") {
            e.type = Scalar('b');
            Next();
        } else {
            Type type;
            size_t after;
            if (TypeAt(m_pos, type, after) && Text(after) == "(" && type.kind != Type::Struct) {
                // A constructor: float3(a, b), vector<float, 2>(x, y).
                m_pos = after;
                Next();
                while (!Is(")")) {
                    if (AtEnd()) throw Bail{};
                    Expression(depth + 1, 2);
                    if (Is(","))
                        Next();
                    else if (!Is(")"))
                        throw Bail{};
                }
                Next();
                e.type = type;
            } else if (Text(m_pos + 1) == "(") {
                return Call(m_pos, depth + 1);
            } else {
                const size_t at = m_pos;
                Next();
                e.type = Lookup(word, e.root);
                if (!e.root.empty() && m_globals.count(word) && !e.type.Known()) e.type = m_globals[word].type;
                if (m_scopes.empty() ||
                    !std::any_of(m_scopes.begin(), m_scopes.end(), [&](const auto& s) { return s.count(word) > 0; }))
                    if (m_globals.count(word)) m_globalUses.emplace_back(word, at);
            }
        }
    } else if (Is("{")) {
        SkipBalanced();
    } else {
        throw Bail{};
    }
    e.end = m_pos;
    return e;
}

Type Walk::Lookup(std::string_view name, std::string_view& root) {
    for (auto s = m_scopes.rbegin(); s != m_scopes.rend(); ++s) {
        const auto it = s->find(name);
        if (it != s->end()) {
            root = name;
            return it->second;
        }
    }
    const auto g = m_globals.find(name);
    if (g != m_globals.end()) {
        root = name;
        return g->second.type;
    }
    return Type{};
}

// An assignment, ++, -- or out argument: a global effect parameter written becomes a copy.
void Walk::Write(const Expr& e) {
    if (e.root.empty()) return;
    for (auto s = m_scopes.rbegin(); s != m_scopes.rend(); ++s)
        if (s->count(e.root)) {
            // The entry point's own uniform parameter: the body works on a copy of it, as the
            // era's compiler let it.
            if (s + 1 != m_scopes.rend() || m_body >= m_bodyParams.size()) return;
            const std::vector<std::string_view>& names = m_bodyParamNames[m_body];
            for (size_t i = 0; i < names.size() && i < m_bodyParams[m_body].size(); ++i)
                if (names[i] == e.root && m_bodyParams[m_body][i].uniform) m_writtenUniforms.emplace_back(m_body, i);
            return;
        }
    const auto g = m_globals.find(e.root);
    if (g != m_globals.end() && g->second.uniform && g->second.type.IsNumeric()) m_written.push_back(e.root);
}

Expr Walk::Postfix(Expr e, int depth) {
    while (true) {
        if (Is("[")) {
            Next();
            Expression(depth + 1);
            Expect("]");
            Type t = e.type;
            if (t.elements > 0)
                t.elements = 0;
            else if (t.matrix)
                t = Vector(t.base, t.cols);
            else if (t.IsVector())
                t = Scalar(t.base);
            else
                t = Type{};
            e.type = t;
        } else if (Is(".")) {
            Next();
            if (Peek().kind != K::Ident) throw Bail{};
            const std::string_view member = Text(Peek());
            Next();
            Type t;
            if (e.type.kind == Type::Struct) {
                const auto s = m_structs.find(e.type.name);
                if (s != m_structs.end())
                    for (const auto& [n, mt] : s->second)
                        if (n == member) t = mt;
            } else if (e.type.IsNumeric() && e.type.matrix && member[0] == '_') {
                // _m00_m11 or _11_22: one component per group
                const int groups = static_cast<int>(std::count(member.begin(), member.end(), '_'));
                t = groups == 1 ? Scalar(e.type.base) : Vector(e.type.base, std::min(groups, 4));
                std::vector<std::pair<int, int>> places;
                if (groups > 1 && MatrixSwizzle(member, e.type, places)) {
                    // Several members of a matrix crash glslang's optimiser: a function of its own
                    // reads them.
                    std::string helper = "kx_members_" + TypeText(e.type);
                    std::string body = TypeText(t) + "(";
                    for (size_t g = 0; g < places.size(); ++g) {
                        helper += "_" + std::to_string(places[g].first) + std::to_string(places[g].second);
                        body += (g ? ", m[" : "m[") + std::to_string(places[g].first) + "][" +
                                std::to_string(places[g].second) + "]";
                    }
                    m_helpers[helper] =
                        TypeText(t) + " " + helper + "(" + TypeText(e.type) + " m) { return " + body + "); }\n";
                    Open(m_t[e.begin].begin, helper + "(");
                    Replace(m_pos - 2, ")");
                    Replace(m_pos - 1, "");
                }
            } else if (e.type.IsNumeric() && member.size() <= 4 &&
                       (member.find_first_not_of("xyzw") == std::string::npos ||
                        member.find_first_not_of("rgba") == std::string::npos)) {
                const int n = static_cast<int>(member.size());
                t = n == 1 ? Scalar(e.type.base) : Vector(e.type.base, n);
            }
            e.type = t;
        } else if (Is("++") || Is("--")) {
            Write(e);
            Next();
        } else {
            break;
        }
        e.end = m_pos;
    }
    return e;
}

Expr Walk::Call(size_t name, int depth) {
    const std::string_view fn = Text(name);
    const int line = m_t[name].line;
    m_pos = name + 1;
    Expect("(");
    std::vector<Expr> args;
    while (!Is(")")) {
        if (AtEnd()) throw Bail{};
        args.push_back(Expression(depth + 1, 2));
        if (Is(","))
            Next();
        else if (!Is(")"))
            throw Bail{};
    }
    const size_t close = m_pos;
    Next();
    m_noteFile = m_t[name].file;
    Expr e;
    e.begin = name;
    e.end = m_pos;
    const auto user = m_functions.find(fn);
    bool handled = false;
    if (user != m_functions.end()) {
        const bool fits = std::any_of(user->second.begin(), user->second.end(), [&](const Function& f) {
            size_t required = 0;
            for (const Param& p : f.params)
                if (!p.hasDefault) ++required;
            return args.size() >= required && args.size() <= f.params.size();
        });
        if (fits) {
            e.type = UserCall(fn, name, args, line);
            handled = true;
        }
    }
    if (!handled) e.type = IntrinsicCall(fn, name, args, close, line);
    return Postfix(e, depth + 1);
}

void Walk::Cast(const Expr& arg, const Type& to) {
    Open(m_t[arg.begin].begin, "(" + TypeText(to) + ")(");
    Close(m_t[arg.end - 1].end, ")");
}

Type Walk::UserCall(std::string_view name, size_t nameTok, const std::vector<Expr>& args, int line) {
    const std::vector<Function>& candidates = m_functions[name];
    // Every viable definition, with its cost per argument.
    std::vector<std::pair<const Function*, std::vector<int>>> viable;
    for (const Function& f : candidates) {
        size_t required = 0;
        for (const Param& p : f.params)
            if (!p.hasDefault) ++required;
        if (args.size() < required || args.size() > f.params.size()) continue;
        std::vector<int> costs;
        bool ok = true;
        for (size_t i = 0; i < args.size() && ok; ++i) {
            const Param& p = f.params[i];
            int c = ConversionCost(args[i].type, p.type);
            if (p.out && args[i].type.Known() && p.type.Known() && !args[i].type.SameShape(p.type)) c = -1;
            if (c < 0) ok = false;
            costs.push_back(c);
        }
        if (ok) viable.emplace_back(&f, costs);
    }
    // Overloads that differ in a parameter whose argument this walk cannot type are left to glslang.
    const Function* chosen = nullptr;
    if (viable.size() == 1) {
        chosen = viable[0].first;
    } else if (viable.size() > 1) {
        for (size_t i = 0; i < args.size(); ++i)
            if (!args[i].type.Known()) return Type{};
        // The best: no worse than every other in every argument, better in one.
        for (const auto& [f, costs] : viable) {
            bool best = true;
            for (const auto& [g, other] : viable) {
                if (g == f) continue;
                bool noWorse = true, better = false;
                for (size_t i = 0; i < costs.size(); ++i) {
                    if (costs[i] > other[i]) noWorse = false;
                    if (costs[i] < other[i]) better = true;
                }
                if (!noWorse || !better) best = false;
            }
            if (best) chosen = f;
        }
        if (!chosen) return Type{};
    }
    if (!chosen) return Type{};
    if (!chosen->rename.empty()) Replace(nameTok, chosen->rename);
    for (size_t i = 0; i < args.size(); ++i) {
        const Param& p = chosen->params[i];
        const Type& a = args[i].type;
        if (p.out || !p.type.IsNumeric()) {
            if (p.out) Write(args[i]);
            continue;
        }
        const int cost = ConversionCost(a, p.type);
        const bool truncation = a.Known() && cost >= 8;
        // glslang replicates scalars and converts numbers of one kind to another itself; the rest
        // is written out, and everything where overloads share the name, so that glslang takes
        // the definition chosen here.
        const bool needed =
            !a.Known() ? viable.size() == 1 : truncation || (viable.size() > 1 && (cost > 0 || !a.SameShape(p.type)));
        if (!needed) continue;
        Cast(args[i], p.type);
        if (truncation) NoteTruncation(line, "a call to " + std::string(name));
    }
    return chosen->ret;
}

// The texture reads and the few other intrinsics glslang takes in fewer forms than the era's
// compiler did, each written in a form glslang takes; the result's type where this walk knows it.
Type Walk::IntrinsicCall(std::string_view name, size_t nameTok, const std::vector<Expr>& args, size_t close, int line) {
    const IntrinsicSite call{name, nameTok, args, close, line};
    using Step = std::optional<Type> (Walk::*)(const IntrinsicSite&);
    static constexpr Step kSteps[] = {
        &Walk::TextureRead,    &Walk::OneDimensionalRead, &Walk::TruthOfScalar, &Walk::MulResult,
        &Walk::ScalarAsVector, &Walk::RefractRatio,       &Walk::OutArguments,  &Walk::MatrixWise,
    };
    for (const Step step : kSteps)
        if (const std::optional<Type> type = (this->*step)(call)) return *type;
    return IntrinsicResult(call);
}

// A texture coordinate of the width the read takes: a wider one is cut down, as the era's compiler
// did with a warning.
void Walk::CoordinateWidth(const IntrinsicSite& call, size_t i, int width) {
    if (i >= call.args.size()) return;
    const Type& a = call.args[i].type;
    if (a.IsNumeric() && !a.matrix && a.cols > width) {
        Cast(call.args[i], Vector('f', width));
        NoteTruncation(call.line, "a call to " + std::string(call.name));
    }
}

std::optional<Type> Walk::TextureRead(const IntrinsicSite& call) {
    static const std::unordered_map<std::string_view, int> kTexture = {
        {"tex2D", 2},   {"tex2Dgrad", 2},   {"tex2Dlod", 4},   {"tex2Dbias", 4},   {"tex2Dproj", 4},
        {"tex3D", 3},   {"tex3Dgrad", 3},   {"tex3Dlod", 4},   {"tex3Dbias", 4},   {"tex3Dproj", 4},
        {"texCUBE", 3}, {"texCUBEgrad", 3}, {"texCUBElod", 4}, {"texCUBEbias", 4}, {"texCUBEproj", 4}};
    const auto texture = kTexture.find(call.name);
    if (texture == kTexture.end()) return std::nullopt;
    // tex2D(s, t, ddx, ddy): the derivatives are as wide as the coordinate.
    for (size_t i = 1; i < call.args.size(); ++i) CoordinateWidth(call, i, texture->second);
    return Vector('f', 4);
}

// The platform has no 1D textures: a 1D texture is a row of texels, and a 1D read samples the
// middle of that row.
std::optional<Type> Walk::OneDimensionalRead(const IntrinsicSite& call) {
    const std::string_view name = call.name;
    if (name != "tex1D" && name != "tex1Dgrad" && name != "tex1Dlod" && name != "tex1Dbias" && name != "tex1Dproj")
        return std::nullopt;
    const std::vector<Expr>& args = call.args;
    if (args.size() == 2 && name == "tex1D") {
        const Type& a = args[1].type;
        Replace(call.nameTok, "tex2D");
        Open(m_t[args[1].begin].begin, "float2((float)(");
        Close(m_t[args[1].end - 1].end, "), 0.5)");
        if (a.IsNumeric() && !a.matrix && a.cols > 1) NoteTruncation(call.line, "a call to " + std::string(name));
    } else if (args.size() == 2 && name != "tex1Dgrad") {
        const bool projected = name == "tex1Dproj";
        Replace(call.nameTok, "tex2D" + std::string(name.substr(5)));
        Open(m_t[args[1].begin].begin,
             std::string(projected ? "kx_tex1DProjected" : "kx_tex1DCoordinate") + "((float4)(");
        Close(m_t[args[1].end - 1].end, "))");
        (projected ? m_need1DProj : m_need1DCoord) = true;
    } else if (args.size() == 4 && (name == "tex1D" || name == "tex1Dgrad")) {
        Replace(call.nameTok, "tex2Dgrad");
        for (size_t i = 1; i < 4; ++i) {
            Open(m_t[args[i].begin].begin, "float2((float)(");
            Close(m_t[args[i].end - 1].end, i == 1 ? "), 0.5)" : "), 0.0)");
        }
    }
    return Vector('f', 4);
}

// all and any of a scalar: glslang hands a scalar on as a scalar, which GLSL's all and any do not
// take.
std::optional<Type> Walk::TruthOfScalar(const IntrinsicSite& call) {
    if ((call.name != "all" && call.name != "any") || call.args.size() != 1) return std::nullopt;
    const Expr& arg = call.args[0];
    if (arg.type.IsScalar()) {
        Replace(call.nameTok, "");
        Open(m_t[arg.begin].begin, "(");
        Close(m_t[call.close].begin, ") != 0");
    }
    return Scalar('b');
}

// mul(v, 2): glslang cannot choose among its forms for a whole number.
std::optional<Type> Walk::MulResult(const IntrinsicSite& call) {
    if (call.name != "mul" || call.args.size() != 2) return std::nullopt;
    for (const Expr& a : call.args)
        if (a.type.IsScalar() && a.type.base != 'f') Cast(a, Scalar('f'));
    const Type& a = call.args[0].type;
    const Type& b = call.args[1].type;
    if (!a.IsNumeric() || !b.IsNumeric()) return Type{};
    if (a.Count() == 1) return Numeric('f', b.rows, b.cols, b.matrix);
    if (b.Count() == 1) return Numeric('f', a.rows, a.cols, a.matrix);
    if (!a.matrix && b.matrix) return Vector('f', b.cols);
    if (a.matrix && !b.matrix) return a.rows == 1 ? Scalar('f') : Vector('f', a.rows);
    if (a.matrix && b.matrix) return Numeric('f', a.rows, b.cols, true);
    return Scalar('f');
}

// normalize(x), reflect(a, b) of scalars: the era's compiler took a scalar as a vector of one;
// glslang finds no single form for it. They are worked out as for one component.
std::optional<Type> Walk::ScalarAsVector(const IntrinsicSite& call) {
    const bool normalize = call.name == "normalize" && call.args.size() == 1;
    if (!normalize && !(call.name == "reflect" && call.args.size() == 2)) return std::nullopt;
    const bool scalars =
        std::all_of(call.args.begin(), call.args.end(), [](const Expr& a) { return a.type.IsScalar(); });
    if (!scalars) return call.args[0].type;
    Replace(call.nameTok, normalize ? "kx_normalize1" : "kx_reflect1");
    (normalize ? m_needScalarNormalize : m_needScalarReflect) = true;
    for (const Expr& a : call.args)
        if (a.type.base != 'f') Cast(a, Scalar('f'));
    return Scalar('f');
}

// refract's ratio is a scalar: a vector gives its first component, with the era's warning.
std::optional<Type> Walk::RefractRatio(const IntrinsicSite& call) {
    if (call.name != "refract" || call.args.size() != 3) return std::nullopt;
    const Type& eta = call.args[2].type;
    if (eta.IsNumeric() && eta.Count() > 1) {
        Cast(call.args[2], Scalar('f'));
        NoteTruncation(call.line, "a call to " + std::string(call.name));
    }
    return call.args[0].type;
}

// sincos, modf and frexp write their out arguments in the type of the value they take. The era's
// compiler converted each to its argument's type (a whole part into an int, a sine into a float3);
// glslang makes code that does not hold together of such a call, or finds no form for it. The call
// goes through a function of its own that converts each out value.
std::optional<Type> Walk::OutArguments(const IntrinsicSite& call) {
    const bool sincos = call.name == "sincos" && call.args.size() == 3;
    if (!sincos && !((call.name == "modf" || call.name == "frexp") && call.args.size() == 2)) return std::nullopt;
    for (size_t i = 1; i < call.args.size(); ++i) Write(call.args[i]);
    Type value = call.args[0].type;
    if (value.IsNumeric()) {
        value.base = 'f';
        value.literal = value.half = false;
    }
    const Type result = sincos ? Type{} : value;
    if (!value.IsNumeric() || value.matrix) return result;
    bool converted = false, truncated = false;
    std::string helper = "kx_" + std::string(call.name) + "_" + TypeText(value);
    std::string parameters = TypeText(value) + " x", stores;
    for (size_t i = 1; i < call.args.size(); ++i) {
        const Type& out = call.args[i].type;
        if (!out.IsNumeric() || out.matrix) return result;
        const int cost = ConversionCost(value, out);
        if (cost < 0) return result; // glslang's message names what the era refused too
        converted = converted || out.base != value.base || !out.SameShape(value);
        truncated = truncated || cost >= 8;
        const std::string n = std::to_string(i);
        helper += "_" + TypeText(out);
        parameters += ", out " + TypeText(out) + " a" + n;
        stores += " a" + n + " = (" + TypeText(out) + ")v" + n + ";";
    }
    if (!converted) return result;
    const std::string v = TypeText(value);
    m_helpers[helper] =
        sincos ? "void " + helper + "(" + parameters + ") { " + v + " v1, v2; sincos(x, v1, v2);" + stores + " }\n"
               : v + " " + helper + "(" + parameters + ") { " + v + " v1; " + v + " r = " + std::string(call.name) +
                     "(x, v1);" + stores + " return r; }\n";
    Replace(call.nameTok, helper);
    if (truncated) NoteTruncation(call.line, "a call to " + std::string(call.name));
    return result;
}

// A component-wise intrinsic of a matrix: glslang hands the matrix to instructions that take
// vectors only, so the matrix goes row by row through a function of its own.
std::optional<Type> Walk::MatrixWise(const IntrinsicSite& call) {
    static const std::unordered_set<std::string_view> kMatrixWise = {
        "abs",   "acos", "asin", "atan",  "ceil",       "cos",     "cosh",  "degrees", "exp",      "exp2",
        "floor", "frac", "log",  "log10", "log2",       "radians", "round", "rsqrt",   "saturate", "sin",
        "sinh",  "sqrt", "tan",  "tanh",  "trunc",      "sign",    "rcp",   "exp10",   "lerp",     "clamp",
        "max",   "min",  "pow",  "step",  "smoothstep", "atan2",   "fmod"};
    if (!kMatrixWise.count(call.name)) return std::nullopt;
    const std::string helper = MatrixHelper(call.name, call.args);
    if (helper.empty()) return std::nullopt;
    Replace(call.nameTok, helper);
    for (const Expr& a : call.args)
        if (a.type.matrix) {
            Type t = a.type;
            t.base = call.name == "abs" || call.name == "sign" ? t.base : 'f';
            t.literal = t.half = false;
            return t;
        }
    return std::nullopt;
}

// The type of what an intrinsic glslang takes as written gives.
Type Walk::IntrinsicResult(const IntrinsicSite& call) const {
    const std::string_view name = call.name;
    const std::vector<Expr>& args = call.args;
    const Type first = args.empty() ? Type{} : args[0].type;
    static const std::unordered_set<std::string_view> kSame = {
        "abs",      "acos",      "asin",    "atan",        "ceil",  "cos",  "cosh",    "degrees", "exp",
        "exp2",     "floor",     "frac",    "log",         "log10", "log2", "radians", "round",   "rsqrt",
        "saturate", "sin",       "sinh",    "sqrt",        "tan",   "tanh", "trunc",   "ddx",     "ddy",
        "fwidth",   "normalize", "reflect", "faceforward", "sign",  "rcp",  "exp10"};
    if (kSame.count(name)) {
        Type t = first;
        if (t.IsNumeric()) {
            t.literal = false;
            if (name != "abs" && name != "sign") t.base = 'f';
        }
        return t;
    }
    static const std::unordered_set<std::string_view> kFold = {"lerp",       "clamp", "max",  "min",   "pow", "step",
                                                               "smoothstep", "atan2", "fmod", "ldexp", "mad"};
    if (kFold.count(name)) {
        Type t = first;
        for (size_t i = 1; i < args.size(); ++i) t = Combine(t, args[i].type);
        if (t.Known()) {
            t.literal = false;
            t.base = 'f';
        }
        return t;
    }
    if (name == "length" || name == "distance" || name == "dot" || name == "determinant" || name == "noise")
        return Scalar('f');
    if (name == "cross") return Vector('f', 3);
    if (name == "lit") return Vector('f', 4);
    if (name == "transpose") return first.matrix ? Numeric(first.base, first.cols, first.rows, true) : Type{};
    if (name == "isnan" || name == "isinf" || name == "isfinite") {
        Type t = first;
        if (t.IsNumeric()) t.base = 'b';
        return t;
    }
    if (name == "D3DCOLORtoUBYTE4") return Vector('i', 4);
    return Type{};
}

// Each array cast's value is written once per component, with the edits made inside it; the
// list replaces the cast and its value. The edits are in their final order here.
void Walk::RepeatsWritten() {
    if (m_repeats.empty()) return;
    std::sort(m_repeats.begin(), m_repeats.end(), [](const Repeat& a, const Repeat& b) { return a.cast < b.cast; });
    std::vector<Edit> kept;
    kept.reserve(m_edits.size() + m_repeats.size());
    std::vector<Edit> own;
    size_t r = 0;
    auto range = [&](const Repeat& repeat) {
        return std::pair<size_t, size_t>(m_t[repeat.value].begin, m_t[repeat.end - 1].end);
    };
    // The list that replaces repeat r's cast and value, its value written with the edits inside it.
    auto finish = [&]() {
        const Repeat& repeat = m_repeats[r];
        std::string value;
        size_t edit = 0;
        for (size_t k = repeat.value; k < repeat.end; ++k) {
            bool replaced = false;
            while (edit < own.size() && own[edit].pos <= m_t[k].begin) {
                value += own[edit].text;
                if (own[edit].length > 0 && own[edit].pos == m_t[k].begin) replaced = true;
                ++edit;
            }
            if (!replaced) value += Text(k);
            if (k + 1 < repeat.end) value += ' ';
        }
        for (; edit < own.size(); ++edit) value += own[edit].text;
        std::string list = "{ ";
        for (int c = 0; c < repeat.count; ++c)
            list += (c ? ", " : "") + (repeat.plain ? value : "(" + value + ")") + "." + "xyzw"[c];
        const size_t begin = m_t[repeat.cast].begin, to = range(repeat).second;
        // the lines stay where they were
        list += " }" + std::string(static_cast<size_t>(std::count(m_s.begin() + static_cast<std::ptrdiff_t>(begin),
                                                                  m_s.begin() + static_cast<std::ptrdiff_t>(to), '\n')),
                                   '\n');
        kept.push_back({begin, to - begin, list, 2, m_sequence++});
        own.clear();
        ++r;
    };
    for (const Edit& e : m_edits) {
        while (r < m_repeats.size() && e.pos > range(m_repeats[r]).second) finish();
        if (r < m_repeats.size()) {
            const auto [from, to] = range(m_repeats[r]);
            // Inside the value: edits at its tokens, and closers at its end that the value's own
            // walk made.
            if (e.pos >= from && (e.pos < to || (e.pos == to && e.kind == 0 && e.sequence >= m_repeats[r].sequence))) {
                own.push_back(e);
                continue;
            }
        }
        kept.push_back(e);
    }
    while (r < m_repeats.size()) finish();
    m_edits = std::move(kept);
    std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
        if (a.pos != b.pos) return a.pos < b.pos;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.kind == 1 ? a.sequence > b.sequence : a.sequence < b.sequence;
    });
}

HlslRewrite Walk::Run() {
    HlslRewrite out;
    WordsForGlslang();
    try {
        Collect();
    } catch (const Bail&) {
        m_edits = m_words;
        std::string text;
        size_t done = 0;
        for (const Edit& e : m_edits) {
            text.append(m_s, done, e.pos - done);
            text += e.text;
            done = e.pos + e.length;
        }
        out.text = text + m_s.substr(done);
        return out;
    }
    HalfOverloadsRenamed();
    WalkBodies();
    m_edits.insert(m_edits.end(), m_words.begin(), m_words.end());
    // Effect parameters the code writes are read from copies the entry point fills.
    const std::set<std::string_view> copied(m_written.begin(), m_written.end());
    for (const auto& [name, at] : m_globalUses)
        if (copied.count(name)) Replace(at, kHlslCopyPrefix + std::string(name));
    for (const std::string_view name : copied) {
        const Global& g = m_globals[name];
        if (g.declarationEnd > 0)
            Close(m_t[g.declarationEnd].end,
                  "\nstatic " + TypeText(g.type) + " " + kHlslCopyPrefix + std::string(name) + ";");
        out.copiedParameters.emplace_back(name);
    }
    std::sort(m_writtenUniforms.begin(), m_writtenUniforms.end());
    m_writtenUniforms.erase(std::unique(m_writtenUniforms.begin(), m_writtenUniforms.end()), m_writtenUniforms.end());
    for (const auto& [body, index] : m_writtenUniforms) {
        const Param& p = m_bodyParams[body][index];
        const std::string name(m_bodyParamNames[body][index]);
        if (!p.type.IsNumeric() || p.type.elements > 0 || p.nameToken == 0) continue;
        Replace(p.nameToken, "kx_uniform_" + name);
        Close(m_t[m_bodies[body].first].end, " " + TypeText(p.type) + " " + name + " = kx_uniform_" + name + ";");
    }
    std::string prelude;
    if (m_need1DCoord) prelude += "float4 kx_tex1DCoordinate(float4 t) { return float4(t.x, 0.5, t.z, t.w); }\n";
    if (m_need1DProj) prelude += "float4 kx_tex1DProjected(float4 t) { return float4(t.x, 0.5 * t.w, t.z, t.w); }\n";
    if (m_needScalarNormalize) prelude += "float kx_normalize1(float x) { return x * rsqrt(x * x); }\n";
    if (m_needScalarReflect) prelude += "float kx_reflect1(float i, float n) { return i - 2.0 * n * (i * n); }\n";
    for (const auto& [name, text] : m_helpers) prelude += text;
    std::sort(m_edits.begin(), m_edits.end(), [](const Edit& a, const Edit& b) {
        if (a.pos != b.pos) return a.pos < b.pos;
        if (a.kind != b.kind) return a.kind < b.kind;
        return a.kind == 1 ? a.sequence > b.sequence : a.sequence < b.sequence;
    });
    RepeatsWritten();
    std::string text = prelude;
    text.reserve(m_s.size() + prelude.size() + m_edits.size() * 12);
    size_t done = 0;
    for (const Edit& e : m_edits) {
        if (e.pos < done) continue; // overlapping: the first wins
        text.append(m_s, done, e.pos - done);
        text += e.text;
        done = e.pos + e.length;
    }
    text.append(m_s, done, std::string::npos);
    out.text = std::move(text);
    out.notes = m_notes;
    return out;
}

} // namespace

HlslRewrite RewriteHlslCalls(const std::string& source, const std::string& entry) { return Walk(source, entry).Run(); }

} // namespace Platform
