#pragma once
// The effect-file language: global parameters (types, semantics, annotations, initial values,
// the shared qualifier, sampler_state blocks), HLSL structs and functions, and techniques of
// passes of state assignments. Parsing needs no device; errors carry line numbers.

#include "Platform/Effects/EffectExpressions.h"
#include "Platform/Effects/EffectPreprocessor.h"
#include "Platform/Effects/EffectStates.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Platform {

enum class EffectType {
    Void,
    Bool,
    Int,
    Float,
    String,
    Texture,
    Texture1D,
    Texture2D,
    Texture3D,
    TextureCube,
    Sampler,
    Sampler1D,
    Sampler2D,
    Sampler3D,
    SamplerCube,
    PixelShader,
    VertexShader,
};

enum class EffectClass { Scalar, Vector, MatrixRows, MatrixColumns, Object, Struct };

struct ParsedAnnotation;

// One right-hand side of a state assignment.
struct StateAssignment {
    const StateInfo* state = nullptr;
    uint32_t index = 0;       // the [n] after the state name (stage or sampler)
    uint32_t value = 0;       // numeric value (floats as their bits)
    std::string parameter;    // <name> or (name): the value comes from this parameter
    int component = -1;       // <name.y>: from this component of it
    std::string profile;      // compile vs_2_0 f(): the profile
    std::string entry;        //                      the function
    bool null = false;        // VertexShader = NULL
    bool unsupported = false; // shader arrays and the like: not buildable here
    // compile ps_2_0 f(2.0, tint): the arguments as written, bound in order to f's uniform
    // parameters (literals as constants, parameter and sampler names as those parameters).
    std::vector<std::string> arguments;
    int line = 0;
    std::string file; // the file #line or #include names where the state stands ("" for the effect)
    // VertexShader = asm { ... }: the block's text, its version ("ps_1_4", in profile), and where
    // each of its lines stands in the effect's files ("line 12: ", "name.fxh, line 3: ").
    bool assembly = false;
    std::string assemblyText;
    std::vector<std::string> assemblyLines;
    // VertexShaderConstant4[0] = ...: numbers written in the pass (when no parameter is named).
    std::vector<float> numbers;
    // AlphaRef = Level * 255;: a value that depends on parameters, worked out when the pass
    // begins (an expression of constants alone is worked out as the file is read).
    std::shared_ptr<const StateExpression> expression;
    // VertexShader = (Shaders[Index]);: the array's shaders, one of which the expression (the
    // index) chooses each time the pass begins.
    std::shared_ptr<const std::vector<StateAssignment>> choices;
    // Why this runtime cannot apply the state (unsupported): where it stands and what it is,
    // for the one line that leaves its technique out.
    std::string refusal;
};

// A register a parameter is bound to: register(c4), register(vs, c4), register(ps_2_0, s1).
struct RegisterBinding {
    char space = 'c'; // c, i, b or s
    uint32_t index = 0;
    int stage = -1; // -1 both, 0 vertex shaders, 1 pixel shaders
};

struct ParsedParameter {
    std::string name;
    std::string semantic;
    std::string typeName; // as written ("float4x4")
    EffectType type = EffectType::Void;
    EffectClass cls = EffectClass::Scalar;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 0; // array size, 0 when not an array
    bool shared = false;
    bool rowMajorQualifier = false;
    bool columnMajorQualifier = false;
    std::vector<float> value; // rows*columns*max(1,elements) numbers
    std::string stringValue;  // strings
    // DWORD BlendOperation = ADD;: a state value's name, whose number the state that uses the
    // parameter gives (value holds it once known).
    std::string stateValueName;
    std::vector<ParsedAnnotation> annotations;
    std::vector<StateAssignment> samplerStates; // sampler_state { ... }
    std::vector<RegisterBinding> registers;     // for assembly shaders
    int line = 0;
    std::string file; // as StateAssignment::file
    // A parameter of a struct type (Fog fog;) has no value of its own: its members follow it in
    // the list, each a parameter named "fog.bEnabled", with the struct's name in parent and the
    // name the shaders' code declares it by in hlslName.
    uint32_t structMembers = 0;
    std::string parent;
    std::string hlslName;
    // An element of an array of samplers (sampler S[2] = { sampler_state { ... }, ... };) is a
    // parameter of its own, "S[0]", with its own states; it follows its array in the list, whose
    // name is in parent. The shaders read the array.
    bool element = false;

    bool IsTexture() const { return type >= EffectType::Texture && type <= EffectType::TextureCube; }
    bool IsSampler() const { return type >= EffectType::Sampler && type <= EffectType::SamplerCube; }
    bool IsNumeric() const { return type == EffectType::Bool || type == EffectType::Int || type == EffectType::Float; }
};

struct ParsedAnnotation {
    ParsedParameter value;
};

struct ParsedPass {
    std::string name;
    std::vector<ParsedAnnotation> annotations;
    std::vector<StateAssignment> states;
    int line = 0;
};

struct ParsedTechnique {
    std::string name;
    std::vector<ParsedAnnotation> annotations;
    std::vector<ParsedPass> passes;
    int line = 0;
    std::string file; // as StateAssignment::file
};

// A parameter of an HLSL function, as written ("in float2 uv : TEXCOORD0").
struct HlslParameter {
    std::string text;
    std::string name;
    bool isUniform = false; // "uniform": compile arguments bind to these
    // "uniform bool b = false": what a compile statement that gives fewer arguments passes.
    std::string defaultValue;
};

// One top-level piece of HLSL: a struct, typedef, static global or function.
struct HlslChunk {
    std::string name;              // function name ("" for the others)
    std::string structName;        // a struct's name ("" for the others)
    std::string text;              // with its #line mark
    std::vector<std::string> uses; // identifiers the text mentions
    // A function with a parameter that has a type but no name ("float4 PS(float2 : TEXCOORD0)").
    // HLSL allows it; glslang crashes compiling such a function as an entry point.
    bool unnamedParameter = false;
    // Functions: what a call wrapper needs (the return type and semantic as written, the
    // parameters, whether this is a definition and where it starts).
    std::string returnType;
    std::string semantic;
    std::vector<HlslParameter> parameters;
    bool definition = false;
    int line = 0;
    std::string file; // as StateAssignment::file
    // The first type the file never declares in a function's return type or parameters
    // ("MESHVERTEX v") or a struct's members, in what ("the parameters of VS") and where it
    // stands: the HLSL compiler refuses the text naming only what it expected, the era's compiler
    // named the type.
    std::string undeclaredType;
    std::string undeclaredTypeIn;
    int undeclaredTypeLine = 0;
    std::string undeclaredTypeFile;
    // Static globals whose initial value calls a function: (name, value). The text declares them
    // without it; the entry point assigns them first.
    std::vector<std::pair<std::string, std::string>> deferred;
};

struct ParsedEffect {
    std::vector<ParsedParameter> parameters; // in declaration order
    std::vector<ParsedTechnique> techniques; // in declaration order
    // The HLSL the shaders compile from: structs, typedefs, static globals and functions as
    // written, with #line marks so compiler messages point into the effect file.
    std::string hlslCode;
    std::vector<HlslChunk> chunks; // the same text, piece by piece
    std::vector<std::string> functions;
    // What was read past without refusing the file (annotations the parser could not take, the
    // techniques of later frameworks), one "line N: ..." each.
    std::vector<std::string> notes;
    size_t laterTechniques = 0; // technique10 and technique11 blocks left out
    // The files #line and #include marks name ("" for the effect itself first).
    std::vector<std::string> files;
};

// Where a line stands in the effect's messages: "other.fx, line 12: " in a file #line or #include
// named, "line 12: " in the effect itself.
std::string EffectLineLocation(const std::string& file, int line);

// The mark before shader text that makes the HLSL compiler's messages name the text's file and
// line ("other.fx:12", "effect:12" in the effect itself). A name with '%', '"' or '\' is written
// as LineMarkText writes it; HlslMessageNamingFiles gives the compiler's messages the names back.
std::string HlslLineMark(const std::string& file, int line);
std::string HlslMessageNamingFiles(const std::string& message, const ParsedEffect& effect);

// The parser holds every token of a file at once, some eighty bytes each; real effect files are
// a few tens of KiB and a few thousand tokens. Larger files are refused before they cost memory.
constexpr size_t kMaxEffectFileBytes = size_t{4} << 20;
constexpr size_t kMaxEffectTokens = size_t{1} << 20;

// Where a line of an asm block given to the shader compiler stands in the effect file: the
// translator's "line K: message" becomes the state's own location and the message, or the
// block's first line and the message when the error names no line.
std::string AssemblyErrorLocation(const StateAssignment& shader, const std::string& error);

// Parses an effect file, after the preprocessor when it has directives. On failure answers
// false with "line N: message" (or "name, line N: message" in an included file) in error.
// Without options, includes go through the installed include reader.
bool ParseEffect(const char* text, size_t size, ParsedEffect& out, std::string& error);
bool ParseEffect(const char* text, size_t size, const EffectPreprocessOptions& options, ParsedEffect& out,
                 std::string& error);

// The HLSL declarations of the parameters a shader sees (numbers and samplers), then the HLSL
// pieces: all of them, or, given an entry point, the non-function pieces and only the
// functions the entry point reaches (so one function our compiler cannot take does not take
// down the techniques that do not use it).
std::string BuildShaderSource(const ParsedEffect& effect, const std::string& entry = "");

// Something in a shader's HLSL that the era's compiler took with a warning, and this runtime
// takes too: where the first such place is, what it is ("implicit truncation of vector type") and
// in what ("a call to Shade").
struct ShaderSourceNote {
    int line = 0;
    std::string file; // as StateAssignment::file
    std::string kind;
    std::string detail;
};

// What the HLSL compiler is given for a compile state: the source and the entry point. With
// arguments, or when the code assigns an effect parameter, the entry is a function of the
// shader's varying parameters that calls the named one with the arguments in place of its uniform
// parameters (and fills the copies the code writes first). False with the reason when the
// arguments do not fit the function.
bool ShaderSourceForCall(const ParsedEffect& effect, const StateAssignment& shader, std::string& source,
                         std::string& entry, std::string& error, std::vector<ShaderSourceNote>* notes = nullptr);

// Where the HLSL compiler refuses a shader: a type the file never declares in a function the
// shader reaches ("line N: unknown type 'X' in the parameters of F", "... in the return type of
// F") or in a struct it reaches ("... in the members of struct S"); "" when there is none.
std::string UndeclaredTypeReached(const ParsedEffect& effect, const StateAssignment& shader);

// Where the shader compiler refuses an entry point's uniform parameter of a struct type that no
// compile argument gives (glslang makes a constant block of it that cannot be laid out as the
// effect's constants are): "line N: the uniform parameter 's' of PS, a struct Scene, ..." ("" when
// there is none).
std::string UnboundUniformStruct(const ParsedEffect& effect, const StateAssignment& shader);

} // namespace Platform
