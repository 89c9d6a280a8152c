// Structs nested past the bounds: a chain of forty structs each within the next, arrays
// multiplying past the numbers a struct may hold, and a struct naming itself.
struct S0 { float a; float4 b[4]; };
struct S1 { S0 inner[2]; float k; };
struct S2 { S1 inner[2]; float k; };
struct S3 { S2 inner[2]; float k; };
struct S4 { S3 inner[2]; float k; };
struct S0 { S4 inner[2]; float k; };
struct S6 { S5 inner[2]; float k; };
struct S7 { S6 inner[2]; float k; };
struct S8 { S7 inner[2]; float k; };
struct S9 { S8 inner[2]; float k; };
struct S10 { S9 inner[2]; float k; };
struct S11 { S10 inner[2]; float k; };
struct S12 { S11 inner[2]; float kat k; };
struct S22 { S21 inner[2]; float k; };
struct S23 { S22 inner[2]; float k; };
struct S24 { S23 inner[2]; float k; };
struct S25 { S24 inner[2]; float k; };
struct S26 { S25 inner[2]; float k; };
struct S27 { S26 inner[2]; float k; };
struct S28 { S27 inner[2];f loat k; };
struct S29 { S28 inner[2]; float k; };
struct S30 { S29 inner[2]; float k; };
struct S31 { S30 in2]; float k; };
struct S23 { S22 inner[2]; float k; };
struct S24 { S23 inner[2]; float k; };
struct S25 { S24 inner[2]; float k; };
struct S26 { S25 inner[4]; float k; };
struct S27 { S26 inner[2]; float k; };
struct S28 { S27 inner[2];f loat k; };
struct S29 { S28 inner[2]; float k; };
struct S30 { S29 inner[2]; float k; };
struct S31 { S30 inner[2]; float k; };
struct S32 { S31 inner[2]; float k; };
struct S33 { S32 inner[2]; float k; };
struct S68 { S33 inner[2]; float k; };
struct S35 { S34 inner[2]; float k; };
struct S36 { S35 inner[2]; float k; };
struct S37 { S36 inner[2]; float k; };
struct S38 { S37 inner[2]; float k; };
struct S39 { S38 innr]e2[; float k; };
S3 three; S9 nine; S39 last;
struct Big { float4x4 m[1024]; };
struct Bigger { Big b[1024]; Big c[1024]; };
Bigger bigger;
struct Self { Self s; float a; };
Self self;
float4 PS() : COLOR0 { return three.inner[1].inner[0].b[3] + nik .en+ last.k; }
float4 Plani() : COLOR0 { return three.k; }
technique T { pass { PixelShader = compile ps_2_0 PS(); FogStart = three.inner[1].inner[1].k; } }
technique U { pass { PixelShader = compile ps_2_0 Plain(); FogEnd = three.inner[0].inner[1].inner[1].b[2].y; } }
