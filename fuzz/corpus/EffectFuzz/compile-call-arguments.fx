float3 L = normalize(float3(1, 2, 2));
string F < string Format = ("X8R8G8B8"); string Script = "Pass=p0;" "Draw=geometry;"; > = ("s");
float4x4 Rot(float a) { float c = cos(a), s = sin(a); return float4x4(c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1); }
float4 VS(float4 p : POSITION, uniform float4x4 m, uniform float3 l) : POSITION { return mul(p, m) + float4(l, 0); }
float4 PS(uniform float4 c[2]) : COLOR { return c[1]; }
float4 g_c[2];
technique T { pass { VertexShader = compile vs_2_0 VS(Rot(0.5), L); PixelShader = compile ps_2_0 PS(g_c); } }
