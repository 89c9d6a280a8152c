// Comments, strings and names that only look like a rewrite's words.
static const float g_k < string Note = "half h; float4(a, b) = vpos : VPOS, (float[2]) x"; > = 1;
static const float2 g_o[2] = { 1, /* ; , */ 0, 0, 1 };
float4 PS(float2 uv : TEXCOORD0) : COLOR0
{
    float2 a, b /* the second; half, */;
    float4(a /* x; y, */, b) = float4(0, /* ; */ 1, 0, 1); // , ;
    float4 t[2] = { 1, 0, 0, 1, /* the second; , */ 0, 1, 0, 1 // ;
    };
    float4 v = float4(0, 1, 0, 1);
    float c[4] = (float[4]) /* v; w, */ v /* ; */;
    float vpos = 1;
    float vface = 0.5;
    return float4(a, b) * t[1] * c[1] * g_o[1].y * g_k * (uv.x > 2 ? 0 : vpos) * (uv.x > 2 ? 1 : vface);
}
technique T { pass { PixelShader = compile ps_2_0 PS(); } }
