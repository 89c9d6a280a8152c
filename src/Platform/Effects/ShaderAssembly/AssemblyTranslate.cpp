// Shader assembly translated to GLSL: the instructions checked against their version, the
// declarations read, each instruction written as GLSL with its write mask and modifiers, and the
// whole shader assembled with the interface the HLSL path gives.

#include "Platform/Effects/ShaderAssembly.h"
#include "Platform/Effects/ShaderAssembly/AssemblyInstructions.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <vector>

namespace Platform {

namespace {

using namespace AssemblyDetail;

// ---------------------------------------------------------------------------------------------
// GLSL text helpers.

std::string FloatLiteral(double v) {
    const float f = static_cast<float>(v);
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, f);
    std::string s(buffer, r.ptr);
    if (s.find_first_of(".e") == std::string::npos) s += ".0";
    return s;
}

std::string Vec4Literal(const float v[4]) {
    return "vec4(" + FloatLiteral(v[0]) + ", " + FloatLiteral(v[1]) + ", " + FloatLiteral(v[2]) + ", " +
           FloatLiteral(v[3]) + ")";
}

const char kComponents[] = "xyzw";

std::string MaskText(int mask) {
    std::string s;
    for (int c = 0; c < 4; ++c)
        if (mask & (1 << c)) s += kComponents[c];
    return s;
}

// ---------------------------------------------------------------------------------------------

class Translator {
public:
    Translator(ShaderStage stage) : m_stage(stage) {}

    void Run(const std::string& text, CompiledShader& out) {
        m_tokens = Tokenize(text);
        ParseVersion();
        while (Peek().kind != Tk::End) {
            ParseInstruction();
            if (m_instrs.size() > kMaxAssemblyInstructions)
                throw Failure{m_instrs.back().line,
                              "more than " + std::to_string(kMaxAssemblyInstructions) + " instructions"};
        }
        for (Instr& in : m_instrs) Check(in);
        Declarations();
        Generate(out);
    }

private:
    // ---- tokens ----
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
    const Token& Next() {
        const Token& t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size()) ++m_pos;
        return t;
    }
    bool IsPunct(char c, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tk::Punct && t.text[0] == c;
    }

    bool IsVs() const { return (m_version & kVsAll) != 0; }
    bool Is(uint32_t versions) const { return (m_version & versions) != 0; }

    [[noreturn]] void Fail(const Instr& in, const std::string& problem) const {
        throw Failure{in.line, "instruction '" + in.written + "': " + problem};
    }

    // ---- version ----
    void ParseVersion() {
        const Token& first = Peek();
        if (first.kind != Tk::Ident) throw Failure{first.line, "the shader does not start with its version"};
        std::string name = Lower(Next().text);
        // The older dotted spelling: vs.1.1, ps.1.4, ps.2.x
        if ((name == "vs" || name == "ps") && Peek().line == first.line &&
            (IsPunct('.') || Peek().kind == Tk::Number)) {
            while (Peek().line == first.line &&
                   (Peek().kind == Tk::Number || (Peek().kind == Tk::Ident && Peek().text.size() <= 2) || IsPunct('.')))
                name += Lower(Next().text);
            for (char& c : name)
                if (c == '.') c = '_';
            if (name.size() > 2 && name[2] != '_') name.insert(2, "_");
        }
        m_versionName = name;
        m_versionLine = first.line;
        for (const VersionName& v : kVersions)
            if (name == v.name) m_version = v.version;
        if (m_version == 0)
            throw Failure{first.line, "instruction '" + name + "': not a shader version this runtime translates"};
        const bool vertex = IsVs();
        if (vertex != (m_stage == ShaderStage::Vertex))
            throw Failure{first.line, "instruction '" + name + "': a " + (vertex ? "vertex" : "pixel") +
                                          " shader where a " + (vertex ? "pixel" : "vertex") + " shader belongs"};
    }

    // ---- instructions ----
    void ParseInstruction() {
        Instr in;
        in.line = Peek().line;
        if (IsPunct('+')) {
            Next();
            in.coissue = true;
        }
        if (IsPunct('(')) {
            Next();
            in.predicated = true;
            in.predicate = ParseOperand();
            if (!IsPunct(')')) throw Failure{in.line, "a predicate is never closed"};
            Next();
        }
        const Token& opToken = Peek();
        if (opToken.kind != Tk::Ident)
            throw Failure{opToken.line, "expected an instruction but found '" + opToken.text + "'"};
        in.line = opToken.line;
        in.written = Next().text;
        std::vector<std::string> parts = SplitUnderscores(Lower(in.written));
        const OpInfo* info = nullptr;
        for (const OpInfo& o : kOps)
            if (parts[0] == o.name) info = &o;
        if (!info) {
            for (const VersionName& v : kVersions)
                if (Lower(in.written) == v.name) Fail(in, "a second version line");
            Fail(in, "not a shader instruction");
        }
        in.op = info->op;
        if (!(info->versions & m_version)) Fail(in, "not an instruction of " + m_versionName);
        parts.erase(parts.begin());
        // The comparison of if_gt, break_lt, setp_eq comes first.
        static const char* const kComparisons[] = {"gt", "lt", "ge", "le", "eq", "ne"};
        if ((in.op == Op::If || in.op == Op::Break || in.op == Op::Setp) && !parts.empty()) {
            for (const char* c : kComparisons)
                if (parts[0] == c) in.suffix = c;
            if (!in.suffix.empty()) parts.erase(parts.begin());
        }
        if (in.op == Op::Setp && in.suffix.empty()) Fail(in, "setp needs a comparison (setp_gt ...)");
        in.modifiers = std::move(parts);
        int count = info->operands;
        if (in.op == Op::If) count = in.suffix.empty() ? 1 : 2;
        if (in.op == Op::Break) count = in.suffix.empty() ? 0 : 2;
        if (count != 0) {
            in.operands.push_back(ParseOperand());
            while (IsPunct(',')) {
                Next();
                in.operands.push_back(ParseOperand());
                if (in.operands.size() > 8) Fail(in, "too many operands");
            }
        }
        if (in.op == Op::Sincos) {
            const size_t wanted = Is(VS30 | PS30) ? 2 : 4;
            if (in.operands.size() != wanted && in.operands.size() != 2)
                Fail(in, "expected " + std::to_string(wanted) + " operands but found " +
                             std::to_string(in.operands.size()));
        } else if (in.op == Op::Texld) {
            const size_t wanted = Is(PS14) ? 2 : 3;
            if (in.operands.size() != wanted)
                Fail(in, "expected " + std::to_string(wanted) + " operands but found " +
                             std::to_string(in.operands.size()));
        } else if (static_cast<size_t>(count) != in.operands.size()) {
            Fail(in, "expected " + std::to_string(count) + " operand" + (count == 1 ? "" : "s") + " but found " +
                         std::to_string(in.operands.size()));
        }
        m_instrs.push_back(std::move(in));
    }

    Operand ParseOperand() {
        Operand o;
        o.line = Peek().line;
        if (IsPunct('-')) {
            Next();
            o.negate = true;
        }
        if (IsPunct('!')) {
            Next();
            o.logicalNot = true;
        }
        if (Peek().kind == Tk::Number) {
            const Token& t = Next();
            double v = 0;
            std::string digits = t.text;
            if (!digits.empty() && (digits.back() == 'f' || digits.back() == 'F')) digits.pop_back();
            const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
            if (r.ec != std::errc() || !std::isfinite(v) || std::fabs(v) > 3.4e38)
                throw Failure{t.line, "bad number '" + t.text + "'"};
            if (v == 1.0 && IsPunct('-') && Peek(1).kind == Tk::Ident && !o.negate) {
                Next(); // 1-r0: the complement
                o.complement = true;
            } else {
                o.number = true;
                o.value = o.negate ? -v : v;
                return o;
            }
        }
        if (Peek().kind != Tk::Ident)
            throw Failure{Peek().line, "expected an operand but found " +
                                           (Peek().kind == Tk::End ? std::string("the end") : "'" + Peek().text + "'")};
        const std::string word = Next().text;
        if (EqualsNoCase(word, "true") || EqualsNoCase(word, "false")) {
            o.boolean = true;
            o.value = EqualsNoCase(word, "true") ? 1 : 0;
            return o;
        }
        std::vector<std::string> parts = SplitUnderscores(word);
        o.reg = ParseRegisterName(parts[0], o.line);
        for (size_t i = 1; i < parts.size(); ++i) o.modifiers.push_back(Lower(parts[i]));
        if (IsPunct('[')) {
            Next();
            ParseRelative(o);
        }
        while (true) {
            if (IsPunct('.') && Peek(1).kind == Tk::Ident && !o.hasSwizzle) {
                Next();
                std::vector<std::string> s = SplitUnderscores(Next().text);
                o.swizzle = Lower(s[0]);
                o.hasSwizzle = true;
                for (size_t i = 1; i < s.size(); ++i) o.modifiers.push_back(Lower(s[i]));
            } else if (Peek().kind == Tk::Ident && Peek().text[0] == '_' && Peek().line == o.line) {
                std::vector<std::string> s = SplitUnderscores(Next().text);
                for (size_t i = 1; i < s.size(); ++i) o.modifiers.push_back(Lower(s[i]));
            } else {
                break;
            }
        }
        return o;
    }

    RegRef ParseRegisterName(const std::string& written, int line) {
        RegRef r;
        r.name = written;
        const std::string n = Lower(written);
        static const struct {
            const char* name;
            RegFile file;
        } kNamed[] = {
            {"opos", RegFile::OutPos},     {"ofog", RegFile::OutFog},   {"opts", RegFile::OutPts},
            {"odepth", RegFile::DepthOut}, {"vpos", RegFile::Position}, {"vface", RegFile::Face},
            {"al", RegFile::Loop},
        };
        for (const auto& k : kNamed)
            if (n == k.name) {
                r.file = k.file;
                return r;
            }
        static const struct {
            const char* prefix;
            RegFile file;
        } kIndexed[] = {
            {"od", RegFile::OutColor}, {"ot", RegFile::OutTex}, {"oc", RegFile::ColorOut}, {"r", RegFile::Temp},
            {"v", RegFile::Input},     {"c", RegFile::Const},   {"i", RegFile::ConstInt},  {"b", RegFile::ConstBool},
            {"a", RegFile::Address},   {"t", RegFile::Texture}, {"s", RegFile::Sampler},   {"p", RegFile::Predicate},
            {"o", RegFile::Output},    {"l", RegFile::Label},
        };
        for (const auto& k : kIndexed) {
            const size_t len = std::strlen(k.prefix);
            if (n.size() < len || n.compare(0, len, k.prefix) != 0) continue;
            const std::string digits = n.substr(len);
            if (digits.empty() && k.file == RegFile::Const) {
                r.file = k.file; // c[a0.x + n]
                return r;
            }
            if (digits.empty() || digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char c) {
                    return std::isdigit(static_cast<unsigned char>(c));
                }))
                continue;
            r.file = k.file;
            r.index = std::stoi(digits);
            return r;
        }
        throw Failure{line, "'" + written + "' is not a register"};
    }

    // [a0.x + 4], [aL], [4 + a0.y]
    void ParseRelative(Operand& o) {
        bool haveRegister = false;
        int offset = 0;
        while (true) {
            if (Peek().kind == Tk::Number) {
                const Token& t = Next();
                int v = 0;
                const auto r = std::from_chars(t.text.data(), t.text.data() + t.text.size(), v);
                if (r.ec != std::errc() || r.ptr != t.text.data() + t.text.size() || v > 4096)
                    throw Failure{t.line, "bad register offset '" + t.text + "'"};
                offset += v;
            } else if (Peek().kind == Tk::Ident) {
                const std::string w = Lower(Next().text);
                if (haveRegister) throw Failure{o.line, "two address registers in one operand"};
                haveRegister = true;
                if (w == "al") {
                    o.reg.relativeLoop = true;
                } else if (w == "a0") {
                    int comp = 0;
                    if (IsPunct('.') && Peek(1).kind == Tk::Ident) {
                        Next();
                        const std::string c = Lower(Next().text);
                        const char* at = c.size() == 1 ? std::strchr("xyzwrgba", c[0]) : nullptr;
                        if (!at || c[0] == '\0') throw Failure{o.line, "bad address component '" + c + "'"};
                        comp = static_cast<int>(at - "xyzwrgba") % 4;
                    }
                    o.reg.relativeComponent = comp;
                } else {
                    throw Failure{o.line, "'" + w + "' cannot address a register"};
                }
            } else {
                throw Failure{Peek().line, "bad register address"};
            }
            if (IsPunct('+')) {
                Next();
                continue;
            }
            break;
        }
        if (!IsPunct(']')) throw Failure{Peek().line, "expected ']'"};
        Next();
        o.reg.index += offset;
        o.reg.relative = haveRegister;
    }

    // ---- checking ----
    int Limit(RegFile f) const {
        switch (f) {
        case RegFile::Temp:
            if (Is(VS11 | VS20 | PS20)) return 12;
            if (Is(kPs11To13)) return 2;
            if (Is(PS14)) return 6;
            return 32;
        case RegFile::Input:
            if (IsVs()) return 16;
            return Is(PS30) ? 10 : 2;
        case RegFile::Const:
            if (IsVs()) return 256;
            if (Is(kPs1x)) return 8;
            return Is(PS30) ? 224 : 32;
        case RegFile::ConstInt:
        case RegFile::ConstBool: return Is(kVs20Up | kPs2xUp) ? 16 : 0;
        case RegFile::Address: return IsVs() ? 1 : 0;
        case RegFile::Texture:
            if (IsVs() || Is(PS30)) return 0;
            if (Is(kPs11To13)) return 4;
            return Is(PS14) ? 6 : 8;
        case RegFile::Sampler:
            if (IsVs()) return Is(VS30) ? 4 : 0;
            return Is(kPs20Up) ? 16 : 0;
        case RegFile::Loop: return Is(kVs20Up | PS30) ? 1 : 0;
        case RegFile::Predicate: return Is(kVs2xUp | kPs2xUp) ? 1 : 0;
        case RegFile::OutPos:
        case RegFile::OutFog:
        case RegFile::OutPts: return IsVs() && !Is(VS30) ? 1 : 0;
        case RegFile::OutColor: return IsVs() && !Is(VS30) ? 2 : 0;
        case RegFile::OutTex: return IsVs() && !Is(VS30) ? 8 : 0;
        case RegFile::Output: return Is(VS30) ? 12 : 0;
        case RegFile::ColorOut: return Is(kPs20Up) ? 4 : 0;
        case RegFile::DepthOut: return Is(kPs20Up) ? 1 : 0;
        case RegFile::Position:
        case RegFile::Face: return Is(PS30) ? 1 : 0;
        case RegFile::Label: return Is(kVs20Up | kPs2xUp) ? 2048 : 0;
        }
        return 0;
    }

    void CheckRegister(const Instr& in, const RegRef& r) const {
        const int limit = Limit(r.file);
        if (limit == 0) Fail(in, "register '" + r.name + "' does not exist in " + m_versionName);
        if (r.index < 0 || r.index >= limit)
            Fail(in, "register '" + r.name + (r.relative ? "[...]" : "") + "' is beyond the " + std::to_string(limit) +
                         " of " + m_versionName);
        if (r.relative) {
            const bool relativeFile = r.file == RegFile::Const || (r.file == RegFile::Input && Is(PS30)) ||
                                      (r.file == RegFile::Output && Is(VS30));
            if (!relativeFile) Fail(in, "register '" + r.name + "' cannot be addressed relatively");
            if (r.relativeLoop && Limit(RegFile::Loop) == 0) Fail(in, "aL does not exist in " + m_versionName);
            if (!r.relativeLoop && Limit(RegFile::Address) == 0) Fail(in, "a0 does not exist in " + m_versionName);
            if (!r.relativeLoop && Is(VS11) && r.relativeComponent != 0) Fail(in, "vs_1_1 addresses with a0.x only");
        }
    }

    static bool ParseSwizzle(const std::string& s, std::array<int, 4>& out) {
        if (s.empty() || s.size() > 4) return false;
        for (size_t i = 0; i < 4; ++i) {
            const char c = s[std::min(i, s.size() - 1)];
            const char* at = std::strchr("xyzwrgba", c);
            if (!at || c == '\0') return false;
            out[i] = static_cast<int>(at - "xyzwrgba") % 4;
        }
        return true;
    }

    static bool ParseMask(const std::string& s, int& mask) {
        mask = 0;
        int last = -1;
        for (char c : s) {
            const char* at = std::strchr("xyzwrgba", c);
            if (!at || c == '\0') return false;
            const int comp = static_cast<int>(at - "xyzwrgba") % 4;
            if (comp <= last) return false;
            last = comp;
            mask |= 1 << comp;
        }
        return mask != 0;
    }

    void Check(Instr& in) {
        for (Operand& o : in.operands)
            if (!o.number && !o.boolean) {
                if (o.reg.file == RegFile::Label && in.op != Op::Call && in.op != Op::Callnz && in.op != Op::Label)
                    Fail(in, "a label is not a value");
                CheckRegister(in, o.reg);
            }
        if (in.predicated) {
            if (in.predicate.reg.file != RegFile::Predicate || in.predicate.number || in.predicate.boolean)
                Fail(in, "only p0 can predicate an instruction");
            CheckRegister(in, in.predicate.reg);
        }
        if (in.coissue && !Is(kPs1x)) Fail(in, "co-issue (+) exists in ps_1_x only");
        for (const std::string& m : in.modifiers) {
            static const char* const kKnown[] = {"sat", "pp", "centroid", "x2", "x4", "x8", "d2", "d4", "d8"};
            bool known = std::find_if(std::begin(kKnown), std::end(kKnown), [&](const char* k) { return m == k; }) !=
                         std::end(kKnown);
            if (in.op == Op::Dcl) known = true; // the usage or texture type, read below
            if (!known) Fail(in, "unknown modifier '_" + m + "'");
            if ((m == "x2" || m == "x4" || m == "x8" || m == "d2" || m == "d4" || m == "d8") && !Is(kPs1x))
                Fail(in, "the result modifier '_" + m + "' exists in ps_1_x only");
            if ((m == "x8" || m == "d4" || m == "d8") && !Is(PS14))
                Fail(in, "the result modifier '_" + m + "' exists in ps_1_4 only");
        }
        if (in.op == Op::Dcl) ReadDeclaration(in);
        if (in.op == Op::Def || in.op == Op::Defi || in.op == Op::Defb) ReadDefinition(in);
    }

    // ---- declarations ----
    struct Declared {
        std::string semantic; // "TEXCOORD1"
        int mask = 0xF;
    };

    void ReadDeclaration(const Instr& in) {
        const Operand& o = in.operands[0];
        if (o.number || o.boolean) Fail(in, "declares no register");
        std::vector<std::string> parts = SplitUnderscores(Lower(in.written));
        parts.erase(parts.begin());
        std::string usage;
        for (const std::string& p : parts)
            if (p != "pp" && p != "centroid") {
                if (!usage.empty()) Fail(in, "two usages in one declaration");
                usage = p;
            }
        int mask = 0xF;
        if (o.hasSwizzle && !ParseMask(o.swizzle, mask)) Fail(in, "bad write mask '." + o.swizzle + "'");
        const RegRef& r = o.reg;
        if (r.file == RegFile::Sampler) {
            SamplerType type = SamplerType::Tex2D;
            if (usage == "2d" || usage.empty())
                type = SamplerType::Tex2D;
            else if (usage == "cube")
                type = SamplerType::Cube;
            else if (usage == "volume")
                type = SamplerType::Volume;
            else
                Fail(in, "unknown texture type '" + usage + "'");
            m_samplerTypes[r.index] = type;
            return;
        }
        // Registers of ps_2_0 and ps_2_x (t#, v#) and vPos/vFace take no usage.
        if (usage.empty()) {
            if (r.file == RegFile::Texture || r.file == RegFile::Position || r.file == RegFile::Face ||
                (r.file == RegFile::Input && !IsVs() && !Is(PS30)))
                return;
            Fail(in, "'" + r.name + "' needs a usage (dcl_position, dcl_texcoord0 ...)");
        }
        std::string base = usage;
        int index = 0;
        while (!base.empty() && std::isdigit(static_cast<unsigned char>(base.back()))) base.pop_back();
        if (base.size() != usage.size()) {
            const std::string digits = usage.substr(base.size());
            if (digits.size() > 2) Fail(in, "bad usage index");
            index = std::stoi(digits);
        }
        const char* semantic = nullptr;
        for (const Usage& u : kUsages)
            if (base == u.dcl) semantic = u.semantic;
        if (!semantic) Fail(in, "unknown usage '" + usage + "'");
        Declared d{std::string(semantic) + std::to_string(index), mask};
        if (r.file == RegFile::Input && IsVs()) {
            // An input the device has no stream for (tangents, blend weights...) is matched to
            // the vertex layout only when drawing, as the era's runtime did: it compiles, and
            // reads the default every missing input reads.
            const int location = base == "positiont" ? (index == 0 ? 0 : -1) : VertexAttributeLocation(d.semantic);
            // A slot no stream feeds reads the default as a constant, and is named as unfed.
            m_vertexInputs[r.index] = {location < kFirstStreamlessAttribute ? location : -1, d.semantic};
            return;
        }
        // Shader model 3 passes any usage between the stages but the pixel's place (position0,
        // which vPos stands for) and the points' size (psize0, the rasteriser's).
        if (r.file == RegFile::Input && Is(PS30)) {
            if ((base == "position" || base == "psize") && index == 0)
                Fail(in, "the input '" + usage + "' cannot be passed from a vertex shader here");
            VaryingPlace(in, d.semantic);
            m_pixelInputs[r.index].push_back(d);
            return;
        }
        if (r.file == RegFile::Output && Is(VS30)) {
            if (!((base == "position" || base == "psize") && index == 0)) VaryingPlace(in, d.semantic);
            m_vertexOutputs[r.index].push_back(d);
            return;
        }
        Fail(in, "'" + r.name + "' cannot be declared with a usage");
    }

    // The location a value between the stages takes: its own (colours, texture coordinates, fog),
    // or, for another usage, the next general place, which the pass pairs by name and index.
    void VaryingPlace(const Instr& in, const std::string& semantic) {
        if (m_varyingPlaces.count(semantic)) return;
        int location = VaryingLocation(semantic);
        if (location < 0) {
            const int general =
                static_cast<int>(std::count_if(m_varyingPlaces.begin(), m_varyingPlaces.end(),
                                               [](const auto& p) { return p.second >= kFirstGeneralVarying; }));
            if (general >= kMaxGeneralVaryings)
                Fail(in, "more values passed between the stages than shader model 3 passes");
            location = kFirstGeneralVarying + general;
        }
        m_varyingPlaces[semantic] = location;
    }

    void ReadDefinition(const Instr& in) {
        const Operand& d = in.operands[0];
        const RegFile want = in.op == Op::Def    ? RegFile::Const
                             : in.op == Op::Defi ? RegFile::ConstInt
                                                 : RegFile::ConstBool;
        if (d.number || d.boolean || d.reg.file != want || d.reg.relative || d.hasSwizzle || d.negate)
            Fail(in, "defines a register of the wrong kind");
        if (in.op == Op::Defb) {
            const Operand& v = in.operands[1];
            if (!v.boolean && !v.number) Fail(in, "expected true or false");
            m_boolDefs[d.reg.index] = v.value != 0;
            return;
        }
        std::array<float, 4> values{};
        for (int k = 0; k < 4; ++k) {
            const Operand& v = in.operands[1 + k];
            if (!v.number) Fail(in, "expected a number");
            if (in.op == Op::Defi && (v.value != std::trunc(v.value) || std::fabs(v.value) > 2147483647.0))
                Fail(in, "expected a whole number");
            values[k] = static_cast<float>(v.value);
        }
        if (in.op == Op::Def) {
            // ps_1_x keeps constants within [-1, 1].
            if (Is(kPs1x))
                for (float& f : values) f = std::clamp(f, -1.0f, 1.0f);
            m_floatDefs[d.reg.index] = values;
        } else {
            m_intDefs[d.reg.index] = {static_cast<int>(values[0]), static_cast<int>(values[1]),
                                      static_cast<int>(values[2]), static_cast<int>(values[3])};
        }
    }

    // What the code uses, found before it is written: constants read, register file sizes.
    void Declarations() {
        for (const Instr& in : m_instrs) {
            if (in.op == Op::Def || in.op == Op::Defi || in.op == Op::Defb || in.op == Op::Dcl) continue;
            auto note = [&](const RegRef& r) {
                int& top = m_used[static_cast<int>(r.file)];
                top = std::max(top, r.index + 1);
                if (r.relative && r.file == RegFile::Const) m_relativeConstants = true;
                if (r.relative) m_relativeFiles.insert(static_cast<int>(r.file));
                if (r.file == RegFile::Const && !r.relative && !m_floatDefs.count(r.index))
                    m_constantTop = std::max(m_constantTop, r.index + 1);
                if (r.file == RegFile::ConstInt && !m_intDefs.count(r.index)) m_intsFromArray = true;
                if (r.file == RegFile::ConstBool && !m_boolDefs.count(r.index)) m_boolsFromArray = true;
            };
            for (const Operand& o : in.operands)
                if (!o.number && !o.boolean) {
                    note(o.reg);
                    // The matrix instructions read the registers after the one named.
                    const int extra = MatrixRows(in.op);
                    if (&o == &in.operands[2] && extra > 1) {
                        RegRef last = o.reg;
                        last.index += extra - 1;
                        if (last.index >= Limit(last.file)) Fail(in, "the matrix runs past the last register");
                        note(last);
                    }
                }
        }
        if (m_relativeConstants) m_constantTop = Limit(RegFile::Const);
    }

    static int MatrixRows(Op op) {
        switch (op) {
        case Op::M4x4:
        case Op::M3x4: return 4;
        case Op::M4x3:
        case Op::M3x3: return 3;
        case Op::M3x2: return 2;
        default: return 0;
        }
    }

    // ---- code ----
    std::string ConstArray() const { return m_stage == ShaderStage::Vertex ? "kx_VSConstants" : "kx_PSConstants"; }
    int IntBase() const { return m_constantTop; }
    int BoolBase() const { return m_constantTop + (m_intsFromArray ? 16 : 0); }
    int BumpBase() const { return BoolBase() + (m_boolsFromArray ? 4 : 0); }

    std::string RelativeIndex(const RegRef& r) const {
        std::string index = r.relativeLoop ? "kx_aL" : std::string("kx_a0.") + kComponents[r.relativeComponent];
        if (r.index) index += " + " + std::to_string(r.index);
        return index;
    }

    std::string ClampedIndex(const RegRef& r) const {
        return "clamp(" + RelativeIndex(r) + ", 0, " + std::to_string(Limit(r.file) - 1) + ")";
    }

    // The vec4 a register holds, as GLSL.
    std::string Read(const Instr& in, const RegRef& r) {
        const std::string n = std::to_string(r.index);
        switch (r.file) {
        case RegFile::Temp: return "kx_r[" + n + "]";
        case RegFile::Input:
            if (r.relative) return "kx_v[" + ClampedIndex(r) + "]";
            if (IsVs() && !m_vertexInputs.count(r.index))
                Fail(in, "'" + r.name + "' is read but never declared (dcl_position, dcl_normal ...)");
            return "kx_v[" + n + "]";
        case RegFile::Const: {
            std::string value;
            if (r.relative) {
                m_needRelativeHelper = true;
                value = "kx_rc(" + RelativeIndex(r) + ")";
            } else if (auto d = m_floatDefs.find(r.index); d != m_floatDefs.end()) {
                return Vec4Literal(d->second.data());
            } else {
                value = ConstArray() + "[" + n + "]";
            }
            if (Is(kPs1x)) value = "clamp(" + value + ", -1.0, 1.0)";
            return value;
        }
        case RegFile::Texture:
            if (Is(kPs11To13)) return "kx_t[" + n + "]";
            m_texcoordsRead.insert(r.index);
            return "kx_tc[" + n + "]";
        case RegFile::Position: return "vec4(gl_FragCoord.xy - 0.5, 0.0, 0.0)";
        case RegFile::Face: return "vec4(gl_FrontFacing ? 1.0 : -1.0)";
        case RegFile::OutPos: return "kx_oPos";
        case RegFile::OutFog: return "kx_oFog";
        case RegFile::OutPts: return "kx_oPts";
        case RegFile::OutColor: return "kx_oD[" + n + "]";
        case RegFile::OutTex: return "kx_oT[" + n + "]";
        case RegFile::Output: return r.relative ? "kx_o[" + ClampedIndex(r) + "]" : "kx_o[" + n + "]";
        case RegFile::ColorOut: return "kx_oC[" + n + "]";
        case RegFile::DepthOut: return "kx_oDepth";
        default: break;
        }
        Fail(in, "'" + r.name + "' cannot be read as a value");
    }

    std::string Swizzled(const Instr& in, const Operand& o) {
        std::string base = Read(in, o.reg);
        if (!o.hasSwizzle) return base;
        std::array<int, 4> s{};
        if (!ParseSwizzle(o.swizzle, s)) Fail(in, "bad swizzle '." + o.swizzle + "'");
        if (s == std::array<int, 4>{0, 1, 2, 3}) return base;
        std::string text = ".";
        for (int c : s) text += kComponents[c];
        return base + text;
    }

    // A source operand with its swizzle and modifiers, as a vec4.
    std::string Source(const Instr& in, const Operand& o, bool allowProjection = false) {
        if (o.number || o.boolean) Fail(in, "a number cannot be a source here");
        if (o.logicalNot) Fail(in, "'!' applies to b# and p0 only");
        const std::string x = Swizzled(in, o);
        std::string v = x;
        bool negate = o.negate;
        if (o.complement) {
            if (!Is(kPs1x)) Fail(in, "the complement (1-) exists in ps_1_x only");
            v = "(1.0 - " + v + ")";
        }
        for (const std::string& m : o.modifiers) {
            if (m == "bias") {
                v = "(" + v + " - 0.5)";
            } else if (m == "bx2") {
                v = "(2.0 * " + v + " - 1.0)";
            } else if (m == "x2") {
                v = "(2.0 * " + v + ")";
            } else if (m == "abs") {
                v = "abs(" + v + ")";
            } else if ((m == "dz" || m == "db" || m == "dw" || m == "da") && allowProjection) {
                // Read by the texture instructions of ps_1_4, which divide by z or w.
            } else {
                Fail(in, "the source modifier '_" + m + "' is not allowed here");
            }
            if ((m == "bias" || m == "bx2") && !Is(kPs1x)) Fail(in, "'_" + m + "' exists in ps_1_x only");
            if (m == "x2" && !Is(PS14)) Fail(in, "the source modifier '_x2' exists in ps_1_4 only");
        }
        if (negate) v = "(-" + v + ")";
        return v;
    }

    // The projected coordinate of ps_1_4's texld and texcrd: t0_dz divides by z, t0_dw by w.
    std::string ProjectedCoordinate(const Instr& in, const Operand& o) {
        const std::string raw = Read(in, o.reg);
        for (const std::string& m : o.modifiers) {
            if (m == "dz" || m == "db") return "vec4((" + raw + ").xy / (" + raw + ").z, 1.0, 1.0)";
            if (m == "dw" || m == "da") return "vec4((" + raw + ").xy / (" + raw + ").w, 1.0, 1.0)";
        }
        return Source(in, o, true);
    }

    std::string Scalar(const Instr& in, const Operand& o, char component = 'w') {
        return "(" + Source(in, o) + ")." + component;
    }

    // b# as a bool, with '!' applied.
    std::string BoolValue(const Instr& in, const Operand& o) {
        std::string v;
        if (o.reg.file == RegFile::ConstBool && !o.number && !o.boolean) {
            if (auto d = m_boolDefs.find(o.reg.index); d != m_boolDefs.end())
                v = d->second ? "true" : "false";
            else
                v = "(" + ConstArray() + "[" + std::to_string(BoolBase() + o.reg.index / 4) + "]." +
                    kComponents[o.reg.index % 4] + " != 0.0)";
        } else if (o.reg.file == RegFile::Predicate && !o.number && !o.boolean) {
            std::array<int, 4> s{0, 0, 0, 0};
            if (o.hasSwizzle && !ParseSwizzle(o.swizzle, s)) Fail(in, "bad swizzle '." + o.swizzle + "'");
            v = std::string("kx_p0.") + kComponents[s[0]];
        } else {
            Fail(in, "expected b# or p0");
        }
        return o.logicalNot ? "(!" + v + ")" : v;
    }

    std::string IntValue(const Instr& in, const Operand& o) {
        if (o.number || o.boolean || o.reg.file != RegFile::ConstInt) Fail(in, "expected i#");
        if (auto d = m_intDefs.find(o.reg.index); d != m_intDefs.end())
            return "ivec4(" + std::to_string(d->second[0]) + ", " + std::to_string(d->second[1]) + ", " +
                   std::to_string(d->second[2]) + ", " + std::to_string(d->second[3]) + ")";
        return "ivec4(" + ConstArray() + "[" + std::to_string(IntBase() + o.reg.index) + "])";
    }

    std::string Sampler(const Instr& in, const Operand& o, SamplerType& type) {
        if (o.number || o.boolean || o.reg.file != RegFile::Sampler || o.reg.relative) Fail(in, "expected s#");
        if (IsVs()) Fail(in, "vertex shaders read no textures on this device");
        auto t = m_samplerTypes.find(o.reg.index);
        type = t == m_samplerTypes.end() ? SamplerType::Tex2D : t->second;
        m_samplersUsed[o.reg.index] = type;
        return "kx_s" + std::to_string(o.reg.index);
    }

    // The sampler of texture stage n for ps_1_x, whose type the instruction implies.
    std::string StageSampler(const Instr& in, int stage, SamplerType type) {
        auto [it, inserted] = m_samplersUsed.emplace(stage, type);
        if (!inserted && it->second != type)
            Fail(in, "texture stage " + std::to_string(stage) + " is read as two kinds of texture");
        return "kx_s" + std::to_string(stage);
    }

    static std::string Coordinate(SamplerType type, const std::string& v) {
        return type == SamplerType::Tex2D ? "(" + v + ").xy" : "(" + v + ").xyz";
    }

    std::string Bump(int stage, int which) const {
        return ConstArray() + "[" + std::to_string(BumpBase() + stage * 2 + which / 4) + "]." + kComponents[which % 4];
    }

    int DestinationMask(const Instr& in, const Operand& d) const {
        int mask = 0xF;
        if (d.hasSwizzle && !ParseMask(d.swizzle, mask)) Fail(in, "bad write mask '." + d.swizzle + "'");
        return mask;
    }

    struct Code {
        std::string compute; // reads every source
        std::string commit;  // writes the destination
    };

    // Writes value (a vec4) to the destination with its mask, result and predicate modifiers.
    Code Write(const Instr& in, const Operand& d, const std::string& value, int produced = 0xF) {
        if (d.number || d.boolean || d.negate || d.complement || d.logicalNot) Fail(in, "bad destination");
        const int mask = DestinationMask(in, d) & produced;
        if (mask == 0) Fail(in, "the write mask names no component this instruction writes");
        for (const std::string& m : d.modifiers)
            if (m != "sat" && m != "pp" && m != "centroid")
                Fail(in, "the modifier '_" + m + "' is not allowed on a destination");
        const std::string t = "kx_w" + std::to_string(m_temp++);
        Code code;
        code.compute = "    vec4 " + t + " = " + value + ";\n";
        for (const std::string& m : in.modifiers) {
            static const struct {
                const char* name;
                const char* op;
            } kShifts[] = {{"x2", " *= 2.0"}, {"x4", " *= 4.0"},  {"x8", " *= 8.0"},
                           {"d2", " *= 0.5"}, {"d4", " *= 0.25"}, {"d8", " *= 0.125"}};
            for (const auto& s : kShifts)
                if (m == s.name) code.compute += "    " + t + s.op + ";\n";
        }
        if (std::find(in.modifiers.begin(), in.modifiers.end(), "sat") != in.modifiers.end())
            code.compute += "    " + t + " = clamp(" + t + ", 0.0, 1.0);\n";
        const std::string m = MaskText(mask);
        const RegRef& r = d.reg;
        if (r.file == RegFile::Address) {
            // vs_1_1 moves to a0 rounding down; mova rounds to the nearest.
            const std::string rounded = in.op == Op::Mova ? "floor(" + t + " + 0.5)" : "floor(" + t + ")";
            code.commit = "    kx_a0." + m + " = ivec4(" + rounded + ")." + m + ";\n";
            return code;
        }
        std::string target;
        switch (r.file) {
        case RegFile::Temp:
        case RegFile::OutPos:
        case RegFile::OutFog:
        case RegFile::OutPts:
        case RegFile::OutColor:
        case RegFile::OutTex:
        case RegFile::Output:
        case RegFile::ColorOut:
        case RegFile::DepthOut: target = Read(in, r); break;
        case RegFile::Texture:
            if (!Is(kPs11To13)) Fail(in, "'" + r.name + "' cannot be written");
            target = "kx_t[" + std::to_string(r.index) + "]";
            break;
        default: Fail(in, "'" + r.name + "' cannot be written");
        }
        if (r.file == RegFile::DepthOut) m_writesDepth = true;
        if (r.file == RegFile::OutPts) m_writesPointSize = true;
        m_written[static_cast<int>(r.file)].insert(r.index);
        if (r.file == RegFile::Output && r.relative) m_outputWrittenByIndex = true;
        if (in.predicated) {
            code.commit = "    " + target + "." + m + " = mix(" + target + "." + m + ", " + t + "." + m + ", " +
                          PredicateVector(in) + "." + m + ");\n";
        } else {
            code.commit = "    " + target + "." + m + " = " + t + "." + m + ";\n";
        }
        return code;
    }

    std::string PredicateVector(const Instr& in) {
        std::array<int, 4> s{0, 1, 2, 3};
        if (in.predicate.hasSwizzle && !ParseSwizzle(in.predicate.swizzle, s))
            Fail(in, "bad predicate swizzle '." + in.predicate.swizzle + "'");
        std::string v = "kx_p0.";
        for (int c : s) v += kComponents[c];
        return in.predicate.logicalNot ? "not(" + v + ")" : v;
    }

    const Operand& Dest(const Instr& in) const { return in.operands[0]; }

    // ---- ps_1_1 to ps_1_3 texture addressing ----
    int TexRegister(const Instr& in, const Operand& o) const {
        if (o.number || o.boolean || o.reg.file != RegFile::Texture || o.reg.relative || o.negate || o.complement)
            Fail(in, "expected t#");
        return o.reg.index;
    }

    std::string TexCoord(int n) {
        m_texcoordsRead.insert(n);
        return "kx_tc[" + std::to_string(n) + "]";
    }

    // The dot product a pad instruction left for the instruction that completes it.
    void NeedPad(const Instr& in, size_t at, int count, Op pad, int m) {
        for (int k = 1; k <= count; ++k) {
            if (at < static_cast<size_t>(k)) Fail(in, "needs the pad instructions before it");
            const Instr& p = m_instrs[at - static_cast<size_t>(k)];
            if (p.op != pad || p.operands.empty() || p.operands[0].reg.index != m - k)
                Fail(in, "needs the pad instructions before it on the registers before its own");
        }
    }

    Code TextureStageInstruction(const Instr& in, size_t at) {
        const int m = TexRegister(in, Dest(in));
        Operand dst = Dest(in);
        auto write = [&](const std::string& v) { return Write(in, dst, v); };
        auto src = [&]() { return "kx_t[" + std::to_string(TexRegister(in, in.operands[1])) + "]"; };
        auto dot = [&]() { return "dot(" + TexCoord(m) + ".xyz, " + src() + ".xyz)"; };
        switch (in.op) {
        case Op::Tex: {
            const std::string s = StageSampler(in, m, SamplerType::Tex2D);
            return write("texture(" + s + ", " + TexCoord(m) + ".xy)");
        }
        case Op::Texcoord: return write("vec4(clamp(" + TexCoord(m) + ".xyz, 0.0, 1.0), 1.0)");
        case Op::Texbem:
        case Op::Texbeml: {
            m_needBump = true;
            const std::string n = src();
            const std::string uv = TexCoord(m) + ".xy + vec2(" + Bump(m, 0) + " * " + n + ".x + " + Bump(m, 2) + " * " +
                                   n + ".y, " + Bump(m, 1) + " * " + n + ".x + " + Bump(m, 3) + " * " + n + ".y)";
            std::string v = "texture(" + StageSampler(in, m, SamplerType::Tex2D) + ", " + uv + ")";
            if (in.op == Op::Texbeml)
                v = "(" + v + " * vec4(vec3(clamp(" + n + ".z * " + Bump(m, 4) + " + " + Bump(m, 5) +
                    ", 0.0, 1.0)), 1.0))";
            return write(v);
        }
        case Op::Texreg2ar: return write("texture(" + StageSampler(in, m, SamplerType::Tex2D) + ", " + src() + ".wx)");
        case Op::Texreg2gb: return write("texture(" + StageSampler(in, m, SamplerType::Tex2D) + ", " + src() + ".yz)");
        case Op::Texreg2rgb: return write("texture(" + StageSampler(in, m, SamplerType::Tex2D) + ", " + src() + ".xy)");
        case Op::Texm3x2pad:
        case Op::Texm3x3pad: return write("vec4(" + dot() + ")");
        case Op::Texm3x2tex:
            NeedPad(in, at, 1, Op::Texm3x2pad, m);
            return write("texture(" + StageSampler(in, m, SamplerType::Tex2D) + ", vec2(kx_t[" + std::to_string(m - 1) +
                         "].x, " + dot() + "))");
        case Op::Texm3x2depth: {
            NeedPad(in, at, 1, Op::Texm3x2pad, m);
            m_writesDepth = true;
            const std::string t = "kx_w" + std::to_string(m_temp++);
            Code c;
            c.compute = "    float " + t + " = " + dot() + ";\n";
            c.commit =
                "    kx_oDepth.x = " + t + " == 0.0 ? 1.0 : kx_t[" + std::to_string(m - 1) + "].x / " + t + ";\n";
            return c;
        }
        case Op::Texm3x3tex:
        case Op::Texm3x3:
        case Op::Texm3x3spec:
        case Op::Texm3x3vspec: {
            NeedPad(in, at, 2, Op::Texm3x3pad, m);
            const std::string normal =
                "vec3(kx_t[" + std::to_string(m - 2) + "].x, kx_t[" + std::to_string(m - 1) + "].x, " + dot() + ")";
            if (in.op == Op::Texm3x3) return write("vec4(" + normal + ", 1.0)");
            if (in.op == Op::Texm3x3tex)
                return write("texture(" + StageSampler(in, m, SamplerType::Cube) + ", " + normal + ")");
            std::string eye;
            if (in.op == Op::Texm3x3spec) {
                const Operand& c = in.operands[2];
                if (c.number || c.boolean || c.reg.file != RegFile::Const) Fail(in, "expected c#");
                eye = "(" + Read(in, c.reg) + ").xyz";
            } else {
                eye = "vec3(" + TexCoord(m - 2) + ".w, " + TexCoord(m - 1) + ".w, " + TexCoord(m) + ".w)";
            }
            m_needReflect = true;
            return write("texture(" + StageSampler(in, m, SamplerType::Cube) + ", kx_reflect(" + normal + ", " + eye +
                         "))");
        }
        case Op::Texdp3: return write("vec4(" + dot() + ")");
        case Op::Texdp3tex:
            return write("texture(" + StageSampler(in, m, SamplerType::Tex2D) + ", vec2(" + dot() + ", 0.0))");
        default: break;
        }
        Fail(in, "cannot be translated");
    }

    // ---- one instruction ----
    Code Arithmetic(const Instr& in) {
        const auto& o = in.operands;
        auto S = [&](size_t i) { return Source(in, o[i]); };
        auto W = [&](const std::string& v, int produced = 0xF) { return Write(in, o[0], v, produced); };
        switch (in.op) {
        case Op::Mov:
            if (o[0].reg.file == RegFile::Address && !Is(VS11)) Fail(in, "a0 is written with mova here");
            return W(S(1));
        case Op::Mova:
            if (o[0].reg.file != RegFile::Address) Fail(in, "mova writes a0");
            return W(S(1));
        case Op::Add: return W("(" + S(1) + " + " + S(2) + ")");
        case Op::Sub: return W("(" + S(1) + " - " + S(2) + ")");
        case Op::Mul: return W("(" + S(1) + " * " + S(2) + ")");
        case Op::Mad: return W("(" + S(1) + " * " + S(2) + " + " + S(3) + ")");
        case Op::Rcp: return W("vec4(1.0 / " + Scalar(in, o[1]) + ")");
        case Op::Rsq: return W("vec4(inversesqrt(abs(" + Scalar(in, o[1]) + ")))");
        case Op::Dp3: return W("vec4(dot((" + S(1) + ").xyz, (" + S(2) + ").xyz))");
        case Op::Dp4: return W("vec4(dot(" + S(1) + ", " + S(2) + "))");
        case Op::Min: return W("min(" + S(1) + ", " + S(2) + ")");
        case Op::Max: return W("max(" + S(1) + ", " + S(2) + ")");
        case Op::Slt: return W("vec4(lessThan(" + S(1) + ", " + S(2) + "))");
        case Op::Sge: return W("vec4(greaterThanEqual(" + S(1) + ", " + S(2) + "))");
        case Op::Exp: return W("vec4(exp2(" + Scalar(in, o[1]) + "))");
        case Op::Log: return W("vec4(log2(abs(" + Scalar(in, o[1]) + ")))");
        case Op::Expp:
            if (!Is(VS11)) return W("vec4(exp2(" + Scalar(in, o[1]) + "))");
            m_needPartial = true;
            return W("kx_expp(" + Scalar(in, o[1]) + ")");
        case Op::Logp:
            if (!Is(VS11)) return W("vec4(log2(abs(" + Scalar(in, o[1]) + ")))");
            m_needPartial = true;
            return W("kx_logp(" + Scalar(in, o[1]) + ")");
        case Op::Lit: m_needLit = true; return W("kx_lit(" + S(1) + ")");
        case Op::Dst: return W("vec4(1.0, (" + S(1) + ").y * (" + S(2) + ").y, (" + S(1) + ").z, (" + S(2) + ").w)");
        case Op::Lrp: return W("mix(" + S(3) + ", " + S(2) + ", " + S(1) + ")");
        case Op::Frc: return W("fract(" + S(1) + ")");
        case Op::Abs: return W("abs(" + S(1) + ")");
        case Op::Nrm: {
            const std::string v = S(1);
            return W("(" + v + " * inversesqrt(dot((" + v + ").xyz, (" + v + ").xyz)))");
        }
        case Op::Pow: return W("vec4(pow(abs(" + Scalar(in, o[1]) + "), " + Scalar(in, o[2]) + "))");
        case Op::Crs: return W("vec4(cross((" + S(1) + ").xyz, (" + S(2) + ").xyz), 0.0)", 0x7);
        case Op::Sgn: return W("sign(" + S(1) + ")");
        case Op::Sincos: {
            const std::string a = Scalar(in, o[1]);
            return W("vec4(cos(" + a + "), sin(" + a + "), 0.0, 0.0)", 0x3);
        }
        case Op::Dp2add: return W("vec4(dot((" + S(1) + ").xy, (" + S(2) + ").xy) + " + Scalar(in, o[3], 'x') + ")");
        case Op::Cmp: return W("mix(" + S(3) + ", " + S(2) + ", greaterThanEqual(" + S(1) + ", vec4(0.0)))");
        case Op::Cnd: return W("mix(" + S(3) + ", " + S(2) + ", greaterThan(" + S(1) + ", vec4(0.5)))");
        case Op::Dsx: return W("dFdx(" + S(1) + ")");
        case Op::Dsy: return W("dFdy(" + S(1) + ")");
        case Op::M4x4:
        case Op::M4x3:
        case Op::M3x4:
        case Op::M3x3:
        case Op::M3x2: {
            const bool four = in.op == Op::M4x4 || in.op == Op::M4x3;
            const int rows = MatrixRows(in.op);
            const std::string v = S(1);
            const Operand& matrix = o[2];
            if (matrix.number || matrix.boolean || !matrix.modifiers.empty() || matrix.hasSwizzle || matrix.negate)
                Fail(in, "the matrix operand takes no swizzle or modifier");
            std::string parts[4] = {"0.0", "0.0", "0.0", "0.0"};
            for (int k = 0; k < rows; ++k) {
                RegRef row = matrix.reg;
                row.index += k;
                const std::string r = Read(in, row);
                parts[k] = four ? "dot(" + v + ", " + r + ")" : "dot((" + v + ").xyz, (" + r + ").xyz)";
            }
            return W("vec4(" + parts[0] + ", " + parts[1] + ", " + parts[2] + ", " + parts[3] + ")", (1 << rows) - 1);
        }
        case Op::Bem: {
            m_needBump = true;
            const int stage = o[0].reg.index;
            if (o[0].reg.file != RegFile::Temp) Fail(in, "bem writes r#");
            const std::string a = S(1), b = S(2);
            return W("vec4((" + a + ").x + " + Bump(stage, 0) + " * (" + b + ").x + " + Bump(stage, 2) + " * (" + b +
                         ").y, (" + a + ").y + " + Bump(stage, 1) + " * (" + b + ").x + " + Bump(stage, 3) + " * (" +
                         b + ").y, 0.0, 0.0)",
                     0x3);
        }
        case Op::Texcrd: {
            if (o[0].reg.file != RegFile::Temp) Fail(in, "texcrd writes r#");
            if (o[1].reg.file != RegFile::Texture) Fail(in, "texcrd reads t#");
            const std::string c = ProjectedCoordinate(in, o[1]);
            return W("vec4((" + c + ").xyz, 1.0)");
        }
        case Op::Texld:
        case Op::Texldp:
        case Op::Texldb:
        case Op::Texldl:
        case Op::Texldd: {
            if (Is(PS14)) {
                // texld r#, t# or r#: stage # of the destination, coordinates from the source.
                if (o[0].reg.file != RegFile::Temp) Fail(in, "texld writes r#");
                if (o[1].reg.file != RegFile::Texture && o[1].reg.file != RegFile::Temp)
                    Fail(in, "texld reads t# or r#");
                const std::string s = StageSampler(in, o[0].reg.index, SamplerType::Tex2D);
                return W("texture(" + s + ", (" + ProjectedCoordinate(in, o[1]) + ").xy)");
            }
            SamplerType type = SamplerType::Tex2D;
            const std::string s = Sampler(in, o[2], type);
            const std::string c = S(1);
            const std::string coordinate = Coordinate(type, c);
            switch (in.op) {
            case Op::Texldp:
                if (type == SamplerType::Cube) return W("texture(" + s + ", " + coordinate + ")");
                return W("texture(" + s + ", " + coordinate + " / (" + c + ").w)");
            case Op::Texldb: return W("texture(" + s + ", " + coordinate + ", (" + c + ").w)");
            case Op::Texldl: return W("textureLod(" + s + ", " + coordinate + ", (" + c + ").w)");
            case Op::Texldd:
                return W("textureGrad(" + s + ", " + coordinate + ", " + Coordinate(type, S(3)) + ", " +
                         Coordinate(type, S(4)) + ")");
            default: return W("texture(" + s + ", " + coordinate + ")");
            }
        }
        case Op::Setp: {
            static const struct {
                const char* suffix;
                const char* function;
            } kCompare[] = {{"gt", "greaterThan"},   {"lt", "lessThan"}, {"ge", "greaterThanEqual"},
                            {"le", "lessThanEqual"}, {"eq", "equal"},    {"ne", "notEqual"}};
            if (o[0].reg.file != RegFile::Predicate || o[0].number || o[0].boolean) Fail(in, "setp writes p0");
            std::string f;
            for (const auto& k : kCompare)
                if (in.suffix == k.suffix) f = k.function;
            const int mask = DestinationMask(in, o[0]);
            const std::string m = MaskText(mask);
            const std::string t = "kx_w" + std::to_string(m_temp++);
            Code c;
            c.compute = "    bvec4 " + t + " = " + f + "(" + S(1) + ", " + S(2) + ");\n";
            if (in.predicated)
                c.commit = "    kx_p0." + m + " = mix(kx_p0." + m + ", " + t + "." + m + ", " + PredicateVector(in) +
                           "." + m + ");\n";
            else
                c.commit = "    kx_p0." + m + " = " + t + "." + m + ";\n";
            return c;
        }
        default: break;
        }
        Fail(in, "cannot be translated");
    }

    std::string Comparison(const Instr& in) {
        static const struct {
            const char* suffix;
            const char* op;
        } kOps[] = {{"gt", ">"}, {"lt", "<"}, {"ge", ">="}, {"le", "<="}, {"eq", "=="}, {"ne", "!="}};
        for (const auto& k : kOps)
            if (in.suffix == k.suffix)
                return "(" + Source(in, in.operands[0]) + ").x " + k.op + " (" + Source(in, in.operands[1]) + ").x";
        Fail(in, "unknown comparison");
    }

    std::string LabelName(const Instr& in, const Operand& o) {
        if (o.number || o.boolean || o.reg.file != RegFile::Label) Fail(in, "expected a label l#");
        return "kx_l" + std::to_string(o.reg.index);
    }

    // ---- the whole shader ----
    enum class Block { If, Else, Rep, Loop };

    // The GLSL the instructions make: the code before the first label is the main program (-1),
    // each label starts a subroutine; and which subroutines each one calls.
    struct Bodies {
        std::map<int, std::string> text;
        std::map<int, std::set<int>> calls;
    };

    // Where the translation stands: the subroutine being written and the blocks open in it.
    struct Flow {
        int current = -1;
        std::string* body = nullptr;
        std::vector<Block> blocks;
        int loops = 0;
    };

    void Generate(CompiledShader& out) {
        Bodies bodies;
        Flow flow;
        flow.body = &bodies.text[-1];
        for (size_t at = 0; at < m_instrs.size(); ++at) TranslateInstruction(at, bodies, flow);
        CheckBlocksClosed(flow);
        CheckCallsDefined(bodies);
        CheckCallDepth(bodies);
        Assemble(bodies.text, out);
    }

    void TranslateInstruction(size_t at, Bodies& bodies, Flow& flow) {
        const Instr& in = m_instrs[at];
        switch (in.op) {
        case Op::Def:
        case Op::Defi:
        case Op::Defb:
        case Op::Dcl:
        case Op::Nop:
        case Op::Phase: break;
        case Op::Label: StartSubroutine(in, bodies, flow); break;
        case Op::Ret:
        case Op::Call:
        case Op::Callnz: Call(in, bodies, flow); break;
        case Op::Rep:
        case Op::Endrep:
        case Op::Loop:
        case Op::Endloop: Repeat(in, flow); break;
        case Op::If:
        case Op::Else:
        case Op::Endif:
        case Op::Break:
        case Op::Breakp: Branch(in, flow); break;
        case Op::Texkill:
        case Op::Texdepth: Discard(in, flow); break;
        default: Compute(at, flow); break;
        }
    }

    // One line of code at the depth the instruction starts at.
    static void Emit(Flow& flow, const std::string& s) {
        *flow.body += std::string(4 * (flow.blocks.size() + 1), ' ') + s + "\n";
    }

    void Open(const Instr& in, Flow& flow, Block b) const {
        if (flow.blocks.size() >= 24) Fail(in, "blocks nest deeper than 24");
        if (b == Block::Rep || b == Block::Loop) {
            if (++flow.loops > 4) Fail(in, "loops nest deeper than 4");
        }
        flow.blocks.push_back(b);
    }

    void Close(const Instr& in, Flow& flow, std::initializer_list<Block> kinds, const char* opener) const {
        if (flow.blocks.empty() || std::find(kinds.begin(), kinds.end(), flow.blocks.back()) == kinds.end())
            Fail(in, std::string("has no '") + opener + "' to close");
        if (flow.blocks.back() == Block::Rep || flow.blocks.back() == Block::Loop) --flow.loops;
        flow.blocks.pop_back();
    }

    void StartSubroutine(const Instr& in, Bodies& bodies, Flow& flow) const {
        if (!flow.blocks.empty()) Fail(in, "a label inside a block");
        flow.current = in.operands[0].reg.index;
        if (in.operands[0].reg.file != RegFile::Label) Fail(in, "expected a label l#");
        if (bodies.text.count(flow.current)) Fail(in, "the label is defined twice");
        flow.body = &bodies.text[flow.current];
    }

    void Call(const Instr& in, Bodies& bodies, Flow& flow) {
        if (in.op == Op::Ret) {
            Emit(flow, "return;");
            return;
        }
        if (in.op == Op::Call)
            Emit(flow, LabelName(in, in.operands[0]) + "();");
        else
            Emit(flow, "if (" + BoolValue(in, in.operands[1]) + ") " + LabelName(in, in.operands[0]) + "();");
        bodies.calls[flow.current].insert(in.operands[0].reg.index);
    }

    // rep and loop, and their ends.
    void Repeat(const Instr& in, Flow& flow) {
        const std::string d = std::to_string(flow.blocks.size());
        switch (in.op) {
        case Op::Rep:
            Emit(flow, "for (int kx_k" + d + " = 0, kx_n" + d + " = clamp(" + IntValue(in, in.operands[0]) +
                           ".x, 0, 255); kx_k" + d + " < kx_n" + d + "; ++kx_k" + d + ") {");
            Open(in, flow, Block::Rep);
            break;
        case Op::Endrep:
            Close(in, flow, {Block::Rep}, "rep");
            *flow.body += std::string(4 * (flow.blocks.size() + 1), ' ') + "}\n";
            break;
        case Op::Loop: {
            if (in.operands[0].reg.file != RegFile::Loop || in.operands[0].number) Fail(in, "loop counts in aL");
            const std::string i = IntValue(in, in.operands[1]);
            Emit(flow, "{");
            Emit(flow, "    int kx_saved" + d + " = kx_aL;");
            Emit(flow, "    ivec4 kx_li" + d + " = " + i + ";");
            Emit(flow, "    kx_aL = kx_li" + d + ".y;");
            Emit(flow, "    for (int kx_k" + d + " = 0; kx_k" + d + " < clamp(kx_li" + d + ".x, 0, 255); ++kx_k" + d +
                           ", kx_aL += kx_li" + d + ".z) {");
            Open(in, flow, Block::Loop);
            break;
        }
        default: {
            Close(in, flow, {Block::Loop}, "loop");
            const std::string ind(4 * (flow.blocks.size() + 1), ' ');
            *flow.body += ind + "    }\n" + ind + "    kx_aL = kx_saved" + std::to_string(flow.blocks.size()) + ";\n" +
                          ind + "}\n";
            break;
        }
        }
    }

    // if, else, endif and the breaks out of loops.
    void Branch(const Instr& in, Flow& flow) {
        switch (in.op) {
        case Op::If:
            if (in.suffix.empty())
                Emit(flow, "if (" + BoolValue(in, in.operands[0]) + ") {");
            else
                Emit(flow, "if (" + Comparison(in) + ") {");
            Open(in, flow, Block::If);
            break;
        case Op::Else:
            if (flow.blocks.empty() || flow.blocks.back() != Block::If) Fail(in, "has no 'if' to follow");
            flow.blocks.back() = Block::Else;
            *flow.body += std::string(4 * flow.blocks.size(), ' ') + "} else {\n";
            break;
        case Op::Endif:
            Close(in, flow, {Block::If, Block::Else}, "if");
            *flow.body += std::string(4 * (flow.blocks.size() + 1), ' ') + "}\n";
            break;
        default:
            if (flow.loops == 0) Fail(in, "is not inside a loop");
            if (in.op == Op::Breakp)
                Emit(flow, "if (" + BoolValue(in, in.operands[0]) + ") break;");
            else if (in.suffix.empty())
                Emit(flow, "break;");
            else
                Emit(flow, "if (" + Comparison(in) + ") break;");
            break;
        }
    }

    // texkill, and texdepth, which writes the depth from r5.
    void Discard(const Instr& in, Flow& flow) {
        const Operand& o = in.operands[0];
        if (in.op == Op::Texdepth) {
            if (o.reg.file != RegFile::Temp || o.reg.index != 5) Fail(in, "texdepth reads r5");
            m_writesDepth = true;
            Emit(flow, "kx_oDepth.x = kx_r[5].y == 0.0 ? 1.0 : kx_r[5].x / kx_r[5].y;");
            return;
        }
        std::string v;
        if (Is(kPs11To13))
            v = TexCoord(TexRegister(in, o)) + ".xyz";
        else if (Is(PS14))
            v = "(" + Read(in, o.reg) + ").xyz";
        else
            v = Source(in, o);
        const std::string zero = Is(kPs1x) ? "vec3(0.0)" : "vec4(0.0)";
        Emit(flow, "if (any(lessThan(" + v + ", " + zero + "))) discard;");
    }

    // The arithmetic and texture instructions. A co-issued pair reads all its sources before
    // either writes.
    void Compute(size_t at, Flow& flow) {
        const Instr& in = m_instrs[at];
        Code code;
        if (Is(kPs11To13) && in.op >= Op::Tex && in.op <= Op::Texm3x2depth && in.op != Op::Texkill)
            code = TextureStageInstruction(in, at);
        else
            code = Arithmetic(in);
        const bool paired = at + 1 < m_instrs.size() && m_instrs[at + 1].coissue;
        if (in.coissue) {
            *flow.body += m_pending.compute + code.compute + m_pending.commit + code.commit;
            m_pending = Code{};
        } else if (paired) {
            m_pending = code;
        } else {
            *flow.body += code.compute + code.commit;
        }
    }

    void CheckBlocksClosed(const Flow& flow) const {
        if (flow.blocks.empty()) return;
        static const char* const kNames[] = {"if", "else", "rep", "loop"};
        throw Failure{m_instrs.back().line,
                      std::string("a '") + kNames[static_cast<int>(flow.blocks.back())] + "' block is never closed"};
    }

    // Every call names a label.
    void CheckCallsDefined(const Bodies& bodies) const {
        for (const auto& [from, targets] : bodies.calls)
            for (int t : targets)
                if (!bodies.text.count(t))
                    throw Failure{m_instrs.back().line, "label l" + std::to_string(t) + " is called but never defined"};
    }

    // No subroutine reaches itself again, and calls nest at most four deep, as in the versions
    // that have them.
    void CheckCallDepth(Bodies& bodies) const {
        std::map<int, int> state; // 1 visiting, 2 done
        std::map<int, int> depth; // the deepest chain of calls below a subroutine
        std::function<void(int)> visit = [&](int f) {
            state[f] = 1;
            int deepest = 0;
            for (int t : bodies.calls[f]) {
                if (state[t] == 1) throw Failure{m_instrs.back().line, "label l" + std::to_string(t) + " calls itself"};
                if (state[t] == 0) visit(t);
                deepest = std::max(deepest, depth[t] + 1);
            }
            if (deepest > 4) throw Failure{m_instrs.back().line, "calls nest deeper than 4"};
            depth[f] = deepest;
            state[f] = 2;
        };
        for (const auto& [f, text] : bodies.text)
            if (state[f] == 0) visit(f);
    }

    // The GLSL program as it is written: its declarations (s), what main does before the
    // translated code runs (prologue) and after (epilogue), and the places taken between the stages.
    struct Program {
        std::string s = "#version 450\n";
        std::string prologue, epilogue;
        std::set<int> inputLocations, outputLocations;
        int inputCount = 0; // the input registers
        int texcoords = 0;  // the texture coordinates read (pixel shaders before 3.0)
    };

    void Assemble(const std::map<int, std::string>& bodies, CompiledShader& out) {
        Program g;
        DeclareConstants(g, out);
        DeclareSamplers(g, out);
        DeclareInputs(g, out);
        if (IsVs() && !Is(VS30))
            DeclareVertexOutputs(g, out);
        else if (IsVs())
            DeclareVertexOutputs30(g, out);
        else
            DeclarePixelOutputs(g, out);
        DeclareRegisters(g);
        WriteHelpers(g);
        // ---- code ----
        for (const auto& [label, text] : bodies)
            if (label >= 0) g.s += "void kx_l" + std::to_string(label) + "();\n";
        g.s += "void kx_program()\n{\n" + bodies.at(-1) + "}\n";
        for (const auto& [label, text] : bodies)
            if (label >= 0) g.s += "void kx_l" + std::to_string(label) + "()\n{\n" + text + "}\n";
        g.s += "void main()\n{\n" + g.prologue + "    kx_program();\n" + g.epilogue + "}\n";
        out.glsl = std::move(g.s);
    }

    // One array of constants: the float registers, then the integer and boolean ones and the bump
    // matrices where the code reads them from the array.
    void DeclareConstants(Program& g, CompiledShader& out) {
        int vec4s = m_constantTop;
        if (m_intsFromArray) vec4s += 16;
        if (m_boolsFromArray) vec4s += 4;
        if (m_needBump) vec4s += 16;
        if (vec4s <= 0) return;
        out.constantArray = ConstArray();
        out.constantVec4s = static_cast<uint32_t>(vec4s);
        g.s += "uniform vec4 " + out.constantArray + "[" + std::to_string(vec4s) + "];\n";
        auto entry = [&](const char* name, int first, int count) {
            ShaderConstant c;
            c.name = name;
            c.offset = static_cast<uint32_t>(first * 16);
            c.size = static_cast<uint32_t>(count * 16);
            c.columns = 4;
            c.rows = static_cast<uint32_t>(count);
            out.constants.push_back(c);
        };
        if (m_constantTop) entry(kAssemblyFloatRegisters, 0, m_constantTop);
        if (m_intsFromArray) entry(kAssemblyIntRegisters, IntBase(), 16);
        if (m_boolsFromArray) entry(kAssemblyBoolRegisters, BoolBase(), 4);
        if (m_needBump) entry(kAssemblyBumpMatrices, BumpBase(), 16);
    }

    void DeclareSamplers(Program& g, CompiledShader& out) {
        for (const auto& [unit, type] : m_samplersUsed) {
            const char* t = type == SamplerType::Cube     ? "samplerCube"
                            : type == SamplerType::Volume ? "sampler3D"
                                                          : "sampler2D";
            const std::string name = "kx_s" + std::to_string(unit);
            g.s += "layout(binding = " + std::to_string(unit) + ") uniform " + t + " " + name + ";\n";
            out.samplers.push_back({"", name, static_cast<uint32_t>(unit)});
        }
    }

    // An input at a location, declared once; answers the value it gives a register.
    std::string Input(Program& g, CompiledShader& out, int location, const std::string& semantic, bool scalar) {
        if (!g.inputLocations.insert(location).second)
            throw Failure{m_instrs.back().line, "two inputs declared as " + semantic};
        const std::string name = "kx_in" + std::to_string(location);
        g.s += "layout(location = " + std::to_string(location) + ") in " + (scalar ? "float " : "vec4 ") + name + ";\n";
        if (!IsVs()) out.inputs.push_back({semantic, static_cast<uint32_t>(location), scalar ? 1u : 4u});
        return scalar ? "vec4(" + name + ", 0.0, 0.0, 0.0)" : name;
    }

    // The input registers filled from the inputs as main begins, and the texture coordinates read.
    void DeclareInputs(Program& g, CompiledShader& out) {
        const int inputs = std::max(1, m_used[static_cast<int>(RegFile::Input)]);
        g.inputCount = m_relativeFiles.count(static_cast<int>(RegFile::Input)) ? Limit(RegFile::Input) : inputs;
        if (IsVs()) {
            DeclareVertexInputs(g, out);
        } else if (Is(PS30)) {
            for (const auto& [reg, list] : m_pixelInputs) {
                if (reg >= g.inputCount) continue;
                for (const Declared& d : list) {
                    const bool fog = d.semantic == "FOG0";
                    const std::string v = Input(g, out, m_varyingPlaces.at(d.semantic), d.semantic, fog);
                    const std::string m = MaskText(d.mask);
                    g.prologue += "    kx_v[" + std::to_string(reg) + "]." + m + " = " + v + "." + m + ";\n";
                }
            }
        } else {
            for (int c = 0; c < 2; ++c)
                if (c < m_used[static_cast<int>(RegFile::Input)])
                    g.prologue += "    kx_v[" + std::to_string(c) + "] = clamp(" +
                                  Input(g, out, c, "COLOR" + std::to_string(c), false) + ", 0.0, 1.0);\n";
        }
        for (int t : m_texcoordsRead) g.texcoords = std::max(g.texcoords, t + 1);
        for (int t : m_texcoordsRead)
            g.prologue += "    kx_tc[" + std::to_string(t) +
                          "] = " + Input(g, out, 2 + t, "TEXCOORD" + std::to_string(t), false) + ";\n";
    }

    // A vertex input a stream feeds is read from its attribute; one none feeds reads (0, 0, 0, 1)
    // and is listed for the pass to name.
    void DeclareVertexInputs(Program& g, CompiledShader& out) {
        for (const auto& [reg, declared] : m_vertexInputs) {
            if (reg >= g.inputCount) continue;
            const int location = declared.first;
            const std::string& semantic = declared.second;
            if (location >= 0) {
                g.prologue += "    kx_v[" + std::to_string(reg) + "] = " + Input(g, out, location, "", false) + ";\n";
                continue;
            }
            g.prologue += "    kx_v[" + std::to_string(reg) + "] = vec4(0.0, 0.0, 0.0, 1.0);\n";
            const bool listed = std::any_of(out.inputs.begin(), out.inputs.end(),
                                            [&](const ShaderVarying& v) { return v.semantic == semantic; });
            if (!listed && (out.inputs.size() < kMaxUnfedInputsListed || IsPositionSemantic(semantic)))
                out.inputs.push_back({semantic, kNoVertexStream, 4});
        }
    }

    // An output at a location, declared once, that main fills from value as it ends.
    void Output(Program& g, CompiledShader& out, int location, const std::string& semantic, const std::string& value,
                bool scalar) {
        if (!g.outputLocations.insert(location).second)
            throw Failure{m_instrs.back().line, "two outputs declared as " + semantic};
        const std::string name = "kx_out" + std::to_string(location);
        g.s +=
            "layout(location = " + std::to_string(location) + ") out " + (scalar ? "float " : "vec4 ") + name + ";\n";
        out.outputs.push_back({semantic, static_cast<uint32_t>(location), scalar ? 1u : 4u});
        g.epilogue += "    " + name + " = " + value + ";\n";
    }

    const std::set<int>& Written(RegFile f) { return m_written[static_cast<int>(f)]; }

    // The rasteriser places a vertex by its clip-space position alone; a vertex shader that never
    // writes it draws nothing, and the era's assembler refused it.
    Failure NoPosition() const {
        return Failure{m_versionLine, "the vertex shader writes no POSITION, which every vertex shader must write"};
    }

    // Vertex shaders before 3.0 write their outputs to registers of their own kinds.
    void DeclareVertexOutputs(Program& g, CompiledShader& out) {
        if (Written(RegFile::OutPos).empty()) throw NoPosition();
        g.epilogue += "    gl_Position = kx_oPos;\n";
        for (int c : Written(RegFile::OutColor))
            Output(g, out, c, "COLOR" + std::to_string(c), "clamp(kx_oD[" + std::to_string(c) + "], 0.0, 1.0)", false);
        for (int t : Written(RegFile::OutTex))
            Output(g, out, 2 + t, "TEXCOORD" + std::to_string(t), "kx_oT[" + std::to_string(t) + "]", false);
        if (!Written(RegFile::OutFog).empty()) Output(g, out, 10, "FOG0", "kx_oFog.x", true);
        if (m_writesPointSize) g.epilogue += "    gl_PointSize = kx_oPts.x;\n";
    }

    // vs_3_0 writes output registers declared with their semantics.
    void DeclareVertexOutputs30(Program& g, CompiledShader& out) {
        bool position = false;
        for (const auto& [reg, list] : m_vertexOutputs) {
            const std::string r = "kx_o[" + std::to_string(reg) + "]";
            for (const Declared& d : list) {
                int first = 0;
                while (first < 3 && !(d.mask & (1 << first))) ++first;
                if (d.semantic == "POSITION0") {
                    g.epilogue += "    gl_Position = " + r + ";\n";
                    position = Written(RegFile::Output).count(reg) > 0 || m_outputWrittenByIndex;
                } else if (d.semantic == "PSIZE0") {
                    g.epilogue += "    gl_PointSize = " + r + "." + kComponents[first] + ";\n";
                } else if (d.semantic == "FOG0") {
                    Output(g, out, 10, d.semantic, r + "." + kComponents[first], true);
                } else {
                    Output(g, out, m_varyingPlaces.at(d.semantic), d.semantic, r, false);
                }
            }
        }
        if (!position) throw NoPosition();
    }

    // The colours written are listed, so that a pass can tell a pixel shader that writes none.
    void DeclarePixelOutputs(Program& g, CompiledShader& out) {
        if (Is(kPs1x)) {
            g.s += "layout(location = 0) out vec4 kx_oC0;\n";
            g.epilogue += "    kx_oC0 = kx_r[0];\n";
            out.outputs.push_back({"COLOR0", 0, 4});
        } else {
            // Shader model 2 must write the first target's colour; model 3 may write none and
            // leave the targets as they were.
            if (!Is(PS30) && !Written(RegFile::ColorOut).count(0))
                throw Failure{m_versionLine, "the pixel shader writes no oC0, which " + m_versionName +
                                                 " must write (shader model 3 need not)"};
            for (int c : Written(RegFile::ColorOut)) {
                out.outputs.push_back({"COLOR" + std::to_string(c), static_cast<uint32_t>(c), 4});
                g.s += "layout(location = " + std::to_string(c) + ") out vec4 kx_oC" + std::to_string(c) + ";\n";
                g.epilogue += "    kx_oC" + std::to_string(c) + " = kx_oC[" + std::to_string(c) + "];\n";
            }
            if (Written(RegFile::ColorOut).empty()) {
                g.s += "layout(location = 0) out vec4 kx_oC0;\n";
                g.epilogue += "    kx_oC0 = vec4(0.0);\n";
            }
        }
        if (m_writesDepth) g.epilogue += "    gl_FragDepth = kx_oDepth.x;\n";
    }

    // A register file as an array that main clears first.
    static void RegisterArray(Program& g, const char* type, const char* name, int count) {
        count = std::max(count, 1);
        g.s += std::string(type) + " " + name + "[" + std::to_string(count) + "];\n";
        g.prologue = "    for (int k = 0; k < " + std::to_string(count) + "; ++k) " + name + "[k] = " + type +
                     "(0.0);\n" + g.prologue;
    }

    void DeclareRegisters(Program& g) {
        const bool vs = IsVs();
        auto top = [&](RegFile f) { return m_used[static_cast<int>(f)]; };
        RegisterArray(g, "vec4", "kx_r", std::max(top(RegFile::Temp), Is(kPs1x) ? 1 : 0));
        RegisterArray(g, "vec4", "kx_v", g.inputCount);
        if (!vs && !Is(PS30)) RegisterArray(g, "vec4", "kx_tc", std::max(g.texcoords, top(RegFile::Texture)));
        if (Is(kPs11To13)) RegisterArray(g, "vec4", "kx_t", top(RegFile::Texture));
        if (vs && !Is(VS30)) {
            g.s += "vec4 kx_oPos = vec4(0.0), kx_oFog = vec4(0.0), kx_oPts = vec4(0.0);\n";
            RegisterArray(g, "vec4", "kx_oD", 2);
            RegisterArray(g, "vec4", "kx_oT", 8);
        }
        if (Is(VS30)) RegisterArray(g, "vec4", "kx_o", Limit(RegFile::Output));
        if (!vs && !Is(kPs1x)) RegisterArray(g, "vec4", "kx_oC", 4);
        if (!vs) g.prologue = "    kx_oDepth = vec4(gl_FragCoord.z);\n" + g.prologue;
        if (!vs) g.s += "vec4 kx_oDepth;\n";
        g.s += "ivec4 kx_a0 = ivec4(0);\nint kx_aL = 0;\nbvec4 kx_p0 = bvec4(false);\n";
    }

    // The functions the translated code calls: a relative constant read, lit, expp and logp, and
    // the reflection of texm3x3 reads.
    void WriteHelpers(Program& g) const {
        if (m_needRelativeHelper) {
            g.s += "vec4 kx_rc(int i)\n{\n    i = clamp(i, 0, " + std::to_string(Limit(RegFile::Const) - 1) + ");\n";
            for (const auto& [reg, v] : m_floatDefs)
                g.s += "    if (i == " + std::to_string(reg) + ") return " + Vec4Literal(v.data()) + ";\n";
            g.s += "    return " + ConstArray() + "[i];\n}\n";
        }
        if (m_needLit)
            g.s += "vec4 kx_lit(vec4 s)\n{\n    vec4 d = vec4(1.0, 0.0, 0.0, 1.0);\n"
                   "    float power = clamp(s.w, -127.9961, 127.9961);\n"
                   "    if (s.x > 0.0) {\n        d.y = s.x;\n        if (s.y > 0.0) d.z = pow(s.y, power);\n    }\n"
                   "    return d;\n}\n";
        if (m_needPartial)
            g.s += "vec4 kx_expp(float x)\n{\n    return vec4(exp2(floor(x)), x - floor(x), exp2(x), 1.0);\n}\n"
                   "vec4 kx_logp(float x)\n{\n    float v = abs(x);\n    if (v == 0.0) return vec4(-3.4e38, 1.0, "
                   "-3.4e38, 1.0);\n"
                   "    float e = floor(log2(v));\n    return vec4(e, v / exp2(e), log2(v), 1.0);\n}\n";
        if (m_needReflect)
            g.s += "vec3 kx_reflect(vec3 n, vec3 e)\n{\n    float nn = dot(n, n);\n"
                   "    return nn == 0.0 ? -e : 2.0 * n * dot(n, e) / nn - e;\n}\n";
    }

    ShaderStage m_stage;
    std::vector<Token> m_tokens;
    size_t m_pos = 0;
    uint32_t m_version = 0;
    std::string m_versionName;
    std::vector<Instr> m_instrs;

    std::map<int, std::array<float, 4>> m_floatDefs;
    std::map<int, std::array<int, 4>> m_intDefs;
    std::map<int, bool> m_boolDefs;
    std::map<int, SamplerType> m_samplerTypes;                 // declared
    std::map<int, SamplerType> m_samplersUsed;                 // read
    std::map<int, std::pair<int, std::string>> m_vertexInputs; // v# -> attribute location (-1: none), semantic
    std::map<std::string, int> m_varyingPlaces;                // semantic -> location between the stages
    std::map<int, std::vector<Declared>> m_pixelInputs;
    std::map<int, std::vector<Declared>> m_vertexOutputs;
    int m_versionLine = 1;
    bool m_outputWrittenByIndex = false;
    std::set<int> m_texcoordsRead;
    std::map<int, int> m_used; // register file -> highest index + 1
    std::map<int, std::set<int>> m_written;
    std::set<int> m_relativeFiles;
    int m_constantTop = 0;
    bool m_relativeConstants = false;
    bool m_intsFromArray = false;
    bool m_boolsFromArray = false;
    bool m_needRelativeHelper = false;
    bool m_needLit = false;
    bool m_needPartial = false;
    bool m_needReflect = false;
    bool m_needBump = false;
    bool m_writesDepth = false;
    bool m_writesPointSize = false;
    int m_temp = 0;
    Code m_pending;
};

} // namespace

bool TranslateShaderAssembly(const std::string& text, ShaderStage stage, CompiledShader& out, std::string& error) {
    out = CompiledShader{};
    error.clear();
    if (text.size() > kMaxAssemblyBytes) {
        error = "line 1: the shader is longer than " + std::to_string(kMaxAssemblyBytes >> 10) + " KiB";
        return false;
    }
    try {
        Translator(stage).Run(text, out);
    } catch (const Failure& f) {
        out = CompiledShader{};
        error = "line " + std::to_string(f.line) + ": " + f.message;
        return false;
    }
    return true;
}

} // namespace Platform
