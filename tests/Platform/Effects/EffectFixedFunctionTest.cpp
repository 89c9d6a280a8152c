// Effect passes that drive the fixed-function pipeline (lights, material, transforms, colours
// given as vectors), that pair a shader stage with the fixed-function one, and assembly shaders
// whose inputs or masks the device must honour: drawn by the OpenGL device offscreen and judged
// by the colours they draw.

#include "Platform/Effects/D3DXEffect.h"

#include "../Graphics/GraphicsTestUtil.h"
#include "EffectTestUtil.h"
#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr UINT W = 32, H = 24;
constexpr D3DCOLOR kClear = 0xFF202020;

struct LitVertex {
    float x, y, z;
    float nx, ny, nz;
};
constexpr DWORD kLitFvf = D3DFVF_XYZ | D3DFVF_NORMAL;

struct TexturedVertex {
    float x, y, z;
    D3DCOLOR diffuse;
    float u, v;
};
constexpr DWORD kTexturedFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

// Each channel within one step of the expected colour (the rasteriser rounds interpolated values).
::testing::AssertionResult Near(D3DCOLOR got, D3DCOLOR want) {
    for (int shift : {0, 8, 16, 24})
        if (std::abs(Channel(got, shift) - Channel(want, shift)) > 2)
            return ::testing::AssertionFailure() << std::hex << "got 0x" << got << ", want 0x" << want;
    return ::testing::AssertionSuccess();
}

class EffectFixedFunctionTest : public kxtest::EffectTargetTest<W, H> {
protected:
    // The left half of the target in clip space (under identity transforms), facing the viewer.
    void LitLeftHalf() {
        const LitVertex q[4] = {
            {-1, 1, 0.5f, 0, 0, -1}, {0, 1, 0.5f, 0, 0, -1}, {-1, -1, 0.5f, 0, 0, -1}, {0, -1, 0.5f, 0, 0, -1}};
        device->SetFVF(kLitFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(LitVertex)), D3D_OK);
    }
    void TexturedLeftHalf(D3DCOLOR diffuse) {
        const TexturedVertex q[4] = {{-1, 1, 0.5f, diffuse, 0, 0},
                                     {0, 1, 0.5f, diffuse, 1, 0},
                                     {-1, -1, 0.5f, diffuse, 0, 1},
                                     {0, -1, 0.5f, diffuse, 1, 1}};
        device->SetFVF(kTexturedFvf);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TexturedVertex)), D3D_OK);
    }

    // Clears to dark grey, runs every pass of the effect's technique around draw, reads back.
    template <class Draw>
    std::vector<D3DCOLOR> DrawPasses(ID3DXEffect* fx, Draw draw, DWORD flags = 0) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, flags), D3D_OK);
        for (UINT i = 0; i < passes; ++i) {
            EXPECT_EQ(fx->BeginPass(i), D3D_OK);
            draw();
            fx->EndPass();
        }
        fx->End();
        device->EndScene();
        return Read();
    }

    // A texture of one row of these texels.
    IDirect3DTexture9* RowTexture(const std::vector<D3DCOLOR>& texels) {
        IDirect3DTexture9* t = nullptr;
        EXPECT_EQ(device->CreateTexture(static_cast<UINT>(texels.size()), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t,
                                        nullptr),
                  D3D_OK);
        D3DLOCKED_RECT r;
        EXPECT_EQ(t->LockRect(0, &r, nullptr, 0), D3D_OK);
        for (size_t i = 0; i < texels.size(); ++i) static_cast<D3DCOLOR*>(r.pBits)[i] = texels[i];
        t->UnlockRect(0);
        return t;
    }
};

// A directional light and a material from the pass, a world matrix that moves the quad right by a
// quarter of the target, and view and projection matrices from parameters.
const char* kLitEffect = R"(
float4 LightColour = {1.0, 0.5, 0.0, 1.0};
float3 LightDir = {0, 0, 1};
float4x4 World = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0.5, 0, 0, 1};
float4x4 Identity = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1};
technique Lit
{
    pass
    {
        ZEnable = false;
        CullMode = None;
        Lighting = true;
        ColorVertex = false;
        Ambient = 0;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Diffuse;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Diffuse;
        LightEnable[0] = true;
        LightType[0] = Directional;
        LightDiffuse[0] = (LightColour);
        LightAmbient[0] = {0, 0, 0, 0};
        LightSpecular[0] = float4(0, 0, 0, 0);
        LightDirection[0] = <LightDir>;
        LightRange[0] = 100.0;
        LightAttenuation0[0] = 1;
        MaterialDiffuse = {0.5, 1.0, 1.0, 1.0};
        MaterialAmbient = float4(0, 0, 0, 0);
        MaterialEmissive = {0, 0, 0.25, 0};
        MaterialSpecular = {0, 0, 0, 0};
        MaterialPower = 8;
        WorldTransform[0] = (World);
        ViewTransform = (Identity);
        ProjectionTransform = <Identity>;
    }
}
)";

} // namespace

TEST_F(EffectFixedFunctionTest, LightAndMaterialStatesLightTheQuadTheWorldTransformPlaces) {
    ID3DXEffect* fx = Create(kLitEffect);
    ASSERT_NE(fx, nullptr);
    const D3DMATRIX before = GraphicsTest::Translation(0, 0.25f, 0);
    device->SetTransform(D3DTS_WORLD, &before);
    D3DMATERIAL9 material;
    material.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    device->SetMaterial(&material);

    const std::vector<D3DCOLOR> p = DrawPasses(fx, [&] { LitLeftHalf(); });
    // emissive (0, 0, 0.25) + material diffuse (0.5, 1, 1) x light (1, 0.5, 0), alpha the material's.
    EXPECT_TRUE(Near(At(p, 16, H / 2), 0xFF808040u));
    EXPECT_EQ(At(p, 4, H / 2), kClear);  // the quad moved right by the world transform
    EXPECT_EQ(At(p, 28, H / 2), kClear); // and no further

    // End puts back what the technique changed: the light it made is off, the material and
    // the world transform are the game's again.
    BOOL enabled = TRUE;
    device->GetLightEnable(0, &enabled);
    EXPECT_FALSE(enabled);
    D3DMATERIAL9 now;
    device->GetMaterial(&now);
    EXPECT_FLOAT_EQ(now.Diffuse.g, 0.2f);
    D3DMATRIX world;
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_FLOAT_EQ(world._42, 0.25f);
    EXPECT_FLOAT_EQ(world._41, 0.0f);

    // Without saving, the pass's lights, material and transforms stay on the device.
    DrawPasses(
        fx, [&] { LitLeftHalf(); }, D3DXFX_DONOTSAVESTATE);
    device->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 light;
    ASSERT_EQ(device->GetLight(0, &light), D3D_OK);
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.5f);
    EXPECT_FLOAT_EQ(light.Range, 100.0f);
    device->GetMaterial(&now);
    EXPECT_FLOAT_EQ(now.Emissive.b, 0.25f);
    EXPECT_FLOAT_EQ(now.Power, 8.0f);
    device->GetTransform(D3DTS_WORLD, &world);
    EXPECT_FLOAT_EQ(world._41, 0.5f);
    fx->Release();
}

TEST_F(EffectFixedFunctionTest, LightStatesFollowTheirParametersAtEveryPass) {
    ID3DXEffect* fx = Create(kLitEffect);
    ASSERT_NE(fx, nullptr);
    const D3DXVECTOR4 green(0, 1, 0, 1);
    fx->SetVector("LightColour", &green);
    // Light arriving from behind the quad leaves only the emissive colour.
    const D3DXVECTOR4 away(0, 0, -1, 0);
    std::vector<D3DCOLOR> p = DrawPasses(fx, [&] { LitLeftHalf(); });
    EXPECT_TRUE(Near(At(p, 16, H / 2), 0xFF00FF40u));
    fx->SetVector("LightDir", &away);
    p = DrawPasses(fx, [&] { LitLeftHalf(); });
    EXPECT_TRUE(Near(At(p, 16, H / 2), 0xFF000040u));
    fx->Release();
}

// A colour state given a vector is packed as the device's colours are: each channel clamped to
// 0..1, then made a byte.
TEST_F(EffectFixedFunctionTest, ColourStatesTakeVectorsClampedToBytes) {
    const struct {
        const char* assignment;
        D3DCOLOR packed;
    } cases[] = {
        {"TextureFactor = (Tint);", 0xFFFF8000u},  // (1.5, 0.5, -1, 1)
        {"TextureFactor = <Tint3>;", 0xFF40BFFFu}, // float3: alpha 1
        {"TextureFactor = float4(0, 0.5, 1, 0.25);", 0x400080FFu},
        {"TextureFactor = {1, 1, 0};", 0xFFFFFF00u},
        {"TextureFactor = 0x80112233;", 0x80112233u},
        {"TextureFactor = (Grey);", 1u}, // a scalar stays a number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        const std::string text = std::string(R"(
float4 Tint = {1.5, 0.5, -1.0, 1.0};
float3 Tint3 = {0.25, 0.75, 2.0};
float Grey = 1;
technique T { pass { ZEnable = false; CullMode = None; Lighting = false;
    ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; AlphaArg1[0] = TFactor;
    BorderColor[0] = float4(0, 0.5, 1, 0.25);
    )") + c.assignment + " } }\n";
        ID3DXEffect* fx = Create(text);
        ASSERT_NE(fx, nullptr);
        UINT passes = 0;
        ASSERT_EQ(fx->Begin(&passes, D3DXFX_DONOTSAVESTATE), D3D_OK);
        fx->BeginPass(0);
        DWORD factor = 0, border = 0;
        device->GetRenderState(D3DRS_TEXTUREFACTOR, &factor);
        device->GetSamplerState(0, D3DSAMP_BORDERCOLOR, &border);
        EXPECT_EQ(factor, c.packed);
        EXPECT_EQ(border, 0x400080FFu);
        fx->EndPass();
        fx->End();
        fx->Release();
    }
    // The texture factor drawn: the first case's colour.
    ID3DXEffect* fx = Create(R"(
float4 Tint = {1.5, 0.5, -1.0, 1.0};
technique T { pass { ZEnable = false; CullMode = None; Lighting = false; TextureFactor = (Tint);
    ColorOp[0] = SelectArg1; ColorArg1[0] = TFactor; AlphaOp[0] = SelectArg1; AlphaArg1[0] = TFactor; } }
)");
    ASSERT_NE(fx, nullptr);
    const std::vector<D3DCOLOR> p = DrawPasses(fx, [&] { TexturedLeftHalf(0xFFFFFFFF); });
    EXPECT_EQ(At(p, 4, H / 2), 0xFFFF8000u);
    fx->Release();
}

// sincos of vs_2_0 (with its two constant registers) writes only the components its mask names:
// the others keep what the register held.
TEST_F(EffectFixedFunctionTest, SincosWritesOnlyItsMask) {
    const struct {
        const char* name;
        const char* code;
        D3DCOLOR colour;
    } cases[] = {
        // (cos, sin) of pi/6 = (0.866, 0.5) beside (0.25, 0.75) moved in first or after.
        {"moved after", " sincos r0.xy, c10.x, c11, c12\n mov r0.zw, r1.xyxy\n", 0xBFDD8040u},
        {"moved before", " mov r0.zw, r1.xyxy\n sincos r0.xy, c10.x, c11, c12\n", 0xBFDD8040u},
        {"sine only", " mov r0, r1.yxyx\n sincos r0.y, c10.x, c11, c12\n", 0x40BF80BFu},
        {"cosine only", " mov r0, r1.yxyx\n sincos r0.x, c10.x, c11, c12\n", 0x40DD40BFu},
        {"two-component swizzle", " sincos r0.xy, c10.x, c11, c12\n mov r0.zw, r1.xy\n", 0xBFDD80BFu},
        {"write masks of others", " mov r0, r1.yxyx\n dp3 r0.z, c13, c13\n mul r0.x, c13.x, c13.y\n", 0x4030409Fu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(R"(
technique T { pass { ZEnable = false; CullMode = None;
VertexShader = asm {
    vs_2_0
    def c10, 0.52359878, 0, 0, 0
    def c11, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668
    def c12, -0.020833334, -0.125, 1.0, 0.5
    def c13, 0.25, 0.75, 0, 0
    dcl_position v0
    mov r1, c13
)") + c.code + R"(    mov oPos, v0
    mov oD0, r0
};
PixelShader = asm { ps_2_0
    dcl v0
    mov oC0, v0
}; } }
)";
        ID3DXEffect* fx = Create(text);
        ASSERT_NE(fx, nullptr);
        const std::vector<D3DCOLOR> p = DrawPasses(fx, [&] { TexturedLeftHalf(0xFFFFFFFF); });
        EXPECT_TRUE(Near(At(p, 4, H / 2), c.colour));
        fx->Release();
    }
}

// A vertex shader with the fixed-function pixel stage (PixelShader = null, or none named): the
// stage's texture operations read the shader's colour and coordinates.
TEST_F(EffectFixedFunctionTest, VertexShaderRunsWithTheFixedFunctionPixelStage) {
    const char* kStages = R"(
        ZEnable = false; CullMode = None; Lighting = false;
        Texture[0] = <Tex>;
        ColorOp[0] = Modulate; ColorArg1[0] = Texture; ColorArg2[0] = Diffuse;
        AlphaOp[0] = SelectArg1; AlphaArg1[0] = Diffuse;
        ColorOp[1] = Disable;
)";
    const struct {
        const char* name;
        const char* shader;
        const char* pixel;
    } cases[] = {
        {"HLSL, pixel shader null", "VertexShader = compile vs_2_0 VS();", "PixelShader = null;"},
        {"HLSL, no pixel shader", "VertexShader = compile vs_1_1 VS();", ""},
        {"assembly", R"(VertexShader = asm {
            vs_1_1
            dcl_position v0
            dcl_texcoord v1
            m4x4 oPos, v0, c0
            mov oD0, c4
            mov oT0.xy, v1
        };
        VertexShaderConstant4[0] = <WorldViewProj>;
        VertexShaderConstant1[4] = <Tint>;)",
         "PixelShader = NULL;"},
    };
    IDirect3DTexture9* grey = RowTexture({0xFF808080});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(R"(
texture Tex;
float4x4 WorldViewProj : WORLDVIEWPROJECTION;
float4 Tint = {1.0, 0.5, 0.25, 0.75};
struct VOut { float4 pos : POSITION; float4 colour : COLOR0; float2 uv : TEXCOORD0; };
VOut VS(float3 p : POSITION, float2 uv : TEXCOORD0)
{
    VOut o;
    o.pos = mul(float4(p, 1), WorldViewProj);
    o.colour = Tint;
    o.uv = uv;
    return o;
}
technique T { pass {)") + kStages +
                                 c.shader + "\n" + c.pixel + " } }\n";
        ID3DXEffect* fx = Create(text);
        ASSERT_NE(fx, nullptr);
        fx->SetTexture("Tex", grey);
        // The mesh: the left half as a grid of eight triangles.
        TexturedVertex grid[9];
        for (int i = 0; i < 9; ++i)
            grid[i] = {-1.0f + 0.5f * static_cast<float>(i % 3), 1.0f - static_cast<float>(i / 3), 0.5f, 0xFFFFFFFF,
                       0.5f * static_cast<float>(i % 3),         0.5f * static_cast<float>(i / 3)};
        const WORD indices[24] = {0, 1, 3, 1, 4, 3, 1, 2, 4, 2, 5, 4, 3, 4, 6, 4, 7, 6, 4, 5, 7, 5, 8, 7};
        const std::vector<D3DCOLOR> p = DrawPasses(fx, [&] {
            device->SetFVF(kTexturedFvf);
            ASSERT_EQ(device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 9, 8, indices, D3DFMT_INDEX16, grid,
                                                     sizeof(TexturedVertex)),
                      D3D_OK);
        });
        // The grey texel times the shader's colour; the alpha the shader's.
        for (UINT y : {2u, H / 2, H - 3})
            for (UINT x : {2u, 8u, 13u}) EXPECT_TRUE(Near(At(p, x, y), 0xBF804020u)) << x << "," << y;
        EXPECT_EQ(At(p, 24, H / 2), kClear);
        fx->Release();
    }
    grey->Release();
}

// Inputs no stream of the device feeds (a tangent, a blend weight) compile and read
// (0, 0, 0, 1); the effect's messages name each once.
TEST_F(EffectFixedFunctionTest, AssemblyInputsWithoutAStreamReadTheirDefault) {
    std::string messages;
    ID3DXEffect* fx = Create(R"(
technique T
{
    pass
    {
        ZEnable = false;
        CullMode = None;
        VertexShader = asm {
            vs_1_1
            dcl_position v0
            dcl_tangent0 v3
            dcl_blendweight v4
            dcl_binormal v5
            mov oPos, v0
            mov r0, v3.wxxw
            add r0.y, r0.y, v4.w
            add r0.z, v5.x, v5.y
            mov oD0, r0
        };
        PixelShader = asm { ps_1_1
            mov r0, v0
        };
    }
    pass
    {
        VertexShader = asm {
            vs_2_0
            dcl_position v0
            dcl_tangent v1
            mov oPos, v0
            mov oD0, v1
        };
    }
}
)",
                             &messages);
    ASSERT_NE(fx, nullptr);
    auto count = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = messages.find(part); at != std::string::npos; at = messages.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("reads TANGENT0, which no vertex stream feeds"), 2u) << messages; // one per pass
    EXPECT_EQ(count("reads BLENDWEIGHT0"), 1u) << messages;
    EXPECT_EQ(count("reads BINORMAL0"), 1u) << messages;
    UINT passes = 0;
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    device->BeginScene();
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    fx->BeginPass(0);
    TexturedLeftHalf(0xFF00FF00);
    fx->EndPass();
    fx->End();
    device->EndScene();
    EXPECT_TRUE(Near(At(Read(), 4, H / 2), 0xFFFF0000 | 0xFF00)); // (1, 0 + 1, 0 + 0, 1)
    fx->Release();
}

// An HLSL vertex shader's inputs that no stream feeds are named as the assembly's are, once each.
TEST_F(EffectFixedFunctionTest, HlslInputsWithoutAStreamAreNamedOnce) {
    std::string messages;
    ID3DXEffect* fx = Create(R"(
float4 VS(float4 p : POSITION, float4 t : TANGENT0, float4 w : BLENDWEIGHT, float4 c : COLOR0,
          out float4 colour : COLOR0) : POSITION
{
    colour = c + t + w;
    return p;
}
technique T { pass { VertexShader = compile vs_2_0 VS(); } }
)",
                             &messages);
    ASSERT_NE(fx, nullptr) << messages;
    auto count = [&](const std::string& part) {
        size_t n = 0;
        for (size_t at = messages.find(part); at != std::string::npos; at = messages.find(part, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("reads TANGENT0, which no vertex stream feeds"), 1u) << messages;
    EXPECT_EQ(count("reads BLENDWEIGHT, which no vertex stream feeds"), 1u) << messages; // as the file writes it
    EXPECT_EQ(count("reads COLOR0"), 0u) << messages;
    fx->Release();
}

// Forms fixed-function passes of the era write: the vertex format as a state, one component of
// a vector parameter, and 0 for no shader.
TEST_F(EffectFixedFunctionTest, VertexFormatComponentsAndZeroShadersAreTaken) {
    ID3DXEffect* fx = Create(R"(
float4 FogDistances = {10, 250, 0, 0};
float4 Tint = {0, 0.5, 1, 1};
technique T
{
    pass
    {
        VertexShader = 0;
        PixelShader = 0;
        FVF = XYZ | Normal | Tex1;
        FogStart = <FogDistances.x>;
        FogEnd = (FogDistances.y);
        LightRange[3] = <Tint.b>;
        AlphaRef = <Tint.g>;
    }
}
)");
    ASSERT_NE(fx, nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    fx->BeginPass(0);
    DWORD fvf = 0, start = 0, end = 0, ref = 7;
    device->GetFVF(&fvf);
    device->GetRenderState(D3DRS_FOGSTART, &start);
    device->GetRenderState(D3DRS_FOGEND, &end);
    device->GetRenderState(D3DRS_ALPHAREF, &ref);
    EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(start, kxtest::FloatBits(10.0f));
    EXPECT_EQ(end, kxtest::FloatBits(250.0f));
    EXPECT_EQ(ref, 0u); // 0.5 as a whole number
    D3DLIGHT9 light;
    ASSERT_EQ(device->GetLight(3, &light), D3D_OK);
    EXPECT_FLOAT_EQ(light.Range, 1.0f);
    fx->EndPass();
    fx->End();
    device->GetFVF(&fvf);
    EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE)); // put back at End
    fx->Release();

    // A component the parameter does not have is the file's error, with its line.
    ID3DXEffect* bad = nullptr;
    ID3DXBuffer* errors = nullptr;
    const std::string text = "float2 D = {1, 2};\ntechnique T { pass {\nFogStart = <D.z>; } }\n";
    EXPECT_NE(D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr, &bad,
                               &errors),
              D3D_OK);
    ASSERT_NE(errors, nullptr);
    EXPECT_NE(
        std::string(static_cast<const char*>(errors->GetBufferPointer())).find("line 3: 'D' has no such component"),
        std::string::npos);
    errors->Release();
}

// What this runtime still cannot apply leaves out its technique alone, with one line naming the
// line and the state; the file's other techniques load.
TEST_F(EffectFixedFunctionTest, StatesStillRefusedDropOnlyTheirTechnique) {
    const struct {
        const char* assignment;
        const char* message;
    } cases[] = {
        {"AlphaRef = noise(Index) * 255;",
         "line 6: state 'ALPHAREF' is set by an expression this runtime cannot work out: it calls 'noise'"},
        {"ColorArg2[0] = Args + 1;",
         "line 6: state 'COLORARG2' is set by an expression this runtime cannot work out: it reads the whole array "
         "'Args'"},
        {"LightDiffuse[0] = (Colour * Args[2]);",
         "line 6: state 'LIGHTDIFFUSE' is set by an expression this runtime cannot work out: its index 2 is past the "
         "end of 'Args' (2 elements)"},
        {"ClipPlane[0] = {0, 1, 0, 0};", "line 6: state 'CLIPPLANE' is not supported by this runtime yet"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.assignment);
        const std::string text = std::string(R"(int Args[2] = {2, 3};
int Index = 1;
float4 Colour = {1, 1, 1, 1};
technique Refused
{
    pass { )") + c.assignment + R"( }
}
technique Fallback { pass { Lighting = false; } }
)";
        std::string messages;
        ID3DXEffect* fx = Create(text, &messages);
        ASSERT_NE(fx, nullptr);
        EXPECT_NE(messages.find(c.message), std::string::npos) << messages;
        D3DXTECHNIQUE_DESC td;
        fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &td);
        EXPECT_STREQ(td.Name, "Fallback");
        fx->Release();
    }
}

// A pixel shader with the fixed-function vertex stage: the light and material states light the
// colour the shader reads.
TEST_F(EffectFixedFunctionTest, PixelShaderReadsTheFixedFunctionVertexStagesLighting) {
    const struct {
        const char* name;
        const char* shader;
        D3DCOLOR colour;
    } cases[] = {
        {"HLSL", "PixelShader = compile ps_2_0 Swap();", 0xFF408080u},
        {"assembly", "PixelShader = asm { ps_1_1\n mov r0, v0 };", 0xFF808040u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = kLitEffect;
        text.insert(text.find("technique Lit"), "float4 Swap(float4 c : COLOR0) : COLOR0 { return c.bgra; }\n");
        text.insert(text.find("WorldTransform[0]"), std::string(c.shader) + "\n        ");
        ID3DXEffect* fx = Create(text);
        ASSERT_NE(fx, nullptr);
        const std::vector<D3DCOLOR> p = DrawPasses(fx, [&] { LitLeftHalf(); });
        EXPECT_TRUE(Near(At(p, 16, H / 2), c.colour));
        EXPECT_EQ(At(p, 4, H / 2), kClear); // placed by the pass's world transform
        fx->Release();
    }
}

// A texture transform moves a stage's coordinates when the stage's flags name a count; a 2D set
// moves by the matrix's third row.
TEST_F(EffectFixedFunctionTest, TextureTransformsMoveTheCoordinatesTheirFlagsName) {
    IDirect3DTexture9* halves = RowTexture({0xFFFF0000, 0xFF00FF00});
    ASSERT_NE(halves, nullptr);
    const struct {
        const char* flags;
        D3DCOLOR left;
    } cases[] = {{"Count2", 0xFF00FF00u}, {"Disable", 0xFFFF0000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        ID3DXEffect* fx = Create(std::string(R"(
texture Tex;
float4x4 Shift = {1, 0, 0, 0,  0, 1, 0, 0,  0.5, 0, 1, 0,  0, 0, 0, 1};
technique T { pass { ZEnable = false; CullMode = None; Lighting = false;
    Texture[0] = <Tex>; MinFilter[0] = Point; MagFilter[0] = Point; MipFilter[0] = None;
    AddressU[0] = Clamp; AddressV[0] = Clamp;
    ColorOp[0] = SelectArg1; ColorArg1[0] = Texture; AlphaOp[0] = SelectArg1; AlphaArg1[0] = Texture;
    TextureTransform[0] = <Shift>;
    TextureTransformFlags[0] = )") +
                                 c.flags + "; } }\n");
        ASSERT_NE(fx, nullptr);
        fx->SetTexture("Tex", halves);
        const std::vector<D3DCOLOR> p = DrawPasses(fx, [&] { TexturedLeftHalf(0xFFFFFFFF); });
        EXPECT_EQ(At(p, 2, H / 2), c.left);
        EXPECT_EQ(At(p, 14, H / 2), 0xFF00FF00u);
        fx->Release();
    }
    halves->Release();
}
