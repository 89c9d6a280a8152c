struct FogParams { bool bEnabled; float start; float4 colour; float2 range[2]; };
FogParams fog : FOG < string UIName = "fog"; > = { true, 0.5, 0, 0, 1, 1,  1, 2, 3, 4 };
struct Light { float3 dir; int count; };
Light light;
struct WithSampler { float a; sampler s; };
WithSampler kept;
float4x4 M = { 0.25, 0, 0, 0,  0, 1, 0, 0,  0, 0, 1, 0,  0, 0, 0, 1 };
float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return fog.bEnabled ? fog.colour * light.count : float4(fog.range[1], light.dir.x, 1); }
technique T { pass {
    FogEnable = (fog.bEnabled); FogStart = fog.start * 2; FogEnd = (M._m00); FogDensity = M._11_22.y + M._m30_m31_m32_m33.w;
    PixelShader = compile ps_2_0 PS();
} }
