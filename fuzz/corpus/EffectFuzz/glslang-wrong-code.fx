// The call walk does not follow a struct declared in a function: the swizzle of several matrix
// members reaches glslang as written, which makes code of it that does not hold together.
float4 Bad() : COLOR0 { struct L { float a; }; L l; l.a = 1; float4x4 v = 0;
  float3 d = v._m20_m21_m22; return float4(d, l.a); }
float4 Green() : COLOR0 { return float4(0, 1, 0, 1); }
technique Bad { pass { PixelShader = compile ps_2_0 Bad(); } }
technique Good { pass { PixelShader = compile ps_2_0 Green(); } }
