// Point lists drawn through effects: sized by a vertex shader's PSIZE (HLSL or assembly), by the
// point size state, by the vertex's own size or by the distance from the eye, clamped by the
// point size limits, and with point sprites on textured across each point from its top left.
// Drawn by the OpenGL device offscreen and judged by the pixels each point covers.

#include "Platform/Effects/D3DXEffect.h"

#include "EffectTestUtil.h"
#include "support/TestDevices.h"
#include "support/TgaWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr UINT W = 32, H = 32;
constexpr D3DCOLOR kClear = 0xFF202020;
constexpr D3DCOLOR kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF;

// The point stands at (16.25, 16.25) in the target's pixels (centres on whole numbers), so that
// no edge of a point falls on a pixel centre: a point of size S covers the pixels whose centres
// lie in [16.25 - S/2, 16.25 + S/2) in each direction, and its texture's left (upper) half
// reaches to pixel 16.
constexpr float kClipX = 16.25f / 16 - 1, kClipY = 1 - 16.25f / 16;

struct PointVertex {
    float x, y, z;
    float u, v;
};
constexpr DWORD kPointFvf = D3DFVF_XYZ | D3DFVF_TEX1;

struct SizedPointVertex {
    float x, y, z;
    float size;
    float u, v;
};
constexpr DWORD kSizedPointFvf = D3DFVF_XYZ | D3DFVF_PSIZE | D3DFVF_TEX1;

// The texture every point shows: red, green / blue, white quarters; the vertex's own coordinates
// (0.75, 0.75) fall in the white one.
const char* kTextureDeclarations = R"(
texture Tex;
sampler Smp = sampler_state { Texture = <Tex>; MinFilter = Point; MagFilter = Point; MipFilter = None;
                              AddressU = Clamp; AddressV = Clamp; };
float Size = 8;
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float size : PSIZE; };
struct VPlain { float4 pos : POSITION; float2 uv : TEXCOORD0; };
VOut Sized(float4 p : POSITION, float2 uv : TEXCOORD0) {
    VOut o; o.pos = float4(p.xy, 0.5, 1); o.uv = uv; o.size = Size; return o; }
VPlain Unsized(float4 p : POSITION, float2 uv : TEXCOORD0) {
    VPlain o; o.pos = float4(p.xy, 0.5, 1); o.uv = uv; return o; }
float4 Textured(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Smp, uv); }
)";

// The fixed-function stage 0 showing the texture.
const char* kTexturedStage = "Texture[0] = <Tex>; MinFilter[0] = Point; MagFilter[0] = Point; MipFilter[0] = None;\n"
                             "    AddressU[0] = Clamp; AddressV[0] = Clamp;\n"
                             "    ColorOp[0] = SelectArg1; ColorArg1[0] = Texture;\n"
                             "    AlphaOp[0] = SelectArg1; AlphaArg1[0] = Texture;\n";

std::string PointEffect(const std::string& states) {
    return std::string(kTextureDeclarations) +
           "technique T { pass {\n    ZEnable = false; CullMode = None; Lighting = false;\n    " + states + "\n} }\n";
}

class EffectPointSpriteTest : public kxtest::EffectTargetTest<W, H> {
protected:
    void SetUp() override {
        EffectTargetTest::SetUp();
        if (!device) return;
        ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT r;
        ASSERT_EQ(texture->LockRect(0, &r, nullptr, 0), D3D_OK);
        auto* rows = static_cast<unsigned char*>(r.pBits);
        reinterpret_cast<D3DCOLOR*>(rows)[0] = kRed;
        reinterpret_cast<D3DCOLOR*>(rows)[1] = kGreen;
        reinterpret_cast<D3DCOLOR*>(rows + r.Pitch)[0] = kBlue;
        reinterpret_cast<D3DCOLOR*>(rows + r.Pitch)[1] = kWhite;
        texture->UnlockRect(0);
    }
    void TearDown() override {
        if (texture) texture->Release();
        OffscreenDeviceTest::TearDown();
    }

    // One point through the effect's first pass; the picture it leaves.
    std::vector<D3DCOLOR> DrawPoint(ID3DXEffect* fx, float ownSize = 0) {
        fx->SetTexture("Tex", texture);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        EXPECT_EQ(fx->BeginPass(0), D3D_OK);
        if (ownSize > 0) {
            const SizedPointVertex v = {kClipX, kClipY, 0.5f, ownSize, 0.75f, 0.75f};
            device->SetFVF(kSizedPointFvf);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), D3D_OK);
        } else {
            const PointVertex v = {kClipX, kClipY, 0.5f, 0.75f, 0.75f};
            device->SetFVF(kPointFvf);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &v, sizeof v), D3D_OK);
        }
        fx->EndPass();
        fx->End();
        device->EndScene();
        return Read();
    }

    // The picture, for a look when KX_TEST_PICTURES names a folder.
    static void KeepPicture(const std::vector<D3DCOLOR>& pixels, const std::string& name) {
        const char* folder = std::getenv("KX_TEST_PICTURES");
        if (!folder) return;
        std::vector<std::uint8_t> rgba;
        for (D3DCOLOR c : pixels) {
            rgba.push_back(static_cast<std::uint8_t>(c >> 16));
            rgba.push_back(static_cast<std::uint8_t>(c >> 8));
            rgba.push_back(static_cast<std::uint8_t>(c));
            rgba.push_back(255);
        }
        kxtest::WritePng(std::string(folder) + "/" + name + ".png", W, H, rgba);
    }

    IDirect3DTexture9* texture = nullptr;
};

// Every pixel as a point of this size leaves it: the texture's quarters across it (a sprite) or
// the white at the vertex's own coordinates over all of it.
::testing::AssertionResult CoversPoint(const std::vector<D3DCOLOR>& pixels, int size, bool sprite) {
    const int first = static_cast<int>(std::ceil(16.25 - size / 2.0));
    int wrong = 0;
    std::string where;
    for (int y = 0; y < static_cast<int>(H); ++y)
        for (int x = 0; x < static_cast<int>(W); ++x) {
            const bool inside = x >= first && x < first + size && y >= first && y < first + size;
            const D3DCOLOR want = !inside   ? kClear
                                  : !sprite ? kWhite
                                  : x <= 16 ? (y <= 16 ? kRed : kBlue)
                                            : (y <= 16 ? kGreen : kWhite);
            const D3DCOLOR got = pixels[static_cast<size_t>(y) * W + x];
            if (got == want) continue;
            if (++wrong <= 4) {
                char text[80];
                std::snprintf(text, sizeof text, " (%d, %d): 0x%08X, not 0x%08X;", x, y, got, want);
                where += text;
            }
        }
    if (wrong == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << " pixels differ:" << where;
}

TEST_F(EffectPointSpriteTest, PointsTakeTheirSizeAndSpriteCoordinates) {
    const char* assembly = "VertexShaderConstant1[0] = {8, 0, 0, 0};\n"
                           "    VertexShader = asm { vs_1_1\n"
                           "        dcl_position v0\n        dcl_texcoord v1\n"
                           "        mov oPos, v0\n        mov oT0, v1\n        mov oPts, c0.x };\n";
    const struct {
        const char* what;
        std::string states;
        float ownSize;   // the vertex's own size (D3DFVF_PSIZE), 0 for none
        float parameter; // the Size parameter's value, 0 to leave it at 8
        int size;
        bool sprite;
    } cases[] = {
        {"HLSL PSIZE, sprites on",
         "PointSpriteEnable = true; VertexShader = compile vs_2_0 Sized(); PixelShader = compile ps_2_0 Textured();", 0,
         0, 8, true},
        {"HLSL PSIZE, sprites off",
         "PointSpriteEnable = false; VertexShader = compile vs_2_0 Sized(); PixelShader = compile ps_2_0 Textured();",
         0, 0, 8, false},
        {"HLSL PSIZE set by the parameter",
         "PointSpriteEnable = true; VertexShader = compile vs_3_0 Sized(); PixelShader = compile ps_3_0 Textured();", 0,
         5, 5, true},
        {"HLSL PSIZE below the smallest point",
         "PointSize_Min = 6; PointSpriteEnable = true;\n"
         "    VertexShader = compile vs_2_0 Sized(); PixelShader = compile ps_2_0 Textured();",
         0, 1, 6, true},
        {"HLSL without PSIZE: the point size state",
         "PointSize = 4; PointSpriteEnable = true;\n"
         "    VertexShader = compile vs_2_0 Unsized(); PixelShader = compile ps_2_0 Textured();",
         0, 0, 4, true},
        {"HLSL PSIZE with the fixed-function pixel stage",
         std::string("PointSpriteEnable = true; VertexShader = compile vs_2_0 Sized(); PixelShader = NULL;\n    ") +
             kTexturedStage,
         0, 0, 8, true},
        {"assembly oPts",
         std::string(assembly) + "    PointSpriteEnable = true; PixelShader = compile ps_2_0 Textured();", 0, 0, 8,
         true},
        {"fixed function, the point size state",
         std::string("PointSize = 6; PointSpriteEnable = true;\n    ") + kTexturedStage, 0, 0, 6, true},
        {"fixed function, the vertex's own size", std::string("PointSpriteEnable = true;\n    ") + kTexturedStage, 10,
         0, 10, true},
        {"fixed function, scaled by the distance from the eye",
         std::string("PointSize = 0.125; PointScaleEnable = true; PointScale_A = 0; PointScale_B = 0;\n"
                     "    PointScale_C = 1; PointSpriteEnable = true;\n    ") +
             kTexturedStage,
         0, 0, 8, true},
        {"fixed function, scaled and clamped to the largest point",
         std::string("PointSize = 0.125; PointScaleEnable = true; PointScale_A = 0; PointScale_B = 0;\n"
                     "    PointScale_C = 1; PointSize_Max = 4; PointSpriteEnable = true;\n    ") +
             kTexturedStage,
         0, 0, 4, true},
        {"fixed-function vertex stage beside a pixel shader",
         "PointSize = 8; PointSpriteEnable = true; PixelShader = compile ps_2_0 Textured();", 0, 0, 8, true},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string messages;
        ID3DXEffect* fx = kxtest::CreateTestEffect(device, PointEffect(c.states), &messages);
        ASSERT_NE(fx, nullptr) << messages;
        if (c.parameter > 0) fx->SetFloat("Size", c.parameter);
        const std::vector<D3DCOLOR> pixels = DrawPoint(fx, c.ownSize);
        KeepPicture(pixels, "point-sprite-" + std::to_string(n++));
        EXPECT_TRUE(CoversPoint(pixels, c.size, c.sprite)) << messages;
        fx->Release();
    }
}

// A point list drawn after a point with sprites on, and a triangle strip after a point, take their
// own coordinates again: the sprite coordinates belong to points alone.
TEST_F(EffectPointSpriteTest, SpriteCoordinatesBelongToPointsAlone) {
    ID3DXEffect* fx = kxtest::CreateTestEffect(
        device, PointEffect("PointSpriteEnable = true; VertexShader = compile vs_2_0 Sized(); PixelShader = "
                            "compile ps_2_0 Textured();"));
    ASSERT_NE(fx, nullptr);
    EXPECT_TRUE(CoversPoint(DrawPoint(fx), 8, true));
    fx->SetTexture("Tex", texture);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, kClear, 1.0f, 0);
    device->BeginScene();
    UINT passes = 0;
    ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
    ASSERT_EQ(fx->BeginPass(0), D3D_OK);
    const PointVertex quad[4] = {{-1, 1, 0.5f, 0.75f, 0.75f},
                                 {1, 1, 0.5f, 0.75f, 0.75f},
                                 {-1, -1, 0.5f, 0.75f, 0.75f},
                                 {1, -1, 0.5f, 0.75f, 0.75f}};
    device->SetFVF(kPointFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(PointVertex)), D3D_OK);
    fx->EndPass();
    fx->End();
    device->EndScene();
    std::vector<D3DCOLOR> pixels(W * H);
    ASSERT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), W * H), D3D_OK);
    EXPECT_EQ(pixels[5 * W + 5], kWhite);
    EXPECT_EQ(pixels[25 * W + 25], kWhite);
    fx->Release();
}

// The point states the device starts with and what it reports, on both backends.
TEST(PointStates, DevicesStartWithTheOriginalDefaults) {
    for (const bool openGL : {false, true}) {
        SCOPED_TRACE(openGL ? "OpenGL" : "Recording");
        IDirect3D9* d3d = openGL ? kxtest::OffscreenOpenGLDirect3D() : kxtest::RecordingDirect3D();
        if (!d3d) continue;
        IDirect3DDevice9* device = nullptr;
        kxtest::CreateTestDevice(d3d, kxtest::WindowedBackBuffer(8, 8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), &device);
        ASSERT_NE(device, nullptr);
        const struct {
            D3DRENDERSTATETYPE state;
            DWORD value;
        } defaults[] = {{D3DRS_POINTSIZE, kxtest::FloatBits(1)},
                        {D3DRS_POINTSIZE_MIN, kxtest::FloatBits(1)},
                        {D3DRS_POINTSIZE_MAX, kxtest::FloatBits(64)},
                        {D3DRS_POINTSCALE_A, kxtest::FloatBits(1)},
                        {D3DRS_POINTSCALE_B, 0},
                        {D3DRS_POINTSCALE_C, 0},
                        {D3DRS_POINTSPRITEENABLE, FALSE},
                        {D3DRS_POINTSCALEENABLE, FALSE}};
        for (const auto& d : defaults) {
            DWORD value = 0xDEADBEEF;
            EXPECT_EQ(device->GetRenderState(d.state, &value), D3D_OK);
            EXPECT_EQ(value, d.value) << d.state;
        }
        D3DCAPS9 caps;
        ASSERT_EQ(device->GetDeviceCaps(&caps), D3D_OK);
        EXPECT_GE(caps.MaxPointSize, 64.0f);
        device->Release();
        d3d->Release();
    }
}

} // namespace
