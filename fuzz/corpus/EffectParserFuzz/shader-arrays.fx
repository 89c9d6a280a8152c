int Index = 1;
int VertexOf[3] = { 0, 1, 1 };
struct VOut { float4 pos : POSITION; float4 c : COLOR0; };
VOut VS(float4 p : POSITION, float4x4 m : BLENDWEIGHT, uniform float blue)
{ VOut o; o.pos = float4(p.xy, 0.5, 1) + m[3] * 0; o.c = float4(0, 0, blue, 1); return o; }
float4 PS(float4 c : COLOR0, uniform float4 k) : COLOR0 { return k + c; }
VertexShader VSArray[2] = { compile vs_2_0 VS(0), compile vs_2_0 VS(1) };
PixelShader PSArray[] = { compile ps_2_0 PS(float4(1, 0, 0, 1)), compile ps_2_0 PS(float4(0, 1, 0, 1)), NULL };
pixelshader none;
technique T { pass { VertexShader = (VSArray[VertexOf[Index]]); PixelShader = (PSArray[Index]); } }
technique C { pass { VertexShader = VSArray[1]; PixelShader = (PSArray[2 - 1]); } }
technique N { pass { VertexShader = (VSArray[Index * 2 - 1]); PixelShader = <none>; } }
technique Past { pass { PixelShader = (PSArray[3]); } }
