MATRIX g_m = {0,0,0,0, 0,1,0,0, 0,0,0,0, 0,0,0,1};
VECTOR g_v = {1, 1, 1, 1};
Matrix<float, 2, 2> g_n = {1, 0, 0, 1};
TEXTURE g_t0;
STRING g_name = "forms";
shared float3 g_dir = -normalize(float3(0.5, -0.7, 0.3));
float2 g_size = (1, 1);
static const float4x4 Ident = { 1, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 };
static const float3x3 Flat = { 0, 0, 0,  0, 0, 0,  0, 0, 0 };
static const float g_d[2][3] = { 1, 0, 0, 0, 0.5, 1 };
struct VOut { VECTOR pos : POSITION; Vector<float, 2> uv : TEXCOORD0; };
VOut VS(vector p : POSITION, float4x4 inst : TEXCOORD1) { VOut o; o.pos = mul(p, inst); o.uv = 0; return o; }
VECTOR Shade(Matrix k, VECTOR v) { return mul(v, k); }
float4 PS(float2 uv : TEXCOORD0, uniform float4 c) : COLOR0 {
  float2 a, b; float4(a, b) = ddx(float4(uv, uv));
  float4 t[2] = { 1, 0, 0, 1,  0, 1, 0, 1 };
  float w[3] = (float[ 3 ]) Shade(g_m, g_v);
  c.y += normalize(g_dir.x) + reflect(1.0, 2);
  return c + t[1] * g_d[1][2] + float4(a, b) * w[2];
}
Technique T { Pass P { WorldTransform[0] = <Ident>; ViewTransform = (Flat); ProjectionTransform = Ident;
  VertexShader = compile vs_3_0 VS(); PixelShader = compile ps_3_0 PS(); } }
