float Level = 0.25;
float4 Tint = {0, 1, 0, 1};
float2 Offset = {0.25, 0.5};
float4 Shade(float4 c, float k) { return c * k; }
float4 Brighter() { float4 c = Shade(Tint, 2); c.a = 1; c[0] += 0.5; return saturate(c); }
float4 Pick(float level) { float4 c = float4(1, 0, 0, 1); if (level > 0.5) c = float4(0, 0, 1, 1); else { c.r = 1; } return c; }
float4x4 getTextureTransform() { float4x4 m = { 1,0,0,0, 0,1,0,0, Offset.x, Offset.y,1,0, 0,0,0,1 }; m._m33 = 1; m[1] = float4(0, 1, 0, 0); return m; }
float Clamp01(float x) { if (x < 0) return 0; else if (x > 1) { x = 5; return 1; } float y = x; return y; }
float Loop(float x) { float s = 0; for (int i = 0; i < 4; i++) s += x; return s; }
float Self(float x) { return x > 0 ? Self(x - 1) : 0; }
float Twice0(float x) { return x; }
float Twice1(float x) { return Twice0(x) + Twice0(x); }
float Twice2(float x) { return Twice1(x) + Twice1(x); }
float Twice3(float x) { return Twice2(x) + Twice2(x); }
technique T { pass {
    TextureFactor = Pick(Level);
    AlphaRef = sin(Level * 3.14159265 / 2) * 255;
    TextureTransform[0] = getTextureTransform();
    FogStart = max(Level, 0.5) + dot(Tint, Tint) + Twice3(Level);
    FogEnd = mul(float2(1, 2), float2x2(1, 2, 3, 4)).y + Brighter().g + Clamp01(Level * 3);
} }
technique Loops { pass { AlphaRef = Loop(Level); } }
technique Recursion { pass { AlphaRef = Self(Level); } }
technique Fallback { pass { } }
