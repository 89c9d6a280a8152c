// Pass states set by expressions (AlphaRef = Level * 255;), worked out when each pass begins:
// small effects of our own drawn by the OpenGL device offscreen and judged by the colours they
// draw, the states they leave on the device, and, without a device, the forms the parser takes,
// the ones it refuses and the limits that hold for hostile text.

#include "Platform/Effects/D3DXEffect.h"
#include "Platform/Effects/EffectParser.h"

#include "EffectTestUtil.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT W = 16, H = 16;
constexpr D3DCOLOR kClear = 0xFF202020;

struct ScreenVertex {
    float x, y, z, rhw;
    D3DCOLOR diffuse;
};
constexpr DWORD kScreenFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE;

float Float(DWORD bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// The parameters the effects below read.
const char* kParameters = R"(
float Level = 0.75;
float Zero = 0;
float Big = 3e38;
int Index = 1;
int Count = 7;
int Nothing = 0;
int Args[3] = {2, 0, 3};
float4 Colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
float4 Tint = {0, 0, 1, 1};
float4x4 Rows = {1, 0, 0, 1,  0, 1, 0, 1,  0, 0, 1, 1,  1, 1, 1, 1};
static const float HALF = 0.5;
bool On = true;
)";

// An effect of those parameters whose one technique draws with the fixed-function pipeline, the
// colour coming from the texture factor, and the states given.
std::string PassEffect(const std::string& states) {
    return std::string(kParameters) +
           "technique T { pass {\n"
           "    ZEnable = false; CullMode = None; Lighting = false;\n"
           "    ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; AlphaArg1[0] = TFactor;\n"
           "    " +
           states +
           "\n} }\n"
           "technique Fallback { pass { Lighting = false; } }\n";
}

class EffectStateExpressionTest : public kxtest::EffectTargetTest<W, H> {
protected:
    // Columns [left, right) of the target in one vertex colour.
    void Columns(float left, float right, D3DCOLOR diffuse) {
        const ScreenVertex q[4] = {{left, 0, 0.5f, 1, diffuse},
                                   {right, 0, 0.5f, 1, diffuse},
                                   {left, static_cast<float>(H), 0.5f, 1, diffuse},
                                   {right, static_cast<float>(H), 0.5f, 1, diffuse}};
        device->SetFVF(kScreenFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
    }

    // The whole target drawn through the current technique's first pass; the middle pixel.
    D3DCOLOR Draw(ID3DXEffect* fx, D3DCOLOR diffuse = 0xFF0000FF) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(fx->BeginPass(0), D3D_OK);
        Columns(0, W, diffuse);
        fx->EndPass();
        fx->End();
        device->EndScene();
        return Read()[(H / 2) * W + W / 2];
    }

    // A state as the first pass leaves it on the device (read between BeginPass and EndPass).
    DWORD RenderStateInPass(ID3DXEffect* fx, D3DRENDERSTATETYPE state) {
        DWORD value = 0xDEADBEEF;
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(fx->BeginPass(0), D3D_OK);
        device->GetRenderState(state, &value);
        fx->EndPass();
        fx->End();
        return value;
    }
};

// The alpha test's reference follows the parameter it is computed from, from one draw to the next
// and, within one pass, when CommitChanges applies the pass again.
TEST_F(EffectStateExpressionTest, AlphaRefFollowsSetFloatBetweenDraws) {
    ID3DXEffect* fx = Create(std::string(kParameters) + R"(
technique T { pass {
    ZEnable = false; CullMode = None; Lighting = false;
    ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse; AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse;
    AlphaTestEnable = true; AlphaFunc = Greater;
    AlphaRef = Level * 255;
} }
)");
    ASSERT_NE(fx, nullptr);
    const D3DCOLOR halfBlue = 0x800000FF;
    fx->SetFloat("Level", 0.25f); // 63: the colour's alpha of 128 passes
    EXPECT_EQ(Draw(fx, halfBlue), halfBlue);
    fx->SetFloat("Level", 0.75f); // 191: it fails
    EXPECT_EQ(Draw(fx, halfBlue), kClear);
    fx->SetFloat("Level", 0.25f);
    EXPECT_EQ(Draw(fx, halfBlue), halfBlue);

    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    device->BeginScene();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    Columns(0, W / 2, halfBlue);
    fx->SetFloat("Level", 0.75f);
    EXPECT_EQ(fx->CommitChanges(), D3D_OK);
    Columns(W / 2, W, halfBlue);
    fx->EndPass();
    fx->End();
    device->EndScene();
    const std::vector<D3DCOLOR> p = Read();
    EXPECT_EQ(p[(H / 2) * W + 2], halfBlue);
    EXPECT_EQ(p[(H / 2) * W + W - 2], kClear);
    fx->Release();
}

// Each form an effect file writes a computed state in, drawn.
TEST_F(EffectStateExpressionTest, EachFormDrawsWhatItComputes) {
    const struct {
        const char* what;
        const char* states;
        D3DCOLOR expected;
    } cases[] = {
        {"bare, a vector times a scalar", "TextureFactor = Tint * Level;", 0xBF0000BFu},
        {"< > with a comparison in brackets", "TextureFactor = <(Level > 0.5) ? Colours[1] : Colours[0]>;",
         0xFF00FF00u},
        {"( ), an array element by a parameter", "TextureFactor = 0xFFFF00FF; ColorArg1[0] = (Args[Index]);",
         0xFF0000FFu},
        {"a swizzle", "TextureFactor = Tint.bgra;", 0xFFFF0000u},
        {"a matrix row by a parameter", "TextureFactor = Rows[Index + 1];", 0xFF0000FFu},
        {"a cast, a comparison, a static constant and a constructor",
         "TextureFactor = float4((float)(Index == 1), HALF, 0, 1);", 0xFFFF8000u},
        {"value names chosen by a condition", "TextureFactor = 0xFF00FFFF; ColorArg1[0] = On ? TFactor : Diffuse;",
         0xFF00FFFFu},
        {"whole numbers, shifts and bits", "TextureFactor = 0xFF000000 | (Index << 8) * 255;", 0xFF00FF00u},
        {"logic and a ternary of value names",
         "TextureFactor = 0xFFFFFF00; ColorArg1[0] = (On && !(Count < 5)) ? (TFactor) : (Diffuse);", 0xFFFFFF00u},
        {"constants alone", "TextureFactor = <0xFF000000 + 255 * 256 * (2 - 1)>;", 0xFF00FF00u},
        {"a matrix's members, from 0 and from 1",
         "TextureFactor = float4(Rows._m01, Rows._11, Rows._m20_m03.y - 1, 1);", 0xFF00FF00u},
        {"intrinsics of parameters", "TextureFactor = float4(saturate(Level * 2), 0, lerp(0, 1, Zero), length(Tint));",
         0xFFFF0000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        ID3DXEffect* fx = Create(PassEffect(c.states), &messages);
        ASSERT_NE(fx, nullptr) << messages;
        D3DXTECHNIQUE_DESC desc;
        fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &desc);
        EXPECT_STREQ(desc.Name, "T") << messages;
        EXPECT_EQ(Draw(fx), c.expected);
        fx->Release();
    }
}

// Every setter of a parameter reaches the states computed from it at the next pass.
TEST_F(EffectStateExpressionTest, ComputedStatesFollowEverySetter) {
    const float white[8] = {1, 0, 0, 1, 1, 1, 1, 1};
    const D3DXVECTOR4 yellow(1, 1, 0, 1);
    D3DXMATRIX m; // zero
    m._21 = 1;    // row 1: red
    m._24 = 1;
    const struct {
        const char* what;
        const char* state;
        std::function<HRESULT(ID3DXEffect*)> set;
        D3DCOLOR before, after;
    } cases[] = {
        {"SetFloat", "TextureFactor = float4(0, Level, 0, 1);",
         [](ID3DXEffect* fx) { return fx->SetFloat("Level", 1); }, 0xFF00BF00u, 0xFF00FF00u},
        {"SetInt", "TextureFactor = Colours[Index];", [](ID3DXEffect* fx) { return fx->SetInt("Index", 0); },
         0xFF00FF00u, 0xFFFF0000u},
        {"SetBool", "TextureFactor = On ? Colours[1] : Colours[0];",
         [](ID3DXEffect* fx) { return fx->SetBool("On", FALSE); }, 0xFF00FF00u, 0xFFFF0000u},
        {"SetVector", "TextureFactor = Tint * 1.0;", [&](ID3DXEffect* fx) { return fx->SetVector("Tint", &yellow); },
         0xFF0000FFu, 0xFFFFFF00u},
        {"SetValue", "TextureFactor = Colours[Index];",
         [&](ID3DXEffect* fx) { return fx->SetValue("Colours", white, sizeof white); }, 0xFF00FF00u, 0xFFFFFFFFu},
        {"SetFloatArray", "TextureFactor = Colours[Index];",
         [&](ID3DXEffect* fx) { return fx->SetFloatArray("Colours", white, 8); }, 0xFF00FF00u, 0xFFFFFFFFu},
        {"SetMatrix", "TextureFactor = Rows[Index];", [&](ID3DXEffect* fx) { return fx->SetMatrix("Rows", &m); },
         0xFF00FF00u, 0xFFFF0000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ID3DXEffect* fx = Create(PassEffect(c.state));
        ASSERT_NE(fx, nullptr);
        EXPECT_EQ(Draw(fx), c.before);
        EXPECT_EQ(c.set(fx), D3D_OK);
        EXPECT_EQ(Draw(fx), c.after);
        fx->Release();
    }
}

// Begin saves and End puts back the states a technique sets, computed ones included.
TEST_F(EffectStateExpressionTest, EndPutsBackComputedStates) {
    ID3DXEffect* fx = Create(PassEffect("AlphaRef = Level * 255; TextureFactor = Colours[Index];"));
    ASSERT_NE(fx, nullptr);
    device->SetRenderState(D3DRS_ALPHAREF, 7);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0x12345678);
    EXPECT_EQ(RenderStateInPass(fx, D3DRS_ALPHAREF), 191u);
    EXPECT_EQ(RenderStateInPass(fx, D3DRS_TEXTUREFACTOR), 0xFF00FF00u);
    DWORD ref = 0, factor = 0;
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
    EXPECT_EQ(ref, 7u);
    EXPECT_EQ(factor, 0x12345678u);
    fx->Release();
}

// Lights, materials, transforms, sampler_state blocks and the register states of assembly shaders
// take computed values as well.
TEST_F(EffectStateExpressionTest, OtherKindsOfStateTakeComputedValues) {
    ID3DXEffect* fx = Create(std::string(kParameters) + R"(
texture Tex;
sampler Smp = sampler_state { Texture = <Tex>; MipMapLodBias = Level * 2; MaxAnisotropy = Count - 1; };
technique T { pass {
    LightDiffuse[2] = Colours[Index] * Level;
    MaterialEmissive = Tint * HALF;
    WorldTransform[0] = Rows * 2;
    FogStart = Level + 1;
    FogEnd = -Level;
    BumpEnvLScale[1] = <0.25f*0.75f>;
    Sampler[0] = <Smp>;
} }
)");
    ASSERT_NE(fx, nullptr);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    D3DLIGHT9 light;
    ASSERT_EQ(device->GetLight(2, &light), D3D_OK);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.75f);
    EXPECT_FLOAT_EQ(light.Diffuse.r, 0.0f);
    D3DMATERIAL9 material;
    device->GetMaterial(&material);
    EXPECT_FLOAT_EQ(material.Emissive.b, 0.5f);
    D3DMATRIX world;
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_FLOAT_EQ(world._14, 2.0f);
    EXPECT_FLOAT_EQ(world._41, 2.0f);
    DWORD fog = 0, fogEnd = 0, scale = 0, bias = 0, anisotropy = 0;
    device->GetRenderState(D3DRS_FOGSTART, &fog);
    device->GetRenderState(D3DRS_FOGEND, &fogEnd);
    device->GetTextureStageState(1, D3DTSS_BUMPENVLSCALE, &scale);
    device->GetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, &bias);
    device->GetSamplerState(0, D3DSAMP_MAXANISOTROPY, &anisotropy);
    EXPECT_FLOAT_EQ(Float(fog), 1.75f);
    EXPECT_FLOAT_EQ(Float(fogEnd), -0.75f); // the sign of a negated parameter is kept
    EXPECT_FLOAT_EQ(Float(scale), 0.1875f);
    EXPECT_FLOAT_EQ(Float(bias), 1.5f);
    EXPECT_EQ(anisotropy, 6u);
    fx->EndPass();
    fx->End();
    fx->Release();

    // An assembly shader's register filled from an expression: the colour it writes.
    fx = Create(std::string(kParameters) + R"(
technique T { pass {
    ZEnable = false; CullMode = None; Lighting = false;
    ColorOp[0] = SelectArg1; ColorArg1[0] = Diffuse; AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse;
    VertexShaderConstant1[3] = <Colours[Index] * Level>;
    VertexShader = asm { vs_1_1
        dcl_position v0
        mov oPos, v0
        mov oD0, c3 };
} }
)");
    ASSERT_NE(fx, nullptr);
    struct ClipVertex {
        float x, y, z;
    } q[4] = {{-1, 1, 0.5f}, {1, 1, 0.5f}, {-1, -1, 0.5f}, {1, -1, 0.5f}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    device->BeginScene();
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    device->SetFVF(D3DFVF_XYZ);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ClipVertex)), D3D_OK);
    fx->EndPass();
    fx->End();
    device->EndScene();
    EXPECT_EQ(Read()[(H / 2) * W + W / 2], 0xBF00BF00u);
    fx->Release();
}

// Values that have no state to give (division by zero, NaN, beyond 32 bits or the float range,
// an index past either end of an array) give defined states, as the device takes them.
TEST_F(EffectStateExpressionTest, HostileValuesGiveDefinedStates) {
    ID3DXEffect* fx = Create(PassEffect("AlphaRef = Level / Zero; StencilRef = Count / Nothing;\n"
                                        "    StencilMask = Count % Nothing; FogStart = Zero / Zero;\n"
                                        "    StencilWriteMask = Big * Big; FogEnd = -Big * Big;\n"
                                        "    ColorArg2[0] = Args[Index * 1000 - 5];"));
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(RenderStateInPass(fx, D3DRS_ALPHAREF), 0xFFFFFFFFu); // +infinity, clamped
    EXPECT_EQ(RenderStateInPass(fx, D3DRS_STENCILREF), 0u);        // whole numbers by zero: 0
    EXPECT_EQ(RenderStateInPass(fx, D3DRS_STENCILMASK), 0u);       // and their remainder
    EXPECT_TRUE(std::isnan(Float(RenderStateInPass(fx, D3DRS_FOGSTART))));
    EXPECT_EQ(RenderStateInPass(fx, D3DRS_STENCILWRITEMASK), 0xFFFFFFFFu);
    EXPECT_EQ(Float(RenderStateInPass(fx, D3DRS_FOGEND)), -INFINITY);
    auto argument = [&] {
        DWORD value = 0xDEADBEEF;
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(fx->BeginPass(0), D3D_OK);
        device->GetTextureStageState(0, D3DTSS_COLORARG2, &value);
        fx->EndPass();
        fx->End();
        return value;
    };
    EXPECT_EQ(argument(), 3u); // index 995: the last element
    fx->SetInt("Index", 0);
    EXPECT_EQ(argument(), 2u); // index -5: the first
    fx->SetFloat("Index", NAN);
    EXPECT_EQ(argument(), 2u);
    fx->Release();
}

// What this runtime cannot work out leaves out its technique alone, with one line naming the
// place, the state and the reason; the limits on nesting and length hold for hostile text.
TEST_F(EffectStateExpressionTest, WhatCannotBeWorkedOutDropsOnlyItsTechnique) {
    std::string deep = "Level";
    for (int i = 0; i < 200; ++i) deep = "(" + deep + ")";
    std::string negated = "Level";
    for (int i = 0; i < 200; ++i) negated = "-" + negated;
    std::string longSum = "Level";
    for (int i = 0; i < 600; ++i) longSum += " + Level";
    const std::string why = "state 'ALPHAREF' is set by an expression this runtime cannot work out: ";
    const struct {
        std::string assignment;
        std::string message;
    } cases[] = {
        {"AlphaRef = " + deep + ";", why + "it nests deeper than 64 levels"},
        {"AlphaRef = " + negated + ";", why + "it nests deeper than 64 levels"},
        {"AlphaRef = " + longSum + ";", why + "it has more than 512 terms"},
        {"AlphaRef = noise(Level);", why + "it calls 'noise'"},
        {"AlphaRef = Rows.x;", why + "it reads a matrix's member 'x'"},
        {"AlphaRef = (Tint * Rows).x;", why + "it combines a vector with a matrix"},
        {"AlphaRef = Level & 1;", why + "its bitwise operator is given a float"},
        {"AlphaRef = Colours[Tint];", why + "its index into 'Colours' is not a scalar"},
        {"AlphaRef = <Args[-1]>;", why + "its index -1 is past the end of 'Args' (3 elements)"},
        {"AlphaRef = Args[1e100];", why + "its index 1e+100 is past the end of 'Args' (3 elements)"},
        {"AlphaRef = Args[2.5 * 2];", why + "its index 5 is past the end of 'Args' (3 elements)"},
        {"TextureFactor = Tint.xy;",
         "state 'TEXTUREFACTOR' is set by an expression this runtime cannot work out: a colour takes one, three or "
         "four values, not 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment.substr(0, 60));
        std::string messages;
        ID3DXEffect* fx = Create(PassEffect(c.assignment), &messages);
        ASSERT_NE(fx, nullptr) << messages;
        EXPECT_NE(messages.find("line 14: technique 'T' is not valid: line 17: " + c.message), std::string::npos)
            << messages;
        EXPECT_EQ(messages.find('\n'), messages.rfind('\n')) << messages; // one line
        D3DXTECHNIQUE_DESC desc;
        fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &desc);
        EXPECT_STREQ(desc.Name, "Fallback");
        fx->Release();
    }
}

// ---- the parser, without a device ----

const Platform::StateAssignment& FirstPassState(const Platform::ParsedEffect& e, size_t index) {
    return e.techniques.at(0).passes.at(0).states.at(index);
}

TEST(EffectStateExpressionParse, ConstantsAreWorkedOutAsTheFileIsRead) {
    Platform::ParsedEffect e;
    std::string error;
    const std::string text = "float Level;\ntechnique T { pass {\n"
                             " BumpEnvLScale[1] = <0.25f*0.75f>;\n"
                             " AlphaRef = (128 + 64) / 2;\n"
                             " StencilRef = -(1 << 4);\n"
                             " TextureFactor = float4(1, 0.5, 0, 1);\n"
                             " LightDiffuse[0] = float4(1, 2, 3, 4) * 0.5;\n"
                             " AlphaRef = <Level * 255>;\n"
                             "} }\n";
    ASSERT_TRUE(Platform::ParseEffect(text.data(), text.size(), e, error)) << error;
    EXPECT_EQ(FirstPassState(e, 0).value, kxtest::FloatBits(0.1875f));
    EXPECT_EQ(FirstPassState(e, 1).value, 96u); // whole numbers divide as whole numbers
    EXPECT_EQ(FirstPassState(e, 2).value, 0xFFFFFFF0u);
    EXPECT_EQ(FirstPassState(e, 3).value, 0xFFFF8000u);
    EXPECT_EQ(FirstPassState(e, 4).numbers, (std::vector<float>{0.5f, 1, 1.5f, 2}));
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(FirstPassState(e, i).expression, nullptr) << i;
    ASSERT_NE(FirstPassState(e, 5).expression, nullptr);
    EXPECT_EQ(FirstPassState(e, 5).expression->parameters, std::vector<std::string>{"Level"});
}

// Text the era's compiler refused is the file's error here too, with its line.
TEST(EffectStateExpressionParse, ErrorsOfTheTextRefuseTheFile) {
    const struct {
        const char* value;
        const char* error;
    } cases[] = {
        {"Level * ;", "line 3: expected a value for state 'ALPHAREF' but found ';'"},
        {"Bogus * 2;", "line 3: unknown value 'Bogus' for state 'ALPHAREF'"},
        {"65536 * 65536;", "line 3: value out of range for state 'ALPHAREF'"},
        {"Level Level;", "line 3: expected ';' after the value of state 'ALPHAREF'"},
        {"(Level;", "line 3: expected ')'"},
        {"Tex * 2;", "line 3: 'Tex' is not a number"},
        {"float2(Level, Level, Level).x;", "line 3: 'float2' takes 2 values, not 3"},
        {"Level.q;", "line 3: no such component 'q'"},
        {"one * 2;", "line 3: 'one' is a struct, which a state reads member by member (one.member)"},
        {"lights[Level].r;",
         "line 3: 'lights' is a struct, which a state reads member by member (lights[1].member: an element a number "
         "chooses)"},
        {"lights[2].r;", "line 3: 'lights' is a struct"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Platform::ParsedEffect e;
        std::string error;
        const std::string text =
            std::string("float Level;\ntexture Tex; struct L { int k; float r; }; L lights[2]; L one;\n"
                        "technique T { pass { AlphaRef = ") +
            c.value + " } }\n";
        EXPECT_FALSE(Platform::ParseEffect(text.data(), text.size(), e, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    // A sampler_state block stands outside any technique: what cannot be worked out there
    // refuses the file, with the reason.
    Platform::ParsedEffect e;
    std::string error;
    const std::string text = "float Level;\nsampler S = sampler_state {\n MipMapLodBias = noise(Level);\n};\n"
                             "technique T { pass { } }\n";
    EXPECT_FALSE(Platform::ParseEffect(text.data(), text.size(), e, error));
    EXPECT_EQ(error.rfind("line 3: state 'MIPMAPLODBIAS' is set by an expression this runtime cannot work out: it "
                          "calls 'noise'",
                          0),
              0u)
        << error;
}

} // namespace
