static const float K = sqrt(4);
uniform float uvScale = rsqrt(2.0f);
float3 dir = normalize(float3(0, 3, 4)) * K;
float4 tint = lerp(float4(0, 0, 0, 1), float4(2, 0, 0, 1), saturate(0.5));
float2 v = float2(pow(2, 3), dot(float3(1, 2, 3), float3(4, 5, 6)));
float4x4 m = transpose(float4x4(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16));
float d = determinant(float3x3(2,0,0, 0,3,0, 0,0,4)) + length(float2(3, 4)) + distance(float2(0, 0), float2(1, 1));
float e[3] = { sin(1), cos(1), atan2(1, 0) + fmod(5.5, 2) + smoothstep(0, 1, 0.3) + step(0.5, 1) };
int w = abs(-7) / 2;
float inf = rsqrt(0) + log(0);
float4 PS() : COLOR0 { return tint * uvScale + float4(dir, d); }
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
