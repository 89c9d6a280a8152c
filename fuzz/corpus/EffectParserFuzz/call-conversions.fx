shared DWORD BlendOperation = REVSUBTRACT;
DWORD Mode = 2;
DWORD Unused = ADD;
float4x4 World = {0,1,0,0, 1,0,0,0, 0,0,1,0, 0,0,0,1};
float2 Size = {0.25, 0.5};
float g_time = 0.25, g_speed = 4;
texture tex0;
sampler1D Ramp = sampler_state { Texture = <tex0>; };
sampler Any = sampler_state { Texture = <tex0>; };
struct PIn { float2 uv : TEXCOORD0; float2 place : VPOS; };
float3 Keep(float3 v) { return v; }
float Half(float x) { return x * 0.5; }
float3 Apply(float3x3 m, float3 v) { return mul(v, m); }
float3 Tint(float v) { return float3(v, 0, 0); }
float3 Tint(float3 v) { return v; }
float Pick(int i) { return 1; }
float Pick(float f) { return 0; }
float3 reflect(float3 i, float3 n) { return n; }
float2 Doubled() { return Size * 2; }
struct VOut { float4 pos : POSITION; float4 c : COLOR0; float2 uv : TEXCOORD0; };
VOut VS(float4 p : POSITION, float2 uv : TEXCOORD0, uniform float time, uniform float speed)
{ VOut o; time = time * speed; o.pos = mul(p, World); o.c = float4(Keep(World[0]), time); o.uv = uv; return o; }
float4 PS(in PIn i, float face : VFACE) : COLOR0 {
  DWORD m = Mode; Size = Size * 2; Size.x += 1;
  float3 a = Apply(World, Keep(float4(i.uv, 0, 1))) + Tint(i.uv) + reflect(i.uv.xyy, 0);
  float4 t = tex1D(Ramp, i.uv) + tex1D(Any, 0.5) + tex1Dlod(Ramp, float4(i.uv, 0, 0)) + tex1Dproj(Any, i.uv.xyxy)
           + tex1Dgrad(Ramp, i.uv.x, 0, 0) + tex2D(Any, float4(i.uv, 0, 1));
  if (any(face) && all(m)) a += mul(a, 2);
  return float4(a * Half(i.place) + Doubled().xyx * Pick(2) + Pick(2.0), 1) + t;
}
float4 PS2(float vpos : VPOS, uniform float3 c) : COLOR0 { return float4(c, vpos); }
float4 g_c = {0, 1, 0, 7};
technique T { pass { AlphaBlendEnable = true; BlendOp = BlendOperation;
  VertexShader = compile vs_3_0 VS(g_time, g_speed); PixelShader = compile ps_3_0 PS(); } }
technique U { pass { PixelShader = compile ps_3_0 PS2(g_c); } }
