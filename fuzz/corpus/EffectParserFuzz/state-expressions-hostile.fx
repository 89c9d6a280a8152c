// Values with no state to give: division by zero, NaN, beyond the float range, indices past
// either end, and text this runtime refuses (deep nesting, calls, whole arrays).
float Zero = 0;
float Big = 3e38;
int Count = 7;
int Nothing = 0;
int Args[2] = {1, 2};
float4 V = {1, 2, 3, 4};
float4x4 M;
technique Hostile
{
    pass
    {
        AlphaRef = Count / Zero;
        StencilRef = Count / Nothing;
        StencilMask = Count % Nothing;
        FogStart = Zero / Zero;
        FogEnd = -Big * Big * 1e300;
        StencilWriteMask = Big * 1e38;
        ColorArg1[0] = Args[Count * 1000000];
        ColorArg2[0] = Args[-Count];
        AlphaArg1[0] = Args[Zero / Zero];
        TextureFactor = V[Count].xxxx;
    }
}
technique Refused1 { pass { AlphaRef = ((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((((Zero)))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))))); } }
technique Refused2 { pass { AlphaRef = - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - Zero; } }
technique Refused3 { pass { AlphaRef = sin(Zero) + Args; } }
technique Refused4 { pass { AlphaRef = M._m00 + (V * M).x; } }
technique Refused5 { pass { AlphaRef = <Args[2]>; ColorOp[0] = Zero & 1; } }
technique Fallback { pass { Lighting = false; } }
