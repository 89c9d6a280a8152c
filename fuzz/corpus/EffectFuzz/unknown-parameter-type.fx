// Parameter types the file never declares, in an entry point and in a function one reaches.
struct VIn { float4 p : POSITION; };
float4 Green() : COLOR0 { return float4(0, 1, 0, 1); }
float4 VS(MESHVERTEX v) : POSITION { return 0; }
float4 Shade(float2 uv,
  in LIGHT l) { return 1; }
float4 Lit(float2 uv : TEXCOORD0) : COLOR0 { return Shade(uv, 0); }
float4 Known(VIn v, uniform sampler2D s, Texture2D t, vector<float, 2> w) : POSITION { return v.p; }
technique Bad { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 Green(); } }
technique Worse { pass { PixelShader = compile ps_2_0 Lit(); } }
technique Good { pass { PixelShader = compile ps_2_0 Green(); } }
