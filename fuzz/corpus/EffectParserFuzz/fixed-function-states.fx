float4 LightColour = {1, 0.5, 0, 1};
float3 LightDir = {0, 0, 1};
float4 Fog = {10, 250, 0, 0};
float4x4 World = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, 0, 1};
float4 Tint = {1.5, 0.5, -1, 1};
int Args[2] = {2, 3};
int Index = 1;
technique Lit
{
    pass
    {
        Lighting = true;
        FVF = XYZ | Normal | Tex1;
        LightEnable[0] = true;
        LightType[0] = Spot;
        LightDiffuse[0] = (LightColour);
        LightAmbient[0] = {0, 0, 0, 0};
        LightPosition[0] = float3(0, 1, 0);
        LightDirection[0] = <LightDir>;
        LightRange[0] = 100.0;
        LightFalloff[0] = 1;
        LightAttenuation0[0] = 1;
        LightAttenuation1[0] = 0;
        LightAttenuation2[0] = 0;
        LightTheta[0] = 0.5;
        LightPhi[0] = 1.0;
        MaterialDiffuse = {0.5, 1, 1, 1};
        MaterialPower = 8;
        WorldTransform[0] = (World);
        TextureTransform[1] = <World>;
        TextureFactor = (Tint);
        BorderColor[0] = float4(0, 0.5, 1, 0.25);
        FogStart = <Fog.x>;
        FogEnd = (Fog.y);
        PixelShader = 0;
    }
}
technique Computed { pass { ColorArg2[0] = (Args[Index]); AlphaRef = Index * 255; } }
technique VertexOnly
{
    pass
    {
        VertexShader = asm { vs_1_1
            dcl_position v0
            dcl_tangent v3
            mov oPos, v0
            mov oD0, v3
        };
        PixelShader = NULL;
    }
}
