#pragma once
// The shader-assembly language as tables (internal to the effects library): the versions, the
// instructions with the versions that have them and their operand counts, the register files,
// the usages dcl names, and the parsed forms of operands and instructions the translator
// (AssemblyTranslate.cpp) works on.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Platform::AssemblyDetail {

// ---------------------------------------------------------------------------------------------
// Versions. Each version is one bit, so an instruction lists where it exists as a mask.

enum Version : uint32_t {
    VS11 = 1u << 0,
    VS20 = 1u << 1,
    VS2X = 1u << 2,
    VS30 = 1u << 3,
    PS11 = 1u << 4,
    PS12 = 1u << 5,
    PS13 = 1u << 6,
    PS14 = 1u << 7,
    PS20 = 1u << 8,
    PS2X = 1u << 9,
    PS30 = 1u << 10,
};

inline constexpr uint32_t kVsAll = VS11 | VS20 | VS2X | VS30;
inline constexpr uint32_t kVs20Up = VS20 | VS2X | VS30;
inline constexpr uint32_t kVs2xUp = VS2X | VS30;
inline constexpr uint32_t kPs1x = PS11 | PS12 | PS13 | PS14;
inline constexpr uint32_t kPs20Up = PS20 | PS2X | PS30;
inline constexpr uint32_t kPs2xUp = PS2X | PS30;
inline constexpr uint32_t kPsAll = kPs1x | kPs20Up;
inline constexpr uint32_t kPs11To13 = PS11 | PS12 | PS13;

struct VersionName {
    const char* name;
    Version version;
};
inline constexpr VersionName kVersions[] = {
    {"vs_1_1", VS11}, {"vs_2_0", VS20}, {"vs_2_x", VS2X}, {"vs_3_0", VS30}, {"ps_1_1", PS11}, {"ps_1_2", PS12},
    {"ps_1_3", PS13}, {"ps_1_4", PS14}, {"ps_2_0", PS20}, {"ps_2_x", PS2X}, {"ps_3_0", PS30},
};

// ---------------------------------------------------------------------------------------------
// The instructions, with the versions that have them and their operand count (destination
// included; -1 when it varies).

enum class Op {
    Nop,
    Mov,
    Add,
    Sub,
    Mad,
    Mul,
    Rcp,
    Rsq,
    Dp3,
    Dp4,
    Min,
    Max,
    Slt,
    Sge,
    Exp,
    Expp,
    Log,
    Logp,
    Lit,
    Dst,
    Lrp,
    Frc,
    M4x4,
    M4x3,
    M3x4,
    M3x3,
    M3x2,
    Abs,
    Nrm,
    Pow,
    Crs,
    Sgn,
    Sincos,
    Mova,
    Dp2add,
    Cmp,
    Cnd,
    Dsx,
    Dsy,
    Bem,
    Phase,
    Def,
    Defi,
    Defb,
    Dcl,
    Texkill,
    Tex,
    Texcoord,
    Texbem,
    Texbeml,
    Texreg2ar,
    Texreg2gb,
    Texreg2rgb,
    Texm3x2pad,
    Texm3x2tex,
    Texm3x3pad,
    Texm3x3tex,
    Texm3x3spec,
    Texm3x3vspec,
    Texm3x3,
    Texdp3,
    Texdp3tex,
    Texm3x2depth,
    Texdepth,
    Texcrd,
    Texld,
    Texldp,
    Texldb,
    Texldl,
    Texldd,
    Rep,
    Endrep,
    Loop,
    Endloop,
    If,
    Else,
    Endif,
    Break,
    Breakp,
    Call,
    Callnz,
    Label,
    Ret,
    Setp,
};

struct OpInfo {
    const char* name;
    Op op;
    int operands;
    uint32_t versions;
};

inline constexpr OpInfo kOps[] = {
    {"nop", Op::Nop, 0, kVsAll | kPsAll},
    {"mov", Op::Mov, 2, kVsAll | kPsAll},
    {"add", Op::Add, 3, kVsAll | kPsAll},
    {"sub", Op::Sub, 3, kVsAll | kPsAll},
    {"mad", Op::Mad, 4, kVsAll | kPsAll},
    {"mul", Op::Mul, 3, kVsAll | kPsAll},
    {"rcp", Op::Rcp, 2, kVsAll | kPs20Up},
    {"rsq", Op::Rsq, 2, kVsAll | kPs20Up},
    {"dp3", Op::Dp3, 3, kVsAll | kPsAll},
    {"dp4", Op::Dp4, 3, kVsAll | (kPsAll & ~PS11)},
    {"min", Op::Min, 3, kVsAll | kPs20Up},
    {"max", Op::Max, 3, kVsAll | kPs20Up},
    {"slt", Op::Slt, 3, kVsAll},
    {"sge", Op::Sge, 3, kVsAll},
    {"exp", Op::Exp, 2, kVsAll | kPs20Up},
    {"expp", Op::Expp, 2, kVsAll},
    {"log", Op::Log, 2, kVsAll | kPs20Up},
    {"logp", Op::Logp, 2, kVsAll},
    {"lit", Op::Lit, 2, kVsAll},
    {"dst", Op::Dst, 3, kVsAll},
    {"lrp", Op::Lrp, 4, kVs20Up | kPsAll},
    {"frc", Op::Frc, 2, kVsAll | kPs20Up},
    {"m4x4", Op::M4x4, 3, kVsAll | kPs20Up},
    {"m4x3", Op::M4x3, 3, kVsAll | kPs20Up},
    {"m3x4", Op::M3x4, 3, kVsAll | kPs20Up},
    {"m3x3", Op::M3x3, 3, kVsAll | kPs20Up},
    {"m3x2", Op::M3x2, 3, kVsAll | kPs20Up},
    {"abs", Op::Abs, 2, kVs20Up | kPs20Up},
    {"nrm", Op::Nrm, 2, kVs20Up | kPs20Up},
    {"pow", Op::Pow, 3, kVs20Up | kPs20Up},
    {"crs", Op::Crs, 3, kVs20Up | kPs20Up},
    {"sgn", Op::Sgn, 4, kVs20Up},
    {"sincos", Op::Sincos, -1, kVs20Up | kPs20Up},
    {"mova", Op::Mova, 2, kVs20Up},
    {"dp2add", Op::Dp2add, 4, kPs20Up},
    {"cmp", Op::Cmp, 4, kPsAll & ~PS11},
    {"cnd", Op::Cnd, 4, kPs1x},
    {"dsx", Op::Dsx, 2, kPs2xUp},
    {"dsy", Op::Dsy, 2, kPs2xUp},
    {"bem", Op::Bem, 3, PS14},
    {"phase", Op::Phase, 0, PS14},
    {"def", Op::Def, 5, kVsAll | kPsAll},
    {"defi", Op::Defi, 5, kVs20Up | kPs2xUp},
    {"defb", Op::Defb, 2, kVs20Up | kPs2xUp},
    {"dcl", Op::Dcl, 1, kVsAll | kPs20Up},
    {"texkill", Op::Texkill, 1, kPsAll},
    {"tex", Op::Tex, 1, kPs11To13},
    {"texcoord", Op::Texcoord, 1, kPs11To13},
    {"texbem", Op::Texbem, 2, kPs11To13},
    {"texbeml", Op::Texbeml, 2, kPs11To13},
    {"texreg2ar", Op::Texreg2ar, 2, kPs11To13},
    {"texreg2gb", Op::Texreg2gb, 2, kPs11To13},
    {"texreg2rgb", Op::Texreg2rgb, 2, PS12 | PS13},
    {"texm3x2pad", Op::Texm3x2pad, 2, kPs11To13},
    {"texm3x2tex", Op::Texm3x2tex, 2, kPs11To13},
    {"texm3x3pad", Op::Texm3x3pad, 2, kPs11To13},
    {"texm3x3tex", Op::Texm3x3tex, 2, kPs11To13},
    {"texm3x3spec", Op::Texm3x3spec, 3, kPs11To13},
    {"texm3x3vspec", Op::Texm3x3vspec, 2, kPs11To13},
    {"texm3x3", Op::Texm3x3, 2, PS12 | PS13},
    {"texdp3", Op::Texdp3, 2, PS12 | PS13},
    {"texdp3tex", Op::Texdp3tex, 2, PS12 | PS13},
    {"texm3x2depth", Op::Texm3x2depth, 2, PS13},
    {"texdepth", Op::Texdepth, 1, PS14},
    {"texcrd", Op::Texcrd, 2, PS14},
    {"texld", Op::Texld, -1, PS14 | kPs20Up},
    {"texldp", Op::Texldp, 3, kPs20Up},
    {"texldb", Op::Texldb, 3, kPs20Up},
    {"texldl", Op::Texldl, 3, VS30 | PS30},
    {"texldd", Op::Texldd, 5, kPs2xUp},
    {"rep", Op::Rep, 1, kVs20Up | kPs2xUp},
    {"endrep", Op::Endrep, 0, kVs20Up | kPs2xUp},
    {"loop", Op::Loop, 2, kVs20Up | PS30},
    {"endloop", Op::Endloop, 0, kVs20Up | PS30},
    {"if", Op::If, -1, kVs20Up | kPs2xUp},
    {"else", Op::Else, 0, kVs20Up | kPs2xUp},
    {"endif", Op::Endif, 0, kVs20Up | kPs2xUp},
    {"break", Op::Break, -1, kVs2xUp | kPs2xUp},
    {"breakp", Op::Breakp, 1, kVs2xUp | kPs2xUp},
    {"call", Op::Call, 1, kVs20Up | kPs2xUp},
    {"callnz", Op::Callnz, 2, kVs20Up | kPs2xUp},
    {"label", Op::Label, 1, kVs20Up | kPs2xUp},
    {"ret", Op::Ret, 0, kVs20Up | kPs2xUp},
    {"setp", Op::Setp, 3, kVs2xUp | kPs2xUp},
};

// ---------------------------------------------------------------------------------------------
// Registers.

enum class RegFile {
    Temp,      // r#
    Input,     // v#
    Const,     // c#
    ConstInt,  // i#
    ConstBool, // b#
    Address,   // a0
    Texture,   // t#
    Sampler,   // s#
    Loop,      // aL
    Predicate, // p0
    OutPos,    // oPos
    OutFog,    // oFog
    OutPts,    // oPts
    OutColor,  // oD#
    OutTex,    // oT#
    Output,    // o# (vs_3_0)
    ColorOut,  // oC#
    DepthOut,  // oDepth
    Position,  // vPos
    Face,      // vFace
    Label,     // l#
};

struct RegRef {
    RegFile file = RegFile::Temp;
    int index = 0;
    bool relative = false;
    bool relativeLoop = false; // aL rather than a0
    int relativeComponent = 0; // of a0
    std::string name;          // as written
};

enum class Mod { None, Neg, Bias, BiasNeg, Bx2, Bx2Neg, Comp, X2, X2Neg, Dz, Dw, Abs, AbsNeg, Not };

struct Operand {
    int line = 0;
    bool number = false;
    double value = 0;
    bool boolean = false; // true/false literal
    bool negate = false;
    bool complement = false;
    bool logicalNot = false;
    RegRef reg;
    std::vector<std::string> modifiers;
    std::string swizzle;
    bool hasSwizzle = false;
};

struct Instr {
    int line = 0;
    std::string written; // the opcode as written
    Op op = Op::Nop;
    std::string suffix; // comparison of if_gt, break_ne, setp_le
    std::vector<std::string> modifiers;
    bool coissue = false;
    bool predicated = false;
    Operand predicate;
    std::vector<Operand> operands;
};

struct Failure {
    int line;
    std::string message;
};

// Vertex input and varying semantics as dcl names them.
struct Usage {
    const char* dcl;
    const char* semantic;
};
inline constexpr Usage kUsages[] = {
    {"position", "POSITION"},
    {"blendweight", "BLENDWEIGHT"},
    {"blendindices", "BLENDINDICES"},
    {"normal", "NORMAL"},
    {"psize", "PSIZE"},
    {"texcoord", "TEXCOORD"},
    {"tangent", "TANGENT"},
    {"binormal", "BINORMAL"},
    {"tessfactor", "TESSFACTOR"},
    {"positiont", "POSITIONT"},
    {"color", "COLOR"},
    {"fog", "FOG"},
    {"depth", "DEPTH"},
    {"sample", "SAMPLE"},
};

enum class SamplerType { None, Tex2D, Cube, Volume };

// ---------------------------------------------------------------------------------------------
// Text.

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string Lower(std::string_view s);
// "add_sat_pp" -> {"add", "sat", "pp"}
std::vector<std::string> SplitUnderscores(const std::string& s);

enum class Tk { Ident, Number, Punct, End };

struct Token {
    Tk kind = Tk::End;
    std::string text;
    int line = 1;
};

// The shader's text as tokens, comments left out, ending with one End token; throws Failure on
// a character the language does not have, a comment never closed or a text too long.
std::vector<Token> Tokenize(const std::string& s);

} // namespace Platform::AssemblyDetail
