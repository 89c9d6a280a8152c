#define worldUp cross(half3(-1,0,0), half3(0,0,-1))
static const int N = 4;
static const float2 o[N] = { -1, 1, 1, 1, 0, 2, 0, 3 };
float4x4 View;
float g_k = 2;
float1 g_one = 1;
static const half3 g_up = worldUp;
float f(half x) { return 1; }
float f(float x) { return 0; }
float1 Twice(float1 x) { return x * 2; }
float4 PS() : COLOR0
{
    float3x3 m = { 0.25, 1, -1,  0, 0, 0,  0, 0, 0 };
    m = 1 - saturate(m * g_k);
    float2x2 l = lerp(float2x2(0, 0, 0, 0), float2x2(1, 1, 1, 1), 0.5);
    float1 h = 0.5;
    float4 p = 0;
    p.y += h + Twice(h);
    float3 d = View._m20_m21_m22;
    float2x2 M = { 0, 0, 0, 0 };
    M._11_22 = float2(1, 0.5);
    M._m01_m10 += d.xy;
    half k = 2;
    return float4(o[3], m[0][0], l[1][1]) + p * f(k) + float4(M._11_12, worldUp.xy) * g_up.y;
}
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
