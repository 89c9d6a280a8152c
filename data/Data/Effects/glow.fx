// Glowing cards (muzzle flashes, tracers, flames, glares): unlit and never fogged, their light
// added to what lies behind them, and no depth written, so that a card's clear parts neither
// hide what is drawn after it nor darken what is behind it. Descriptions draw them after the
// solid objects of their scene (a higher render key).

texture tex0;

technique Glow
{
    pass P0
    {
        Lighting = false;
        FogEnable = false;
        CullMode = None;
        AlphaBlendEnable = true;
        SrcBlend = SrcAlpha;
        DestBlend = One;
        ZWriteEnable = false;

        Texture[0] = <tex0>;
        ColorOp[0] = Modulate;
        ColorArg1[0] = Texture;
        ColorArg2[0] = Diffuse;
        AlphaOp[0] = Modulate;
        AlphaArg1[0] = Texture;
        AlphaArg2[0] = Diffuse;
        ColorOp[1] = Disable;
        AlphaOp[1] = Disable;
    }
}
