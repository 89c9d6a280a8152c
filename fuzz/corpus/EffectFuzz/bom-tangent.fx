struct VOut { float4 pos : POSITION; float4 c : COLOR0; };
VOut VS(float4 p : POSITION, float4 t : TANGENT0, float3 b : BINORMAL, float4 w : BLENDWEIGHT, int4 i : BLENDINDICES, float s : PSIZE)
{ VOut o; o.pos = p; o.c = t + float4(b, s) + w + i; return o; }
float4 PS(float4 c : COLOR0, uniform bool flip) : COLOR0 { return flip ? c.wzyx : c; }
technique T { pass { VertexShader = compile vs_1_1 VS(); PixelShader = compile ps_2_0 PS(true); } }
technique U { pass { VertexShader = compile vs_1_1 VS(); PixelShader = compile ps_2_0 PS(1, 2); } }
