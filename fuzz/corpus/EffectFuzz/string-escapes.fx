// Strings with escapes where the era's compiler read them.
float4 g_c < string UIName = "Edge \"glow\" colour"; string Path = "C:\\fx\\"; string Raw = "..\tex\new.dds"; > = 1;
string g_joined = "a \"b\"" " // c\\";
static const float g_k < string Note = "say \"half h; float4(a, b) = vpos : VPOS\" \\"; > = 1;
#define S(x) #x
string g_made = S("in" \quotes);
float4 PS() : COLOR0 { return g_c * g_k; }
technique T < string Note = "\"\\\""; > { pass P < string Name = "\\"; > { PixelShader = compile ps_2_0 PS(); } }
#line 40 "C:\\My Shaders\\a \"quoted\" 100%.fx"
float4 Bad() : COLOR0 { return nothing; }
technique Bad { pass { PixelShader = compile ps_2_0 Bad(); } }
