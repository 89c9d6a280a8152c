// Our data effects and the texture loader on the OpenGL device, offscreen, checked by pixels.
#include <gtest/gtest.h>

#include <vector>

#include "Framework/PLog.h"
#include "MaterialsFixture.h"
#include "Render/PEffect.h"
#include "Render/PTexture.h"
#include "support/LogCapture.h"
#include "support/Near.h"
#include "support/TgaWriter.h"

#include <cstdlib>
#include <string>

using namespace materialstest;
using kxtest::NearRgb;

namespace {

constexpr UINT W = 64, H = 48;

struct Vertex { // FVF 0x2D2
    float x, y, z, nx, ny, nz;
    D3DCOLOR diffuse, specular;
    float u, v, u1, v1;
};

class MaterialsOpenGLTest : public kxtest::OffscreenDeviceTest {
protected:
    void SetUp() override {
        root.Write("Data/Effects/simple.fx", ReadDataFile("Data/Effects/simple.fx"));
        root.Write("Data/Effects/error.fx", ReadDataFile("Data/Effects/error.fx"));
        root.Write("Data/Textures/error.tga", ReadDataFile("Data/Textures/error.tga"));
        OpenDevice(kxtest::WindowedBackBuffer(W, H, D3DFMT_A8R8G8B8, D3DFMT_D16), false);
        if (!device) return;
        host.device = device;
        SetMaterialHost(&host);
        manager = new CPEffectManager();
    }
    void TearDown() override {
        material = nullptr;
        for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
        delete manager;
        for (int i = 0; i < 3; ++i) IPMMObject::CollectGarbage();
        SetMaterialHost(nullptr);
        host.device = nullptr;
        CloseDevice(false);
    }

    // Draws a full-screen quad with the material as the frame would: identity transforms, the
    // scene's ambient light only, linear vertex fog far away.
    D3DCOLOR DrawAndReadCentre(float fogStart = 100, float fogEnd = 200, D3DCOLOR ambient = 0xFFFFFFFF) {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
        device->BeginScene();
        D3DMATRIX identity{};
        identity._11 = identity._22 = identity._33 = identity._44 = 1;
        device->SetTransform(D3DTS_WORLD, &identity);
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &identity);
        D3DMATERIAL9 white;
        white.Diffuse = white.Ambient = {1, 1, 1, 1};
        device->SetMaterial(&white);
        device->SetRenderState(D3DRS_AMBIENT, ambient);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
        device->SetRenderState(D3DRS_FOGCOLOR, 0xFF00FF00);
        const float start = fogStart, end = fogEnd;
        device->SetRenderState(D3DRS_FOGSTART, kxtest::FloatBits(start));
        device->SetRenderState(D3DRS_FOGEND, kxtest::FloatBits(end));
        device->SetFVF(0x2D2);
        const Vertex quad[4] = {{-1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 0, 0, 0},
                                {1, 1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1, 0, 0, 0},
                                {-1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 0, 1, 0, 0},
                                {1, -1, 0.5f, 0, 0, -1, 0xFFFFFFFF, 0, 1, 1, 0, 0}};
        CPEffect* effect = material->GetEffect();
        ID3DXEffect* fx = effect->GetD3DXEffect();
        UINT passes = 0;
        EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
        effect->SetParameters(material->GetTextureBlock());
        for (UINT p = 0; p < passes; ++p) {
            fx->BeginPass(p);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
            fx->EndPass();
        }
        fx->End();
        device->EndScene();
        IDirect3DSurface9* back = nullptr;
        device->GetRenderTarget(0, &back);
        std::vector<D3DCOLOR> pixels(W * H);
        EXPECT_EQ(device->ReadRenderTarget(back, pixels.data(), W * H), D3D_OK);
        back->Release();
        lastPicture = pixels;
        return pixels[(H / 2) * W + W / 2];
    }

    // The picture the last draw left, for a look when KX_TEST_PICTURES names a folder.
    void KeepPicture(const std::string& name) const {
        const char* folder = std::getenv("KX_TEST_PICTURES");
        if (!folder || lastPicture.empty()) return;
        std::vector<std::uint8_t> rgba;
        for (D3DCOLOR c : lastPicture) {
            rgba.push_back(static_cast<std::uint8_t>(c >> 16));
            rgba.push_back(static_cast<std::uint8_t>(c >> 8));
            rgba.push_back(static_cast<std::uint8_t>(c));
            rgba.push_back(255);
        }
        kxtest::WritePng(std::string(folder) + "/" + name + ".png", W, H, rgba);
    }

    std::vector<D3DCOLOR> lastPicture;
    kxtest::TempGameRoot root;
    Host host;
    CPEffectManager* manager = nullptr;
    CPSmartPtr<CPMaterial> material;
};

TEST_F(MaterialsOpenGLTest, SimpleDrawsItsDxtTextureLitAndUnfogged) {
    root.Write("Data/Textures/red.dds", DdsDxt1(8, false));
    manager->GetMaterial(material, 20, "", {"red.dds"});
    ASSERT_NE(material->GetEffect()->GetD3DXEffect(), nullptr);
    const D3DCOLOR centre = DrawAndReadCentre();
    EXPECT_TRUE(NearRgb(centre, 0xFFFF0000, 8)) << std::hex << centre;
}

TEST_F(MaterialsOpenGLTest, SimpleIsLitSoWithoutLightItIsDark) {
    root.Write("Data/Textures/red.dds", DdsDxt1(8, false));
    manager->GetMaterial(material, 20, "", {"red.dds"});
    const D3DCOLOR centre = DrawAndReadCentre(100, 200, 0xFF000000);
    EXPECT_TRUE(NearRgb(centre, 0xFF000000, 8)) << std::hex << centre;
}

TEST_F(MaterialsOpenGLTest, SimpleTakesTheFogColourBeyondTheFogEnd) {
    root.Write("Data/Textures/red.dds", DdsDxt1(8, false));
    manager->GetMaterial(material, 20, "", {"red.dds"});
    const D3DCOLOR centre = DrawAndReadCentre(0.0f, 0.1f);
    EXPECT_TRUE(NearRgb(centre, 0xFF00FF00, 8)) << std::hex << centre;
}

TEST_F(MaterialsOpenGLTest, ErrorEffectDrawsItsMarkerColour) {
    root.Write("Data/Effects/broken.fx", "technique {");
    manager->GetMaterial(material, 20, "broken.fx", {});
    ASSERT_EQ(material->GetEffect()->GetName(), "error.fx");
    const D3DCOLOR centre = DrawAndReadCentre();
    EXPECT_TRUE(NearRgb(centre, 0xFFFF00FF, 8)) << std::hex << centre;
}

// Effect files written with preprocessor directives, drawn through the effect cache: the colour
// tells which branch held and which include was read; a refusal draws the error effect.
TEST_F(MaterialsOpenGLTest, PreprocessedEffectsDrawTheColourTheirDirectivesChoose) {
    root.Write("Data/Effects/colours.fxh", "#define RED 0xffff0000\n#define GREEN 0xff00ff00\n"
                                           "#define FLAT(c) Lighting = false; ColorOp[0] = SelectArg1; \\\n"
                                           "    ColorArg1[0] = TFactor; TextureFactor = c\n");
    root.Write("Data/Effects/Parts/blue.fxh", "#ifndef BLUE\n#define BLUE 0xff0000ff\n#endif\n");
    root.Write("Data/secret.fxh", "#define RED 0xff00ff00\n");
    struct Case {
        const char* file;
        const char* text;
        D3DCOLOR colour;
    } cases[] = {
        {"macro.fx", "#include \"colours.fxh\"\ntechnique T { pass { FLAT(GREEN); } }", 0xFF00FF00},
        {"branch.fx",
         "#include \"Colours.FXH\"\n#define QUALITY 1\n#if QUALITY > 1\n#define C RED\n#elif defined(GREEN)\n"
         "#define C GREEN\n#else\n#error no colour\n#endif\ntechnique T { pass { FLAT(C); } }",
         0xFF00FF00},
        {"folder.fx",
         "#include \"colours.fxh\"\n#include \"parts\\\\blue.fxh\"\n#include \"Parts/blue.fxh\"\n"
         "technique T { pass { FLAT(BLUE); } }",
         0xFF0000FF},
        {"error.directive.fx", "#error not on this card\ntechnique T { pass { } }", 0xFFFF00FF},
        {"climbs.fx", "#include \"../secret.fxh\"\ntechnique T { pass { } }", 0xFFFF00FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        root.Write(std::string("Data/Effects/") + c.file, c.text);
        manager->GetMaterial(material, 20, c.file, {});
        ASSERT_NE(material->GetEffect()->GetD3DXEffect(), nullptr);
        const D3DCOLOR centre = DrawAndReadCentre();
        EXPECT_TRUE(NearRgb(centre, c.colour, 8)) << std::hex << centre;
        material = nullptr;
    }
}

// Effect files whose passes are written in shader assembly, one or two for every version, drawn
// through the effect cache on a quad with the red texture: the colour is what their arithmetic,
// modifiers, texture reads, loops and branches compute with the constants their registers get
// from def, from register-bound parameters and from the pass's constant states.
TEST_F(MaterialsOpenGLTest, AssemblyShadersDrawTheColourTheirCodeComputes) {
    root.Write("Data/Textures/red.dds", DdsDxt1(8, false));
    const std::string head = "float4x4 wvp : WORLDVIEWPROJECTION;\ntexture tex0;\n";
    struct Case {
        const char* file;
        std::string text;
        D3DCOLOR colour;
    } cases[] = {
        // The texture times the vertex colour, which the vertex shader takes from a parameter
        // bound to c4; the transform is the device's matrix bound by a constant state.
        {"vs11_ps11.fx",
         head + "float4 tint : register(c4) = {0.5, 1.0, 0.5, 1.0};\n"
                "technique T { pass P {\n"
                "  Texture[0] = <tex0>;\n"
                "  VertexShaderConstant4[0] = <wvp>;\n"
                "  VertexShader = asm {\n"
                "    vs_1_1\n"
                "    dcl_position v0\n"
                "    dcl_texcoord0 v3\n"
                "    m4x4 oPos, v0, c0\n"
                "    mov oD0, c4\n"
                "    mov oT0, v3\n"
                "  };\n"
                "  PixelShader = asm {\n"
                "    ps_1_1\n"
                "    def c0, 0.0, 0.25, 0.5, 1.0\n"
                "    tex t0\n"
                "    mul r0, t0, v0            ; (0.5, 0, 0)\n"
                "    add r0.rgb, r0, c0\n"
                "  + mov r0.a, c0.a\n"
                "  };\n"
                "} }\n",
         0xFF804080},
        // vs_1_1's own instructions: lit, relative addressing through a0 (rounded down), frc and
        // sge, with the pixel colour passed on.
        {"vs11_lit.fx",
         head + "technique T { pass P {\n"
                "  VertexShaderConstant4[0] = <wvp>;\n"
                "  VertexShader = asm {\n"
                "    vs_1_1\n"
                "    dcl_position v0\n"
                "    def c10, 0.5, 0.25, 0.0, 2.0\n"
                "    def c11, 2.7, 0.0, 0.0, 0.0\n"
                "    def c12, 1.25, 2.5, 0.75, 0.0\n"
                "    def c13, 0.25, 0.75, 0.0, 0.0\n"
                "    m4x4 oPos, v0, c0\n"
                "    lit r0, c10                 ; (1, 0.5, 0.0625, 1)\n"
                "    mov a0.x, c11.x             ; 2\n"
                "    mov r1, c[a0.x + 11]        ; c13\n"
                "    frc r2, c12                 ; (0.25, 0.5, 0.75, 0)\n"
                "    sge r4, c10, c10.y          ; (1, 1, 0, 1)\n"
                "    mov r3.x, r0.y\n"
                "    mov r3.y, r1.y\n"
                "    mul r3.z, r2.x, r4.x\n"
                "    mov r3.w, c10.w\n"
                "    mov oD0, r3\n"
                "  };\n"
                "  PixelShader = asm { ps_1_1\n mov r0, v0\n };\n"
                "} }\n",
         0xFF80BF40},
        // Shaders held in variables that the pass names.
        {"variables.fx",
         head + "VertexShader transform = asm { vs_2_0\n dcl_position v0\n m4x4 oPos, v0, c0\n"
                "  mov oD1, c4\n };\n"
                "PixelShader flat = asm { ps_2_0\n dcl v1\n mov oC0, v1\n };\n"
                "float4 colour : register(c4) = {0.0, 0.5, 1.0, 1.0};\n"
                "technique T { pass P {\n"
                "  VertexShaderConstant4[0] = <wvp>;\n"
                "  VertexShader = (transform);\n"
                "  PixelShader = <flat>;\n"
                "} }\n",
         0xFF0080FF},
        // ps_1_4 with no vertex shader: the fixed-function vertex stage hands it the coordinates.
        {"ps14.fx",
         head + "technique T { pass P {\n"
                "  Texture[0] = <tex0>;\n"
                "  PixelShader = asm {\n"
                "    ps_1_4\n"
                "    def c0, 0.25, 0.5, 0.75, 1.0\n"
                "    texld r0, t0\n"
                "    mad_d2 r0.rgb, r0_bx2, c0, c0 // (0.25, 0, 0)\n"
                "    add r0.g, 1-r0.r, -c0.r      // 0.5\n"
                "    mov r0.a, c0.a\n"
                "  };\n"
                "} }\n",
         0xFF408000},
        // ps_2_0 with its constants from the pass: a parameter and numbers.
        {"ps20.fx",
         head + "float4 colour = {0.5, 0.25, 1.0, 1.0};\n"
                "sampler2D skin = sampler_state { Texture = <tex0>; };\n"
                "technique T { pass P {\n"
                "  Sampler[0] = <skin>;\n"
                "  PixelShaderConstant1[2] = <colour>;\n"
                "  PixelShaderConstant[3] = {0.0, 0.5, 0.75, 0.0};\n"
                "  PixelShader = asm {\n"
                "    ps_2_0\n"
                "    dcl t0.xy\n"
                "    dcl_2d s0\n"
                "    texld r0, t0, s0\n"
                "    mul r0, r0, c2\n"
                "    add r0, r0, c3\n"
                "    mov oC0, r0\n"
                "  };\n"
                "} }\n",
         0xFF8080BF},
        // vs_2_0: a loop over an array parameter read relative to aL, a branch on a boolean
        // parameter and a repeat counted by an integer parameter.
        {"vs20.fx",
         head + "float4 steps[4] : register(c20) = {0.125, 0, 0, 0, 0.125, 0, 0, 0, 0.125, 0, 0, 0, 0.125, 0, 0, 0};\n"
                "bool flag : register(b0) = true;\n"
                "int4 twice : register(i1) = {2, 0, 0, 0};\n"
                "technique T { pass P {\n"
                "  VertexShaderConstant4[0] = <wvp>;\n"
                "  VertexShader = asm {\n"
                "    vs_2_0\n"
                "    dcl_position v0\n"
                "    defi i0, 4, 0, 1, 0\n"
                "    def c10, 0.125, 0.25, 0.0, 1.0\n"
                "    mov r0, c10.zzzw\n"
                "    loop aL, i0\n"
                "      add r0.x, r0.x, c[aL + 20].x\n"
                "    endloop\n"
                "    if b0\n"
                "      add r0.y, r0.y, c10.y\n"
                "    else\n"
                "      mov r0.y, c10.w\n"
                "    endif\n"
                "    rep i1\n"
                "      add r0.z, r0.z, c10.y\n"
                "    endrep\n"
                "    mov oD0, r0\n"
                "    m4x4 oPos, v0, c0\n"
                "  };\n"
                "  PixelShader = asm { ps_2_0\n dcl v0\n mov oC0, v0\n };\n"
                "} }\n",
         0xFF804080},
        // vs_3_0 and ps_3_0: a counted loop, a texture read and a branch on it.
        {"vs30_ps30.fx",
         head + "technique T { pass P {\n"
                "  Texture[0] = <tex0>;\n"
                "  VertexShaderConstant4[0] = <wvp>;\n"
                "  VertexShader = asm {\n"
                "    vs_3_0\n"
                "    dcl_position v0\n"
                "    dcl_texcoord0 v1\n"
                "    dcl_position o0\n"
                "    dcl_texcoord0 o1.xy\n"
                "    m4x4 o0, v0, c0\n"
                "    mov o1.xy, v1\n"
                "  };\n"
                "  PixelShader = asm {\n"
                "    ps_3_0\n"
                "    dcl_texcoord0 v0.xy\n"
                "    dcl_2d s0\n"
                "    defi i0, 3, 0, 1, 0\n"
                "    def c0, 0.0, 0.25, 0.0, 1.0\n"
                "    def c1, 0.5, 0.0, 0.0, 0.0\n"
                "    mov r0, c0.xxxw\n"
                "    loop aL, i0\n"
                "      add r0.y, r0.y, c0.y\n"
                "    endloop\n"
                "    texld r1, v0, s0\n"
                "    if_gt r1.x, c1.x\n"
                "      mov r0.x, c1.x\n"
                "    else\n"
                "      mov r0.x, c0.w\n"
                "    endif\n"
                "    mov oC0, r0\n"
                "  };\n"
                "} }\n",
         0xFF80BF00},
        // ps_2_x: predication and a repeat left by break_ge.
        {"ps2x.fx",
         head + "technique T { pass P {\n"
                "  PixelShader = asm {\n"
                "    ps_2_x\n"
                "    def c0, 0.5, 1.0, 0.0, 1.0\n"
                "    def c1, 0.125, 0.5, 0.0, 0.0\n"
                "    defi i0, 10, 0, 0, 0\n"
                "    setp_gt p0, c0, c0.x\n"
                "    mov r0, c0.z\n"
                "    (p0) mov r0, c0\n"
                "    mov r1, c0.z\n"
                "    rep i0\n"
                "      add r1.x, r1.x, c1.x\n"
                "      break_ge r1.x, c1.y\n"
                "    endrep\n"
                "    add r0.x, r0.x, r1.x\n"
                "    mov oC0, r0\n"
                "  };\n"
                "} }\n",
         0xFF80FF00},
        // vs_2_x with a subroutine called through a predicate.
        {"vs2x.fx",
         head + "technique T { pass P {\n"
                "  VertexShaderConstant4[0] = <wvp>;\n"
                "  VertexShader = asm {\n"
                "    vs_2_x\n"
                "    dcl_position v0\n"
                "    def c10, 0.0, 1.0, 0.5, 1.0\n"
                "    mov r0, c10.xxxw\n"
                "    setp_lt p0.x, c10.x, c10.y\n"
                "    callnz l1, p0.x\n"
                "    mov oD0, r0\n"
                "    m4x4 oPos, v0, c0\n"
                "    ret\n"
                "  label l1\n"
                "    mov r0.yz, c10\n"
                "    ret\n"
                "  };\n"
                "  PixelShader = asm { ps_2_0\n dcl v0\n mov oC0, v0\n };\n"
                "} }\n",
         0xFF00FF80},
        // ps_1_2 and ps_1_3: cmp and dp4 (1.2), and a texture read through a coordinate the
        // shader computes (texreg2ar).
        {"ps12.fx",
         head + "technique T { pass P {\n"
                "  Texture[0] = <tex0>;\n"
                "  PixelShader = asm {\n"
                "    ps_1_2\n"
                "    def c0, -0.5, 0.5, 0.25, 1.0\n"
                "    tex t0\n"
                "    dp4 r1, t0, c0.y             ; 1.0 (red and alpha)\n"
                "    cmp r0, c0, r1.a, c0.z        ; (0.25, 1, 1)\n"
                "    mul r0.rgb, r0, c0.b\n"
                "  };\n"
                "} }\n",
         0xFF104040},
        {"ps13.fx",
         head + "technique T { pass P {\n"
                "  Texture[0] = <tex0>;\n"
                "  Texture[1] = <tex0>;\n"
                "  PixelShader = asm {\n"
                "    ps_1_3\n"
                "    tex t0\n"
                "    texreg2ar t1, t0\n"
                "    mov r0, t1\n"
                "  };\n"
                "} }\n",
         0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        root.Write(std::string("Data/Effects/") + c.file, c.text);
        LogCapture log;
        manager->GetMaterial(material, 20, c.file, {"red.dds"});
        log.Stop();
        ASSERT_EQ(material->GetEffect()->GetName(), c.file);
        for (const std::string& line : log.Lines()) ADD_FAILURE() << line;
        const D3DCOLOR centre = DrawAndReadCentre();
        EXPECT_TRUE(NearRgb(centre, c.colour, 8)) << std::hex << centre;
        KeepPicture(std::string(c.file).substr(0, std::string(c.file).find('.')));
        material = nullptr;
    }
}

// An instruction the runtime cannot translate fails the effect with one line that names the
// file, the line and the instruction, and the material draws with the error effect.
TEST_F(MaterialsOpenGLTest, UntranslatableAssemblyFallsBackToTheErrorEffect) {
    const struct {
        const char* file;
        const char* text;
        const char* line;
    } cases[] = {
        {"old.fx",
         "technique T { pass P {\n  PixelShader = asm {\n    ps_1_1\n    tex t0\n    texld r0, t0\n  };\n} }\n",
         "Data\\Effects\\old.fx: line 5: instruction 'texld': not an instruction of ps_1_1"},
        {"vertex_texture.fx",
         "technique T { pass P {\n  VertexShader = asm { vs_3_0\n dcl_position v0\n dcl_2d s0\n"
         " dcl_position o0\n texldl o0, v0, s0\n };\n  PixelShader = asm { ps_3_0\n mov oC0, c0\n };\n} }\n",
         "Data\\Effects\\vertex_texture.fx: line 6: instruction 'texldl': vertex shaders read no textures"},
        {"version.fx", "technique T { pass P {\n  PixelShader = asm {\n    ps_4_0\n  };\n} }\n",
         "Data\\Effects\\version.fx: line 3: instruction 'ps_4_0': not a shader version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        root.Write(std::string("Data/Effects/") + c.file, c.text);
        LogCapture log;
        manager->GetMaterial(material, 20, c.file, {});
        log.Stop();
        ASSERT_EQ(material->GetEffect()->GetName(), "error.fx");
        int naming = 0;
        for (const std::string& line : log.Lines()) naming += line.find(c.line) != std::string::npos;
        EXPECT_EQ(naming, 1) << ::testing::PrintToString(log.Lines());
        const D3DCOLOR centre = DrawAndReadCentre();
        EXPECT_TRUE(NearRgb(centre, 0xFFFF00FF, 8)) << std::hex << centre;
        material = nullptr;
    }
}

} // namespace
