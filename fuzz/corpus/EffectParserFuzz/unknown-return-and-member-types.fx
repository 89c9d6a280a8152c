// Return types and struct members of types the file never declares: in an entry point, in a
// function one calls, in a struct a shader uses and one within it, in a struct no shader uses,
// beside members of every type the language has.
struct Inner { float2 uv; struct { float a; } named; FOG fog; };
struct Outer { Inner i; };
struct Unused { LIGHT l; };
typedef float4 COLOUR;
struct Known { row_major float4x4 m; half4 h; uint u; DWORD d; COLOUR c; vector<float, 2> v; matrix m2;
               nointerpolation float n; sampler s; texture t; Texture2D t2; SamplerState ss; Outer o;
               unsigned int un; struct Part { float b; } part; Part again; };
float4 Green() : COLOR0 { return float4(0, 1, 0, 1); }
MESHOUT VS(float4 p : POSITION) { MESHOUT o; o.p = p; return o; }
LIGHT Shade(
  SURFACE s) { return 1; }
LIGHT Declared(float2 uv);
float4 Lit(float2 uv : TEXCOORD0) : COLOR0 { Shade(0); return 1; }
float4 Nested(float2 uv : TEXCOORD0) : COLOR0 { Outer o; return o.i.uv.x; }
static const LIGHT none;
technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }
technique Worse { pass { PixelShader = compile ps_2_0 Lit(); } }
technique Within { pass { PixelShader = compile ps_2_0 Nested(); } }
technique Good { pass { PixelShader = compile ps_2_0 Green(); } }
LIGHT Level(float x) { return x; }
float Use = 1;
technique T { pass { AlphaRef = Level(Use); FogStart = Level(2) * 3; } }
technique Fallback { pass { } }
