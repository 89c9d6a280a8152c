// States computed by expressions, in veery form.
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
     TextureFactor = <(Level > 0.5) ? Colours[1] : Colours[09999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999]>;
        Sampler[0] = <Smp>;
    }
}
