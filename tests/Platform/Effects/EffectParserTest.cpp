/*
 * Exercises the effect-file parser through its public calls. ParseEffect turns a text buffer into
 * a ParsedEffect holding parameters, techniques with passes and state assignments, function names
 * and shader chunks. BuildShaderSource, ShaderSourceForCall, AssemblyErrorLocation and
 * UndeclaredTypeReached then read that result to produce compiler input, remap assembler messages
 * or name unknown types. Each test parses an inline effect and checks either the fields the parser
 * filled or the error text it wrote, which starts with "line N: ". The helpers Parse and Find wrap
 * the length-taking entry point and the lookup of a parameter by name.
 */
#include "Platform/Effects/EffectParser.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Platform;

namespace {

// Passes the string's bytes with an explicit length, so the text needs no terminating NUL and an
// embedded NUL still reaches the parser. It returns ParseEffect's result unchanged, and error
// holds the message when that result is false.
bool Parse(const std::string& text, ParsedEffect& out, std::string& error) {
    return ParseEffect(text.data(), text.size(), out, error);
}

// Walks the parameters in declaration order and returns the first whose name matches exactly, or
// nullptr when none does. Array elements and struct members are matched by their full names, such
// as "lights[1].kind". Callers that dereference without ASSERT_NE rely on the name being present.
const ParsedParameter* Find(const ParsedEffect& e, const std::string& name) {
    for (const ParsedParameter& p : e.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

} // namespace

TEST(EffectParser, ParametersWithTypesSemanticsAnnotationsAndValues) {
    const std::string text = R"(
// material
shared float4x4 g_mViewInv : VIEWINVERSE;
float4 g_vLight : LIGHTDIRECTION < string UIName = "Sun"; float UIMin = -1.0f; > = {0, 1, 0, 1};
texture tex0 < string ResourceName = "a.tga"; >;
textureCUBE envMap;
float time = 0.5f;
int Forward = 1;
bool useFog = true;
float2 offsets[3] = { float2(1, 2), float2(3, 4), { 5, 6 } };
float3x3 m3 = 2;
row_major float4x4 rowM;
string name = "hello";
vector<float, 3> gv = float3(7, 8, 9);
sampler2D samp = sampler_state { Texture = <tex0>; MinFilter = Linear; AddressU = Clamp; };
technique T { pass P { } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    // Thirteen declarations come before the technique. The leading "// material" comment and the
    // technique itself add no parameters.
    ASSERT_EQ(e.parameters.size(), 13u);
    EXPECT_EQ(e.parameters[0].name, "g_mViewInv"); // declaration order

    const ParsedParameter* p = Find(e, "g_mViewInv");
    EXPECT_TRUE(p->shared);
    EXPECT_EQ(p->semantic, "VIEWINVERSE");
    // Without row_major a matrix is MatrixColumns. With no initializer, every component is zero,
    // which is 16 values for a 4x4.
    EXPECT_EQ(p->cls, EffectClass::MatrixColumns);
    EXPECT_EQ(p->value, std::vector<float>(16, 0.0f));

    p = Find(e, "g_vLight");
    EXPECT_EQ(p->line, 4);
    EXPECT_EQ(p->value, (std::vector<float>{0, 1, 0, 1}));
    ASSERT_EQ(p->annotations.size(), 2u);
    EXPECT_EQ(p->annotations[0].value.name, "UIName");
    EXPECT_EQ(p->annotations[0].value.stringValue, "Sun");
    // Annotations keep their written order. The float annotation's -1.0f is stored as a one-value
    // vector, and the string annotation keeps its text in stringValue.
    EXPECT_EQ(p->annotations[1].value.value, std::vector<float>{-1.0f});

    EXPECT_EQ(Find(e, "tex0")->type, EffectType::Texture);
    EXPECT_EQ(Find(e, "envMap")->type, EffectType::TextureCube);
    EXPECT_EQ(Find(e, "time")->value, std::vector<float>{0.5f});
    EXPECT_EQ(Find(e, "Forward")->type, EffectType::Int);
    // A bool initialized with true is stored as 1.0 in the float vector.
    EXPECT_EQ(Find(e, "useFog")->value, std::vector<float>{1.0f});
    EXPECT_EQ(Find(e, "offsets")->elements, 3u);
    // Element initializers may mix constructor calls and bare brace lists. All values are
    // flattened in order, so 3 elements of 2 columns give 6 floats.
    EXPECT_EQ(Find(e, "offsets")->value, (std::vector<float>{1, 2, 3, 4, 5, 6}));
    // A single scalar initializer fills every component, so 2 for a 3x3 matrix gives nine 2s.
    EXPECT_EQ(Find(e, "m3")->value, std::vector<float>(9, 2.0f));
    EXPECT_EQ(Find(e, "rowM")->cls, EffectClass::MatrixRows);
    EXPECT_EQ(Find(e, "name")->stringValue, "hello");
    // The template form vector<float, 3> yields three columns, and its float3(...) initializer
    // fills them in order.
    EXPECT_EQ(Find(e, "gv")->columns, 3u);
    EXPECT_EQ(Find(e, "gv")->value, (std::vector<float>{7, 8, 9}));

    p = Find(e, "samp");
    EXPECT_EQ(p->type, EffectType::Sampler2D);
    ASSERT_EQ(p->samplerStates.size(), 3u);
    // The Texture entry of a sampler_state keeps the name written inside the angle brackets, not a
    // number.
    EXPECT_EQ(p->samplerStates[0].parameter, "tex0");
    EXPECT_EQ(p->samplerStates[1].state->id, 6u); // min filter
    EXPECT_EQ(p->samplerStates[1].value, 2u);     // linear
    EXPECT_EQ(p->samplerStates[2].value, 3u);     // clamp
}

TEST(EffectParser, TechniquesInOrderWithPassesAndStates) {
    const std::string text = R"(
texture tex0;
float alphaRef = 128;
sampler s0 = sampler_state { Texture = (tex0); };
technique First < string Note = "x"; >
{
    pass P0
    {
        ZEnable = true;
        AlphaBlendEnable = TRUE;
        SrcBlend = SrcAlpha;
        DestBlend = D3DBLEND_INVSRCALPHA;
        CullMode = None;
        FogStart = 10.5;
        AlphaRef = <alphaRef>;
        ColorWriteEnable = RED | GREEN | BLUE;
        TextureFactor = 0xFF00FF00;
        Texture[0] = <tex0>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture | Complement;
        MinFilter[1] = Point;
        Sampler[2] = (s0);
        Lighting = false;
    }
    pass P1 { ZWriteEnable = false; }
}
technique Second { pass { Lighting = true; } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    // Techniques keep their order in the file, and a technique's annotation block is read the same
    // way as a parameter's.
    ASSERT_EQ(e.techniques.size(), 2u);
    EXPECT_EQ(e.techniques[0].name, "First");
    EXPECT_EQ(e.techniques[0].annotations.size(), 1u);
    EXPECT_EQ(e.techniques[1].name, "Second");
    ASSERT_EQ(e.techniques[0].passes.size(), 2u);
    const auto& s = e.techniques[0].passes[0].states;
    // Each of P0's 15 assignments becomes one StateAssignment in written order, and the expected
    // table lines up with them index by index. Both TRUE and true give 1, and the blend values are
    // accepted with or without the D3DBLEND_ prefix.
    ASSERT_EQ(s.size(), 15u);
    // Each row gives a state's kind, its id, the bracketed index (0 when none is written) and the
    // stored 32-bit value. FogStart's 10.5 is expected as its single-precision bit pattern
    // 0x41280000. An ORed list such as RED | GREEN | BLUE is expected as one combined value.
    // AlphaRef = <alphaRef> stores 0 here, not the parameter's 128.
    struct Expect {
        StateKind kind;
        uint32_t id, index, value;
    } expected[] = {
        {StateKind::Render, 7, 0, 1},  {StateKind::Render, 27, 0, 1},      {StateKind::Render, 19, 0, 5},
        {StateKind::Render, 20, 0, 6}, {StateKind::Render, 22, 0, 1},      {StateKind::Render, 36, 0, 0x41280000},
        {StateKind::Render, 24, 0, 0}, {StateKind::Render, 168, 0, 7},     {StateKind::Render, 60, 0, 0xFF00FF00},
        {StateKind::Texture, 0, 0, 0}, {StateKind::TextureStage, 1, 0, 4}, {StateKind::TextureStage, 2, 0, 0x12},
        {StateKind::Sampler, 6, 1, 1}, {StateKind::SamplerBind, 0, 2, 0},  {StateKind::Render, 137, 0, 0},
    };
    // SCOPED_TRACE adds the index to any failure, so a mismatch names which of the 15 rows
    // differs.
    for (size_t i = 0; i < s.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(s[i].state->kind, expected[i].kind);
        EXPECT_EQ(s[i].state->id, expected[i].id);
        EXPECT_EQ(s[i].index, expected[i].index);
        EXPECT_EQ(s[i].value, expected[i].value);
    }
    // Assignments written as <name> or (name) also record the referenced name. Index 6 is
    // AlphaRef, 9 is Texture[0] and 13 is Sampler[2].
    EXPECT_EQ(s[6].parameter, "alphaRef");
    EXPECT_EQ(s[9].parameter, "tex0");
    EXPECT_EQ(s[13].parameter, "s0");
}

TEST(EffectParser, ShaderFunctionsAndStructsGoToTheShaderSource) {
    const std::string text = R"(float4x4 wvp : WORLDVIEWPROJECTION;
struct VOut { float4 pos : POSITION; };
static const float scale = 2.0;
VOut VS(float4 p : POSITION) { VOut o; o.pos = mul(p, wvp) * scale; return o; }
float4 PS() : COLOR0 { return float4(1, 0, 0, 1); }
technique T { pass P { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    EXPECT_EQ(e.parameters.size(), 1u); // the static is not a parameter
    // Function names are listed in the order they are defined.
    EXPECT_EQ(e.functions, (std::vector<std::string>{"VS", "PS"}));
    EXPECT_NE(e.hlslCode.find("#line 2 \"effect\"\nstruct VOut"), std::string::npos);
    EXPECT_NE(e.hlslCode.find("#line 4 \"effect\"\nVOut VS("), std::string::npos);
    // A static declaration is copied into the shader text as written, initializer included.
    EXPECT_NE(e.hlslCode.find("static const float scale = 2.0;"), std::string::npos);
    const auto& states = e.techniques[0].passes[0].states;
    ASSERT_EQ(states.size(), 2u);
    // A compile statement records the profile and the entry function's name separately.
    EXPECT_EQ(states[0].profile, "vs_2_0");
    EXPECT_EQ(states[0].entry, "VS");
    EXPECT_EQ(states[1].entry, "PS");
    const std::string source = BuildShaderSource(e);
    // Without an entry name, BuildShaderSource begins with the parameter declarations with their
    // semantics removed. rfind at position 0 is a prefix test.
    EXPECT_EQ(source.rfind("float4x4 wvp;\n", 0), 0u);
}

TEST(EffectParser, ShaderSourceForAnEntryHoldsOnlyTheFunctionsItReaches) {
    const std::string text = R"(float4 Helper(float4 c) { return c * 2; }
float4 Unused() { return undefinedThing; }
float4 PS(float4 c : COLOR0) : COLOR0 { return Helper(c); }
struct S { float a; };
technique T { pass P { } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    // With an entry name, only functions reachable from it by calls are emitted. PS calls Helper,
    // while Unused is called by nothing. The struct S is emitted although PS never names it.
    const std::string source = BuildShaderSource(e, "PS");
    EXPECT_NE(source.find("float4 Helper"), std::string::npos);
    EXPECT_NE(source.find("float4 PS"), std::string::npos);
    EXPECT_NE(source.find("struct S"), std::string::npos);
    EXPECT_EQ(source.find("Unused"), std::string::npos);
    // Without an entry name, every function is emitted, Unused included.
    EXPECT_NE(BuildShaderSource(e).find("Unused"), std::string::npos);
}

// The rewrites of the shader text read it as tokens: a string or a comment holding their words
// reaches the compiler as written, while the same words in the code are rewritten.
TEST(EffectParser, ShaderTextRewritesLeaveStringsAndCommentsAsWritten) {
    const std::string text =
        R"(static const half g_k < string Note = "half h; DWORD d : vpos; sampler1D s; VECTOR v"; > = 1;
float4 PS(float2 p : vpos) : COLOR0 { DWORD d = 1; /* half DWORD : vpos sampler1D */ half h = p.x; return h * d * g_k; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    const std::string source = BuildShaderSource(e, "PS");
    EXPECT_NE(source.find("\"half h; DWORD d : vpos; sampler1D s; VECTOR v\""), std::string::npos) << source;
    EXPECT_NE(source.find("/* half DWORD : vpos sampler1D */"), std::string::npos) << source;
    // Outside strings and comments, half becomes float, DWORD becomes dword and a parameter's vpos
    // semantic is removed. The same words inside the annotation string and the block comment reach
    // the source unchanged; the string has ": vpos;", never ": vpos)".
    EXPECT_NE(source.find("static const float g_k"), std::string::npos) << source;
    EXPECT_NE(source.find("dword d = 1;"), std::string::npos) << source;
    EXPECT_NE(source.find("float h = p.x"), std::string::npos) << source;
    EXPECT_EQ(source.find(": vpos)"), std::string::npos) << source;
    // Nor do the words between a string's escaped quotes.
    const std::string escaped =
        R"(static const half g_k < string Note = "say \"half h; DWORD d : vpos\" \\"; > = 1;
float4 PS() : COLOR0 { return g_k; }
technique T { pass P { PixelShader = compile ps_3_0 PS(); } }
)";
    // The same e is parsed again. The string ends in an escaped backslash, so the final quote
    // closes it, while the two escaped quotes before it do not.
    ASSERT_TRUE(Parse(escaped, e, error)) << error;
    EXPECT_NE(BuildShaderSource(e, "PS").find(R"("say \"half h; DWORD d : vpos\" \\")"), std::string::npos);
}

// A for loop's counter read after the loop is declared before it; a counter not read after its
// loop, or declared again first, stays the loop's own.
TEST(EffectParser, ALoopCounterReadAfterItsLoopIsDeclaredBeforeIt) {
    // In these cases, a counter read after its loop is hoisted as "int i = 0; for (; ...)".
    // Counters that are unread, redeclared (float i = 2) or read only inside a later loop stay
    // put. A second loop whose counter is read afterwards is hoisted itself, or, when i was
    // already hoisted or declared in that scope, its declaration becomes a plain assignment. Each
    // of these stays as written: a loop that is an if's body, a multi-declarator init, an inner
    // nested loop, i in a comment, the member s.i, and a malformed header.
    const struct {
        const char* body;
        const char* expected; // in the source the shader compiles from
    } cases[] = {
        {"for (int i = 0; i < 4; i++) s += 1; return s + i;", "int i = 0; for (; i < 4; i++)"},
        {"for (int i = 0; i < 4; i++) { if (s > 1) break; s += 1; } s += i; return s;",
         "int i = 0; for (; i < 4; i++)"},
        {"do { for (int i = 0; i < 2; i++) s += 1; } while (s < 4); return s;", "for (int i = 0; i < 2; i++)"},
        {"for (int i = 0; i < 2; i++) s += 1; for (int i = 0; i < 3; i++) s += i; return s;",
         "for (int i = 0; i < 2; i++) s += 1; for (int i = 0; i < 3; i++)"},
        {"for (int i = 0; i < 2; i++) s += 1; float i = 2; return s * i;", "for (int i = 0; i < 2; i++)"},
        {"for (int i = 0; i < 2; i++) s += 1; for (int i = 1; i < 3; i++) s += 1; return s * i;",
         "for (int i = 0; i < 2; i++) s += 1; int i = 1; for (; i < 3; i++)"},
        {"for (int i = 0; i < 2; i++) s += 1; s += i; for (int i = 1; i < 3; i++) s += 1; return s * i;",
         "int i = 0; for (; i < 2; i++) s += 1; s += i; i = 1; for (; i < 3; i++)"},
        {"int i = 5; { for (int i = 0; i < 2; i++) s += 1; s += i; } return s;", "{ int i = 0; for (; i < 2; i++)"},
        {"int i = 5; for (int i = 0; i < 2; i++) s += 1; return s + i;", "int i = 5; i = 0; for (; i < 2; i++)"},
        {"for (int i = 0, j = 1; i < 2; i++) s += j; return s;", "for (int i = 0, j = 1; i < 2; i++)"},
        {"if (s > 0) for (int i = 0; i < 2; i++) s += 1; return s;", "if (s > 0) for (int i = 0; i < 2; i++)"},
        {"for (int i = 0; i < 2; i++) for (int j = 0; j < 2; j++) s += 1; s.x += i; return s;",
         "int i = 0; for (; i < 2; i++) for (int j = 0; j < 2; j++)"},
        {"for (int i = 0; i < 2; i++) s += 1; /* i */ return s;", "for (int i = 0; i < 2; i++)"},
        {"for (int i = 0; i < 2; i++) { s += 1; } return s.i;", "for (int i = 0; i < 2; i++)"},
        {"for (int i = 0; i < 2; i++ { s += 1; } return s + i;", "for (int i = 0; i < 2; i++ {"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Each body goes into a PS that first declares float4 s, which a technique compiles, so
        // BuildShaderSource(e, "PS") reaches it. The check only requires the expected fragment to
        // appear somewhere.
        const std::string text = std::string("float4 PS() : COLOR0 { float4 s = 0; ") + c.body +
                                 " }\ntechnique T { pass P { PixelShader = compile ps_3_0 PS(); } }\n";
        ParsedEffect e;
        std::string error;
        // Parsing succeeds even for the case with a missing ')' in the for header, so function
        // bodies are not checked for well-formed syntax here.
        ASSERT_TRUE(Parse(text, e, error)) << error;
        const std::string source = BuildShaderSource(e, "PS");
        EXPECT_NE(source.find(c.expected), std::string::npos) << source;
    }
}

TEST(EffectParser, UnsupportedButKnownConstructsAreMarkedNotRejected) {
    const std::string text = R"(
float4 PS(uniform float k) : COLOR0 { return k; }
technique A { pass { ClipPlane[0] = 0; } }
technique B { pass { PixelShader = asm { ps_1_1 mov r0, v0 }; } }
technique C { pass { PixelShader = compile ps_2_0 PS(1.0); } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    ASSERT_EQ(e.techniques.size(), 3u);
    // A ClipPlane assignment is accepted but flagged unsupported, instead of failing the parse.
    EXPECT_TRUE(e.techniques[0].passes[0].states[0].unsupported);
    // Compile arguments are kept as written, for the call the compiler is given.
    EXPECT_FALSE(e.techniques[2].passes[0].states[0].unsupported);
    EXPECT_EQ(e.techniques[2].passes[0].states[0].arguments, std::vector<std::string>{"1.0"});
    // Shader assembly is kept whole for the translator, with its version and the place of each
    // of its lines.
    const StateAssignment& assembly = e.techniques[1].passes[0].states[0];
    EXPECT_FALSE(assembly.unsupported);
    EXPECT_TRUE(assembly.assembly);
    // The text between the asm braces is kept byte for byte, leading and trailing spaces included.
    // The profile is its first word.
    EXPECT_EQ(assembly.assemblyText, " ps_1_1 mov r0, v0 ");
    EXPECT_EQ(assembly.profile, "ps_1_1");
    EXPECT_EQ(assembly.assemblyLines, std::vector<std::string>{"line 4: "});
}

// An asm block is read as its own language: ';' starts a comment in which braces and quotes
// mean nothing, and every line keeps its place, in an included file too.
TEST(EffectParser, AssemblyBlocksKeepTheirTextAndLines) {
    const std::string text = "technique T { pass {\n"
                             "  VertexShaderConstant4[4] = {1, 2, 3, 4};\n"
                             "  PixelShader = asm {\n"
                             "    ps.1.4 ; it's \"quoted\" } {\n"
                             "    /* a block\n"
                             "       comment */ mov r0, c0\n"
                             "  };\n"
                             "} }\n";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    const std::vector<StateAssignment>& states = e.techniques[0].passes[0].states;
    // VertexShaderConstant4[4] = {...} becomes a ShaderConstant state with index 4, and its four
    // numbers are kept as floats in numbers.
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].state->kind, StateKind::ShaderConstant);
    EXPECT_EQ(states[0].index, 4u);
    EXPECT_EQ(states[0].numbers, (std::vector<float>{1, 2, 3, 4}));
    // The profile written ps.1.4 is stored as ps_1_4. The ';' on that line starts an assembly
    // comment, so the quotes and braces after it neither open nor close anything.
    EXPECT_EQ(states[1].profile, "ps_1_4");
    ASSERT_EQ(states[1].assemblyLines.size(), 5u);
    EXPECT_EQ(states[1].assemblyLines[3], "line 6: ");
    // AssemblyErrorLocation rewrites an assembler "line N" into the effect's line. A message with
    // no line prefix gets the block's first line, which is 3.
    EXPECT_EQ(AssemblyErrorLocation(states[1], "line 4: instruction 'mov': trouble"),
              "line 6: instruction 'mov': trouble");
    EXPECT_EQ(AssemblyErrorLocation(states[1], "the compiler died"), "line 3: the compiler died");

    EffectPreprocessOptions options;
    // The callback fills body for any name but reports success only for body.psh, so the include
    // is resolved through this overload's options.
    options.include = [](const std::string& name, std::string& body) {
        body = "mov r0, c0\nmov r1, c1\n";
        return name == "body.psh";
    };
    // The same literal is written twice, once for the data and once for strlen, because this
    // overload takes a pointer and a length.
    ASSERT_TRUE(ParseEffect(std::string("technique T { pass {\n PixelShader = asm {\n ps_2_0\n"
                                        "#include \"body.psh\"\n mov oC0, r0\n };\n} }\n")
                                .c_str(),
                            std::strlen("technique T { pass {\n PixelShader = asm {\n ps_2_0\n"
                                        "#include \"body.psh\"\n mov oC0, r0\n };\n} }\n"),
                            options, e, error))
        << error;
    const StateAssignment& included = e.techniques[0].passes[0].states[0];
    EXPECT_EQ(AssemblyErrorLocation(included, "line 5: x"), "body.psh, line 2: x");
    EXPECT_EQ(AssemblyErrorLocation(included, "line 2: x"), "line 3: x");

    // Register bindings of parameters, for assembly shaders.
    ASSERT_TRUE(Parse("float4 a : register(c3);\nfloat4 b : register(vs, c7) : register(ps_2_0, c1);\n"
                      "sampler s : register(s2);\nfloat4 c : register(vs_2_0, foo);\ntechnique T { pass {} }\n",
                      e, error))
        << error;
    ASSERT_EQ(e.parameters.size(), 4u);
    ASSERT_EQ(e.parameters[0].registers.size(), 1u);
    EXPECT_EQ(e.parameters[0].registers[0].space, 'c');
    EXPECT_EQ(e.parameters[0].registers[0].index, 3u);
    // register(c3) with no profile gets stage -1. A vs profile gives stage 0 and a ps profile
    // gives stage 1, and c1 gives index 1 in the second binding.
    EXPECT_EQ(e.parameters[0].registers[0].stage, -1);
    ASSERT_EQ(e.parameters[1].registers.size(), 2u);
    EXPECT_EQ(e.parameters[1].registers[0].stage, 0);
    EXPECT_EQ(e.parameters[1].registers[1].stage, 1);
    EXPECT_EQ(e.parameters[1].registers[1].index, 1u);
    EXPECT_EQ(e.parameters[2].registers[0].space, 's');
    EXPECT_TRUE(e.parameters[3].registers.empty()); // not a register: left to the HLSL compiler

    EXPECT_FALSE(Parse("technique T { pass {\n PixelShader = asm { ps_2_0\n", e, error));
    // An asm block that is never closed is reported at the line where it opened, not at the end of
    // the input.
    EXPECT_EQ(error, "line 2: an asm block is never closed");
    EXPECT_FALSE(Parse("technique T { pass {\n VertexShaderConstant[256] = 1;\n} }", e, error));
    // Constant register indices above 255 are refused with the line of the assignment.
    EXPECT_EQ(error, "line 2: the register must be a whole number from 0 to 255");
}

TEST(EffectParser, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"float x = 1\ntechnique T { pass {} }", "line 2: expected ';'"},
        {"technique T {\n pass {\n  Bogus = 1;\n } }", "line 3: unknown state 'Bogus'"},
        {"technique T {\n pass {\n  SrcBlend = Sideways;\n } }", "line 3: unknown value 'Sideways'"},
        {"technique T {\n pass {\n  Texture[0] = <nothing>;\n } }", "line 3: unknown parameter 'nothing'"},
        {"float t;\ntechnique T {\n pass {\n  Texture[0] = <t>;\n } }", "line 4: 't' is not a texture"},
        {"float4 v = {1, 2, 3};\ntechnique T { pass {} }", "line 1: 'v' needs 4 initial values, not 3"},
        {"\n\nwidget w;\ntechnique T { pass {} }", "line 3: unknown type 'widget'"},
        {"float f;\n/* open comment\n\n", "line 2: unterminated comment"},
        {"string s = \"abc\ntechnique T { pass {} }", "line 1: unterminated string"},
        {"string s = \"abc\\\";\ntechnique T { pass {} }", "line 1: unterminated string"},
        {"#include \"x.fxh\"\ntechnique T { pass {} }", "line 1: cannot open include file \"x.fxh\""},
        {"float f;\n", "line 1: the effect has no technique"},
        {"technique T {\n pass {\n", "line 3: pass is never closed"},
        {"float4 VS() : POSITION {\n return 0;\n", "line 1: '{' is never closed"},
        {"float a;\nfloat a;\ntechnique T { pass {} }", "line 2: parameter 'a' is declared twice"},
        {"float a[0];\ntechnique T { pass {} }", "line 1: array size"},
        {"float a = 1e999;\ntechnique T { pass {} }", "line 1: bad number"},
        {"", "line 1: the effect has no technique"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParsedEffect e;
        std::string error;
        EXPECT_FALSE(Parse(c.text, e, error));
        // rfind at 0 is true only when error begins with the expected text, so longer messages
        // such as the full array-size text still match.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
        // A failed parse leaves no techniques in the result.
        EXPECT_TRUE(e.techniques.empty());
    }
}

TEST(EffectParser, NumericStateValuesHoldThirtyTwoBits) {
    // Negative numbers are stored as their two's complement; anything wider than 32 bits is an
    // error, in a pass and in a sampler_state block alike.
    struct Case {
        // These cases cover -1, which wraps to 0xFFFFFFFF, and -2147483648, the lowest value kept.
        // -2147483649 is one below the signed 32-bit range and 4294967296 one above the unsigned
        // range. Exponent forms such as -3e9 and 1e300 are range-checked the same way.
        const char* number;
        bool ok;
        uint32_t value;
    } cases[] = {
        {"-1", true, 0xFFFFFFFFu},
        {"-2147483648", true, 0x80000000u},
        {"4294967295", true, 0xFFFFFFFFu},
        {"0x80", true, 0x80u},
        {"-2147483649", false, 0},
        {"4294967296", false, 0},
        {"-3e9", false, 0},
        {"1e300", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        const std::string inPass = std::string("technique T {\n pass {\n  StencilRef = ") + c.number + ";\n } }";
        const std::string inSampler = std::string("texture t;\nsampler s = sampler_state {\n MinFilter = ") + c.number +
                                      ";\n};\ntechnique T { pass { } }";
        ParsedEffect e;
        std::string error;
        ASSERT_EQ(Parse(inPass, e, error), c.ok) << error;
        if (c.ok)
            EXPECT_EQ(e.techniques[0].passes[0].states[0].value, c.value);
        else
            EXPECT_EQ(error.rfind("line 3: value out of range for state", 0), 0u) << error;
        ASSERT_EQ(Parse(inSampler, e, error), c.ok) << error;
        if (c.ok)
            EXPECT_EQ(Find(e, "s")->samplerStates[0].value, c.value);
        else
            EXPECT_EQ(error.rfind("line 3: value out of range for state", 0), 0u) << error;
    }
}

TEST(EffectParser, FunctionsWithAnUnnamedParameterAreMarked) {
    // The shader compiler cannot take such a function as an entry point, so the parser marks
    // it; a named parameter in any of its forms must not be marked.
    struct Case {
        const char* function;
        bool unnamed;
    } cases[] = {
        {"float4 F(float2 uv : TEXCOORD0) : COLOR0 { return 1; }", false},
        {"float4 F() : COLOR0 { return 1; }", false},
        {"float4 F(void) : COLOR0 { return 1; }", false},
        {"float4 F(in float4 c : COLOR0, uniform float k, out float d : DEPTH) : COLOR0 { return 1; }", false},
        {"float4 F(vector<float, 2> uv : TEXCOORD0) : COLOR0 { return 1; }", false},
        {"float4 F(float2 uv[2] : TEXCOORD0, float k = float2(1, 2).x) : COLOR0 { return 1; }", false},
        {"float4 F(float4 sample : COLOR0) : COLOR0 { return sample; }", false},
        {"float4 F(float2 /* uv */ : TEXCOORD0) : COLOR0 { return 1; }", true},
        {"float4 F(float2 uv : TEXCOORD0, float) : COLOR0 { return 1; }", true},
        {"float4 F(in float4 : COLOR0) : COLOR0 { return 1; }", true},
        {"float4 F(vector<float, 2> : TEXCOORD0) : COLOR0 { return 1; }", true},
        {"float4 F(float);", false}, // a declaration only: its definition names them
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ParsedEffect e;
        std::string error;
        // Each function is parsed alone with an empty technique, so the effect holds exactly one
        // chunk. "sample" counts as a name, and a comment in place of the name does not count.
        // Array sizes and default values after a name do not hide it, and a declaration ending in
        // ';' is never marked.
        ASSERT_TRUE(Parse(std::string(c.function) + "\ntechnique T { pass { } }", e, error)) << error;
        ASSERT_EQ(e.chunks.size(), 1u);
        EXPECT_EQ(e.chunks[0].unnamedParameter, c.unnamed);
    }
}

TEST(EffectParser, HostileInputEndsCleanly) {
    // Deep nesting, truncation at every byte and stray bytes must end in a clean answer.
    std::string deep = "float4 v = " + std::string(5000, '{') + "1" + std::string(5000, '}') + ";";
    ParsedEffect e;
    std::string error;
    // 5000 nested braces in an initializer are refused with an error that mentions nesting depth.
    EXPECT_FALSE(Parse(deep, e, error));
    EXPECT_NE(error.find("nested too deeply"), std::string::npos);

    const std::string good = R"(texture tex0;
sampler2D s = sampler_state { Texture = <tex0>; MinFilter = Linear; };
float4 c < string a = "b"; > = float4(1, 2, 3, 4);
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(s, uv) * c; }
technique T { pass P { Lighting = false; Texture[0] = <tex0>; PixelShader = compile ps_2_0 PS(); } }
)";
    ASSERT_TRUE(Parse(good, e, error)) << error;
    // Every prefix of a valid effect is parsed and the results are ignored. Only that each call
    // returns is checked.
    for (size_t cut = 0; cut < good.size(); ++cut) {
        const std::string part = good.substr(0, cut);
        ParseEffect(part.data(), part.size(), e, error);
    }
    std::string noisy = good;
    // Offset 40 is the last letter of sampler_state on the second line. A control byte there gives
    // an "unexpected character" error.
    noisy[40] = '\x01';
    EXPECT_FALSE(Parse(noisy, e, error));
    EXPECT_NE(error.find("unexpected character"), std::string::npos);
}

TEST(EffectParser, TerminatingNulAndUtf8MarkAreAccepted) {
    std::string text = "\xEF\xBB\xBF"
                       "float f = 1;\ntechnique T { pass { } }";
    // A UTF-8 byte-order mark at the start and a single NUL at the very end are both accepted.
    text.push_back('\0');
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), e, error)) << error;
    EXPECT_EQ(e.parameters.size(), 1u);
    std::string inner = "float f = 1;";
    inner.push_back('\0');
    inner += "\ntechnique T { pass { } }";
    EXPECT_FALSE(ParseEffect(inner.data(), inner.size(), e, error)); // a NUL inside is still an error
}

// Parameters are looked up by name for each declaration and each state that names one; a file
// with tens of thousands of them took minutes when each lookup walked the list.
TEST(EffectParser, TensOfThousandsOfParametersAreAnEffect) {
    std::string text;
    // 50,000 floats plus one texture make 50,001 parameters. The pass names the last of each, so
    // its lookups must find entries at the end of the list.
    for (int i = 0; i < 50000; ++i) text += "float u" + std::to_string(i) + ";\n";
    text += "texture t49999;\ntechnique T { pass { AlphaRef = <u49999>; Texture[0] = <t49999>; } }\n";
    ParsedEffect out;
    std::string error;
    ASSERT_TRUE(Parse(text, out, error)) << error;
    EXPECT_EQ(out.parameters.size(), 50001u);
    EXPECT_NE(Find(out, "u12345"), nullptr);
    // A name repeated from the middle of the list must still be caught, so the duplicate check
    // covers every earlier name.
    EXPECT_FALSE(Parse(text + "float u25000;\n", out, error));
    EXPECT_NE(error.find("parameter 'u25000' is declared twice"), std::string::npos) << error;
}

// The parser holds every token at once; without bounds 10 MB of braces took over a GiB.
TEST(EffectParser, FilesTooLargeOrWithTooManyTokensAreRefusedUpFront) {
    ParsedEffect out;
    std::string error;
    const std::string technique = "technique T { pass { Lighting = true; } }\n";

    std::string tooLarge = technique;
    // A valid technique is padded with spaces to one byte over kMaxEffectFileBytes, and the file
    // is refused on size alone. The message names the 4 MiB limit, and no techniques are kept.
    tooLarge.resize(kMaxEffectFileBytes + 1, ' ');
    EXPECT_FALSE(Parse(tooLarge, out, error));
    EXPECT_NE(error.find("more than the 4 MiB an effect file may have"), std::string::npos) << error;
    EXPECT_TRUE(out.techniques.empty());
    // Ten million braces are refused as well, since they also exceed the byte limit.
    EXPECT_FALSE(Parse(std::string(10'000'000, '{'), out, error));

    // Just within the size bound but a token a byte.
    EXPECT_FALSE(Parse(std::string(kMaxEffectFileBytes, '{'), out, error));
    // kMaxEffectFileBytes braces pass the size check, but every brace is a token. The message
    // quotes kMaxEffectTokens - 1 as the count exceeded.
    EXPECT_NE(error.find("more than " + std::to_string(kMaxEffectTokens - 1) + " tokens"), std::string::npos) << error;

    // Padding up to the bound is still an effect.
    std::string padded = technique;
    // Whitespace adds no tokens, so a file of exactly kMaxEffectFileBytes is within the limit and
    // parses.
    padded.resize(kMaxEffectFileBytes, ' ');
    EXPECT_TRUE(Parse(padded, out, error)) << error;
    EXPECT_EQ(out.techniques.size(), 1u);
}

// Shader variables hold a shader that passes name, as if written in the pass.
TEST(EffectParser, ShaderVariablesAreRunByThePassesThatNameThem) {
    const std::string text = "VertexShader transform = asm { vs_1_1\n dcl_position v0\n mov oPos, v0\n };\n"
                             "PixelShader flat = compile ps_2_0 Flat();\n"
                             "float4 Flat() : COLOR0 { return 1; }\n"
                             "technique T { pass { VertexShader = (transform); PixelShader = <flat>; } }\n";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    // Shader variables are not parameters, so this effect has none.
    EXPECT_TRUE(e.parameters.empty());
    const std::vector<StateAssignment>& states = e.techniques[0].passes[0].states;
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0].state->kind, StateKind::VertexShader);
    EXPECT_TRUE(states[0].assembly);
    EXPECT_FALSE(states[0].unsupported);
    EXPECT_EQ(states[0].assemblyLines.front(), "line 1: ");
    EXPECT_EQ(states[1].state->kind, StateKind::PixelShader);
    EXPECT_EQ(states[1].profile, "ps_2_0");
    // <flat> takes over the variable's compile statement, profile and entry, even though Flat is
    // defined after the variable.
    EXPECT_EQ(states[1].entry, "Flat");

    EXPECT_FALSE(Parse("PixelShader p = asm { ps_2_0\n mov oC0, c0\n };\n"
                       "technique T { pass {\n VertexShader = (p);\n} }\n",
                       e, error));
    EXPECT_EQ(error, "line 5: 'p' is not a vertex shader");
    // Shader variables without a value hold no shader; an array of them needs its size.
    ASSERT_TRUE(Parse("PixelShader p[2];\nVertexShader v;\n"
                      "technique T { pass { PixelShader = (p[1]); VertexShader = <v>; } }\n",
                      e, error))
        << error;
    // Shader variables declared without a value, both the array element p[1] and v, set their
    // states to null.
    EXPECT_TRUE(e.techniques[0].passes[0].states[0].null);
    EXPECT_TRUE(e.techniques[0].passes[0].states[1].null);
    // An unsized shader array must have an initializer, so the ';' after p[] is reported where '='
    // was expected.
    EXPECT_FALSE(Parse("PixelShader p[];\ntechnique T { pass {} }\n", e, error));
    EXPECT_EQ(error, "line 1: expected '=' but found ';'");
}

// ---- declaration forms: the parameters they make ----

namespace {

// One row of the declaration table: a parameter's full name, its type, rows, columns, element
// count (0 for a non-array) and flattened values.
struct Expected {
    const char* name;
    EffectType type;
    uint32_t rows, columns, elements;
    std::vector<float> value;
};

} // namespace

TEST(EffectDeclarations, EachFormMakesTheParametersItNames) {
    const std::string text = R"(
typedef vector<float, 3> V3;
typedef float SCALE, WEIGHT;
static const int N = 2;
static const float HALF = N / 4.0;
texture t0, t1;
float a = 1, b, c = HALF;
matrix m;
vector v = {1, 2, 3, 4};
matrix<float, 2, 3> m23;
V3 d = {0, 1, 0};
WEIGHT w = 3;
float4 arr[N * 2];
float u[] = {1, 2, 3};
float2 pairs[] = { {1, 2}, float2(3, 4) };
int whole = 7 / 2;
float root = sqrt(4.0) + 1 / 2;
float3 dir = normalize(float3(0, 0, 5));
static const float F = 2;
float inverse = 1 / (float)N;
float wholeInverse = 1 / N;
float floatInverse = 1 / F;
float grouped = (N + N) / 8;
float castArray[(int)2.75];
float2 spread = (float2)0.5;
float4 spreadInList = { (float2)0.25, -(int)-1.5, (bool)2 };
int truncated = (int)-2.5 * 2;
typedef float REAL;
float aliased = (REAL)1 / 4;
cbuffer Buffered : register(b2) { float4 inBuffer : packoffset(c0) = 1; static const int INSIDE = 3; };
cbuffer { float afterBuffer = INSIDE; }
shared cbuffer POISSON_DISKS { float2 disk[2] = { float2(0.5, -0.5), float2(-0.25, 0.25) }; };
sampler unsizedSamplers[] = { sampler_state { Texture = <t0>; }, sampler_state { Texture = <t1>; }, };
sampler2D noStates[2];
technique T { pass P { } }
)";
    ParsedEffect e;
    std::string error;
    // Several expected values depend on the constants above. c = HALF = N / 4.0 = 2 / 4.0 = 0.5.
    // arr[N * 2] has 4 float4 elements, giving 16 zeros. u[] takes its size, 3, from its
    // initializer. whole = 7 / 2 = 3 by integer division. root = sqrt(4.0) + 1 / 2 = 2 + 0.
    // normalize(0, 0, 5) gives (0, 0, 1).
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), e, error)) << error;
    // Casts are worked through in these rows. 1 / (float)N = 0.5, while 1 / N = 0 and (N + N) / 8
    // = 4 / 8 = 0 stay whole-number divisions. (int)2.75 gives 2 elements. -(int)-1.5 = 1 and
    // (bool)2 = 1. (int)-2.5 * 2 = -2 * 2 = -4, so the cast truncates before the multiply.
    const Expected cases[] = {
        {"t0", EffectType::Texture, 1, 1, 0, {}},
        {"t1", EffectType::Texture, 1, 1, 0, {}},
        {"a", EffectType::Float, 1, 1, 0, {1}},
        {"b", EffectType::Float, 1, 1, 0, {0}},
        {"c", EffectType::Float, 1, 1, 0, {0.5f}},
        {"m", EffectType::Float, 4, 4, 0, std::vector<float>(16, 0.0f)},
        {"v", EffectType::Float, 1, 4, 0, {1, 2, 3, 4}},
        {"m23", EffectType::Float, 2, 3, 0, std::vector<float>(6, 0.0f)},
        {"d", EffectType::Float, 1, 3, 0, {0, 1, 0}},
        {"w", EffectType::Float, 1, 1, 0, {3}},
        {"arr", EffectType::Float, 1, 4, 4, std::vector<float>(16, 0.0f)},
        {"u", EffectType::Float, 1, 1, 3, {1, 2, 3}},
        {"pairs", EffectType::Float, 1, 2, 2, {1, 2, 3, 4}},
        {"whole", EffectType::Int, 1, 1, 0, {3}},
        {"root", EffectType::Float, 1, 1, 0, {2}},
        {"dir", EffectType::Float, 1, 3, 0, {0, 0, 1}},
        // A cast makes a float of a whole number; whole numbers divide as whole numbers.
        {"inverse", EffectType::Float, 1, 1, 0, {0.5f}},
        {"wholeInverse", EffectType::Float, 1, 1, 0, {0}},
        {"floatInverse", EffectType::Float, 1, 1, 0, {0.5f}},
        {"grouped", EffectType::Float, 1, 1, 0, {0}},
        {"castArray", EffectType::Float, 1, 1, 2, {0, 0}},
        {"spread", EffectType::Float, 1, 2, 0, {0.5f, 0.5f}},
        {"spreadInList", EffectType::Float, 1, 4, 0, {0.25f, 0.25f, 1, 1}},
        {"truncated", EffectType::Int, 1, 1, 0, {-4}},
        {"aliased", EffectType::Float, 1, 1, 0, {0.25f}},
        // A cbuffer's members are globals as if declared outside it.
        {"inBuffer", EffectType::Float, 1, 4, 0, {1, 1, 1, 1}},
        {"afterBuffer", EffectType::Float, 1, 1, 0, {3}},
        {"disk", EffectType::Float, 1, 2, 2, {0.5f, -0.5f, -0.25f, 0.25f}},
        // An array of samplers, then each element as a sampler of its own.
        {"unsizedSamplers", EffectType::Sampler, 1, 1, 2, {}},
        {"unsizedSamplers[1]", EffectType::Sampler, 1, 1, 0, {}},
        {"noStates", EffectType::Sampler2D, 1, 1, 2, {}},
        {"noStates[0]", EffectType::Sampler2D, 1, 1, 0, {}},
    };
    // Every row's parameter must exist, and its type, shape, element count and values are all
    // compared.
    for (const Expected& x : cases) {
        SCOPED_TRACE(x.name);
        const ParsedParameter* p = Find(e, x.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, x.type);
        EXPECT_EQ(p->rows, x.rows);
        EXPECT_EQ(p->columns, x.columns);
        EXPECT_EQ(p->elements, x.elements);
        EXPECT_EQ(p->value, x.value);
    }
    // Statics and typedefs are the shaders' own, not parameters.
    EXPECT_EQ(Find(e, "N"), nullptr);
    EXPECT_EQ(Find(e, "V3"), nullptr);
    // Neither a cbuffer's own name nor a static declared inside it is a parameter, yet afterBuffer
    // above reads INSIDE's value 3.
    EXPECT_EQ(Find(e, "Buffered"), nullptr);
    EXPECT_EQ(Find(e, "INSIDE"), nullptr);
    EXPECT_TRUE(Find(e, "disk")->shared); // a shared cbuffer's members are shared
    EXPECT_FALSE(Find(e, "inBuffer")->shared);
    EXPECT_FALSE(Find(e, "castArray")->shared);
    // unsizedSamplers gets size 2 from its two sampler_state blocks, with a trailing comma
    // allowed. Each element is its own parameter, with element set and parent naming the array.
    const ParsedParameter* element = Find(e, "unsizedSamplers[1]");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->element);
    EXPECT_EQ(element->parent, "unsizedSamplers");
    ASSERT_EQ(element->samplerStates.size(), 1u);
    EXPECT_EQ(element->samplerStates[0].parameter, "t1");
    // noStates[1] exists with no states, while noStates[2] is past its two elements and absent.
    EXPECT_TRUE(Find(e, "noStates[1]")->samplerStates.empty());
    EXPECT_EQ(Find(e, "noStates[2]"), nullptr);
}

// A uniform array of structs whose members are all numbers is a parameter: each element a struct
// parameter of its own ("lights[1]") with its members after it ("lights[1].kind"), each read by
// the shaders under a name of its own and copied into the shaders' array where an entry point
// begins. An array of arrays of them stays the shaders' own.
TEST(EffectDeclarations, AnArrayOfStructsIsAParameterWithAnElementPerStruct) {
    const std::string text = R"(
struct Light { int kind; float range; float2 at[2]; };
uniform extern Light lights[2] = { 1, 0.5, 1, 2, 3, 4,  2.75, 1, 5, 6, 7, 8 };
Light counted[] : LIGHTS < string UIName = "counted"; > = { 3, 0, 0, 0, 0, 0 };
Light grid[2][2];
technique T { pass P { } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), e, error)) << error;
    const ParsedParameter* lights = Find(e, "lights");
    ASSERT_NE(lights, nullptr);
    // The struct array is one parameter of class Struct. Its element count comes from the [2], and
    // structMembers is Light's 3 members.
    EXPECT_EQ(lights->cls, EffectClass::Struct);
    EXPECT_EQ(lights->elements, 2u);
    EXPECT_EQ(lights->structMembers, 3u);
    const struct {
        const char* name;
        const char* parent;
        const char* hlslName;
        EffectType type;
        // Each Light takes 6 values: kind 1, range 1 and at 4. lights[1] therefore reads 2.75, 1,
        // 5, 6, 7, 8. Its int kind keeps 2 and its range is 1.
        std::vector<float> value;
    } members[] = {
        {"lights[0].kind", "lights[0]", "kx_member_lights_0_kind", EffectType::Int, {1}},
        {"lights[0].at", "lights[0]", "kx_member_lights_0_at", EffectType::Float, {1, 2, 3, 4}},
        {"lights[1].kind", "lights[1]", "kx_member_lights_1_kind", EffectType::Int, {2}},
        {"lights[1].range", "lights[1]", "kx_member_lights_1_range", EffectType::Float, {1}},
        {"counted[0].kind", "counted[0]", "kx_member_counted_0_kind", EffectType::Int, {3}},
    };
    for (const auto& m : members) {
        SCOPED_TRACE(m.name);
        const ParsedParameter* p = Find(e, m.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->parent, m.parent);
        // Each member also has an hlslName built from the array's name, the element index and the
        // member's name.
        EXPECT_EQ(p->hlslName, m.hlslName);
        EXPECT_EQ(p->type, m.type);
        EXPECT_EQ(p->value, m.value);
    }
    const ParsedParameter* element = Find(e, "lights[1]");
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->element);
    EXPECT_EQ(element->parent, "lights");
    EXPECT_EQ(element->cls, EffectClass::Struct);
    EXPECT_EQ(element->elements, 0u);
    EXPECT_EQ(Find(e, "lights[2]"), nullptr);
    const ParsedParameter* counted = Find(e, "counted");
    ASSERT_NE(counted, nullptr);
    // counted[] gets 1 element from its 6 values, and keeps its semantic and annotation.
    EXPECT_EQ(counted->elements, 1u);
    EXPECT_EQ(counted->semantic, "LIGHTS");
    ASSERT_EQ(counted->annotations.size(), 1u);
    // grid, an array of arrays, is left to the shaders and is not a parameter.
    EXPECT_EQ(Find(e, "grid"), nullptr);
    // In the shader text, the array is declared static with its declared size.
    EXPECT_NE(e.hlslCode.find("static Light lights[2];"), std::string::npos) << e.hlslCode;
    std::string source, entry;
    const std::string withShader = text + "float4 PS() : COLOR0 { return lights[1].range; }\n"
                                          "technique U { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    // The same e is parsed again with a shader appended, so techniques[1] is U and its first state
    // compiles PS.
    ASSERT_TRUE(ParseEffect(withShader.data(), withShader.size(), e, error)) << error;
    ASSERT_TRUE(ShaderSourceForCall(e, e.techniques[1].passes[0].states[0], source, entry, error)) << error;
    // The member kind, an int, is declared as a float under its own name. The array member at is
    // copied one element at a time into the static array.
    EXPECT_NE(source.find("float kx_member_lights_1_kind;"), std::string::npos) << source;
    EXPECT_NE(source.find("lights[1].at[1] = kx_member_lights_1_at[1];"), std::string::npos) << source;
}

TEST(EffectDeclarations, WhatCannotBeAParameterIsRefusedWithItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"float a[0];", "line 1: array size must be a whole number from 1 to 1024"},
        {"static const int N = 0;\nfloat a[N];", "line 2: array size must be a whole number from 1 to 1024"},
        {"float a[];", "line 1: the array 'a' has neither a size nor an initial value"},
        {"float2 a[] = {1, 2, 3};", "line 1: 'a' needs a whole number of 2-value elements"},
        {"float a[2][2];", "line 1: arrays of arrays are not supported here"},
        {"float a = 1 / 0;", "line 1: division by zero in a constant"},
        {"float a = 1, a = 2;", "line 1: parameter 'a' is declared twice"},
        {"unknown a;", "line 1: unknown type 'unknown'"},
        {"float a[(float2)2];", "line 1: expected a constant but found a cast to 'float2'"},
        {"tbuffer T { float a; };", "line 1: a tbuffer is a Direct3D 10 texture buffer"},
        {"sampler S[2] = {\n sampler_state { }, };", "line 1: 'S' holds 1 sampler_state blocks, not 2"},
        {"sampler S[] = { 1, 2 };", "line 1: expected sampler_state for 'S'"},
        {"sampler S[];", "line 1: the array 'S' has neither a size nor an initial value"},
        {"texture t;\nsampler S[1] = { sampler_state { Texture = <t>; Bogus = 1; } };",
         "line 2: unknown sampler state"},
        {"texture t;\nsampler S {\n Texture = <t>; Bogus = 1; };", "line 3: unknown sampler state 'Bogus'"},
        {"sampler2D S { MinFilter = Point;", "line 2: unknown sampler state 'technique'"},
        {"sampler2D S { MinFilter = Point; }\nfloat f;", "line 2: expected ';' but found 'float'"},
        {"cbuffer B { float a;", "line 1: the cbuffer is never closed"},
        {"cbuffer B : packoffset(c0) { float a; };", "line 1: expected register(b#) after the cbuffer's ':'"},
        {"struct S { float a; float2 b; };\nS s[2] = { 1, 2, 3 };", "line 2: 's' needs 6 initial values, not 3"},
        {"struct S { float a; float2 b; };\nS s[];", "line 2: 's[]' needs an initial value to give its size"},
        {"struct S { float a; float2 b; };\nS s[] = { 1, 2 };",
         "line 2: 's[]' needs a whole number of structs of 3 values each in its initial value, not 2"},
        {"struct S { float4x4 m[64]; };\nS s[1024];",
         "line 2: 's' holds more than the 65536 numbers an array of structs may hold here"},
        {"struct S { float a; };\nS s[0];", "line 2: array size must be a whole number from 1 to 1024"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string(c.text) + "\ntechnique T { pass P { } }\n";
        ParsedEffect e;
        std::string error;
        EXPECT_FALSE(ParseEffect(text.data(), text.size(), e, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A call in a static global's initial value is left to the entry point, which the compile
// statement's source then assigns first.
TEST(EffectDeclarations, StaticValuesThatCallFunctionsAreAssignedByTheEntryPoint) {
    const std::string text = "float4 Green() { return float4(0, 1, 0, 1); }\n"
                             "static const float4 g_a = Green(), g_b = 2;\n"
                             "float4 PS() : COLOR0 { return g_a * g_b; }\n"
                             "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), e, error)) << error;
    std::string source, entry;
    ASSERT_TRUE(ShaderSourceForCall(e, e.techniques[0].passes[0].states[0], source, entry, error)) << error;
    // The returned entry is not PS, since g_a has to be given Green()'s value before PS's body
    // runs.
    EXPECT_NE(entry, "PS");
    // The statics lose const and are declared together. g_a has no initializer, while g_b keeps
    // its constant 2.
    EXPECT_NE(source.find("static float4 g_a , g_b = 2;"), std::string::npos) << source;
    EXPECT_NE(source.find("g_a = Green();"), std::string::npos) << source;
}

// A string's value is read as the era's compiler read it: an escaped quote is a quote and a
// doubled backslash one backslash; any other backslash stays as written.
TEST(EffectParser, StringsReadTheirEscapes) {
    const std::string text = R"(float4 c < string UIName = "Edge \"glow\" colour"; string Path = "..\tex\\a.dds"; >;
string joined = "a \"b\"" " c\\";
technique T { pass P { } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    const ParsedParameter* c = Find(e, "c");
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->annotations.size(), 2u);
    EXPECT_EQ(c->annotations[0].value.stringValue, "Edge \"glow\" colour");
    // \t is not an escape here, so its backslash stays, while the doubled backslash becomes one.
    EXPECT_EQ(c->annotations[1].value.stringValue, "..\\tex\\a.dds");
    // Adjacent string literals are joined, and each literal's escapes are read on their own,
    // giving a "b" c\.
    EXPECT_EQ(Find(e, "joined")->stringValue, "a \"b\" c\\");
}

// A function's parameter of a type the file never declares is noted with its place; where the
// shader compiler refuses a shader that reaches the function, the message names the type. Types the
// language has (those of the later frameworks too) and types the file declares are no such type.
TEST(EffectParser, AParameterTypeTheFileNeverDeclaresIsNamed) {
    const std::string text = R"(struct VIn { float4 p : POSITION; };
typedef float4 COLOUR;
float4 Known(VIn v, COLOUR c, uniform sampler2D s, Texture2D t, SamplerState ss, vector<float, 2> w,
  float2 : TEXCOORD1) : POSITION { return 0; }
float4 Helper(in
  MESHVERTEX v) { return 0; }
float4 Uses() : COLOR0 { return Helper(0); }
float4 Alone(LIGHT l) : COLOR0 { return 0; }
technique T { pass P { VertexShader = compile vs_2_0 Known(); PixelShader = compile ps_2_0 Uses(); } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    const std::vector<StateAssignment>& states = e.techniques[0].passes[0].states;
    ASSERT_EQ(states.size(), 2u);
    // Known uses only the file's struct and typedef, the language's own types (Texture2D and
    // SamplerState included) and an unnamed float2, so nothing is reported.
    EXPECT_EQ(UndeclaredTypeReached(e, states[0]), "");
    EXPECT_EQ(UndeclaredTypeReached(e, states[1]), "line 6: unknown type 'MESHVERTEX' in the parameters of Helper");
    StateAssignment alone = states[1];
    alone.entry = "Alone";
    // A copy with a different entry checks another entry point without a new pass. Alone is
    // checked once it is named this way.
    EXPECT_EQ(UndeclaredTypeReached(e, alone), "line 8: unknown type 'LIGHT' in the parameters of Alone");
}

// A return type or a struct's member of a type the file never declares is named the same way, the
// return type before the parameters; a struct holding such a struct stands for it. The structs so
// named go only to the shaders that reach them; the language's own types, the file's structs and
// typedefs, and a struct declared within are no such type.
TEST(EffectParser, AReturnOrMemberTypeTheFileNeverDeclaresIsNamed) {
    const std::string text = R"(struct VIn { float4 p : POSITION; };
typedef float4 COLOUR;
struct Known { row_major float4x4 m; half4 h; uint u; DWORD d; COLOUR c; vector<float, 2> v; matrix m2;
  nointerpolation float n; unsigned int un; sampler s; texture t; Texture2D t2; SamplerState ss; VIn in2;
  struct { float a; } anon; struct Part { float b; } part; Part again; };
LIGHT Shade(SURFACE s) { return 1; }
struct PIn { float2 uv;
  const FOG f; };
struct Holds { PIn p; };
float4 UsesKnown() : COLOR0 { Known k; return 0; }
float4 UsesShade() : COLOR0 { Shade(0); return 0; }
float4 UsesHolds() : COLOR0 { Holds h; return 0; }
technique T { pass P { PixelShader = compile ps_2_0 UsesKnown(); } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Parse(text, e, error)) << error;
    // The assignment is copied so that its entry can be changed for each case.
    StateAssignment shader = e.techniques[0].passes[0].states.at(0);
    const struct {
        const char* entry;
        const char* named;
    } cases[] = {
        {"UsesKnown", ""},
        {"UsesShade", "line 6: unknown type 'LIGHT' in the return type of Shade"},
        {"UsesHolds", "line 8: unknown type 'FOG' in the members of struct PIn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        shader.entry = c.entry;
        // LIGHT, the return type, is reported while Shade's SURFACE parameter is not, and FOG is
        // found through Holds, which holds PIn.
        EXPECT_EQ(UndeclaredTypeReached(e, shader), c.named);
        const std::string source = BuildShaderSource(e, c.entry);
        const bool holds = std::string(c.entry) == "UsesHolds";
        // Only UsesHolds reaches PIn, through Holds, so only its source holds those two structs.
        // Known, which has no unknown types, appears in every source.
        EXPECT_EQ(source.find("struct PIn") != std::string::npos, holds);
        EXPECT_EQ(source.find("struct Holds") != std::string::npos, holds);
        EXPECT_NE(source.find("struct Known"), std::string::npos);
    }
}
