float4 c < string Format = (SOME_MACRO); string UIName = "c" "d"; float2 R = {0, 1}; bool B = true > = {0, 1, 0, 1};
float4 PS(float2 p : VPOS, float f : VFACE) : COLOR0 { half3 h = half3(0, 1, 0); return float4(cross(half3(-1, 0, 0), h), f) * c; }
technique T < int x = 1 + ; string s = "a" > { pass P < float f[] = {1, 2}; > { PixelShader = compile ps_3_0 PS(); } }
