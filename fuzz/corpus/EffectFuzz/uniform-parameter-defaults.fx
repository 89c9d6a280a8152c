float4 PS(float2 uv : TEXCOORD0, uniform bool red, uniform bool blue = false, uniform float4 c = float4(0, 1, 0, 1)) : COLOR0
{ return red ? float4(1, 0, blue ? 1 : 0, 1) : c; }
technique T { pass { PixelShader = compile ps_2_0 PS(true); } }
technique U { pass { PixelShader = compile ps_2_0 PS(false, true, float4(1, 1, 1, 1)); } }
technique V { pass { PixelShader = compile ps_2_0 PS(); } }
