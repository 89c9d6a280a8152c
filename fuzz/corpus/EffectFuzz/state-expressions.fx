// States computed by expressions, in every form.
float Level = 0.75;
int Index = 1;
int Args[3] = {2, 0, 3};
float4 Colours[2] = {{1, 0, 0, 1}, {0, 1, 0, 1}};
float4 Tint = {0, 0, 1, 1};
float4x4 Rows = {1, 0, 0, 1,  0, 1, 0, 1,  0, 0, 1, 1,  1, 1, 1, 1};
static const float HALF = 0.5;
bool On = true;
texture Tex;
sampler Smp = sampler_state { Texture = <Tex>; MipMapLodBias = Level * 2; MaxAnisotropy = Index + 1; };
technique Forms
{
    pass P0
    {
        AlphaRef = Level * 255;
        BumpEnvLScale[1] = <0.25f*0.75f>;
        ColorArg2[0] = (Args[Index]);
        TextureFactor = <(Level > 0.5) ? Colours[1] : Colours[0]>;
        ColorArg1[0] = On && !(Index < 0) ? TFactor : Diffuse;
        StencilRef = 0xFF000000 | (Index << 8) * 255 ^ ~Index;
        FogStart = (float)(Index == 1) + HALF * -Level % 2;
        FogColor = float4(Tint.bgr, 1);
        LightDiffuse[1] = Colours[Index] * Level;
        MaterialEmissive = Tint * HALF;
        WorldTransform[0] = Rows * 2;
        TextureFactor = Rows[Index + 1];
        VertexShaderConstant1[3] = <Colours[Index] * Level>;
        Sampler[0] = <Smp>;
    }
}
