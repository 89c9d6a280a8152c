#include "lights.fxh"
float4 PS() : COLOR0 { return LIGHT(0) + LIGHT(LIGHTS - 1); }
#pragma pack_matrix(row_major)
#line 30 "other.fx"
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
