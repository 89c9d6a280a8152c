typedef vector<float, 3> V3;
typedef float S, T;
static const int N = 2;
static const float K = N * 0.5;
texture t0, t1;
float a = 1, b, c = K;
matrix m;
vector v = {1, 2, 3, 4};
matrix<float, 3, 3> m3;
V3 d = {0, 1, 0};
float4 arr[N * 2];
float w[] = {1, 2, 3};
struct L { float4 c; };
static const L lights[2] = { { float4(1, 0, 0, 1) }, { float4(0, 1, 0, 1) } };
L sun = { float4(0, 0, 1, 1) };
float4 PS(float2 uv : TEXCOORD0, uniform float k, uniform float4 cs[4]) : COLOR0 { return cs[1] * k; }
technique T { pass { PixelShader = compile ps_2_0 PS(2.0, arr); } }
