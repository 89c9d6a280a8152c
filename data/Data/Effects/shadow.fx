// A car's soft ground shadow: its shadow picture laid flat under the car, darkening what is
// below by the picture's alpha, unlit and without writing depth.

texture tex0;

technique CarShadow
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = InvSrcAlpha;
        ZWriteEnable = false;

        // The shadow covers whole ground triangles around the car: outside its picture the
        // coordinates run past 0 and 1, where the picture must not repeat.
        Texture[0] = <tex0>;
        AddressU[0] = Clamp;
        AddressV[0] = Clamp;
        // The smaller pictures of the chain blur the clear border into the shadow, and the
        // triangles far from the eye would take them and darken whole.
        MipFilter[0] = None;
        ColorOp[0] = SelectArg1;
        ColorArg1[0] = Texture;
        AlphaOp[0] = SelectArg1;
        AlphaArg1[0] = Texture;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
