// Points sized by the vertex shader (HLSL PSIZE, assembly oPts) and by the point states.
float Size = 8;
texture Tex;
sampler Smp = sampler_state { Texture = <Tex>; };
struct VOut { float4 pos : POSITION; float2 uv : TEXCOORD0; float size : PSIZE; };
VOut Sized(float4 p : POSITION, float2 uv : TEXCOORD0) { VOut o; o.pos = p; o.uv = uv; o.size = Size; return o; }
float4 WideSize(float4 p : POSITION, out float4 size : PSIZE0) : POSITION { size = Size; return p; }
float4 Textured(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(Smp, uv); }
technique Shaders
{
    pass
    {
        PointSpriteEnable = true; PointScaleEnable = false; PointSize_Min = 1; PointSize_Max = 64;
        VertexShader = compile vs_2_0 Sized();
        PixelShader = compile ps_2_0 Textured();
    }
    pass
    {
        VertexShader = compile vs_3_0 WideSize();
        PixelShader = compile ps_3_0 Textured();
    }
    pass
    {
        VertexShaderConstant1[0] = {8, 0, 0, 0};
        VertexShader = asm { vs_1_1
            dcl_position v0
            mov oPos, v0
            mov oPts, c0.x };
    }
}
technique FixedFunction
{
    pass
    {
        PointSize = Size; PointScaleEnable = true; PointScale_A = 0; PointScale_B = 0; PointScale_C = 1;
        PointSpriteEnable = true; Texture[0] = <Tex>;
    }
}
