// Arrays of structs of numbers as parameters, used and unused, sized and sized by their value.
struct Light { int kind; float range; float4 colour; bool on; float2 at[2]; };
uniform extern Light lights[3] = { 1, 0.5, 1, 0, 0, 1, true, 1, 2, 3, 4,
                                   2, 1, 0, 1, 0, 1, false, 5, 6, 7, 8,
                                   3.5, 2, 0, 0, 1, 1, 1, 0, 0, 0, 0 };
Light spare[2];
Light counted[] : LIGHTS < string UIName = "counted"; > = { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
Light grid[2][2];
struct VOut { float4 pos : POSITION; float4 c : COLOR0; };
VOut VS(float4 p : POSITION) { VOut o; o.pos = p; o.c = lights[0].colour * lights[0].at[1].x; return o; }
float4 PS(float4 c : COLOR0) : COLOR0 {
    float4 s = c;
    for (int i = 0; i < 3; i++) if (lights[i].kind == 2 && lights[i].on) s += lights[i].colour * lights[i].range;
    return s + counted[0].colour;
}
technique T { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique States { pass { FogStart = lights[1].range * lights[2].kind; FogEnd = counted[0].on ? 1 : spare[1].range; } }
