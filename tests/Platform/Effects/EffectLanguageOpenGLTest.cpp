// The forms of the effect language that files of the era use, each in a small effect of our own
// created on the OpenGL device offscreen (Mesa's llvmpipe where there is no GPU) and judged by
// the colour it draws over the whole target.

#include "Platform/Effects/D3DXEffect.h"
#include "Platform/Effects/EffectPreprocessor.h"

#include "support/TestDevices.h"

#include "EffectTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The target is 32 by 24 pixels, so the middle pixel every test reads sits at x = 16, y = 12,
// which is index (24 / 2) * 32 + 32 / 2 = 400. The VPOS and SV_Position cases compare against
// exactly 16 and 12, so changing either size means changing those expected places too.
constexpr UINT W = 32, H = 24;

// An effect whose vertex shader puts the quad in clip space as given and whose pixel shader has
// the parameters, body and compile arguments given.
std::string QuadEffect(const std::string& declarations, const std::string& pixelParameters,
                       const std::string& pixelBody, const std::string& arguments = "") {
    // The declarations come first so that the pixel shader can call or read anything they define.
    // The vertex shader forces z = 0.5 and w = 1, which is the quad depth the SV_Depth cases must
    // beat. ZEnable and CullMode turn off depth tests and culling, so neither can hide any of the
    // quad. Empty arguments compile PS(). For example, QuadEffect("", "uniform float4 c", "return
    // c;", "float4(0, 1, 0, 1)") yields "float4 PS(uniform float4 c) : COLOR0 { return c; }" and
    // "compile ps_2_0 PS(float4(0, 1, 0, 1))" in technique T.
    return declarations + "\n" +
           "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
           "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = float4(p.xy, 0.5, 1); "
           "o.uv = uv; return o; }\n"
           "float4 PS(" +
           pixelParameters + ") : COLOR0 { " + pixelBody +
           " }\n"
           "technique T { pass { ZEnable = false; CullMode = None;\n"
           "    VertexShader = compile vs_2_0 VS();\n"
           "    PixelShader = compile ps_2_0 PS(" +
           arguments + "); } }\n";
}

// One drawn case. The effect text is compiled whole, drawn once and judged by a single pixel, so
// an effect whose colour varies across the target is judged only where the middle pixel falls.
struct DrawCase {
    // Shown by SCOPED_TRACE on failure. For the annotation case it is also matched exactly by
    // AnnotationsLeftOutAreNamedOnceAndTheRestKept, so that entry's description must stay as it
    // is.
    const char* what;
    // The complete effect source. It is either built by QuadEffect or written out in full where
    // the case needs its own vertex shader, semantics or technique.
    std::string effect;
    // Read as D3DCOLOR: alpha in the top byte, then red, green and blue. A channel computed as 0.5
    // lands on 0x80, and one above 1, such as an alpha of 2 from adding two opaque colours,
    // saturates to 0xFF.
    D3DCOLOR expected; // at the middle of the target
};

// Builds the list afresh on each call. EachFormDrawsWhatItsCodeComputes walks all of it, and
// AnnotationsLeftOutAreNamedOnceAndTheRestKept searches it by description. Each expected colour is
// worked out by hand from the case's own shader code, so any change to a case's numbers needs its
// colour traced again.
std::vector<DrawCase> DrawCases() {
    // For example, in the first case every input without a stream reads (0, 0, 0, 1): red is t.w *
    // w.w * i.w * t1.w * wa[1].w = 1, green is 1 - b.x - s = 1, blue is t.x + w.x + i.x + t1.x =
    // 0, giving 0xFFFFFF00. In "a constructor assigned to", a and b take (0, 1) each, c takes 1
    // and d takes (0, 0, 0.5). The result is (0, 1, 0, 1) + (0, 0, 0.5, 1) * 0.5 = (0, 1, 0.25,
    // 1.5): blue 0x40, alpha saturated.
    return {
        // Vertex inputs the device has no stream for read (0, 0, 0, 1).
        {"vertex inputs without a stream",
         "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
         "VOut VS(float4 p : POSITION, float4 t : TANGENT0, float3 b : BINORMAL, float4 w : BLENDWEIGHT,\n"
         "        float4 i : BLENDINDICES, float s : PSIZE, float4 t1 : TANGENT1, float4 wa[2] : BLENDWEIGHT1)\n"
         "{ VOut o; o.pos = float4(p.xy, 0.5, 1);\n"
         "  o.c = float4(t.w * w.w * i.w * t1.w * wa[1].w, 1 - b.x - s, t.x + w.x + i.x + t1.x, 1); return o; }\n"
         "float4 PS(float4 c : COLOR0) : COLOR0 { return c; }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_1_1 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFFFFFF00u},
        // An array handed to the pixel stage takes one texture coordinate per element.
        {"an array of texture coordinates between the stages",
         "struct VOut { float4 pos : POSITION; float2 t[3] : TEXCOORD0; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1);\n"
         "  o.t[0] = float2(0, 0); o.t[1] = float2(1, 0); o.t[2] = float2(0, 1); return o; }\n"
         "float4 PS(float2 a : TEXCOORD1, float2 b : TEXCOORD2) : COLOR0 { return float4(a.x, b.y, a.y, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFFFFFF00u},
        {"an array of texture coordinates read by the pixel stage",
         "struct VOut { float4 pos : POSITION; float2 a : TEXCOORD1; float2 b : TEXCOORD2; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1);\n"
         "  o.a = float2(1, 0); o.b = float2(0, 1); return o; }\n"
         "float4 PS(float2 t[2] : TEXCOORD1) : COLOR0 { return float4(t[0].x, t[1].y, t[0].y, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFFFFFF00u},
        // Compile arguments bind to the uniform parameters in order: literals as constants.
        {"literal compile arguments",
         QuadEffect("", "float2 uv : TEXCOORD0, uniform float k, uniform bool blue",
                    "return float4(k, 0, blue ? 1 : 0, 1);", "1.0, true"),
         0xFFFF00FFu},
        {"a bool parameter as a condition",
         QuadEffect("bool g_on = true;", "", "if (g_on) return float4(0, 1, 0, 1); return float4(1, 0, 0, 1);"),
         0xFF00FF00u},
        {"a bool parameter passed to a bool argument",
         QuadEffect("bool g_on = true;", "uniform bool on",
                    "if (on) return float4(0, 1, 0, 1); return float4(1, 0, 0, 1);", "g_on"),
         0xFF00FF00u},
        {"a whole array of constants passed to a function",
         QuadEffect("float4 g_tab[2] = { {1, 0, 0, 1}, {0, 1, 0, 1} };\nfloat4 Pick(float4 t[2]) { return t[1]; }", "",
                    "return Pick(g_tab);"),
         0xFF00FF00u},
        {"an expression as a compile argument",
         QuadEffect("", "uniform float4 c, float2 uv : TEXCOORD0", "return c;", "float4(0, 1, 0, 1)"), 0xFF00FF00u},
        {"a function's result as a compile argument",
         QuadEffect("float4 Tint(float g) { return float4(0, g, 0, 1); }", "uniform float4 c", "return c;",
                    "Tint(1.0)"),
         0xFF00FF00u},
        // A uniform array parameter given an array parameter of the effect.
        {"a uniform array parameter",
         QuadEffect("float4 g_colours[2] = { {1, 0, 0, 1}, {0, 0, 1, 1} };", "uniform float4 c[2]", "return c[1];",
                    "g_colours"),
         0xFF0000FFu},
        // Declarations.
        {"several names in one statement",
         QuadEffect("float a = 1, b, c = 0.0;\ntexture t0, t1;", "", "return float4(a, b, c, 1);"), 0xFFFF0000u},
        {"matrix and vector",
         QuadEffect("matrix m = {0,0,0,0, 0,1,0,0, 0,0,0,0, 0,0,0,1};\nvector v = {1, 1, 1, 1};", "",
                    "return mul(v, m);"),
         0xFF00FF00u},
        {"matrix<> and vector<>",
         QuadEffect("matrix<float, 3, 3> m = {0,0,1, 0,0,0, 0,0,0};\nvector<float, 3> v = {1, 0, 0};", "",
                    "return float4(mul(v, m), 1);"),
         0xFF0000FFu},
        {"typedef",
         QuadEffect("typedef vector<float, 4> COLOUR;\ntypedef float SCALE, WEIGHT;\n"
                    "COLOUR g_tint = {0, 1, 0, 1};\nSCALE g_s = 1;",
                    "", "return g_tint * g_s;"),
         0xFF00FF00u},
        {"an array sized by a static const int",
         QuadEffect("static const int COUNT = 2;\nstatic const int LAST = COUNT - 1;\n"
                    "float4 g_colours[COUNT * 2] = { {0,0,0,1}, {1,0,0,1}, {0,0,0,1}, {0,0,0,1} };",
                    "", "return g_colours[LAST];"),
         0xFFFF0000u},
        {"an unsized array with an initial value",
         QuadEffect("float g_w[] = {0.0, 0.0, 1.0};", "", "return float4(g_w[0], g_w[1], g_w[2], 1);"), 0xFF0000FFu},
        {"an array of structs with an initial value",
         QuadEffect("struct Light { float4 colour; float power; };\n"
                    "static const Light g_lights[2] = { { float4(1, 0, 0, 1), 0.0 }, { float4(0, 1, 0, 1), 1.0 } };\n"
                    "Light g_sun = { float4(0, 0, 1, 1), 1.0 };",
                    "", "return g_lights[1].colour * g_lights[1].power + g_sun.colour * g_sun.power;"),
         0xFF00FFFFu},
        // 1 / 2 divides whole numbers: 0.
        {"initial values computed from constants and intrinsics",
         QuadEffect("static const float HALF = 0.5;\nfloat3 g_n = { sqrt(4.0) * HALF, 1 / 2, -1 / -sqrt(1) };", "",
                    "return float4(g_n, 1);"),
         0xFFFF00FFu},
        {"a static global whose initial value calls a function",
         QuadEffect("float4 Green() { return float4(0, 1, 0, 1); }\nstatic float4 g_s = Green();", "", "return g_s;"),
         0xFF00FF00u},
        {"names that later versions of the language made keywords",
         QuadEffect("", "float2 uv : TEXCOORD0_centroid",
                    "float line = 1; float point = uv.x * 0; return float4(point, line, 0, 1);"),
         0xFF00FF00u},
        {"a vector cast to an array",
         QuadEffect("", "",
                    "float4 v = float4(0, 1, 0, 1); float a[4] = (float[4])v; return float4(a[0], a[1], a[2], a[3]);"),
         0xFF00FF00u},
        // Casts in initial values and array sizes, worked out as the file is read.
        {"casts in initial values and array sizes",
         QuadEffect("#define SAMPLE_COUNT 4\nstatic const int N = 8;\nfloat invSamples = 1 / (float) SAMPLE_COUNT;\n"
                    "float g_whole = 1 / N;\nfloat g_a[(int)2.0] = { 0.5, 1 };\nfloat2 g_h = (float2)0.5;\n"
                    "float g_i = (int)2.75;",
                    "", "return float4(invSamples * 4 - g_whole, g_a[1] * g_i * 0.5, g_h.x + g_h.y - 1, 1);"),
         0xFFFFFF00u},
        // A cbuffer's members are the effect's globals: parameters, or the shaders' own statics.
        {"cbuffer blocks",
         QuadEffect(
             "cbuffer POISSON_DISKS\n{\n"
             "    static float2 poissonDisk[4] = { float2(0, 1), float2(1, 0), float2(0.5, 0.5), float2(0, 0) };\n"
             "};\n"
             "cbuffer Parameters : register(b0) { float4 g_tint = {0, 0, 1, 1}; float g_k : packoffset(c1) = 1; }",
             "", "return g_tint * g_k + float4(poissonDisk[1].x, 0, 0, 0);"),
         0xFFFF00FFu},
        {"normalize in an initial value",
         QuadEffect("float3 g_d = normalize(float3(0, 3, 0));", "", "return float4(g_d, 1);"), 0xFF00FF00u},
        // The era's compiler converted every argument to its parameter's type: numbers of one kind
        // to another, a scalar to each component, a vector or matrix cut down to a smaller one.
        {"a float4 passed to a float3 parameter",
         QuadEffect("float3 Keep(float3 v) { return v; }", "float2 uv : TEXCOORD0",
                    "return float4(Keep(float4(0, 1, 0, uv.x + 5)), 1);"),
         0xFF00FF00u},
        {"a float2 passed to a float parameter",
         QuadEffect("float Half(float x) { return x * 0.5; }", "float2 uv : TEXCOORD0",
                    "return float4(0, Half(float2(2, uv.y + 7)), 0, 1);"),
         0xFF00FF00u},
        {"a float4x4 passed to a float3x3 parameter",
         QuadEffect("float4x4 g_m = {0,1,0,9, 1,0,0,9, 0,0,1,9, 9,9,9,1};\n"
                    "float3 Apply(float3x3 m, float3 v) { return mul(v, m); }",
                    "", "return float4(Apply(g_m, float3(1, 0, 0)), 1);"),
         0xFF00FF00u},
        {"a vector cut down for a function of the file that takes float derivatives",
         QuadEffect(
             "texture tex0;\nsampler2D s0 = sampler_state { Texture = <tex0>; };\n"
             "float4 Shade(float2 uv, float3 l, float dx, float dy) { return float4(0, l.y + dx * 0 + dy * 0, 0, 1); }",
             "float2 uv : TEXCOORD0", "float2 dx = ddx(uv), dy = ddy(uv); return Shade(uv, float3(0, 1, 0), dx, dy);"),
         0xFF00FF00u},
        {"a scalar passed to a float3 parameter",
         QuadEffect("float3 Keep(float3 v) { return v; }", "", "return float4(Keep(1), 1);"), 0xFFFFFFFFu},
        {"a whole number passed to a float3 parameter",
         QuadEffect("float3 Shift(float3 v, float3 by) { return v + by; }", "float2 uv : TEXCOORD0",
                    "return float4(Shift(float3(0, uv.x * 0 + 1, 0), 0), 1);"),
         0xFF00FF00u},
        {"a bool passed to a float parameter",
         QuadEffect("bool g_on = true;\nfloat Level(float x) { return x; }", "",
                    "return float4(0, Level(g_on), 0, 1);"),
         0xFF00FF00u},
        {"a whole number multiplied by mul",
         QuadEffect("", "float2 uv : TEXCOORD0", "return mul(float4(0, uv.x * 0 + 0.5, 0, 0.5), 2);"), 0xFF00FF00u},
        {"a float4 compile argument to a float3 parameter",
         QuadEffect("float4 g_c = {0, 1, 0, 7};", "uniform float3 c", "return float4(c, 1);", "g_c"), 0xFF00FF00u},
        {"any and all of a scalar",
         QuadEffect("float g_x = 2;", "", "return float4(all(g_x) ? 0 : 1, any(g_x) ? 1 : 0, 0, 1);"), 0xFF00FF00u},
        // Overloads are chosen by argument type as the era's compiler chose them.
        {"overloads told apart by truncation",
         QuadEffect("float3 Tint(float v) { return float3(v, 0, 0); }\nfloat3 Tint(float3 v) { return v; }",
                    "float2 uv : TEXCOORD0", "return float4(Tint(float2(1, uv.x)), 1);"),
         0xFFFF0000u},
        {"overloads told apart by whole and fractional numbers",
         QuadEffect("float Pick(int i) { return 1; }\nfloat Pick(float f) { return 0; }", "",
                    "return float4(Pick(2), Pick(2.0), 0, 1);"),
         0xFFFF0000u},
        {"overloads told apart by the number of arguments",
         QuadEffect("float3 Mix(float3 a) { return a; }\nfloat3 Mix(float3 a, float3 b) { return a + b; }", "",
                    "return float4(Mix(float3(1, 0, 0)) + Mix(float3(0, 0, 0), float3(0, 1, 0)), 1);"),
         0xFFFFFF00u},
        // An overloaded entry point: the compile statement's arguments choose the definition, by
        // their number and then by their kind.
        {"an overloaded entry point chosen by the number of compile arguments",
         "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
         "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0, uniform float k) { VOut o;\n"
         "  o.pos = float4(p.xy * k, 0.5, 1); o.uv = uv; return o; }\n"
         "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.uv = uv;\n"
         "  return o; }\n"
         "float4 PS(float2 uv : TEXCOORD0, uniform float4 c) : COLOR0 { return c; }\n"
         "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return float4(1, 0, 0, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(float4(0, 0, 1, 1)); } }\n"
         "technique U { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS(0.5);\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFF0000FFu},
        {"an overloaded entry point chosen by the kind of compile argument",
         QuadEffect("float4 PS(uniform float4 c) : COLOR0 { return c; }\n"
                    "float4 PS(uniform int n, uniform float k) : COLOR0 { return float4(n - 2, k, 0, 1); }",
                    "uniform bool on", "return on ? float4(0, 1, 0, 1) : float4(1, 0, 0, 1);", "true"),
         0xFF00FF00u},
        {"an overloaded entry point given an effect parameter",
         QuadEffect("float4 g_tint = {0, 1, 0, 1};\nfloat4 PS(uniform bool on) : COLOR0 { return float4(1, 0, 0, 1); }",
                    "uniform float4 c", "return c;", "g_tint"),
         0xFF00FF00u},
        {"an overloaded entry point given a whole and a fractional number",
         QuadEffect("float4 PS(uniform float k, uniform int n) : COLOR0 { return float4(1, 0, 0, 1); }\n"
                    "float4 PS(uniform bool on) : COLOR0 { return 0; }",
                    "uniform int n, uniform float k", "return float4(n - 2, k, 0, 1);", "2, 1.0"),
         0xFF00FF00u},
        // The era's compilers unrolled a loop that indexes a vector or a matrix of the constants,
        // or indexed its registers.
        {"a float4 parameter indexed by a loop counter",
         QuadEffect("float4 g_v = {0, 0.5, 0, 0.5};", "",
                    "float s = 0; for (int i = 0; i < 4; i++) s += g_v[i]; return float4(0, s, 0, 1);"),
         0xFF00FF00u},
        {"a matrix row indexed by a loop counter",
         QuadEffect("float4x4 g_m = {0,0,0,0, 0,1,0,0, 0,0,0,0, 0,0,0,1};", "",
                    "float4 s = 0; for (int i = 0; i < 4; i++) s += g_m[i]; return s;"),
         0xFF00FF00u},
        {"a row_major matrix's row indexed by a loop counter",
         QuadEffect("row_major float4x4 g_m = {0,0,0,0, 0,1,0,0, 0,0,0,0, 0,0,0,1};", "",
                    "float4 s = 0; for (int i = 0; i < 4; i++) s += g_m[i]; return s;"),
         0xFF00FF00u},
        {"a component of a matrix row indexed by a loop counter",
         QuadEffect("float3x4 g_m = {0,0,0,0, 0,0.5,0,0.5, 0,0,0,0};", "",
                    "float s = 0; for (int i = 0; i < 4; i++) s += g_m[1][i]; return float4(0, s, 0, 1);"),
         0xFF00FF00u},
        {"a component of an array's vector indexed by a loop counter",
         QuadEffect("float4 g_a[2] = { {1, 1, 1, 1}, {0, 0.5, 0, 0.5} };", "",
                    "float s = 0; for (int i = 0; i < 4; i++) s += g_a[1][i]; return float4(0, s, 0, 1);"),
         0xFF00FF00u},
        {"a vector indexed by a loop counter in the vertex shader",
         "float4 g_v = {0, 0.5, 0, 0.5};\n"
         "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1); float s = 0;\n"
         "  for (int i = 0; i < 4; i++) s += g_v[i]; o.c = float4(0, s, 0, 1); return o; }\n"
         "float4 PS(float4 c : COLOR0) : COLOR0 { return c; }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF00FF00u},
        {"a function of the file named as an intrinsic",
         QuadEffect("float3 reflect(float3 i, float3 n) { return float3(0, 1, 0); }", "float2 uv : TEXCOORD0",
                    "return float4(reflect(float3(uv, 1), float3(0, 0, 1)), 1);"),
         0xFF00FF00u},
        // A function's uniform parameters are its own copies; so are the effect parameters a
        // shader assigns, for that run of the shader.
        {"an assigned uniform parameter",
         QuadEffect("float g_t = 0.25;\nfloat g_speed = 4;", "uniform float t, uniform float speed",
                    "t = t * speed; return float4(0, t, 0, 1);", "g_t, g_speed"),
         0xFF00FF00u},
        {"an assigned effect parameter",
         QuadEffect("float2 g_size = {0.25, 0.5};\nfloat2 Doubled() { return g_size * 2; }", "",
                    "g_size = g_size * 2; g_size.x += 0; return float4(Doubled(), 0, 1);"),
         0xFFFFFF00u},
        {"an assigned uniform parameter of a vertex shader",
         "float g_time = 0.25;\nfloat g_speed = 4;\n"
         "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
         "VOut VS(float4 p : POSITION, uniform float time, uniform float speed)\n"
         "{ VOut o; time = time * speed; o.pos = float4(p.xy, 0.5, 1); o.c = float4(0, time, 0, 1); return o; }\n"
         "float4 PS(float4 c : COLOR0) : COLOR0 { return c; }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS(g_time, g_speed);\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF00FF00u},
        // DWORD is the era's name for the 32-bit unsigned type.
        {"DWORD parameters and locals",
         QuadEffect("DWORD g_mode = 2;\nstruct Pick { DWORD which; };", "",
                    "DWORD m = g_mode; Pick p; p.which = m; return float4(0, p.which == 2 ? 1 : 0, 0, 1);"),
         0xFF00FF00u},
        {"half constructors inside intrinsics",
         QuadEffect("", "", "half3 h = half3(0, 1, 0); return float4(-cross(half3(-1, 0, 0), h), 1);"), 0xFF0000FFu},
        // Pixel inputs: VPOS is the pixel's place from the top left, VFACE the side drawn.
        {"VPOS",
         QuadEffect("", "float2 vpos : VPOS", "return float4(vpos.x == 16 ? 1 : 0, vpos.y == 12 ? 1 : 0, 0, 1);"),
         0xFFFFFF00u},
        // VPOS in every width the era's compiler took, as a parameter (with in or without) and as a
        // member of the input struct: the first two components are the place.
        {"VPOS as a float", QuadEffect("", "float vpos : VPOS", "return float4(vpos == 16 ? 1 : 0, 1, 0, 1);"),
         0xFFFFFF00u},
        {"VPOS as an in float2",
         QuadEffect("", "in float2 vpos : VPOS", "return float4(vpos.x == 16 ? 1 : 0, vpos.y == 12 ? 1 : 0, 0, 1);"),
         0xFFFFFF00u},
        {"VPOS as a float3",
         QuadEffect("", "float2 uv : TEXCOORD0, float3 vpos : VPOS",
                    "return float4(vpos.x == 16 ? 1 : 0, vpos.y == 12 ? 1 : 0, 0, 1);"),
         0xFFFFFF00u},
        {"VPOS as an in float4",
         QuadEffect("", "in float4 vpos : VPOS", "return float4(vpos.x == 16 ? 1 : 0, vpos.y == 12 ? 1 : 0, 0, 1);"),
         0xFFFFFF00u},
        {"VPOS in the input struct",
         QuadEffect("struct PIn { float2 uv : TEXCOORD0; float2 place : vPos; };", "in PIn i",
                    "return float4(i.place.x == 16 ? 1 : 0, i.place.y == 12 ? 1 : 0, 0, 1);"),
         0xFFFFFF00u},
        {"VFACE", QuadEffect("", "float face : VFACE", "return face > 0 ? float4(0, 1, 0, 1) : float4(1, 0, 0, 1);"),
         0xFF00FF00u},
        // The names the era's last compilers gave the semantics, in any case: SV_Position is the
        // position the vertex stream feeds and the vertex shader writes, and the pixel's place in
        // a pixel shader's input (as VPOS, pixel centres on whole numbers).
        {"SV_Position as the vertex input and output",
         "struct VIn { float4 Position : SV_Position; };\n"
         "struct VOut { float4 pos : sv_position; float4 c : COLOR0; };\n"
         "VOut VS(VIn i) { VOut o; o.pos = float4(i.Position.xy, 0.5, 1); o.c = float4(0, 1, 0, 1); return o; }\n"
         "float4 PS(float4 c : COLOR0) : SV_Target { return c; }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF00FF00u},
        {"an inout SV_Position parameter",
         "void VS(inout float4 position : SV_Position, inout float2 uv : TEXCOORD0)\n"
         "{ position = float4(position.xy, 0.5, 1); }\n"
         "float4 PS(float2 uv : TEXCOORD0) : SV_Target0 { return float4(uv.x > 0.4 && uv.x < 0.6, 1, 0, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFFFFFF00u},
        {"POSITIONT as the vertex input",
         "float4 VS(float4 p : POSITIONT) : POSITION { return float4(p.xy, 0.5, 1); }\n"
         "float4 PS() : COLOR0 { return float4(0, 0, 1, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFF0000FFu},
        {"SV_Position in the pixel shader's input struct",
         "struct VOut { float4 pos : SV_POSITION; float2 uv : TEXCOORD0; };\n"
         "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.uv = uv;\n"
         "  return o; }\n"
         "float4 PS(VOut i) : SV_Target { return float4(i.pos.x == 16, i.pos.y == 12, i.uv.x < 0.4, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFFFFFF00u},
        {"SV_Position as a float2 of a ps_2_0 shader",
         QuadEffect("", "float2 p : Sv_Position", "return float4(p.x == 16 ? 1 : 0, p.y == 12 ? 1 : 0, 0, 1);"),
         0xFFFFFF00u},
        // The target holds depth 0.75 and these passes draw only what lies beyond it: the pixel
        // shader's depth, not the quad's (0.5).
        {"SV_Depth",
         "struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; };\n"
         "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.uv = uv;\n"
         "  return o; }\n"
         "void PS(out float4 c : SV_Target, out float d : SV_Depth) { c = float4(0, 1, 0, 1); d = 0.9; }\n"
         "technique T { pass { ZEnable = true; ZWriteEnable = false; ZFunc = Greater; CullMode = None;\n"
         "  VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n",
         0xFF00FF00u},
        {"DEPTH0",
         "float4 VS(float4 p : POSITION) : POSITION { return float4(p.xy, 0.5, 1); }\n"
         "float4 PS(out float d : DEPTH0) : COLOR0 { d = 0.9; return float4(0, 0, 1, 1); }\n"
         "technique T { pass { ZEnable = true; ZWriteEnable = false; ZFunc = Greater; CullMode = None;\n"
         "  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF0000FFu},
        {"DEPTH as a member of the returned struct",
         "float4 VS(float4 p : POSITION) : POSITION { return float4(p.xy, 0.5, 1); }\n"
         "struct POut { float4 c : COLOR0; float d : DEPTH; };\n"
         "POut PS() { POut o; o.c = float4(0, 1, 1, 1); o.d = 0.9; return o; }\n"
         "technique T { pass { ZEnable = true; ZWriteEnable = false; ZFunc = Greater; CullMode = None;\n"
         "  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF00FFFFu},
        // Shader model 3 passes values under any semantic of the vertex declaration, paired by name
        // and index whatever the order each stage declares them in; one the vertex shader does not
        // write (BLENDINDICES) reads 0.
        {"values passed under any semantic from vs_3_0 to ps_3_0",
         "struct VOut { float4 pos : POSITION; float3 n : NORMAL; float4 t : TANGENT; float b : BINORMAL1;\n"
         "  float4 w : BLENDWEIGHT; float4 p1 : POSITION1; float4 c2 : COLOR2; float4 d : DEPTH; float f : FOG;\n"
         "  float2 uv : TEXCOORD12; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.n = float3(1, 0, 0);\n"
         "  o.t = float4(0, 0.5, 0, 0); o.b = 0.25; o.w = 0.5; o.p1 = float4(0, 0, 1, 0); o.c2 = 2; o.d = 0.125;\n"
         "  o.f = 0.0625; o.uv = float2(0, 4); return o; }\n"
         "struct PIn { float2 uv : TEXCOORD12; float4 d : DEPTH0; float4 c2 : COLOR2; float4 p1 : POSITION1;\n"
         "  float4 w : BLENDWEIGHT0; float b : BINORMAL1; float4 t : tangent0; float3 n : NORMAL0;\n"
         "  float4 i : BLENDINDICES; };\n"
         "float4 PS(PIn i) : COLOR0\n"
         "{ return float4(i.n.x * i.c2.x * 0.5 - i.i.x, i.t.y + i.b * 2 * i.w.x, i.p1.z * i.uv.y * i.d.x * 2, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFFFFBFFFu},
        // An array out parameter under one semantic takes a place per element from it.
        {"an array out parameter of the vertex stage",
         "void VS(inout float4 p : POSITION, out float4 o[3] : TEXCOORD1)\n"
         "{ p = float4(p.xy, 0.5, 1); o[0] = float4(1, 0, 0, 0); o[1] = float4(0, 0.5, 0, 0); o[2] = float4(0, 0, 1, "
         "0); }\n"
         "float4 PS(float4 a : TEXCOORD1, float4 b[2] : TEXCOORD2) : COLOR0 { return float4(a.x, b[0].y, b[1].z, 1); "
         "}\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFFFF80FFu},
        {"an array of normals handed to the pixel stage",
         "struct VOut { float4 pos : POSITION; float2 n[2] : NORMAL1; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.n[0] = float2(1, 0);\n"
         "  o.n[1] = float2(0, 1); return o; }\n"
         "float4 PS(float2 b : NORMAL2, float2 a : NORMAL1) : COLOR0 { return float4(a.x, b.y, a.y + b.x, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFFFFFF00u},
        {"an array of tangents read by the pixel stage",
         "struct VOut { float4 pos : POSITION; float2 b : TANGENT2; float2 a : TANGENT1; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.a = float2(1, 0); o.b = float2(0, "
         "1);\n"
         "  return o; }\n"
         "float4 PS(float2 t[2] : TANGENT1) : COLOR0 { return float4(t[0].x, t[1].y, t[0].y + t[1].x, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_3_0 VS();\n"
         "  PixelShader = compile ps_3_0 PS(); } }\n",
         0xFFFFFF00u},
        {"shader assembly passing a normal, a tangent and a second position",
         "technique T { pass { ZEnable = false; CullMode = None;\n"
         "  VertexShader = asm { vs_3_0\n dcl_position v0\n dcl_position o0\n dcl_normal o1\n dcl_tangent o2\n"
         "    dcl_position1 o3\n def c0, 0, 1, 0.5, 1\n mov o0, v0\n mov o1, c0.xyxx\n mov o2, c0.zxyx\n"
         "    mov o3, c0.zzzz };\n"
         "  PixelShader = asm { ps_3_0\n dcl_position1 v0\n dcl_normal v1.xyz\n dcl_tangent v2\n def c0, 0, 1, 0, 1\n"
         "    mov oC0, c0\n mov oC0.xyz, v1\n add oC0.x, v2.x, v0.x }; } }\n",
         0xFFFFFF00u},
        // Annotations are never a reason to refuse a file.
        {"annotations this runtime cannot read",
         QuadEffect("float4 g_c < string Format = (SOME_MACRO); string UIName = \"colour\"; float2 Range = {0, 1}; "
                    "bool Ok = true >\n    = {0, 1, 0, 1};",
                    "", "return g_c;"),
         0xFF00FF00u},
        {"a backslash ending a line outside a macro", QuadEffect("float4 g_c = \\\n  {0, 1, 0, 1};", "", "return g_c;"),
         0xFF00FF00u},
        {"a shader state of 0",
         "float4 PS() : COLOR0 { return float4(0, 1, 0, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = 0; PixelShader = compile ps_2_0 PS(); "
         "} }\n"
         "technique Off { pass { VertexShader = 0; PixelShader = 0; } }\n",
         0xFF00FF00u},
        // The era's compiler read its keywords in any case, in the declarations and in the code.
        {"keywords in any case",
         "MATRIX g_m = {0,0,0,0, 0,1,0,0, 0,0,0,0, 0,0,0,1};\nVECTOR g_v = {1, 1, 1, 1};\n"
         "Matrix<float, 2, 2> g_n = {1, 0, 0, 1};\nVector<float, 2> g_w = {0, 1};\n"
         "TEXTURE g_t0;\nTexture g_t1;\nSTRING g_name = \"keywords\";\n"
         "struct VOut { VECTOR pos : POSITION; Vector<float, 2> uv : TEXCOORD0; };\n"
         "VOut VS(vector p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.uv = 0; return o; }\n"
         "VECTOR Shade(Matrix k, VECTOR v) { MATRIX<float, 2, 2> n = g_n; return mul(v, k) * mul(g_w, n).y; }\n"
         "float4 PS() : COLOR0 { return Shade(g_m, g_v); }\n"
         "VERTEXSHADER g_vs = compile vs_2_0 VS();\n"
         "PIXELSHADER g_ps = compile ps_2_0 PS();\n"
         "Technique T { Pass P { ZEnable = false; CullMode = None; VertexShader = (g_vs);\n"
         "  PixelShader = (g_ps); } }\n"
         "TECHNIQUE U { PASS { VERTEXSHADER = ASM { vs_1_1\n dcl_position v0\n mov oPos, v0 };\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF00FF00u},
        // Initial values the era's compiler worked out as it read the file.
        {"a sign before a vector's initial value",
         QuadEffect("shared float3 g_dir = -normalize(float3(0, -3, 0));\nfloat2 g_k = -float2(-1, 0);", "",
                    "return float4(g_k.y, g_dir.y, g_k.x - 1 + g_dir.x + g_dir.z, 1);"),
         0xFF00FF00u},
        // The era's compiler filled an array of vectors, or of arrays, from one flat list.
        {"a flat list filling arrays of vectors and of arrays",
         QuadEffect("static const float g_d[2][3] = { 1, 0, 0, 0, 0.5, 1 };", "",
                    "float4 t[3] = { 1, 0, 0, 1,  0, 1, 0, 1,  0, 0, 1, 1 };\n"
                    "  float2x2 m[2] = { 1, 1, 1, 1,  0, 0, 0, 1 };\n"
                    "  return t[1] * g_d[1][2] + t[2] * g_d[1][1] * m[1][1][1] * m[1][0][0];"),
         0xFF00FF00u},
        {"a vector read as an array",
         QuadEffect("float4 Id(float4 v) { return v; }", "",
                    "float a[ 3 ] = (float[ 3 ]) Id(float4(0, 1, 0.5, 1));\n  int b[2] = (int[2])float2(2.5, 0);\n"
                    "  return float4(a[0], a[1], a[2] * b[0] - 1, 1);"),
         0xFF00FF00u},
        {"a bracketed list's last value", QuadEffect("float2 g_s = (0.5, 1);", "", "return float4(0, g_s.x, 0, 1);"),
         0xFF00FF00u},
        // A shader variable without a value holds no shader: the device's fixed vertex stage runs.
        {"a shader variable without a value",
         "vertexshader none;\nfloat4 PS() : COLOR0 { return float4(0, 0, 1, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; Lighting = false; VertexShader = <none>;\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF0000FFu},
        // States may name the file's static consts.
        {"a transform state naming a static const",
         "static const float4x4 Ident = { 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 };\n"
         "static const float3x3 Flat = { 0, 0, 0,  0, 0, 0,  0, 0, 0 };\n"
         "float4 PS() : COLOR0 { return float4(0, 1, 0, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; Lighting = false;\n"
         "  WorldTransform[0] = <Ident>; ViewTransform = (Ident); ProjectionTransform = Ident;\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF00FF00u},
        {"a transform state naming a smaller static const",
         "static const float3x3 Flat = { 0, 0, 0,  0, 0, 0,  0, 0, 0 };\n"
         "float4 PS() : COLOR0 { return float4(0, 1, 0, 1); }\n"
         "technique T { pass { ZEnable = false; CullMode = None; Lighting = false; WorldTransform[0] = <Flat>;\n"
         "  ViewTransform = <Flat>; PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF808080u},
        // A constructor of variables as the place an assignment writes, each taking its share.
        {"a constructor assigned to",
         QuadEffect("", "",
                    "float2 a, // the first two\n"
                    "         b;\n  float c; float3 d;\n  float4(a, b) = float4(0, 1, 0, 1);\n"
                    "  float4(c, d) = float4(1, 0, 0, 0.5);\n  return float4(a, b) + float4(0, 0, d.z, c) * 0.5;"),
         0xFF00FF40u},
        // Intrinsics of vectors given scalars take them as vectors of one.
        {"normalize and reflect of scalars",
         QuadEffect("float g_x = -3;", "",
                    "float n = normalize(g_x); float3 r = reflect(1.0, 2); return float4(-n, r.x < 0, r.y + 7, 1);"),
         0xFFFFFF00u},
        // Out arguments of another type than the value take what the intrinsic writes converted, as
        // the era's compiler converted them: a whole part into an int, a sine into a float3.
        {"modf and frexp writing whole numbers",
         QuadEffect("", "float2 uv : TEXCOORD0",
                    "int w; int3 v; int2 e; float f = modf(2.5 + uv.x * 0, w);\n"
                    "  float3 g = modf(float3(-2.5, 1.25, 3) + uv.x * 0, v); float m = frexp(8.0 + uv.x * 0, e.y);\n"
                    "  return float4(f, w == 2 && v.x == -2 && v.z == 3 && e.y == 4 && m == 0.5, g.y * 8 * m, 1);"),
         0xFF80FFFFu},
        {"sincos writing another size and type",
         QuadEffect(
             "", "float2 uv : TEXCOORD0",
             "float3 s, c; int is, ic; float2 sc; float t, u; sincos(uv.x * 0, s, c); sincos(uv.x * 0, is, ic);\n"
             "  sincos(uv.x * 0, sc.x, sc.y); sincos(float2(0, 3) + uv.x * 0, t, u);\n"
             "  return float4(s.y + is + sc.x + t, c.z * ic * sc.y * u, 0, 1);"),
         0xFF00FF00u},
        // An entry point's uniform parameter that no argument gives holds 0; its code may write it.
        {"an entry point writing its own uniform parameter",
         QuadEffect("", "uniform float4 c", "c.y += 1; c.w = 1; return c;", ""), 0xFF00FF00u},
        // Forms files of the era use that glslang takes in other words.
        {"a flat list filling an array sized by a named constant",
         QuadEffect("static const int N = 4;\nstatic const float2 o[N] = { -1, 1, 1, 1, 0, 2, 0, 3 };", "",
                    "return float4(o[2].y * 0.5, o[3].y / 3, o[0].x + 1, 1);"),
         0xFFFFFF00u},
        {"arrays sized by constants declared in the function",
         QuadEffect("", "",
                    "const int N = 2; const int M = N + 1; float3 t[N] = { 0, 1, 0,  1, 0, 0 };\n"
                    "  float a[M] = (float[M]) t[0]; float b[N * 2] = { 1, 0, 0, 1 };\n"
                    "  return float4(a[0], a[1], b[3] * t[1].y * 0, 1);"),
         0xFF00FF00u},
        {"component-wise intrinsics of a matrix",
         QuadEffect("float g_k = 2;", "",
                    "float3x3 m = { 0.25, 1, -1,  0, 0, 0,  0, 0, 0 };\n"
                    "  m = 1 - saturate(m * g_k);\n"
                    "  float2x2 n = abs(float2x2(-1, 0, 0, 0)) + max(float2x2(0, 0, 0, 0), 0.5);\n"
                    "  float2x2 l = lerp(float2x2(0, 0, 0, 0), float2x2(1, 1, 1, 1), 0.5);\n"
                    "  return float4(m[0][0] * 2, m[0][1], n[0][0] * l[1][1] * 2 - 1, 1);"),
         0xFFFF0080u},
        {"float1 as a scalar",
         QuadEffect("float1 g_one = 1;\nfloat1 Twice(float1 x) { return x * 2; }", "",
                    "float1 h = 0.5; float4 p = 0; p.y += h; p.y += Twice(h.x) * 0.25; p.w = g_one;\n"
                    "  return p;"),
         0xFF00BF00u},
        {"matrix swizzles of several members read and written",
         QuadEffect("float4x4 View = { 0,0,0,0,  0,0,0,0,  1,1,0,0,  0,0,0,1 };", "",
                    "float3 d = View._m20_m21_m22; float2x2 M = { 0, 0, 0, 0 };\n"
                    "  M._11_22 = float2(1, 0.5); M._m01_m10 += d.xy;\n"
                    "  return float4(M._11_12 * float2(0, 1), M._22 * 2 - M._21, 1);"),
         0xFF00FF00u},
        {"half vectors built in a call",
         "#define worldUp cross(half3(-1,0,0), half3(0,0,-1))\n" +
             QuadEffect("static const half3 g_up = worldUp;\nfloat3 Up() { return normalize(worldUp); }", "",
                        "half3 up = worldUp; return float4(dot(g_up, worldUp) - 1, up.y * Up().y, 0, 1);"),
         0xFF00FF00u},
        {"a half and a float overload",
         QuadEffect("float f(half x) { return 1; }\nfloat f(float x) { return 0; }\n"
                    "half3 g(half3 v) { return v.zyx; }\nfloat3 g(float3 v) { return v; }",
                    "", "half h = 2; float x = 2; return float4(f(h), f(x), g(half3(0, 0, 1)).x, 1);"),
         0xFFFF00FFu},
        // "const static" is "static const": a constant that sizes arrays, global or local.
        {"arrays sized by expressions of a const static int",
         QuadEffect("const static int N = 2;\nconst static float W[N + 1] = { 0.5, 0.25, 0.25 };", "",
                    "const static int M = N - 1; float a[M + 1] = { 0, 1 }; float s = 0;\n"
                    "  for (int k = 0; k <= N; k++) s += W[k];\n  return float4(a[M], s, 0, 1);"),
         0xFFFFFF00u},
        // A for loop's counter belongs to the block around the loop; a later loop's counter of the
        // same name is the one read after it.
        {"a for loop's counter read after the loop",
         QuadEffect("", "",
                    "float s = 0; for (int i = 0; i < 4; i++) s += 0.25;\n"
                    "  float g = i == 4 ? 1 : 0;\n"
                    "  for (int i = 1; i < 3; i++) { for (int j = 0; j < 2; j++) if (j == 1) s -= 0.25; }\n"
                    "  float b = i == 3 ? 0.5 : 0; for (int k = 0; k < 2; k++) b += 0.25; float k = 2;\n"
                    "  return float4(s, g, b * k / 2, 1);"),
         0xFF80FFFFu},
        {"a UTF-8 mark before the file", "\xEF\xBB\xBF" + QuadEffect("", "", "return float4(1, 0, 0, 1);"),
         0xFFFF0000u},
        // Strings as the era's compiler read them: an escaped quote inside, doubled backslashes, in
        // annotations (a static's reach the HLSL compiler), initial values and #line names.
        {"escapes in strings",
         QuadEffect("float4 g_c < string UIName = \"Edge \\\"glow\\\" colour\"; string Path = \"C:\\\\fx\\\\\"; >\n"
                    "  = {0, 1, 0, 1};\nstring g_note = \"say \\\"hi\\\" \" \"twice\";\n"
                    "static const float g_k < string Note = \"a \\\"b; float4(x, y) = z\\\" c\"; > = 1;\n"
                    "#line 40 \"C:\\\\My Shaders\\\\a \\\"quoted\\\" name.fx\"",
                    "", "return g_c * g_k;"),
         0xFF00FF00u},
        // A uniform array of structs whose members mix whole and fractional numbers is a parameter
        // of the effect: the shaders read it as a whole, used or not.
        {"an unused uniform array of structs mixing int and float",
         QuadEffect("struct Light { int kind; float range; float4 colour; };\nuniform extern Light lights[4];", "",
                    "return float4(0, 1, 0, 1);"),
         0xFF00FF00u},
        {"a uniform array of structs mixing int and float read by both stages",
         "struct Light { int kind; float range; float4 colour; };\n"
         "uniform extern Light lights[2] = { 1, 0.25, 1, 0, 0, 1,  2, 0.5, 0, 1, 0, 1 };\n"
         "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.pos = float4(p.xy, 0.5, 1);\n"
         "  o.c = lights[0].colour * lights[0].range * lights[0].kind; return o; }\n"
         "float4 PS(float4 c : COLOR0) : COLOR0 { float4 s = c;\n"
         "  for (int i = 0; i < 2; i++) if (lights[i].kind == 2) s += lights[i].colour * lights[i].range * 2;\n"
         "  return s; }\n"
         "technique T { pass { ZEnable = false; CullMode = None; VertexShader = compile vs_2_0 VS();\n"
         "  PixelShader = compile ps_2_0 PS(); } }\n",
         0xFF40FF00u},
    };
}

// Each test gets a fresh offscreen device from the base class. The helpers below draw into its
// device and read its backBuffer back. They hand effects and textures to the caller, who releases
// them.
class EffectLanguageTest : public kxtest::OffscreenDeviceTest {
protected:
    // Opens a windowed W by H back buffer with an X8R8G8B8 colour format and a 24-bit depth, 8-bit
    // stencil buffer. The depth buffer is what Draw's clear to 0.75 and the depth cases test
    // against.
    void SetUp() override { OpenDevice(kxtest::WindowedBackBuffer(W, H, D3DFMT_X8R8G8B8, D3DFMT_D24S8)); }

    // Compiles text with no macros, include handler, flags or pool, and returns the effect, or
    // null when the file is refused. D3DXCreateEffect's result code is not looked at, so a null
    // effect is the only sign of refusal. log receives the error buffer's text, or becomes empty
    // when there is none; several tests compare it with "" to prove that no warning was given.
    ID3DXEffect* Create(const std::string& text, std::string& log) {
        ID3DXEffect* fx = nullptr;
        ID3DXBuffer* errors = nullptr;
        // The length is passed explicitly, so the text needs no terminating zero and may start
        // with any bytes, as the UTF-8 mark case does.
        D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, nullptr, &fx,
                         &errors);
        // The text is copied into log before the buffer is released, because the pointer belongs
        // to the buffer.
        log = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
        if (errors) errors->Release();
        return fx;
    }

    // The whole target drawn through the effect's first valid technique; the middle pixel. The
    // target's depth is 0.75 first.
    D3DCOLOR Draw(ID3DXEffect* fx) {
        // Only depth is cleared, to 0.75; the colour from the previous draw stays wherever the new
        // pass writes nothing. 0.75 lies between the quad's 0.5 and the 0.9 that the SV_Depth,
        // DEPTH0 and DEPTH cases write. With ZFunc = Greater, those passes draw only if the
        // shader's depth replaces the quad's.
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.75f, 0);
        // The grey 0xFF808080 passed here is the background the blend cases blend onto, 128 in
        // each channel.
        kxtest::DrawClipQuad(device, fx, 0xFF808080);
        // ReadRenderTarget fills a W * H array, so the whole target is read back, though only one
        // pixel of it is returned.
        std::vector<D3DCOLOR> pixels(W * H);
        EXPECT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), W * H), D3D_OK);
        // Row H / 2 = 12, column W / 2 = 16.
        return pixels[(H / 2) * W + W / 2];
    }

    // A texture one texel high holding these texels in a row (null, with the failure reported,
    // when the device cannot make it).
    IDirect3DTexture9* RowTexture(const std::vector<D3DCOLOR>& texels) {
        // Makes a one-level, managed A8R8G8B8 texture texels.size() wide and one texel high. With
        // a single row, the copy below can ignore the lock's pitch.
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(device->CreateTexture(static_cast<UINT>(texels.size()), 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                        &texture, nullptr),
                  D3D_OK);
        D3DLOCKED_RECT r;
        // A failed creation or lock adds a failure to the running test without stopping it. The
        // caller's ASSERT_NE on the result catches the null case.
        if (!texture || texture->LockRect(0, &r, nullptr, 0) != D3D_OK) {
            ADD_FAILURE() << "the texture cannot be made";
            return texture;
        }
        // The texels go in the order given, so texel i of n covers u from i / n to (i + 1) / n.
        // OneDimensionalReadsSampleTheTexturesRow reads at those texels' centres.
        std::memcpy(r.pBits, texels.data(), texels.size() * sizeof(D3DCOLOR));
        texture->UnlockRect(0);
        return texture;
    }
};

// Compiles each DrawCase, draws it and compares the middle pixel. It then validates every
// technique of the effect, including ones the draw never uses, such as U in the overloaded entry
// point case and Off in the shader state of 0 case.
TEST_F(EffectLanguageTest, EachFormDrawsWhatItsCodeComputes) {
    for (const DrawCase& c : DrawCases()) {
        // One test body runs all the cases, so every failure message of this iteration carries the
        // case's name.
        SCOPED_TRACE(c.what);
        std::string log;
        ID3DXEffect* fx = Create(c.effect, log);
        // A refused file prints its log and the loop moves on to the next case rather than ending
        // the test, so one broken form does not hide the others.
        EXPECT_NE(fx, nullptr) << log;
        if (!fx) continue;
        EXPECT_EQ(Draw(fx), c.expected) << log;
        // Every technique of the file is built, not only the one drawn.
        D3DXEFFECT_DESC desc;
        // GetDesc gives the technique count, and ValidateTechnique is then asked of each technique
        // by index.
        ASSERT_EQ(fx->GetDesc(&desc), D3D_OK);
        for (UINT t = 0; t < desc.Techniques; ++t) EXPECT_EQ(fx->ValidateTechnique(fx->GetTechnique(t)), D3D_OK) << log;
        fx->Release();
    }
}

// The shader text's rewrites read it as tokens: a comment, a string or a name that only looks
// like a rewrite's word changes nothing.
TEST_F(EffectLanguageTest, CommentsStringsAndLookalikeNamesKeepTheirMeaning) {
    // Each case hides a rewrite's trigger in a comment, a string or an ordinary name. In the
    // fourth case, for example, uv.x stays within 0 to 1, so both ternaries take their right-hand
    // locals: vpos = 1 as green and vface = 0.5 as blue, 0x80, giving 0xFF00FF80.
    const DrawCase cases[] = {
        {"a comment holding ';' and ',' inside a constructor assigned to",
         QuadEffect("", "",
                    "float2 a, b /* the second; half, */;\n"
                    "  float4(a /* x; y, */, b) = float4(0, /* ; */ 1, 0, 1); // , ;\n"
                    "  return float4(a, b);"),
         0xFF00FF00u},
        {"a comment holding ';' and ',' inside a flat list",
         QuadEffect("static const float2 g_o[2] = { 1, /* ; , */ 0, 0, 1 };", "",
                    "float4 t[2] = { 1, 0, 0, 1, /* the second; , */ 0, 1, 0, 1 // ;\n };\n"
                    "  return t[1] * g_o[1].y;"),
         0xFF00FF00u},
        {"a comment holding ';' and ',' inside an array cast",
         QuadEffect("", "",
                    "float4 v = float4(0, 1, 0, 1);\n"
                    "  float a[4] = (float[4]) /* v; w, */ v /* ; */;\n"
                    "  return float4(a[0], a[1], a[2], a[3]);"),
         0xFF00FF00u},
        {"a local named like a system value after a ternary's ':'",
         QuadEffect(
             "", "float2 uv : TEXCOORD0",
             "float vpos = 1; float vface = 0.5; return float4(0, uv.x > 2 ? 0 : vpos, uv.x > 2 ? 1 : vface, 1);"),
         0xFF00FF80u},
        {"a string holding a rewrite's words",
         QuadEffect(
             "static const float g_k < string Note = \"half h; float4(a, b) = vpos : VPOS, (float[2]) x\"; > = 1;", "",
             "return float4(0, g_k, 0, 1);"),
         0xFF00FF00u},
        {"a string holding a rewrite's words between escaped quotes",
         QuadEffect(
             "static const float g_k < string Note = \"say \\\"half h; float4(a, b) = vpos : VPOS\\\" \\\\\"; > = 1;",
             "", "return float4(0, g_k, 0, 1);"),
         0xFF00FF00u},
    };
    // The same compile, draw and compare as EachFormDrawsWhatItsCodeComputes, without validating
    // techniques, since each of these effects has only QuadEffect's technique T.
    for (const DrawCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        ID3DXEffect* fx = Create(c.effect, log);
        EXPECT_NE(fx, nullptr) << log;
        if (!fx) continue;
        EXPECT_EQ(Draw(fx), c.expected) << log;
        fx->Release();
    }
}

// Reuses the annotation case's text, so this test checks the messages and handles of the same file
// that EachFormDrawsWhatItsCodeComputes draws.
TEST_F(EffectLanguageTest, AnnotationsLeftOutAreNamedOnceAndTheRestKept) {
    std::string log;
    std::string text;
    for (const DrawCase& c : DrawCases())
        if (std::string(c.what) == "annotations this runtime cannot read") text = c.effect;
    ID3DXEffect* fx = Create(text, log);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_NE(log.find("line 1: an annotation was left out"), std::string::npos) << log;
    // Equal first and last newline positions mean at most one newline, so with the message present
    // the whole log is that one line.
    EXPECT_EQ(log.find('\n'), log.rfind('\n')) << log; // one line
    D3DXHANDLE parameter = fx->GetParameterByName(nullptr, "g_c");
    LPCSTR name = nullptr;
    // UIName's string and the Ok bool survive beside the dropped Format, so leaving one annotation
    // out keeps the rest.
    ASSERT_EQ(fx->GetString(fx->GetAnnotationByName(parameter, "UIName"), &name), D3D_OK);
    EXPECT_STREQ(name, "colour");
    EXPECT_NE(fx->GetAnnotationByName(parameter, "Ok"), nullptr);
    EXPECT_EQ(fx->GetAnnotationByName(parameter, "Format"), nullptr);
    fx->Release();
}

// The argument is the parameter itself, not its value when the effect was made.
TEST_F(EffectLanguageTest, AnEffectParameterPassedAsAnArgumentFollowsItsValue) {
    std::string log;
    ID3DXEffect* fx = Create(QuadEffect("float g_level = 0.0;\ntexture tex0;\n"
                                        "sampler2D s0 = sampler_state { Texture = <tex0>; MinFilter = Point; };",
                                        "float2 uv : TEXCOORD0, uniform float level, uniform sampler2D s",
                                        "return tex2D(s, uv) * level;", "g_level, s0"),
                             log);
    ASSERT_NE(fx, nullptr) << log;
    // One opaque cyan texel, so any uv reads it.
    IDirect3DTexture9* texture = RowTexture({0xFF00FFFF});
    ASSERT_NE(texture, nullptr);
    fx->SetTexture("tex0", texture);
    EXPECT_EQ(Draw(fx), 0x00000000u);
    fx->SetFloat("g_level", 1.0f);
    EXPECT_EQ(Draw(fx), 0xFF00FFFFu);
    fx->Release();
    texture->Release();
}

// Installs a reader that serves colour.fxh, with the three-byte UTF-8 mark before its text, and
// declines every other name. The effect draws blue only if the mark was skipped and g_colour was
// declared.
TEST_F(EffectLanguageTest, AMarkBeforeAnIncludedFileIsSkipped) {
    using namespace Platform;
    // Kept so it can be put back; the reader set here outlives this test unless restored.
    const EffectIncludeReader previous = GetEffectIncludeReader();
    SetEffectIncludeReader([](const std::string& name, std::string& text) {
        // Any other name is declined by returning false.
        if (name != "colour.fxh") return false;
        text = "\xEF\xBB\xBF"
               "float4 g_colour = {0, 0, 1, 1};\n";
        return true;
    });
    std::string log;
    ID3DXEffect* fx = Create(QuadEffect("#include \"colour.fxh\"", "", "return g_colour;"), log);
    // Restored right after Create and before any ASSERT, since a failing ASSERT returns from the
    // test and would skip a later restore.
    SetEffectIncludeReader(previous);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_EQ(Draw(fx), 0xFF0000FFu);
    fx->Release();
}

// A DWORD parameter initialised with a state value's name is that value where a pass uses it:
// ADD is a blend operation here (1), not the texture-stage operation of the same name (7).
TEST_F(EffectLanguageTest, ADwordParameterNamingAStateValueSetsTheState) {
    // Each case spells the blend operation another way. With SrcBlend and DestBlend both One and
    // 0.25 * 255 rounding to 64, ADD gives 64 + 128 = 192 (0xC0) per channel, and REVSUBTRACT
    // gives 128 - 64 = 64 (0x40). The D3DBLENDOP_ prefix names the same value as the short name.
    const struct {
        const char* value;
        D3DCOLOR expected; // 0.25 blended onto the grey clear (128); the target keeps no alpha
    } cases[] = {{"ADD", 0xC0C0C0u}, {"REVSUBTRACT", 0x404040u}, {"D3DBLENDOP_REVSUBTRACT", 0x404040u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        std::string log;
        // BlendOp names the shared parameter, so the state's value comes from the parameter's
        // initial value as the case spells it.
        ID3DXEffect* fx = Create(std::string("shared DWORD BlendOperation = ") + c.value +
                                     ";\n"
                                     "float4 PS() : COLOR0 { return float4(0.25, 0.25, 0.25, 1); }\n"
                                     "technique T { pass { ZEnable = false; CullMode = None; AlphaBlendEnable = true;\n"
                                     "  SrcBlend = One; DestBlend = One; BlendOp = BlendOperation;\n"
                                     "  PixelShader = compile ps_2_0 PS(); } }\n",
                                 log);
        ASSERT_NE(fx, nullptr) << log;
        // Alpha is masked off, so only the three colour channels are compared.
        EXPECT_EQ(Draw(fx) & 0xFFFFFFu, c.expected) << log;
        fx->Release();
    }
    // A name no state of the parameter's uses knows is the file's error, at the parameter.
    std::string log;
    EXPECT_EQ(Create("DWORD Op = MODULATE;\nfloat4 PS() : COLOR0 { return 1; }\n"
                     "technique T { pass { BlendOp = Op; PixelShader = compile ps_2_0 PS(); } }\n",
                     log),
              nullptr);
    EXPECT_NE(log.find("line 1: unknown value 'MODULATE' for state 'BLENDOP'"), std::string::npos) << log;
}

// A 1D read samples the texture's one row of texels, whether its sampler is declared 1D, 2D or
// untyped, and cuts a wider coordinate down to its first component.
TEST_F(EffectLanguageTest, OneDimensionalReadsSampleTheTexturesRow) {
    // Four texels, red, green, blue and white, each a quarter of u wide.
    IDirect3DTexture9* texture = RowTexture({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF});
    ASSERT_NE(texture, nullptr);
    // Every read lands on a texel's centre (0.125, 0.375, 0.625 or 0.875), so point filtering
    // picks exactly one texel. tex1Dproj divides 0.75 by w = 2 to read 0.375, green. The float2
    // read through a sampler2D uses only 0.875, white.
    const struct {
        const char* sampler;
        const char* read;
        D3DCOLOR expected;
    } cases[] = {
        {"sampler1D", "tex1D(s0, 0.375)", 0xFF00FF00u},
        {"sampler", "tex1D(s0, 0.625)", 0xFF0000FFu},
        {"sampler2D", "tex1D(s0, float2(0.875, 0.1))", 0xFFFFFFFFu},
        {"sampler1D", "tex1Dlod(s0, float4(0.125, 0, 0, 0))", 0xFFFF0000u},
        {"sampler", "tex1Dproj(s0, float4(0.75, 0, 0, 2))", 0xFF00FF00u},
        {"sampler1D", "tex1Dgrad(s0, 0.625, 0, 0)", 0xFF0000FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read);
        std::string log;
        // Each case declares s0 with the case's sampler type and point filters, and the pixel
        // shader returns the read directly.
        ID3DXEffect* fx =
            Create(QuadEffect(std::string("texture tex0;\n") + c.sampler +
                                  " s0 = sampler_state { Texture = <tex0>; MinFilter = Point; MagFilter = Point; };",
                              "", std::string("return ") + c.read + ";"),
                   log);
        ASSERT_NE(fx, nullptr) << log;
        // The texture is set through the texture parameter that s0's sampler_state names.
        fx->SetTexture("tex0", texture);
        EXPECT_EQ(Draw(fx), c.expected) << log;
        fx->Release();
    }
    texture->Release();
}

// An array of samplers filled with sampler_state blocks: each element samples with its own
// texture and states, read by a constant index or by a loop's. The texture is two texels, red and
// green; at u = 1.25 a wrapping element reads red and a clamping one green.
TEST_F(EffectLanguageTest, EachSamplerOfAnArraySamplesWithItsOwnStates) {
    // Two textures: a pair with a red then a green texel, and one blue texel. With Wrap, u = 1.25
    // reads 0.25, the red texel; with Clamp it reads 1, the green one.
    IDirect3DTexture9* pair = nullptr;
    IDirect3DTexture9* blue = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &pair, nullptr), D3D_OK);
    ASSERT_EQ(device->CreateTexture(1, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &blue, nullptr), D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(pair->LockRect(0, &r, nullptr, 0), D3D_OK);
    const D3DCOLOR texels[2] = {0xFFFF0000, 0xFF00FF00};
    // A single row, so the copy can ignore the lock's pitch.
    std::memcpy(r.pBits, texels, sizeof texels);
    pair->UnlockRect(0);
    ASSERT_EQ(blue->LockRect(0, &r, nullptr, 0), D3D_OK);
    const D3DCOLOR texel = 0xFF0000FF;
    std::memcpy(r.pBits, &texel, sizeof texel);
    blue->UnlockRect(0);
    // S[2] names no filter or address mode; its texture is one texel, so any coordinate reads
    // blue.
    const std::string samplers =
        "texture T0;\ntexture T1;\n"
        "sampler S[3] = {\n"
        "    sampler_state { Texture = <T0>; MinFilter = Point; MagFilter = Point; AddressU = Wrap; },\n"
        "    sampler_state { Texture = <T0>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; },\n"
        "    sampler_state { Texture = <T1>; },\n"
        "};\n"
        "static const int LAST = 2;";
    // The folded index gives S[1], green, plus S[2], blue: 0xFF00FFFF, with alpha 2 saturated. The
    // loop adds red, green and blue, each halved: 0.5, or 127.5, per colour channel, which lands
    // on 0x80 within the tolerance below, and alpha 1.5 saturates.
    const struct {
        const char* what;
        const char* body;
        D3DCOLOR expected;
    } cases[] = {
        {"a constant index, wrapping", "return tex2D(S[0], float2(1.25, 0.5));", 0xFFFF0000u},
        {"a constant index, clamping", "return tex2D(S[1], float2(1.25, 0.5));", 0xFF00FF00u},
        {"an index folded from a constant", "return tex2D(S[LAST - 1], float2(1.25, 0.5)) + tex2D(S[LAST], 0.5);",
         0xFF00FFFFu},
        {"a loop's index",
         "float4 c = 0; for (int i = 0; i < 3; i++) c += tex2D(S[i], float2(1.25, 0.5)) * 0.5; return c;", 0xFF808080u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        ID3DXEffect* fx = Create(QuadEffect(samplers, "", c.body), log);
        ASSERT_NE(fx, nullptr) << log;
        // An empty log proves that none of these forms drew a warning.
        EXPECT_EQ(log, "");
        fx->SetTexture("T0", pair);
        fx->SetTexture("T1", blue);
        const D3DCOLOR got = Draw(fx);
        // Each channel must be within one step, since 127.5 may round either way.
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1)
                << std::hex << got;
        fx->Release();
    }
    // The array is one parameter of three elements, each a sampler parameter of its own, reached
    // by GetParameterElement or by its name; GetParameter reaches only a struct's members.
    std::string log;
    // Compiled again, with a body that reads S[1], to inspect the array's handles.
    ID3DXEffect* fx = Create(QuadEffect(samplers, "", "return tex2D(S[1], 0.5);"), log);
    ASSERT_NE(fx, nullptr) << log;
    D3DXEFFECT_DESC effect;
    ASSERT_EQ(fx->GetDesc(&effect), D3D_OK);
    EXPECT_EQ(effect.Parameters, 3u); // T0, T1 and S
    const D3DXHANDLE array = fx->GetParameterByName(nullptr, "S");
    ASSERT_NE(array, nullptr);
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(fx->GetParameterDesc(array, &desc), D3D_OK);
    EXPECT_EQ(desc.Elements, 3u);
    EXPECT_EQ(desc.Class, D3DXPC_OBJECT);
    EXPECT_EQ(desc.Type, D3DXPT_SAMPLER);
    // GetParameter reaches struct members, and a sampler array has none.
    EXPECT_EQ(fx->GetParameter(array, 0), nullptr);
    const D3DXHANDLE second = fx->GetParameterElement(array, 1);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(fx->GetParameterElement("S", 1), second);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "S[1]"), second);
    // Index 3 is one past the three elements.
    EXPECT_EQ(fx->GetParameterElement(array, 3), nullptr);
    // T0 is not an array, so it has no elements to give.
    EXPECT_EQ(fx->GetParameterElement("T0", 0), nullptr);
    ASSERT_EQ(fx->GetParameterDesc(second, &desc), D3D_OK);
    // An element is named with its index, and it is a single sampler with no elements of its own.
    EXPECT_STREQ(desc.Name, "S[1]");
    EXPECT_EQ(desc.Elements, 0u);
    EXPECT_EQ(desc.Type, D3DXPT_SAMPLER);
    fx->Release();
    pair->Release();
    blue->Release();
}

// A sampler's states in braces after its name, without "= sampler_state", are its sampler_state
// block. The texture is two texels, red and green; at u = 1.25 a wrapping sampler reads red and a
// clamping one green.
TEST_F(EffectLanguageTest, StatesInBracesAfterASamplersNameAreItsSamplerState) {
    IDirect3DTexture9* pair = RowTexture({0xFFFF0000, 0xFF00FF00});
    ASSERT_NE(pair, nullptr);
    const struct {
        const char* sampler;
        D3DCOLOR expected;
    } cases[] = {
        {"sampler2D S { Texture = <T>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; };", 0xFF00FF00u},
        {"sampler S\n{\n  Texture = (T);\n  MagFilter = Point; MinFilter = Point; AddressU = Wrap;\n};", 0xFFFF0000u},
        {"sampler2D S : register(s1) < string UIName = \"s\"; > { Texture = <T>; MinFilter = POINT;\n"
         "  MagFilter = POINT; AddressU = CLAMP; };",
         0xFF00FF00u},
        {"sampler2D S = sampler_state { Texture = <T>; MinFilter = Point; MagFilter = Point; AddressU = Clamp; };",
         0xFF00FF00u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampler);
        std::string log;
        ID3DXEffect* fx =
            Create(QuadEffect(std::string("texture T;\n") + c.sampler, "", "return tex2D(S, float2(1.25, 0.5));"), log);
        ASSERT_NE(fx, nullptr) << log;
        // No spelling may draw a warning.
        EXPECT_EQ(log, "");
        fx->SetTexture("T", pair);
        EXPECT_EQ(Draw(fx), c.expected) << log;
        fx->Release();
    }
    pair->Release();
}

// What the era's compiler took with a warning is named once in the effect's messages, where it
// first stands, and the technique draws.
TEST_F(EffectLanguageTest, ATruncationIsNamedOnceAnEffect) {
    std::string log;
    // Three arguments are wider than their parameters: a float4 to Keep's float3, then a float2
    // and a float3 to Half's float. The draw is (0, 1, 0): Keep keeps green and red 0, Half(2)
    // gives 1 in green, and Half of the float3's first component, 0, gives blue 0.
    ID3DXEffect* fx =
        Create(QuadEffect("float3 Keep(float3 v) { return v; }\nfloat Half(float x) { return x * 0.5; }", "",
                          "float3 c = Keep(float4(0, 1, 0, 1));\n"
                          "  return float4(c.x, Half(float2(2, 0)), Half(float3(0, 0, 1)), 1);"),
               log);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_NE(log.find("line 5: implicit truncation of vector type in a call to Keep"), std::string::npos) << log;
    EXPECT_EQ(log.find('\n'), log.rfind('\n')) << log; // one line
    EXPECT_EQ(Draw(fx), 0xFF00FF00u);
    fx->Release();
}

// A matrix input takes a slot per row from its semantic's on (TEXCOORD1 to 4 here); one where no
// stream feeds reads (0, 0, 0, 1) in every row, as each input without a stream does.
TEST_F(EffectLanguageTest, AMatrixVertexInputReadsARowPerSlot) {
    // Matches the FVF below: a position, then four texture coordinate sets of four floats each,
    // TEXCOORD0 to 3.
    struct Vertex {
        float x, y, z;
        float rows[4][4];
    };
    // 4 << D3DFVF_TEXCOUNT_SHIFT declares four sets, and each D3DFVF_TEXCOORDSIZE4 makes its set
    // four floats. The stride is therefore 12 + 64 = 76 bytes, sizeof(Vertex).
    const DWORD fvf = D3DFVF_XYZ | (4 << D3DFVF_TEXCOUNT_SHIFT) | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE4(1) |
                      D3DFVF_TEXCOORDSIZE4(2) | D3DFVF_TEXCOORDSIZE4(3);
    // Clip-space corners in triangle-strip order: top left, top right, bottom left, bottom right.
    // The vertex shader passes p.xy through, so the two triangles cover the target.
    Vertex q[4] = {{-1, 1, 0.5f, {}}, {1, 1, 0.5f, {}}, {-1, -1, 0.5f, {}}, {1, -1, 0.5f, {}}};
    // Rows 0..3 feed TEXCOORD0..3; the matrix at TEXCOORD1 takes rows 1 to 3 and TEXCOORD4, which
    // no stream feeds here.
    for (Vertex& v : q) {
        // Every vertex holds the same rows, so the colour is the same at every pixel and no
        // interpolation blurs it.
        const float rows[4][4] = {{1, 1, 1, 1}, {0, 0.5f, 0, 0}, {0, 0, 0, 0}, {0.25f, 0, 0, 0}};
        std::memcpy(v.rows, rows, sizeof rows);
    }
    // The shader colours with m[0].y, m[2].x and m[3].w, so each case reads one component from
    // each of three different rows.
    const struct {
        const char* semantic;
        D3DCOLOR expected;
    } cases[] = {
        // red: row 0 (TEXCOORD1).y = 0.5; green: row 2 (TEXCOORD3).x = 0.25; blue: row 3's w = 1.
        {"TEXCOORD1", 0xFF8040FFu},
        // No stream: every row (0, 0, 0, 1).
        {"BLENDWEIGHT", 0xFF0000FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.semantic);
        std::string log;
        // The case's semantic is spliced into the matrix parameter's declaration; the rest of the
        // effect stays fixed.
        ID3DXEffect* fx =
            Create(std::string("struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
                               "VOut VS(float4 p : POSITION, float4x4 m : ") +
                       c.semantic +
                       ")\n"
                       "{ VOut o; o.pos = float4(p.xy, 0.5, 1); o.c = float4(m[0].y, m[2].x, m[3].w, 1);\n"
                       "  return o; }\n"
                       "float4 PS(float4 c : COLOR0) : COLOR0 { return c; }\n"
                       "technique T { pass { ZEnable = false; CullMode = None;\n"
                       "  VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n",
                   log);
        ASSERT_NE(fx, nullptr) << log;
        // Drawn by hand rather than through Draw, because the quad needs Vertex's four texture
        // sets rather than the clip quad's format. The target is cleared to grey and depth to 1.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
        device->BeginScene();
        fx->Begin(nullptr, 0);
        fx->BeginPass(0);
        device->SetFVF(fvf);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex)), D3D_OK);
        fx->EndPass();
        fx->End();
        device->EndScene();
        std::vector<D3DCOLOR> pixels(W * H);
        ASSERT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), W * H), D3D_OK);
        const D3DCOLOR got = pixels[(H / 2) * W + W / 2];
        // Within one step of each channel (0.5 and 0.25 round either way).
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1)
                << std::hex << got << "\n"
                << log;
        fx->Release();
    }
}

// Arrays of shaders: every element is compiled when the effect is made, and the pass runs the
// one its index chooses each time it begins (and at CommitChanges), following SetInt; an index
// a parameter puts past either end reads the nearest element.
const char* kShaderArrays = R"(
int Index = 0;
int VertexOf[3] = { 0, 1, 1 };
struct VOut { float4 pos : POSITION; float4 c : COLOR0; };
VOut VS(float4 p : POSITION, uniform float blue) { VOut o; o.pos = float4(p.xy, 0.5, 1); o.c = float4(0, 0, blue, 1);
  return o; }
float4 PS(float4 c : COLOR0, uniform float4 k) : COLOR0 { return k + c; }
VertexShader VSArray[2] = { compile vs_2_0 VS(0), compile vs_2_0 VS(1) };
PixelShader PSArray[] = {
    compile ps_2_0 PS(float4(1, 0, 0, 1)),
    compile ps_2_0 PS(float4(0, 1, 0, 1)),
    compile ps_2_0 PS(float4(1, 1, 0, 1)),
};
technique T { pass { ZEnable = false; CullMode = None;
    VertexShader = (VSArray[VertexOf[Index]]);
    PixelShader = (PSArray[Index]); } }
technique Constant { pass { ZEnable = false; CullMode = None;
    VertexShader = VSArray[1]; PixelShader = (PSArray[2 - 1]); } }
)";

TEST_F(EffectLanguageTest, AShaderArrayRunsTheElementItsIndexChooses) {
    std::string log;
    ID3DXEffect* fx = Create(kShaderArrays, log);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_EQ(log, "");
    // Index 0 picks VSArray[VertexOf[0]] = VS(0) and PSArray[0]: red plus (0, 0, 0, 1), so red.
    // Index 1 picks VS(1) and green, and green plus blue is cyan. Index 2 picks VS(1) and yellow,
    // so white. 7 reads the last element of each array, VertexOf[2] = 1 and PSArray[2], so white;
    // -3 reads the first elements, so red. Repeating 0 after 2 shows that the choice is made again
    // at each Begin.
    const struct {
        int index;
        D3DCOLOR expected;
    } cases[] = {{0, 0xFFFF0000u}, {1, 0xFF00FFFFu}, {2, 0xFFFFFFFFu},
                 {0, 0xFFFF0000u}, {7, 0xFFFFFFFFu}, {-3, 0xFFFF0000u}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Set between draws; Draw's Begin takes the new value.
        fx->SetInt("Index", c.index);
        EXPECT_EQ(Draw(fx), c.expected);
    }
    // Within a pass, CommitChanges takes the new choice.
    const kxtest::ClipVertex q[4] = {
        {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    // The pass begins with Index 0, which would draw red. The change to 1 after BeginPass reaches
    // the shaders through CommitChanges, turning the middle pixel cyan. Draw cannot be used here,
    // because it begins and ends the pass itself.
    fx->SetInt("Index", 0);
    device->BeginScene();
    fx->Begin(nullptr, 0);
    fx->BeginPass(0);
    fx->SetInt("Index", 1);
    fx->CommitChanges();
    device->SetFVF(kxtest::kClipFvf);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(kxtest::ClipVertex));
    fx->EndPass();
    fx->End();
    device->EndScene();
    std::vector<D3DCOLOR> pixels(W * H);
    ASSERT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), W * H), D3D_OK);
    EXPECT_EQ(pixels[(H / 2) * W + W / 2], 0xFF00FFFFu);
    // A constant index names its element once and for all.
    ASSERT_EQ(fx->SetTechnique("Constant"), D3D_OK);
    fx->SetInt("Index", 0);
    EXPECT_EQ(Draw(fx), 0xFF00FFFFu);
    fx->Release();
}

// What the era's compiler refused of an array of shaders refuses the file or, where only a
// technique cannot be worked out, leaves out that technique with one line.
TEST_F(EffectLanguageTest, ShaderArraysTheEraRefusedAreRefused) {
    // Good compiles a green pixel shader, so a refusal that leaves only Bad out still yields an
    // effect. A case with loads false must refuse the whole file despite Good.
    const std::string good = "technique Good { pass { ZEnable = false; CullMode = None;\n"
                             "    PixelShader = compile ps_2_0 PS(float4(0, 1, 0, 1)); } }\n";
    const struct {
        const char* what;
        std::string text;
        const char* message;
        // True when only technique Bad is left out, false when the whole file is refused.
        bool loads;
    } cases[] = {
        {"a constant index past the end", "technique Bad { pass { PixelShader = (PSArray[3]); } }\n" + good,
         "line 6: technique 'Bad' is not valid: line 6: state 'PIXELSHADER' chooses its shader by an expression "
         "this runtime cannot work out: its index 3 is past the end of 'PSArray' (3 shaders)",
         true},
        {"an index beyond any whole number", "technique Bad { pass { PixelShader = (PSArray[-1e100]); } }\n" + good,
         "line 6: technique 'Bad' is not valid: line 6: state 'PIXELSHADER' chooses its shader by an expression "
         "this runtime cannot work out: its index -1e+100 is past the end of 'PSArray' (3 shaders)",
         true},
        {"a vertex array for a pixel shader", "technique Bad { pass { PixelShader = (VSArray[Index]); } }\n" + good,
         "line 6: 'VSArray' is not an array of pixel shaders", false},
        {"an index naming nothing", "technique Bad { pass { PixelShader = (PSArray[Nothing]); } }\n" + good,
         "line 6: unknown value 'Nothing' for state 'PIXELSHADER'", false},
        {"fewer shaders than the size", "PixelShader Short[2] = { compile ps_2_0 PS(1) };\n" + good,
         "line 6: 'Short' holds 1 shaders, not 2", false},
    };
    const std::string head =
        "int Index = 0;\n"
        "float4 PS(uniform float4 k) : COLOR0 { return k; }\n"
        "float4 VS(float4 p : POSITION) : POSITION { return p; }\n"
        "VertexShader VSArray[1] = { compile vs_2_0 VS() };\n"
        "PixelShader PSArray[3] = { compile ps_2_0 PS(0), compile ps_2_0 PS(1), compile ps_2_0 PS(2) };\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        ID3DXEffect* fx = Create(head + c.text, log);
        // Both outcomes must carry the message, found as a substring, and the log must be one
        // line.
        EXPECT_EQ(fx != nullptr, c.loads) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        EXPECT_EQ(log.find('\n'), log.rfind('\n')) << log;
        if (fx) fx->Release();
    }
}

// A sampler the vertex shader reads (tex2Dlod) and the pixel shader too binds for both stages,
// and samplers each stage reads alone keep their own textures.
TEST_F(EffectLanguageTest, ASamplerReadByBothStagesBindsForBoth) {
    // Two one-texel textures, red and blue, so any coordinate reads the single texel.
    IDirect3DTexture9* const textures[2] = {RowTexture({0xFFFF0000}), RowTexture({0xFF0000FF})};
    // Each texture is checked, since RowTexture returns null when the device cannot make it.
    for (IDirect3DTexture9* t : textures) ASSERT_NE(t, nullptr);
    // In the first case, the vertex shader reads half of red and the pixel shader adds the other
    // half, giving (1, 0, 0, 1). In the second, red from the vertex stage plus blue from the pixel
    // stage gives magenta, with alpha 2 saturated. Had a sampler reached the other stage's
    // texture, the halves or the two colours would not add up to these.
    const struct {
        const char* what;
        const char* vertexRead;
        const char* pixelRead;
        D3DCOLOR expected;
    } cases[] = {
        // The red texture's half from each stage; the pixel shader's first sampler is another.
        {"one sampler read by both stages", "tex2Dlod(Red, float4(0.5, 0.5, 0, 0)) * 0.5",
         "i.c + tex2D(Red, i.uv) * 0.5 + tex2D(Blue, i.uv) * 0", 0xFFFF0000u},
        // Each stage's first sampler is its unit 0 until the pass shares the units out.
        {"a sampler each stage reads alone", "tex2Dlod(Red, float4(0.5, 0.5, 0, 0))", "i.c + tex2D(Blue, i.uv)",
         0xFFFF00FFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        ID3DXEffect* fx = Create(std::string("texture RedTexture;\ntexture BlueTexture;\n"
                                             "sampler2D Blue = sampler_state { Texture = <BlueTexture>; };\n"
                                             "sampler2D Red = sampler_state { Texture = <RedTexture>; };\n"
                                             "struct VOut { float4 pos : POSITION; float4 c : COLOR0; float2 uv : "
                                             "TEXCOORD0; };\n"
                                             "VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0)\n"
                                             "{ VOut o; o.pos = float4(p.xy, 0.5, 1); o.c = ") +
                                     c.vertexRead +
                                     "; o.uv = uv; return o; }\n"
                                     "float4 PS(VOut i) : COLOR0 { return " +
                                     c.pixelRead +
                                     "; }\n"
                                     "technique T { pass { ZEnable = false; CullMode = None;\n"
                                     "  VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n",
                                 log);
        // A refused file is reported and the next case still runs.
        EXPECT_NE(fx, nullptr) << log;
        if (!fx) continue;
        // Each texture is set through its texture parameter's name; each sampler's sampler_state
        // ties it to one of them.
        fx->SetTexture("RedTexture", textures[0]);
        fx->SetTexture("BlueTexture", textures[1]);
        const D3DCOLOR got = Draw(fx);
        // Within one step of each channel (two halves of 255 may round either way).
        for (int shift : {0, 8, 16, 24})
            EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((c.expected >> shift) & 0xFF), 1)
                << std::hex << got << "\n"
                << log;
        fx->Release();
    }
    for (IDirect3DTexture9* t : textures) t->Release();
}

// A cbuffer's members are parameters the game sets by name, as any other.
TEST_F(EffectLanguageTest, ACbufferMemberIsAParameterTheGameSets) {
    std::string log;
    // g_k has no initial value, so it starts at 0, and the first draw is g_tint alone: red.
    ID3DXEffect* fx = Create(QuadEffect("cbuffer PerFrame : register(b1) { float4 g_tint = {1, 0, 0, 1}; float g_k; };",
                                        "", "return g_tint + g_k;"),
                             log);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_EQ(Draw(fx), 0xFFFF0000u);
    D3DXEFFECT_DESC desc;
    ASSERT_EQ(fx->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Parameters, 2u); // the block itself is none
    EXPECT_EQ(fx->GetParameterByName(nullptr, "PerFrame"), nullptr);
    const D3DXVECTOR4 green(0, 1, 0, 1);
    // Members are set both by name and by handle; green plus 0 draws green.
    EXPECT_EQ(fx->SetVector("g_tint", &green), D3D_OK);
    EXPECT_EQ(fx->SetFloat(fx->GetParameterByName(nullptr, "g_k"), 0.0f), D3D_OK);
    EXPECT_EQ(Draw(fx), 0xFF00FF00u);
    fx->Release();
}

// A uniform array of structs whose members mix whole and fractional numbers: the array, each
// element and each element's member have handles (the elements and members named "lights[1]" and
// "lights[1].kind"), ints read and written as ints, and the shader draws with the values set, by
// member, by element or whole.
TEST_F(EffectLanguageTest, AnArrayOfStructsIsSetByMemberElementOrWholeAndDrawsSo) {
    std::string log;
    // The pixel shader sums colour * range over the lights whose kind is 2, so a light counts only
    // when its kind and its range are both set.
    ID3DXEffect* fx =
        Create(QuadEffect("struct Light { int kind; float range; float4 colour; };\n"
                          "uniform extern Light lights[4];",
                          "",
                          "float4 c = 0;\n"
                          "  for (int i = 0; i < 4; i++) if (lights[i].kind == 2) c += lights[i].colour * "
                          "lights[i].range;\n"
                          "  return c;"),
               log);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_EQ(log, "");
    EXPECT_EQ(Draw(fx), 0x00000000u); // every member 0
    D3DXEFFECT_DESC effect;
    ASSERT_EQ(fx->GetDesc(&effect), D3D_OK);
    EXPECT_EQ(effect.Parameters, 1u);
    const D3DXHANDLE lights = fx->GetParameterByName(nullptr, "lights");
    ASSERT_NE(lights, nullptr);
    D3DXPARAMETER_DESC desc;
    ASSERT_EQ(fx->GetParameterDesc(lights, &desc), D3D_OK);
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.Elements, 4u);
    EXPECT_EQ(desc.StructMembers, 3u);
    // 96 bytes = 4 elements of 24 bytes: kind 4, range 4, colour 16.
    EXPECT_EQ(desc.Bytes, 96u);
    const D3DXHANDLE third = fx->GetParameterElement(lights, 2);
    ASSERT_NE(third, nullptr);
    // 4 is one past the last element.
    EXPECT_EQ(fx->GetParameterElement(lights, 4), nullptr);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "lights[2]"), third);
    ASSERT_EQ(fx->GetParameterDesc(third, &desc), D3D_OK);
    EXPECT_STREQ(desc.Name, "lights[2]");
    EXPECT_EQ(desc.Class, D3DXPC_STRUCT);
    EXPECT_EQ(desc.Elements, 0u);
    EXPECT_EQ(desc.StructMembers, 3u);
    EXPECT_EQ(desc.Bytes, 24u);
    // Member 0 of the element is kind, the first member declared.
    const D3DXHANDLE kind = fx->GetParameter(third, 0);
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(fx->GetParameterByName(third, "kind"), kind);
    EXPECT_EQ(fx->GetParameterByName(nullptr, "lights[2].kind"), kind);
    ASSERT_EQ(fx->GetParameterDesc(kind, &desc), D3D_OK);
    EXPECT_STREQ(desc.Name, "lights[2].kind");
    EXPECT_EQ(desc.Type, D3DXPT_INT);
    EXPECT_EQ(desc.Class, D3DXPC_SCALAR);

    // By member: a whole number set as a float is cut to its whole part, as the era's runtime did.
    EXPECT_EQ(fx->SetFloat(kind, 2.75f), D3D_OK);
    INT whole = 0;
    // Reads back 2, since 2.75 was cut to its whole part.
    EXPECT_EQ(fx->GetInt(kind, &whole), D3D_OK);
    EXPECT_EQ(whole, 2);
    const D3DXVECTOR4 green(0, 1, 0, 1);
    EXPECT_EQ(fx->SetVector(fx->GetParameterByName(third, "colour"), &green), D3D_OK);
    EXPECT_EQ(Draw(fx), 0x00000000u); // its range is still 0
    EXPECT_EQ(fx->SetFloat("lights[2].range", 1.0f), D3D_OK);
    // Element 2 now has kind 2, range 1 and colour green, so it draws green.
    EXPECT_EQ(Draw(fx), 0xFF00FF00u);

    // By element: an int, a float and four floats.
    struct Light {
        int32_t kind;
        float range;
        float colour[4];
    };
    // The C struct must match the element's 24 bytes, so that SetValue and GetValue line up member
    // by member.
    static_assert(sizeof(Light) == 24);
    const Light red = {2, 1.0f, {1, 0, 0, 1}};
    // Element 0 becomes a red light of kind 2. With element 2's green still set, the sum is
    // yellow, alpha 2 saturated.
    EXPECT_EQ(fx->SetValue(fx->GetParameterElement(lights, 0), &red, sizeof red), D3D_OK);
    EXPECT_EQ(Draw(fx), 0xFFFFFF00u);

    // Whole: the elements one after another; what is read back is what was written.
    Light all[4] = {{0, 1.0f, {1, 1, 1, 1}}, {2, 1.0f, {0, 0, 1, 1}}, {1, 1.0f, {1, 0, 0, 1}}, {2, 0.0f, {1, 1, 1, 1}}};
    // Only elements 1 and 3 have kind 2, and element 3's range is 0, so blue alone is drawn.
    // Element 2's red has kind 1 and is skipped.
    EXPECT_EQ(fx->SetValue(lights, all, sizeof all), D3D_OK);
    EXPECT_EQ(Draw(fx), 0xFF0000FFu);
    Light back[4] = {};
    EXPECT_EQ(fx->GetValue(lights, back, sizeof back), D3D_OK);
    EXPECT_EQ(std::memcmp(back, all, sizeof all), 0);
    // The size must match the array's 96 bytes; one byte short is refused.
    EXPECT_EQ(fx->SetValue(lights, all, sizeof all - 1), D3DERR_INVALIDCALL);
    fx->Release();
}

// The later frameworks' techniques beside a file's Direct3D 9 ones are left out with one line each,
// and so are the shaders only they compile (PS10 here would not compile for this device).
TEST_F(EffectLanguageTest, LaterFrameworksTechniquesAreLeftOutWithOneLine) {
    const std::string shaders =
        "struct PS_IN { float4 pos : SV_POSITION; float2 tc : TEXCOORD0; };\n"
        "PS_IN VS(float4 p : POSITION) { PS_IN o; o.pos = float4(p.xy, 0.5, 1); o.tc = 0; return o; }\n"
        "float4 PS10(PS_IN i) : SV_Target { return tex.Sample(sTex, i.tc) + nothing; }\n"
        "float4 PS(PS_IN i) : COLOR0 { return float4(0, 1, 0, 1); }\n";
    const std::string direct3d9 = "technique Render9 { pass { ZEnable = false; CullMode = None;\n"
                                  "  VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }\n";
    const struct {
        const char* what;
        std::string techniques;
        const char* message;
    } cases[] = {
        {"technique10 before",
         "technique10 Render10 < string Script = \"x\"; >\n{ pass P0 { SetGeometryShader( 0 );\n"
         "  SetVertexShader( CompileShader( vs_4_0, VS() ) ); SetPixelShader( CompileShader( ps_4_0, PS10() ) ); } "
         "}\n" +
             direct3d9,
         "line 5: technique10 'Render10' is left out: it is a Direct3D 10 technique, which this runtime does not run"},
        {"technique11 after, without a name",
         direct3d9 + "technique11 { pass { SetVertexShader( CompileShader( vs_5_0, VS() ) );\n"
                     "  SetHullShader( NULL ); SetPixelShader( CompileShader( ps_5_0, PS10() ) ); } }\n",
         "line 7: technique11 is left out: it is a Direct3D 11 technique, which this runtime does not run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        ID3DXEffect* fx = Create(shaders + c.techniques, log);
        ASSERT_NE(fx, nullptr) << log;
        // The log is exactly the message and its newline, with no other line, such as one for
        // PS10.
        EXPECT_EQ(log, std::string(c.message) + "\n");
        D3DXEFFECT_DESC desc;
        ASSERT_EQ(fx->GetDesc(&desc), D3D_OK);
        // Only Render9 remains.
        EXPECT_EQ(desc.Techniques, 1u);
        EXPECT_EQ(Draw(fx), 0xFF00FF00u);
        fx->Release();
    }
    // Later techniques alone: no technique this runtime runs.
    std::string log;
    // With a technique10 block alone the file has nothing to run, so the whole effect is refused.
    EXPECT_EQ(Create(shaders + "technique10 R { pass { SetPixelShader( CompileShader( ps_4_0, PS10() ) ); } }\n", log),
              nullptr);
    EXPECT_NE(log.find("line 1: the effect has no technique this runtime runs: its 1 technique10 and technique11 "
                       "blocks are Direct3D 10 and 11 techniques"),
              std::string::npos)
        << log;
}

// What this runtime still cannot build, or the era's compiler refused: one line names the place
// and the feature, and only the technique that uses it is left out; the next technique draws.
TEST_F(EffectLanguageTest, WhatIsStillRefusedDropsOnlyItsTechnique) {
    const struct {
        const char* what;
        std::string technique;
        const char* message;
    } cases[] = {
        {"arguments that fit no definition", "technique Bad { pass { PixelShader = compile ps_2_0 Green(1.0); } }",
         "line 4: technique 'Bad' is not valid: pixel shader Green: it has no definition with 1 uniform parameter"},
        {"an overloaded entry point whose definitions fit alike",
         "float4 Two(float2 uv : TEXCOORD0) : COLOR0 { return 1; }\n"
         "float4 Two(float3 uv : TEXCOORD0) : COLOR0 { return 0; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Two(); } }",
         "line 6: technique 'Bad' is not valid: pixel shader Two: its definitions at lines 4 and 5 fit the compile "
         "statement's arguments alike"},
        {"an overloaded entry point no definition of which takes the arguments",
         "float4 Two(uniform float a) : COLOR0 { return a; }\n"
         "float4 Two(uniform float a, uniform float b) : COLOR0 { return a * b; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Two(1, 2, 3); } }",
         "line 6: technique 'Bad' is not valid: pixel shader Two: it has no definition with 3 uniform parameters"},
        // A type the file never declares: the era's compiler named it.
        {"an unknown type in a shader's parameter list",
         "float4 VS(MESHVERTEX v) : POSITION { return 0; }\n"
         "technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: vertex shader VS: line 4: unknown type 'MESHVERTEX' in the parameters "
         "of VS"},
        {"an unknown type in the parameter list of a function the shader calls",
         "float4 Shade(float2 uv,\n  in LIGHT l) { return 1; }\n"
         "float4 Lit(float2 uv : TEXCOORD0) : COLOR0 { return Shade(uv, 0); }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Lit(); } }",
         "line 7: technique 'Bad' is not valid: pixel shader Lit: line 5: unknown type 'LIGHT' in the parameters of "
         "Shade"},
        {"an unknown return type of a shader",
         "MESHOUT VS(float4 p : POSITION) { MESHOUT o; o.p = p; return o; }\n"
         "technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: vertex shader VS: line 4: unknown type 'MESHOUT' in the return type "
         "of VS"},
        {"an unknown return type of a function the shader calls, before an unknown parameter type",
         "static const float Level = 1;\nLIGHT Shade(\n  SURFACE s) { return 1; }\n"
         "float4 Lit(float2 uv : TEXCOORD0) : COLOR0 { Shade(0); return Level; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Lit(); } }",
         "line 8: technique 'Bad' is not valid: pixel shader Lit: line 5: unknown type 'LIGHT' in the return type of "
         "Shade"},
        {"an unknown type among the members of a struct the shader uses",
         "struct VOut { float4 p : POSITION;\n  const LIGHT l; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.p = p; return o; }\n"
         "technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }",
         "line 7: technique 'Bad' is not valid: vertex shader VS: line 5: unknown type 'LIGHT' in the members of "
         "struct VOut"},
        {"a uniform parameter of a struct holding an array of structs that no compile argument gives",
         "struct L { float3 p; int n; };\nstruct S { L l[2]; float k; };\n"
         "float4 Lit(uniform S s) : COLOR0 { return s.l[1].n + s.k; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Lit(); } }",
         "line 7: technique 'Bad' is not valid: pixel shader Lit: line 6: the uniform parameter 's' of Lit, a struct "
         "S, is given by no compile argument, which this runtime needs for a struct"},
        {"an unknown type among the members of a struct within the struct the shader uses",
         "struct Inner { float2 uv; struct { float a; } named; FOG fog; };\nstruct Outer { Inner i; };\n"
         "float4 Lit(float2 uv : TEXCOORD0) : COLOR0 { Outer o; return o.i.uv.x; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Lit(); } }",
         "line 7: technique 'Bad' is not valid: pixel shader Lit: line 4: unknown type 'FOG' in the members of "
         "struct Inner"},
        {"what glslang cannot compile",
         "float4 Bad() : COLOR0 { float2 a; float4 b; float4(a, b.xy) = float4(1, 2, 3, 4); return b; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Bad(); } }",
         "line 5: technique 'Bad' is not valid: pixel shader Bad: "},
        // Code the call walk cannot follow (a struct declared in the function) keeps a swizzle of
        // several matrix members as written; glslang makes code of it that does not hold together,
        // which is refused at its line before the optimiser can crash on it.
        {"code glslang makes wrong",
         "float4 Bad() : COLOR0 { struct L { float a; }; L l; l.a = 1; float4x4 v = 0;\n"
         "  float3 d = v._m20_m21_m22; return float4(d, l.a); }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Bad(); } }",
         "line 6: technique 'Bad' is not valid: pixel shader Bad: effect:5: the HLSL compiler made code of this "
         "line that does not hold together"},
        // A semantic no stage of the device takes: a position no vertex stream feeds, a semantic
        // of later shader models or outside the era's list, a value a shader model before 3 does
        // not pass between the stages.
        {"a position from a semantic no stream feeds",
         "float4 VS(float4 p : POSITION1) : POSITION { return p; }\n"
         "technique Bad { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the vertex shader reads its position from POSITION1, which no "
         "vertex stream feeds here"},
        {"a position no stream feeds after eight inputs no stream feeds",
         "\ntechnique Bad { pass { VertexShader = asm { vs_1_1\n dcl_tangent v0\n dcl_binormal v1\n"
         " dcl_blendweight v2\n dcl_blendindices v3\n dcl_psize v4\n dcl_normal1 v5\n dcl_color2 v6\n"
         " dcl_texcoord8 v7\n dcl_position1 v8\n add r0, v0, v1\n add r0, r0, v2\n add r0, r0, v3\n"
         " add r0, r0, v4\n add r0, r0, v5\n add r0, r0, v6\n add r0, r0, v7\n add oPos, r0, v8 }; } }",
         "line 5: technique 'Bad' is not valid: line 5: the vertex shader reads its position from POSITION1, which no "
         "vertex stream feeds here"},
        {"a position from an assembly input no stream feeds",
         "\ntechnique Bad { pass { VertexShader = asm { vs_1_1\n dcl_position1 v0\n mov oPos, v0 }; } }",
         "line 5: technique 'Bad' is not valid: line 5: the vertex shader reads its position from POSITION1, which no "
         "vertex stream feeds here"},
        {"an array of whole numbers a stream of floats feeds",
         "float4 VS(float4 p : POSITION, int2 t[2] : TEXCOORD0) : POSITION { return p * t[1].x; }\n"
         "technique Bad { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: vertex shader VS: the vertex input t, an array of int2, cannot be fed "
         "from its stream of floats here"},
        {"a vertex input of later shader models",
         "float4 VS(float4 p : POSITION, uint i : SV_VertexID) : POSITION { return p * i; }\n"
         "technique Bad { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: vertex shader VS: unsupported semantic SV_VERTEXID"},
        {"a pixel input of later shader models",
         "float4 Face(bool front : SV_IsFrontFace) : COLOR0 { return front; }\n"
         "technique Bad { pass { PixelShader = compile ps_3_0 Face(); } }",
         "line 5: technique 'Bad' is not valid: pixel shader Face: unsupported semantic SV_ISFRONTFACE"},
        {"a vertex input outside the era's list",
         "float4 VS(float4 p : POSITION, float4 s : SPECULAR) : POSITION { return p + s; }\n"
         "technique Bad { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: vertex shader VS: unsupported semantic SPECULAR"},
        {"a normal written by vs_2_0",
         "struct VOut { float4 p : POSITION; float3 n : NORMAL; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.p = p; o.n = 1; return o; }\n"
         "technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }",
         "line 6: technique 'Bad' is not valid: line 6: the vertex shader writes NORMAL0, which vs_2_0 does not pass "
         "between the stages (shader model 3 does)"},
        {"a tangent read by ps_2_0",
         "float4 Lit(float3 t : TANGENT) : COLOR0 { return float4(t, 1); }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Lit(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the pixel shader reads TANGENT0, which ps_2_0 does not pass "
         "between the stages (shader model 3 does)"},
        {"the clip-space position read by a pixel shader",
         "float4 Place(float4 p : POSITION) : COLOR0 { return p; }\n"
         "technique Bad { pass { PixelShader = compile ps_3_0 Place(); } }",
         "line 5: technique 'Bad' is not valid: pixel shader Place: a pixel shader cannot read POSITION (VPOS is the "
         "pixel's place)"},
        {"a fifth render target",
         "float4 Fifth() : SV_Target4 { return 1; }\n"
         "technique Bad { pass { PixelShader = compile ps_3_0 Fifth(); } }",
         "line 5: technique 'Bad' is not valid: pixel shader Fifth: unsupported semantic SV_TARGET4"},
        // The rasteriser places a vertex by its position alone, which every vertex shader must
        // write; a pixel shader of shader models 1 and 2 must write the first target's colour.
        {"a vertex shader with no position among its outputs",
         "struct VOut { float4 c : COLOR0; float4 t : TEXCOORD0; };\n"
         "VOut VS(float4 p : POSITION) { VOut o; o.c = p; o.t = p; return o; }\n"
         "technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }",
         "line 6: technique 'Bad' is not valid: vertex shader VS: the vertex shader writes no POSITION, which every "
         "vertex shader must write"},
        {"a vertex shader returning void with an out parameter of another semantic",
         "void VS(float4 p : POSITION, out float4 t : TEXCOORD0) { t = p; }\n"
         "technique Bad { pass { VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 Green(); } }",
         "line 5: technique 'Bad' is not valid: vertex shader VS: the vertex shader writes no POSITION, which every "
         "vertex shader must write"},
        {"a ps_2_0 shader returning void",
         "void Nothing(float2 uv : TEXCOORD0) { }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Nothing(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the pixel shader writes no COLOR0, which ps_2_0 must write "
         "(shader model 3 need not)"},
        {"a ps_2_0 shader writing only depth",
         "void Depth(out float d : DEPTH) { d = 0.5; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Depth(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the pixel shader writes no COLOR0, which ps_2_0 must write "
         "(shader model 3 need not)"},
        {"a ps_2_0 shader returning only depth",
         "float Depth() : DEPTH { return 0.5; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Depth(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the pixel shader writes no COLOR0, which ps_2_0 must write "
         "(shader model 3 need not)"},
        {"a ps_2_b shader writing only the second target",
         "float4 Second() : COLOR1 { return 1; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_b Second(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the pixel shader writes no COLOR0, which ps_2_b must write "
         "(shader model 3 need not)"},
        {"a ps_1_4 shader returning void",
         "void Nothing() { }\n"
         "technique Bad { pass { PixelShader = compile ps_1_4 Nothing(); } }",
         "line 5: technique 'Bad' is not valid: line 5: the pixel shader writes no COLOR0, which ps_1_4 must write "
         "(shader model 3 need not)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Good comes after the case, so the effect keeps a valid technique whenever only Bad is
        // left out.
        const std::string text = "float4 Green() : COLOR0 { return float4(0, 1, 0, 1); }\n"
                                 "float4 Red() : COLOR0 { return float4(1, 0, 0, 1); }\n"
                                 "\n" +
                                 c.technique +
                                 "\ntechnique Good { pass { ZEnable = false; CullMode = None;\n"
                                 "    PixelShader = compile ps_2_0 Green(); } }\n";
        std::string log;
        ID3DXEffect* fx = Create(text, log);
        ASSERT_NE(fx, nullptr) << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << log;
        // The log is one line, the refused technique's reason.
        EXPECT_EQ(log.find('\n'), log.rfind('\n')) << log;
        D3DXTECHNIQUE_DESC desc;
        // After Create, the current technique is the first valid one; with Bad left out, that is
        // Good.
        fx->GetTechniqueDesc(fx->GetCurrentTechnique(), &desc);
        EXPECT_STREQ(desc.Name, "Good");
        // Good draws Green over the whole target.
        EXPECT_EQ(Draw(fx), 0xFF00FF00u) << log;
        fx->Release();
    }
}

// A pixel shader of shader model 3 that writes no colour leaves the render target as it was and
// still writes depth, as the era's device did: a pass that only fills the depth buffer. The mask
// the pass sets for it is given back when the pass ends.
TEST_F(EffectLanguageTest, APixelShaderOfModel3WritingNoColourLeavesTheTarget) {
    // In each case, pass Fill writes depth 0.5 over the whole target with ZFunc = Always and a
    // pixel shader of the case's kind. Pass Cover then draws red only where 0.5 is less than the
    // stored depth. If Fill had written no depth, the cleared 1.0 would let Cover paint red; if
    // Fill had written a colour, the grey would be gone. So every pixel must stay 0xFF808080.
    const struct {
        const char* what;
        std::string pixelShader;
    } cases[] = {
        {"returning void", "PixelShader = compile ps_3_0 Nothing();"},
        {"writing only depth", "PixelShader = compile ps_3_0 Depth();"},
        {"returning only depth", "PixelShader = compile ps_3_0 ReturnedDepth();"},
        {"assembly writing only depth", "PixelShader = asm { ps_3_0\n def c0, 0.5, 0, 0, 1\n mov oDepth, c0.x };"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The second pass draws red where the first left the depth above 0.5 only.
        const std::string text = "float4 VS(float4 p : POSITION) : POSITION { return float4(p.xy, 0.5, 1); }\n"
                                 "void Nothing() { }\n"
                                 "void Depth(out float d : DEPTH) { d = 0.5; }\n"
                                 "float ReturnedDepth() : DEPTH0 { return 0.5; }\n"
                                 "float4 Red() : COLOR0 { return float4(1, 0, 0, 1); }\n"
                                 "technique T {\n"
                                 "  pass Fill { ZEnable = true; ZWriteEnable = true; ZFunc = Always; CullMode = None;\n"
                                 "    VertexShader = compile vs_3_0 VS(); " +
                                 c.pixelShader +
                                 " }\n"
                                 "  pass Cover { ZFunc = Less; ZWriteEnable = false;\n"
                                 "    VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 Red(); } }\n";
        std::string log;
        ID3DXEffect* fx = Create(text, log);
        ASSERT_NE(fx, nullptr) << log;
        EXPECT_EQ(log, "");
        const kxtest::ClipVertex q[4] = {
            {-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
        // The mask starts at all four channels, 0xF, so the check after each pass shows that the
        // mask Fill sets for its colourless shader was given back.
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        // Depth starts at 1.0, above the 0.5 that Fill must write.
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF808080, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        // Begin reports the pass count, which must be 2: Fill and Cover.
        ASSERT_EQ(fx->Begin(&passes, 0), D3D_OK);
        ASSERT_EQ(passes, 2u);
        device->SetFVF(kxtest::kClipFvf);
        // Cover names no ZEnable, so it tests depth with the ZEnable = true that Fill set.
        for (UINT pass = 0; pass < passes; ++pass) {
            EXPECT_EQ(fx->BeginPass(pass), D3D_OK);
            EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(kxtest::ClipVertex)), D3D_OK);
            EXPECT_EQ(fx->EndPass(), D3D_OK);
            DWORD mask = 0;
            device->GetRenderState(D3DRS_COLORWRITEENABLE, &mask);
            EXPECT_EQ(mask, 0xFu) << "after pass " << pass;
        }
        fx->End();
        device->EndScene();
        std::vector<D3DCOLOR> pixels(W * H);
        ASSERT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), W * H), D3D_OK);
        // ASSERT stops at the first wrong pixel, so one failure is reported rather than up to 768.
        for (size_t i = 0; i < pixels.size(); ++i) ASSERT_EQ(pixels[i], 0xFF808080u) << "pixel " << i;
        fx->Release();
    }
}

// A parameter the shader indexes is read through a copy that each run of the shader fills: the
// value the game sets is the one indexed.
TEST_F(EffectLanguageTest, AnIndexedParameterFollowsItsValue) {
    std::string log;
    // g_v is all zero and g_m has no initial value, so the first draw is (0, 0, 0, 1).
    ID3DXEffect* fx = Create(QuadEffect("float4 g_v = {0, 0, 0, 0};\nfloat4x4 g_m;", "",
                                        "float s = 0; float4 r = 0;\n"
                                        "  for (int i = 0; i < 4; i++) { s += g_v[i]; r += g_m[i]; }\n"
                                        "  return float4(r.x, s, 0, 1);"),
                             log);
    ASSERT_NE(fx, nullptr) << log;
    EXPECT_EQ(Draw(fx), 0xFF000000u);
    // v sums to 0.25 + 0.75 = 1 in green. With only _31 set, the rows the loop adds give r.x = 1
    // in red, so the second draw is yellow.
    const float v[4] = {0, 0.25f, 0.75f, 0};
    fx->SetFloatArray("g_v", v, 4);
    float m[16] = {};
    m[8] = 1; // _31: row 2's first component
    fx->SetFloatArray("g_m", m, 16);
    EXPECT_EQ(Draw(fx), 0xFFFFFF00u);
    fx->Release();
}

// A C cast of a sampler to a sampler type is the sampler itself, as the era's compiler took it.
TEST_F(EffectLanguageTest, ASamplerCastToASamplerTypeSamplesTheSampler) {
    // One green texel, so every case draws green when its cast reaches s0.
    IDirect3DTexture9* texture = RowTexture({0xFF00FF00});
    ASSERT_NE(texture, nullptr);
    const struct {
        const char* what;
        const char* body;
    } cases[] = {
        {"(sampler)", "return tex2D((sampler)s0, uv);"},
        {"(sampler2D) with spaces and a comment", "return tex2D( ( sampler2D ) /* the only one */ s0, uv);"},
        {"a cast handed to a function of the file", "return Read((sampler2D)s0, uv);"},
        {"a cast before a parenthesised sampler", "return tex2D((sampler)(s0), uv);"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string log;
        // Read takes a sampler2D parameter, so the third case's cast is handed across a call.
        ID3DXEffect* fx = Create(QuadEffect("texture tex0;\nsampler2D s0 = sampler_state { Texture = <tex0>; };\n"
                                            "float4 Read(sampler2D s, float2 uv) { return tex2D(s, uv); }",
                                            "float2 uv : TEXCOORD0", c.body),
                                 log);
        ASSERT_NE(fx, nullptr) << log;
        fx->SetTexture("tex0", texture);
        EXPECT_EQ(Draw(fx), 0xFF00FF00u) << log;
        fx->Release();
    }
    texture->Release();
}

// The vertex streams are floats; an input of whole numbers or bools took them converted, as the
// era's compiler converted them: truncated toward 0, or true where not 0. The quad's texture
// coordinate is (2.75, -1.5) at every corner.
TEST_F(EffectLanguageTest, AWholeNumberVertexInputTakesItsStreamConverted) {
    const struct {
        const char* what;
        std::string inputs, colour;
    } cases[] = {
        {"int2", "int2 t : TEXCOORD0", "float4(t.x == 2, t.y == -1, 0, 1)"},
        {"int4, the stream's missing components read as (0, 1)", "int4 t : TEXCOORD0",
         "float4(t.x == 2, t.y == -1, t.z == 0, t.w == 1)"},
        {"int", "int t : TEXCOORD0", "float4(t == 2, 1, 0, 1)"},
        {"uint and DWORD", "uint t : TEXCOORD0, DWORD d : TEXCOORD0", "float4(t == 2, d == 2, 0, 1)"},
        {"bool and bool2", "bool b : TEXCOORD0, bool2 c : TEXCOORD0", "float4(b, c.y, 0, 1)"},
        {"a struct's int2", "In i", "float4(i.t.x == 2, i.t.y == -1, 0, 1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The struct In and the separate parameters both read TEXCOORD0, the quad's one texture
        // coordinate; the last case reads it through the struct.
        const std::string text = "struct In { float4 p : POSITION; int2 t : TEXCOORD0; };\n"
                                 "struct VOut { float4 pos : POSITION; float4 c : COLOR0; };\n"
                                 "VOut VS(float4 p : POSITION, " +
                                 c.inputs + ") { VOut o; o.pos = float4(p.xy, 0.5, 1); o.c = " + c.colour +
                                 "; return o; }\n"
                                 "float4 PS(float4 c : COLOR0) : COLOR0 { return c; }\n"
                                 "technique T { pass { ZEnable = false; CullMode = None;\n"
                                 "  VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }\n";
        std::string log;
        ID3DXEffect* fx = Create(text, log);
        ASSERT_NE(fx, nullptr) << log;
        // Every corner holds (2.75, -1.5), so the input is the same at every pixel: int gives 2
        // and -1, and bool gives true for both.
        const kxtest::ClipVertex q[4] = {{-1, 1, 0.5f, 2.75f, -1.5f},
                                         {1, 1, 0.5f, 2.75f, -1.5f},
                                         {-1, -1, 0.5f, 2.75f, -1.5f},
                                         {1, -1, 0.5f, 2.75f, -1.5f}};
        // Drawn by hand, with the case's coordinates in the clip vertices, rather than through
        // Draw's quad.
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0);
        device->BeginScene();
        UINT passes = 0;
        fx->Begin(&passes, 0);
        fx->BeginPass(0);
        device->SetFVF(kxtest::kClipFvf);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(kxtest::ClipVertex));
        fx->EndPass();
        fx->End();
        device->EndScene();
        std::vector<D3DCOLOR> pixels(W * H);
        EXPECT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), W * H), D3D_OK);
        // Only the int4 case checks t.z and t.w, (0, 1) for a two-component stream, and so fills
        // blue too: white instead of yellow.
        const D3DCOLOR expected = c.colour.find("t.z") != std::string::npos ? 0xFFFFFFFFu : 0xFFFFFF00u;
        EXPECT_EQ(pixels[(H / 2) * W + W / 2], expected) << log;
        fx->Release();
    }
}

// Each way a technique or a file can be refused names why: the line a modder reads never ends
// where the reason should stand.
TEST_F(EffectLanguageTest, EveryRefusalSaysWhy) {
    // Each refused form is followed by Good, so some cases load with only Bad left out and others
    // refuse the file. Either way, the log must hold a reason.
    const struct {
        const char* what;
        std::string technique;
    } cases[] = {
        {"an entry point the file does not have", "technique Bad { pass { PixelShader = compile ps_2_0 Missing(); } }"},
        {"an entry point declared and never defined",
         "float4 Proto() : COLOR0;\ntechnique Bad { pass { PixelShader = compile ps_2_0 Proto(); } }"},
        {"a struct named as the entry point",
         "struct S { float a; };\ntechnique Bad { pass { PixelShader = compile ps_2_0 S(); } }"},
        {"overloads that fit alike", "float4 Two(float2 uv : TEXCOORD0) : COLOR0 { return 1; }\n"
                                     "float4 Two(float3 uv : TEXCOORD0) : COLOR0 { return 0; }\n"
                                     "technique Bad { pass { PixelShader = compile ps_2_0 Two(); } }"},
        {"overloads none of which takes the arguments",
         "float4 Two(uniform float a) : COLOR0 { return a; }\n"
         "float4 Two(float2 uv : TEXCOORD0) : COLOR0 { return 0; }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Two(1, 2); } }"},
        {"an unknown profile", "technique Bad { pass { PixelShader = compile ps_9_0 Green(); } }"},
        {"a parameter without a name", "float4 Anon(float2 : TEXCOORD0) : COLOR0 { return 1; }\n"
                                       "technique Bad { pass { PixelShader = compile ps_2_0 Anon(); } }"},
        {"a function that calls itself", "float4 Rec(float x : TEXCOORD0) : COLOR0 { return Rec(x); }\n"
                                         "technique Bad { pass { PixelShader = compile ps_2_0 Rec(); } }"},
        {"code the compiler refuses", "float4 Bad() : COLOR0 { return undefinedName; }\n"
                                      "technique Bad { pass { PixelShader = compile ps_2_0 Bad(); } }"},
        {"a value ps_2_0 does not take between the stages",
         "float4 Lit(float3 t : TANGENT) : COLOR0 { return float4(t, 1); }\n"
         "technique Bad { pass { PixelShader = compile ps_2_0 Lit(); } }"},
        {"a file the parser refuses", "technique Bad { pass { PixelShader = compile ps_2_0 Green(; } }"},
        {"an #error line", "#error the file says no"},
        {"an include the file cannot read", "#include \"missing.fxh\""},
        {"shader assembly that cannot be translated",
         "technique Bad { pass { PixelShader = asm { ps_2_0\n frobnicate r0, r1 }; } }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string text = "float4 Green() : COLOR0 { return float4(0, 1, 0, 1); }\n" + c.technique +
                                 "\ntechnique Good { pass { PixelShader = compile ps_2_0 Green(); } }\n";
        std::string log;
        ID3DXEffect* fx = Create(text, log);
        // The effect is released at once; only the log is judged.
        if (fx) fx->Release();
        EXPECT_FALSE(log.empty());
        // Splits the log at each newline. The last piece is checked too, whether or not a newline
        // follows it.
        for (size_t start = 0; start < log.size();) {
            // find gives npos when no newline follows, and min turns that into the log's end.
            const size_t end = std::min(log.find('\n', start), log.size());
            const std::string line = log.substr(start, end - start);
            start = end + 1;
            // More than two characters, so that the two-character ending below can be taken.
            EXPECT_GT(line.size(), 2u) << log;
            // A line ending in ':' or ': ' stops where its reason should follow.
            EXPECT_NE(line.back(), ':') << line;
            EXPECT_NE(line.substr(line.size() - 2), ": ") << line;
        }
    }
}

} // namespace
