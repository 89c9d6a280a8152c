// Values an effect file computes rather than writes: intrinsics folded on constants in initial
// values, default values of an entry point's uniform parameters, and states that call the file's
// own functions and the intrinsics, worked out each time their pass begins. Small effects of our
// own, read by the parser alone or drawn by the OpenGL device offscreen and judged by the colours
// they draw and the states they leave.

#include "Platform/Effects/D3DXEffect.h"
#include "Platform/Effects/EffectParser.h"

#include "EffectTestUtil.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

// A namespace of its own: the test program's files are compiled as one unit.
namespace computed_values {

constexpr UINT W = 16, H = 16;
constexpr D3DCOLOR kClear = 0xFF202020;

const Platform::ParsedParameter* ParameterNamed(const Platform::ParsedEffect& e, const std::string& name) {
    for (const Platform::ParsedParameter& p : e.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

// ---- intrinsics folded on constants as the file is read ----

TEST(EffectComputedValues, InitialValuesFoldEachPureIntrinsic) {
    const struct {
        const char* declaration;
        std::vector<float> expected;
    } cases[] = {
        {"float v = rsqrt(2.0f);", {0.70710678f}},
        {"float v = sqrt(16) / 2;", {2}},
        {"float v = sin(0) + cos(0);", {1}},
        {"float v = tan(0.5);", {std::tan(0.5f)}},
        {"float v = asin(1) + acos(1) + atan(0);", {1.5707963f}},
        {"float v = atan2(1, 1);", {0.78539816f}},
        {"float v = pow(2, 10);", {1024}},
        {"float3 v = normalize(float3(0, 3, 4));", {0, 0.6f, 0.8f}},
        {"float v = dot(float3(1, 2, 3), float3(4, 5, 6));", {32}},
        {"float v = length(float2(3, 4));", {5}},
        {"float v = distance(float2(1, 1), float2(4, 5));", {5}},
        {"float4 v = lerp(float4(0, 0, 0, 0), float4(2, 4, 6, 8), 0.25);", {0.5f, 1, 1.5f, 2}},
        {"float2 v = float2(abs(-2), abs(3));", {2, 3}},
        {"float4 v = { min(1, 2), max(1, 2), clamp(5, 0, 3), saturate(-1) };", {1, 2, 3, 0}},
        {"float4 v = float4(floor(1.5), ceil(1.5), frac(1.25), round(2.5));", {1, 2, 0.25f, 3}},
        {"float4 v = float4(exp(0), exp2(3), log(1), log2(8));", {1, 8, 0, 3}},
        {"float2 v = float2(degrees(3.14159265), radians(180));", {180, 3.14159265f}},
        {"float3 v = cross(float3(1, 0, 0), float3(0, 1, 0));", {0, 0, 1}},
        {"float3 v = float3(sign(-3), sign(0), sign(2.5));", {-1, 0, 1}},
        {"float3 v = float3(step(0.5, 0.25), step(0.5, 1), smoothstep(0, 1, 0.5));", {0, 1, 0.5f}},
        {"float2 v = float2(fmod(5.5, 2), fmod(-5.5, 2));", {1.5f, -1.5f}},
        {"float4x4 v = transpose(float4x4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16));",
         {1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}},
        {"float2 v = mul(float2(1, 2), float2x2(1, 2, 3, 4));", {7, 10}},
        {"float v = determinant(float3x3(2, 0, 0, 0, 3, 0, 0, 0, 4));", {24}},
        {"float v = lerp(2, 4, 0.5) * rsqrt(4) + -sqrt(1);", {0.5f}},
        {"float v[2] = { sin(0), cos(0) };", {0, 1}},
        {"static const float K = sqrt(4);\nfloat v = K * 2;", {4}},
        {"int v = abs(-7) / 2;", {3}},
        {"float v = rsqrt(0);", {INFINITY}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declaration);
        Platform::ParsedEffect e;
        std::string error;
        const std::string text = std::string(c.declaration) + "\ntechnique T { pass { } }\n";
        ASSERT_TRUE(Platform::ParseEffect(text.data(), text.size(), e, error)) << error;
        const Platform::ParsedParameter* v = ParameterNamed(e, "v");
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->value.size(), c.expected.size());
        for (size_t k = 0; k < c.expected.size(); ++k) {
            if (std::isinf(c.expected[k]))
                EXPECT_EQ(v->value[k], std::numeric_limits<float>::max()) << k; // the float range's end
            else
                EXPECT_NEAR(v->value[k], c.expected[k], 1e-5f) << k;
        }
    }
}

// What is not a constant stays the file's error, as it was the era's compiler's.
TEST(EffectComputedValues, InitialValuesThatAreNotConstantsAreRefused) {
    const char* const cases[] = {
        "float a = 1;\nfloat v = sin(a);", // reads a parameter
        "float v = sin(1, 2);",            // the wrong number of arguments
        "float v = noise(1);",             // not a pure intrinsic
        "float v = sin(;",                 // broken text
        "float v = dot(float4x4(1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1), float4(1, 1, 1, 1));",
    };
    for (const char* declaration : cases) {
        SCOPED_TRACE(declaration);
        Platform::ParsedEffect e;
        std::string error;
        const std::string text = std::string(declaration) + "\ntechnique T { pass { } }\n";
        EXPECT_FALSE(Platform::ParseEffect(text.data(), text.size(), e, error));
        EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
}

// ---- drawn ----

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

class EffectComputedValuesTest : public kxtest::EffectTargetTest<W, H> {
protected:
    // The whole target drawn through the current technique's first pass; the middle pixel.
    D3DCOLOR Draw(ID3DXEffect* fx, D3DCOLOR diffuse = 0xFF0000FF) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(fx->BeginPass(0), D3D_OK);
        Quad(diffuse);
        fx->EndPass();
        fx->End();
        device->EndScene();
        return Read()[(H / 2) * W + W / 2];
    }

    void Quad(D3DCOLOR diffuse) {
        const float w = static_cast<float>(W), h = static_cast<float>(H);
        const ScreenVertex q[4] = {
            {0, 0, 0.5f, 1, diffuse}, {w, 0, 0.5f, 1, diffuse}, {0, h, 0.5f, 1, diffuse}, {w, h, 0.5f, 1, diffuse}};
        device->SetFVF(kScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
    }

    // The same through shaders, the quad in clip space.
    D3DCOLOR DrawClip(ID3DXEffect* fx) {
        kxtest::DrawClipQuad(device, fx, kClear);
        return Read()[(H / 2) * W + W / 2];
    }

    // The fog states the current technique's first pass sets.
    void PassFog(ID3DXEffect* fx, DWORD& on, float& start, float& end) {
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(fx->BeginPass(0), D3D_OK);
        DWORD bits = 0;
        device->GetRenderState(D3DRS_FOGENABLE, &on);
        device->GetRenderState(D3DRS_FOGSTART, &bits);
        std::memcpy(&start, &bits, sizeof start);
        device->GetRenderState(D3DRS_FOGEND, &bits);
        std::memcpy(&end, &bits, sizeof end);
        fx->EndPass();
        fx->End();
    }

    std::string TechniqueName(ID3DXEffect* fx) {
        D3DXTECHNIQUE_DESC desc{};
        fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &desc);
        return desc.Name ? desc.Name : "";
    }
};

// A pixel shader that draws what it is given, over a vertex shader that passes the quad on.
std::string ShaderEffect(const std::string& declarations, const std::string& pixelParameters,
                         const std::string& pixelBody, const std::string& arguments) {
    return declarations +
           "\nstruct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
           "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = float4(p.xy, 0.5, 1); "
           "o.uv = uv; return o; }\n"
           "float4 PS(float2 uv : TEXCOORD0" +
           pixelParameters + ") : COLOR0 { " + pixelBody +
           " }\n"
           "technique T { pass { ZEnable = false; CullMode = None;\n"
           "    VertexShader = compile vs_2_0 VS();\n"
           "    PixelShader = compile ps_2_0 PS(" +
           arguments + "); } }\n";
}

TEST_F(EffectComputedValuesTest, FoldedInitialValuesReachTheShaders) {
    std::string messages;
    ID3DXEffect* fx = Create(ShaderEffect("uniform float uvScale = rsqrt(4.0f);\n"
                                          "float3 g_dir = normalize(float3(0, 3, 4));\n"
                                          "float4 g_tint = lerp(float4(0, 0, 0, 1), float4(2, 0, 0, 1), 0.5);",
                                          "", "return float4(g_tint.r, g_dir.y + uvScale * 0.8, g_dir.z, 1);", ""),
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "T") << messages;
    float scale = 0;
    EXPECT_EQ(fx->GetFloat("uvScale", &scale), D3D_OK);
    EXPECT_FLOAT_EQ(scale, 0.5f);
    // (1, 0.6 + 0.4, 0.8): the green channel proves the folded values met in the shader.
    EXPECT_EQ(DrawClip(fx), 0xFFFFFFCCu);
    fx->Release();
}

// A compile statement that gives fewer arguments than the entry point's uniform parameters passes
// their default values for the rest.
TEST_F(EffectComputedValuesTest, DefaultValuesFillACompileStatementsMissingArguments) {
    const struct {
        const char* what;
        const char* parameters;
        const char* body;
        const char* arguments;
        D3DCOLOR expected;
    } cases[] = {
        {"the last one left out", ", uniform bool red, uniform bool blue = false",
         "return float4(red ? 1 : 0, 0, blue ? 1 : 0, 1);", "true", 0xFFFF0000u},
        {"every one left out", ", uniform float g = 1.0, uniform bool blue = true",
         "return float4(0, g, blue ? 1 : 0, 1);", "", 0xFF00FFFFu},
        {"a default overridden", ", uniform float g = 1.0, uniform bool blue = false",
         "return float4(0, g, blue ? 1 : 0, 1);", "0.0, true", 0xFF0000FFu},
        {"a vector default", ", uniform float4 cc = float4(0, 1, 0, 1)", "return cc;", "", 0xFF00FF00u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        ID3DXEffect* fx = Create(ShaderEffect("", c.parameters, c.body, c.arguments), &messages);
        ASSERT_NE(fx, nullptr) << messages;
        EXPECT_EQ(TechniqueName(fx), "T") << messages;
        EXPECT_EQ(DrawClip(fx), c.expected);
        fx->Release();
    }
    // Too few arguments for parameters without defaults is still refused, with the reason.
    std::string messages;
    ID3DXEffect* fx = Create(ShaderEffect("", ", uniform bool a, uniform bool b = true, uniform bool c",
                                          "return float4(0, 0, 0, 1);", "true") +
                                 "technique Fallback { pass { } }\n",
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "Fallback");
    EXPECT_NE(messages.find("no definition with 1 uniform parameter"), std::string::npos) << messages;
    fx->Release();
}

// ---- states that call functions ----

const char* kFunctions = R"(
float Level = 0.25;
float4 Tint = {0, 1, 0, 1};
float2 Offset = {0, 0};
float4 Shade(float4 c, float k) { return c * k; }
float4 Brighter() { float4 c = Shade(Tint, 2); c.a = 1; return saturate(c); }
float4 Pick(float level) {
    float4 c = float4(1, 0, 0, 1);
    if (level > 0.5) c = float4(0, 0, 1, 1);
    else { c.r = 1; }
    return c;
}
float4x4 getTextureTransform() {
    float4x4 m = { 1, 0, 0, 0,  0, 1, 0, 0,  Offset.x, Offset.y, 1, 0,  0, 0, 0, 1 };
    return m;
}
float AlphaLevel() { float a = sin(Level * 3.14159265 / 2); a *= 255; return a; }
float3x3 Scroll() { float u = -fmod(Level * 3, 2); return float3x3(1, 0, 0, 0, 1, 0, u, 0.5, 1); }
float3x3 Fixed() { return float3x3(1, 0, 0, 0, 1, 0, 0.25, 0.75, 1); }
float Clamp01(float x) { if (x < 0) return 0; else if (x > 1) { x = 5; return 1; } float y = x; return y; }
)";

std::string FunctionStateEffect(const std::string& states) {
    return std::string(kFunctions) +
           "technique T { pass {\n"
           "    ZEnable = false; CullMode = None; Lighting = false;\n"
           "    ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse;\n"
           "    " +
           states +
           "\n} }\n"
           "technique Fallback { pass { Lighting = false; } }\n";
}

TEST_F(EffectComputedValuesTest, AStateCallingAFunctionFollowsSetFloatBetweenDraws) {
    std::string messages;
    ID3DXEffect* fx = Create(FunctionStateEffect("TextureFactor = Pick(Level);\n"
                                                 "AlphaTestEnable = true; AlphaFunc = Greater;\n"
                                                 "AlphaRef = sin(Level * 3.14159265 / 2) * 255;"),
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "T") << messages;
    const D3DCOLOR halfAlpha = 0x800000FF;
    fx->SetFloat("Level", 0.25f); // red, and a reference of 97 that alpha 128 passes
    EXPECT_EQ(Draw(fx, halfAlpha), 0x80FF0000u);
    fx->SetFloat("Level", 0.75f); // blue, and a reference of 235 that it fails
    EXPECT_EQ(Draw(fx, halfAlpha), kClear);
    fx->SetFloat("Level", 0.6f); // blue, and 207: passes no more
    EXPECT_EQ(Draw(fx, 0xF00000FF), 0xF00000FFu);
    fx->SetFloat("Level", 0.25f);
    EXPECT_EQ(Draw(fx, halfAlpha), 0x80FF0000u);

    // Within one pass, CommitChanges works the function out again.
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    device->BeginScene();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    DWORD factor = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0xFFFF0000u);
    fx->SetFloat("Level", 1.0f);
    EXPECT_EQ(fx->CommitChanges(), D3D_OK);
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(factor, 0xFF0000FFu);
    fx->EndPass();
    fx->End();
    device->EndScene();
    fx->Release();
}

// Functions that call functions, a matrix a function builds, and an intrinsic of a parameter.
TEST_F(EffectComputedValuesTest, StatesTakeWhatTheFunctionsCompute) {
    std::string messages;
    ID3DXEffect* fx = Create(FunctionStateEffect("TextureFactor = Brighter();\n"
                                                 "TextureTransform[0] = getTextureTransform();\n"
                                                 "TextureTransform[1] = Scroll(); TextureTransform[2] = Fixed();\n"
                                                 "AlphaRef = AlphaLevel();\n"
                                                 "FogStart = max(Level, 0.5) + dot(Tint, Tint);\n"
                                                 "FogEnd = Clamp01(Level * 3) + Clamp01(-Level) * 10 + "
                                                 "Clamp01(Level * 0.5) * 100;"),
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "T") << messages;
    fx->SetFloat("Level", 1.0f);
    const float offset[2] = {0.25f, 0.5f};
    fx->SetFloatArray("Offset", offset, 2);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    DWORD factor = 0, ref = 0, fogStart = 0;
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    device->GetRenderState(D3DRS_FOGSTART, &fogStart);
    EXPECT_EQ(factor, 0xFF00FF00u);
    EXPECT_EQ(ref, 255u);
    float fog;
    std::memcpy(&fog, &fogStart, sizeof fog);
    EXPECT_FLOAT_EQ(fog, 3.0f);
    // Returns from inside an if and an else: the first its path takes.
    device->GetRenderState(D3DRS_FOGEND, &fogStart);
    std::memcpy(&fog, &fogStart, sizeof fog);
    EXPECT_FLOAT_EQ(fog, 51.0f);
    D3DMATRIX m{};
    ASSERT_EQ(device->GetTransform(D3DTS_TEXTURE0, &m), D3D_OK);
    EXPECT_FLOAT_EQ(m._31, 0.25f);
    EXPECT_FLOAT_EQ(m._32, 0.5f);
    EXPECT_FLOAT_EQ(m._11, 1.0f);
    // A float3x3 (a 2D texture transform) fills the identity's corner, worked out at each pass or
    // once when it reads no parameter.
    for (const auto& [stage, u, v] :
         {std::tuple{D3DTS_TEXTURE1, -1.0f, 0.5f}, std::tuple{D3DTS_TEXTURE2, 0.25f, 0.75f}}) {
        ASSERT_EQ(device->GetTransform(stage, &m), D3D_OK);
        EXPECT_FLOAT_EQ(m._31, u) << stage;
        EXPECT_FLOAT_EQ(m._32, v) << stage;
        EXPECT_FLOAT_EQ(m._33, 1.0f) << stage;
        EXPECT_FLOAT_EQ(m._14, 0.0f) << stage;
        EXPECT_FLOAT_EQ(m._44, 1.0f) << stage;
    }
    fx->EndPass();
    fx->End();
    fx->Release();
}

// A function whose body the evaluator cannot take leaves out only the technique of the state that
// calls it, with one line naming the function and why.
TEST_F(EffectComputedValuesTest, AFunctionThatCannotBeWorkedOutDropsOnlyItsTechnique) {
    const std::string why = "state 'ALPHAREF' is set by an expression this runtime cannot work out: ";
    const struct {
        const char* functions;
        const char* call;
        const char* message;
    } cases[] = {
        {"float F(float x) { float s = 0; for (int i = 0; i < 4; i++) s += x; return s; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: it holds 'for' (line 1)"},
        {"float F(float x) { return x > 0 ? F(x - 1) : 0; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: it calls 'F' from within itself"},
        {"float G(float x);\nfloat F(float x) { return G(x); }\nfloat G(float x) { return F(x); }", "F(Level)",
         "it calls 'G' (line 3), whose body this runtime cannot work out: it calls 'F' from within itself"},
        {"float F(out float x) { x = 1; return 1; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: it writes its parameter 'x'"},
        {"sampler S; float F(float2 uv) { return tex2D(S, uv).r; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: it calls 'tex2D'"},
        {"float F(float x) { if (x > 0) return 1; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: it ends without returning a value"},
        {"float F(float x) { x = 2; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: it ends without returning a value"},
        {"float F(float x) { return x; }", "F(Level, 1)",
         "it calls 'F' with 2 arguments, which no definition of it takes"},
        {"float F(float x) { return x; }\nfloat F(half x) { return x; }", "F(Level)",
         "it calls 'F' (line 2), whose overloads this runtime does not tell apart"},
        {"LIGHT F(float x) { return x; }", "F(Level)",
         "it calls 'F' (line 1), whose body this runtime cannot work out: unknown type 'LIGHT'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.functions);
        std::string messages;
        ID3DXEffect* fx = Create(std::string(c.functions) +
                                     "\nfloat Level = 1;\ntechnique T { pass {\n"
                                     "    AlphaRef = " +
                                     c.call + ";\n} }\ntechnique Fallback { pass { } }\n",
                                 &messages);
        ASSERT_NE(fx, nullptr) << messages;
        EXPECT_NE(messages.find(why + c.message), std::string::npos) << messages;
        EXPECT_EQ(messages.find('\n'), messages.rfind('\n')) << messages; // one line
        EXPECT_EQ(TechniqueName(fx), "Fallback");
        fx->Release();
    }
}

// Hostile text: functions that call each other twice over many levels, and long bodies, meet the
// bounds on the work of one state and leave out their technique.
TEST_F(EffectComputedValuesTest, CallsThatMultiplyMeetTheBounds) {
    std::string functions = "float F0(float x) { return x; }\n";
    for (int i = 1; i < 40; ++i)
        functions += "float F" + std::to_string(i) + "(float x) { return F" + std::to_string(i - 1) + "(x) + F" +
                     std::to_string(i - 1) + "(x); }\n";
    std::string longBody = "float L(float x) { float a = x;";
    for (int i = 0; i < 5000; ++i) longBody += " a = a;";
    longBody += " return a; }\n";
    const std::string calls[] = {"F39(Level)", "L(Level)"};
    for (const std::string& call : calls) {
        SCOPED_TRACE(call);
        std::string messages;
        ID3DXEffect* fx = Create(functions + longBody + "float Level = 1;\ntechnique T { pass { AlphaRef = " + call +
                                     "; } }\ntechnique Fallback { pass { } }\n",
                                 &messages);
        ASSERT_NE(fx, nullptr) << messages;
        EXPECT_NE(messages.find("cannot work out"), std::string::npos) << messages;
        EXPECT_EQ(TechniqueName(fx), "Fallback");
        fx->Release();
    }
}

} // namespace computed_values

namespace computed_values {

// ---- struct parameters ----

const char* kFogStruct = R"(
struct FogParams { bool bEnabled; float start; float4 colour; float2 range[2]; };
FogParams fog = { true, 0.5, 0, 0, 1, 1,  1, 2, 3, 4 };
float4x4 M = { 0.25, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 };
)";

// A struct parameter's members: states and shaders read them, and the game sets them by name, by
// handle under the struct, and all at once through SetValue of the whole struct.
TEST_F(EffectComputedValuesTest, StructParametersAreReadByStatesAndShadersAndSetByTheGame) {
    std::string messages;
    ID3DXEffect* fx = Create(std::string(kFogStruct) +
                                 "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
                                 "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = float4(p.xy, "
                                 "0.5, 1); o.uv = uv; return o; }\n"
                                 "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return fog.bEnabled ? fog.colour : "
                                 "float4(1, 0, 0, 1); }\n"
                                 "technique T { pass { ZEnable = false; CullMode = None;\n"
                                 "    FogEnable = (fog.bEnabled); FogStart = fog.start * 2; FogEnd = (M._m00);\n"
                                 "    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "T") << messages;

    // The description: the struct at the top with its members; its members under it.
    D3DXEFFECT_DESC effect{};
    fx->GetDesc(&effect);
    EXPECT_EQ(effect.Parameters, 2u); // fog and M
    D3DXHANDLE s = fx->GetParameterByName(nullptr, "fog");
    ASSERT_NE(s, nullptr);
    D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(fx->GetParameterDesc(s, &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.StructMembers, 4u);
    EXPECT_EQ(desc.Bytes, 40u);
    EXPECT_EQ(fx->GetParameter(nullptr, 0), s);
    const D3DXHANDLE enabled = fx->GetParameter(s, 0);
    ASSERT_NE(enabled, nullptr);
    EXPECT_EQ(fx->GetParameterByName(s, "bEnabled"), enabled);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "fog.bEnabled"), enabled);
    ASSERT_EQ(fx->GetParameterDesc(fx->GetParameter(s, 2), &desc), D3D_OK);
    EXPECT_STREQ(desc.Name, "fog.colour");
    EXPECT_EQ(desc.Class, D3DXPC_VECTOR);
    EXPECT_EQ(fx->GetParameter(s, 4), nullptr);
    EXPECT_EQ(fx->GetParameterByName(s, "nothing"), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "kx_member_fog_bEnabled"), nullptr);

    DWORD fogOn = 0;
    float start = 0, end = 0;
    PassFog(fx, fogOn, start, end);
    EXPECT_EQ(fogOn, 1u);
    EXPECT_FLOAT_EQ(start, 1.0f);
    EXPECT_FLOAT_EQ(end, 0.25f);
    EXPECT_EQ(DrawClip(fx), 0xFF0000FFu); // the initial colour: blue

    // A member by its handle, by its whole name; then the whole struct.
    const D3DXVECTOR4 green(0, 1, 0, 1);
    EXPECT_EQ(fx->SetVector(fx->GetParameterByName(s, "colour"), &green), D3D_OK);
    EXPECT_EQ(DrawClip(fx), 0xFF00FF00u);
    EXPECT_EQ(fx->SetBool("fog.bEnabled", FALSE), D3D_OK);
    PassFog(fx, fogOn, start, end);
    EXPECT_EQ(fogOn, 0u);
    EXPECT_EQ(DrawClip(fx), 0xFFFF0000u);
    struct {
        BOOL on;
        float start;
        float colour[4];
        float range[4];
    } whole = {TRUE, 2.0f, {1, 1, 0, 1}, {5, 6, 7, 8}};
    static_assert(sizeof whole == 40);
    EXPECT_EQ(fx->SetValue(s, &whole, sizeof whole), D3D_OK);
    PassFog(fx, fogOn, start, end);
    EXPECT_EQ(fogOn, 1u);
    EXPECT_FLOAT_EQ(start, 4.0f);
    EXPECT_EQ(DrawClip(fx), 0xFFFFFF00u);
    float range[4] = {};
    EXPECT_EQ(fx->GetFloatArray("fog.range", range, 4), D3D_OK);
    EXPECT_EQ(range[3], 8.0f);
    decltype(whole) back{};
    EXPECT_EQ(fx->GetValue(s, &back, sizeof back), D3D_OK);
    EXPECT_EQ(back.on, TRUE);
    EXPECT_EQ(back.colour[1], 1.0f);
    // Fewer bytes than the struct: refused, and no member changes.
    const float half[2] = {0, 9};
    EXPECT_EQ(fx->SetValue(s, half, sizeof half), D3DERR_INVALIDCALL);
    float startNow = 0;
    fx->GetFloat("fog.start", &startNow);
    EXPECT_EQ(startNow, 2.0f);
    BOOL on = FALSE;
    fx->GetBool("fog.bEnabled", &on);
    EXPECT_EQ(on, TRUE);
    fx->Release();
}

// A state reads a member of an array of structs' element that a number chooses, as it reads a
// struct parameter's member: the value the game set last, each time the pass begins.
TEST_F(EffectComputedValuesTest, AStateReadsAMemberOfAnElementOfAnArrayOfStructs) {
    std::string messages;
    ID3DXEffect* fx =
        Create("struct Light { int kind; float range; };\n"
               "Light lights[2] = { 1, 0.25, 2, 0.5 };\n"
               "technique T { pass { FogStart = lights[1].range * lights[1].kind; FogEnd = lights[0].kind; "
               "} }\n",
               &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "T") << messages;
    DWORD on = 0;
    float start = 0, end = 0;
    PassFog(fx, on, start, end);
    EXPECT_FLOAT_EQ(start, 1.0f);
    EXPECT_FLOAT_EQ(end, 1.0f);
    EXPECT_EQ(fx->SetFloat("lights[1].range", 3.0f), D3D_OK);
    EXPECT_EQ(fx->SetInt("lights[0].kind", 5), D3D_OK);
    PassFog(fx, on, start, end);
    EXPECT_FLOAT_EQ(start, 6.0f);
    EXPECT_FLOAT_EQ(end, 5.0f);
    fx->Release();
}

// A struct holding an array of structs (and a struct) of numbers is a parameter: the shaders read
// every member, and the game sets the whole, an element of the array, or a member of one, by
// handle under its parent and by its whole name.
TEST_F(EffectComputedValuesTest, AStructOfArraysOfStructsIsSetWholeAndByPartsAndDrawn) {
    std::string messages;
    ID3DXEffect* fx = Create("struct Light { float3 pos; float4 col; };\n"
                             "struct Scene { Light lights[2]; float k; };\n"
                             "Scene scene;\n"
                             "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
                             "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1);\n"
                             "  o.c = float4(scene.lights[0].pos, 1) * (1 - scene.k); return o; }\n"
                             "float4 PS(float4 c : COLOR0) : COLOR0 {\n"
                             "  float4 s = c;\n"
                             "  for (int i = 0; i < 2; i++) s += scene.lights[i].col * (i == 0 ? 1 : scene.k);\n"
                             "  return s; }\n"
                             "technique T { pass { ZEnable = false; CullMode = None;\n"
                             "    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(TechniqueName(fx), "T") << messages;
    EXPECT_EQ(messages, "");

    // The description: scene at the top, its array of structs and its number under it.
    D3DXEFFECT_DESC effect{};
    fx->GetDesc(&effect);
    EXPECT_EQ(effect.Parameters, 1u);
    const D3DXHANDLE scene = fx->GetParameterByName(nullptr, "scene");
    ASSERT_NE(scene, nullptr);
    D3DXPARAMETER_DESC desc{};
    ASSERT_EQ(fx->GetParameterDesc(scene, &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.StructMembers, 2u);
    EXPECT_EQ(desc.Bytes, 60u); // (3 + 4) * 2 + 1 numbers
    const D3DXHANDLE lights = fx->GetParameterByName(scene, "lights");
    ASSERT_NE(lights, nullptr);
    EXPECT_EQ(fx->GetParameter(scene, 0), lights);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "scene.lights"), lights);
    ASSERT_EQ(fx->GetParameterDesc(lights, &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.Elements, 2u);
    EXPECT_EQ(desc.StructMembers, 2u);
    EXPECT_EQ(desc.Bytes, 56u);
    const D3DXHANDLE second = fx->GetParameterElement(lights, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(fx->GetParameterElement(lights, 2), nullptr);
    ASSERT_EQ(fx->GetParameterDesc(second, &desc), D3D_OK);
    EXPECT_STREQ(desc.Name, "scene.lights[1]");
    EXPECT_EQ(desc.Bytes, 28u);
    const D3DXHANDLE secondColour = fx->GetParameterByName(second, "col");
    ASSERT_NE(secondColour, nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "scene.lights[1].col"), secondColour);
    EXPECT_EQ(fx->GetParameter(second, 1), secondColour);
    const D3DXHANDLE k = fx->GetParameterByName(scene, "k");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(fx->GetParameter(scene, 1), k);
    EXPECT_EQ(fx->GetParameterByName(scene, "col"), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "kx_member_scene_lights_1_col"), nullptr);

    // Without an initial value every number is 0: the vertex colour alone, black.
    EXPECT_EQ(DrawClip(fx), 0xFF000000u);
    // A member of an element by its handle, the number by its whole name.
    const D3DXVECTOR4 green(0, 1, 0, 1);
    EXPECT_EQ(fx->SetVector(secondColour, &green), D3D_OK);
    EXPECT_EQ(fx->SetFloat("scene.k", 1.0f), D3D_OK);
    EXPECT_EQ(DrawClip(fx), 0xFF00FF00u); // lights[1].col * k
    // The whole struct: each element's members in turn, then k; every number lands where the
    // shaders read it.
    const float whole[15] = {1, 0, 0, /* col */ 0, 0, 1, 0, /* lights[1] */ 9, 9, 9, 0, 0, 0, 0, /* k */ 0};
    EXPECT_EQ(fx->SetValue(scene, whole, sizeof whole), D3D_OK);
    EXPECT_EQ(DrawClip(fx), 0xFFFF00FFu); // lights[0].pos red + lights[0].col blue
    float back[15] = {};
    EXPECT_EQ(fx->GetValue(scene, back, sizeof back), D3D_OK);
    EXPECT_EQ(back[7], 9.0f);
    float pos[3] = {};
    EXPECT_EQ(fx->GetFloatArray("scene.lights[1].pos", pos, 3), D3D_OK);
    EXPECT_EQ(pos[2], 9.0f);
    // One element whole: its position, then its colour.
    const float element[7] = {0, 0, 0, 0, 1, 1, 1};
    EXPECT_EQ(fx->SetValue(second, element, sizeof element), D3D_OK);
    EXPECT_EQ(fx->SetValue(fx->GetParameterElement(lights, 0), element, sizeof element), D3D_OK);
    EXPECT_EQ(DrawClip(fx), 0xFF00FFFFu); // vertex black, lights[0].col, lights[1].col * 0
    // Fewer bytes than an element: refused, nothing changes.
    EXPECT_EQ(fx->SetValue(second, element, sizeof element - 4), D3DERR_INVALIDCALL);
    EXPECT_EQ(DrawClip(fx), 0xFF00FFFFu);
    fx->Release();

    // Whole numbers and truth values beside floats in the inner struct, from the initial value,
    // then set by name.
    fx = Create("struct L { int kind; bool on; float4 col; };\nstruct S { L l[2]; };\n"
                "S s = { 0, false, 1, 1, 1, 1,  2, true, 0, 1, 0, 1 };\n"
                "float4 VS(float4 p : POSITION) : POSITION { return float4(p.xy, 0.5, 1); }\n"
                "float4 PS() : COLOR0 { return s.l[1].on && s.l[1].kind == 2 ? s.l[1].col : float4(1, 0, 0, 1); }\n"
                "technique T { pass { ZEnable = false; CullMode = None;\n"
                "    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
                &messages);
    ASSERT_NE(fx, nullptr) << messages;
    EXPECT_EQ(DrawClip(fx), 0xFF00FF00u);
    EXPECT_EQ(fx->SetBool("s.l[1].on", FALSE), D3D_OK);
    EXPECT_EQ(DrawClip(fx), 0xFFFF0000u);
    fx->Release();

    // The struct given to an entry point's uniform parameter by the compile statement.
    fx = Create("struct L { float4 col; int n; };\nstruct S { L l[2]; float k; };\nS s;\n"
                "float4 VS(float4 p : POSITION) : POSITION { return float4(p.xy, 0.5, 1); }\n"
                "float4 PS(uniform S given) : COLOR0 { return given.l[given.l[0].n].col * given.k; }\n"
                "technique T { pass { ZEnable = false; CullMode = None;\n"
                "    VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(s); } }\n",
                &messages);
    ASSERT_NE(fx, nullptr) << messages;
    struct {
        float col0[4];
        INT n0;
        float col1[4];
        INT n1;
        float k;
    } given = {{1, 0, 0, 1}, 1, {0, 0, 1, 1}, 0, 1};
    static_assert(sizeof given == 44);
    EXPECT_EQ(fx->SetValue("s", &given, sizeof given), D3D_OK);
    EXPECT_EQ(DrawClip(fx), 0xFF0000FFu);
    fx->Release();
}

// The parameters a struct within a struct makes, in order, each under its parent with the numbers
// of the initial value that fall to it; a struct nested deeper than the parameters go, or holding
// more numbers, stays the shaders' own.
TEST(EffectComputedValues, StructsWithinStructsAreParameters) {
    const std::string text = "struct Light { float3 pos; int kind; };\n"
                             "struct Scene { Light lights[2]; float k; Light sun; };\n"
                             "Scene scene = { 1, 2, 3, 4.5,  5, 6, 7, 8,  9,  10, 11, 12, 13 };\n"
                             "Scene pair[2];\n"
                             "technique T { pass { FogStart = scene.lights[1].kind * scene.sun.pos.y; } }\n";
    Platform::ParsedEffect e;
    std::string error;
    ASSERT_TRUE(Platform::ParseEffect(text.data(), text.size(), e, error)) << error;
    const struct {
        const char* name;
        const char* parent;
        const char* hlslName;
        std::vector<float> value;
    } expected[] = {
        {"scene", "", "", {}},
        {"scene.lights", "scene", "", {}},
        {"scene.lights[0]", "scene.lights", "", {}},
        {"scene.lights[0].pos", "scene.lights[0]", "kx_member_scene_lights_0_pos", {1, 2, 3}},
        {"scene.lights[0].kind", "scene.lights[0]", "kx_member_scene_lights_0_kind", {4}},
        {"scene.lights[1]", "scene.lights", "", {}},
        {"scene.lights[1].pos", "scene.lights[1]", "kx_member_scene_lights_1_pos", {5, 6, 7}},
        {"scene.lights[1].kind", "scene.lights[1]", "kx_member_scene_lights_1_kind", {8}},
        {"scene.k", "scene", "kx_member_scene_k", {9}},
        {"scene.sun", "scene", "", {}},
        {"scene.sun.pos", "scene.sun", "kx_member_scene_sun_pos", {10, 11, 12}},
        {"scene.sun.kind", "scene.sun", "kx_member_scene_sun_kind", {13}},
        {"pair", "", "", {}},
        {"pair[0]", "pair", "", {}},
        {"pair[0].lights", "pair[0]", "", {}},
        {"pair[0].lights[0]", "pair[0].lights", "", {}},
        {"pair[0].lights[0].pos", "pair[0].lights[0]", "kx_member_pair_0_lights_0_pos", {0, 0, 0}},
    };
    ASSERT_GE(e.parameters.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const Platform::ParsedParameter& p = e.parameters[i];
        EXPECT_EQ(p.name, expected[i].name);
        EXPECT_EQ(p.parent, expected[i].parent);
        EXPECT_EQ(p.hlslName, expected[i].hlslName);
        EXPECT_EQ(p.value, expected[i].value);
    }
    EXPECT_EQ(e.parameters[1].elements, 2u);
    EXPECT_EQ(e.parameters[1].structMembers, 2u);
    EXPECT_TRUE(e.parameters[2].element);
    EXPECT_EQ(e.parameters.size(), 12 + 1 + 2 * 12u); // scene, then pair and its two elements
    ASSERT_NE(ParameterNamed(e, "pair[1].sun.kind"), nullptr);

    // Nine structs each within the next, and one holding more numbers than a struct may.
    std::string deep = "struct S0 { float a; };\n";
    for (int i = 1; i <= 9; ++i)
        deep += "struct S" + std::to_string(i) + " { S" + std::to_string(i - 1) + " inner; };\n";
    deep += "S8 eight;\nS9 nine;\n"
            "struct Big { float4x4 m[1024]; };\nstruct Bigger { Big b[5]; };\nBig big;\nBigger bigger;\n"
            "technique T { pass { } }\n";
    ASSERT_TRUE(Platform::ParseEffect(deep.data(), deep.size(), e, error)) << error;
    EXPECT_NE(ParameterNamed(e, "eight.inner.inner.inner.inner.inner.inner.inner.inner.a"), nullptr);
    EXPECT_EQ(ParameterNamed(e, "nine"), nullptr);
    EXPECT_NE(ParameterNamed(e, "big.m"), nullptr);
    EXPECT_EQ(ParameterNamed(e, "bigger"), nullptr);

    // A struct declared again, holding the struct that holds its first declaration: the first
    // declaration stands, and no struct holds itself.
    const std::string again = "struct A { float a; };\nstruct B { A inner[2]; };\nstruct A { B held; };\n"
                              "A one;\nB two;\ntechnique T { pass { } }\n";
    ASSERT_TRUE(Platform::ParseEffect(again.data(), again.size(), e, error)) << error;
    EXPECT_NE(ParameterNamed(e, "one.a"), nullptr);
    EXPECT_EQ(ParameterNamed(e, "one.held"), nullptr);
    EXPECT_NE(ParameterNamed(e, "two.inner[1].a"), nullptr);
}

// A struct with a member that is not a number (a sampler) stays the shaders' own, as before; a
// struct parameter's initial value must fill it.
TEST(EffectComputedValues, StructsThatAreNotParameters) {
    Platform::ParsedEffect e;
    std::string error;
    const std::string kept = "struct S { float a; sampler s; };\nS g;\ntechnique T { pass { } }\n";
    ASSERT_TRUE(Platform::ParseEffect(kept.data(), kept.size(), e, error)) << error;
    EXPECT_EQ(ParameterNamed(e, "g"), nullptr);
    const std::string shortValue = "struct S { float a; float2 b; };\nS g = { 1, 2 };\ntechnique T { pass { } }\n";
    EXPECT_FALSE(Platform::ParseEffect(shortValue.data(), shortValue.size(), e, error));
    EXPECT_EQ(error.rfind("line 2: 'g' needs 3 initial values, not 2", 0), 0u) << error;
}

} // namespace computed_values
