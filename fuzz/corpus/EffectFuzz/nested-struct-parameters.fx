// Structs of numbers within structs, as parameters: arrays of structs inside a struct, a struct
// inside one, arrays of such structs; read by shaders and states, with and without initial values.
struct Light { float3 pos; float4 col; };
struct Fog { bool on; float2 range[2]; };
struct Scene { Light lights[2]; float k; Fog fog; };
Scene scene;
Scene lit = { 1, 2, 3,  1, 0, 0, 1,  4, 5, 6,  0, 1, 0, 1,  0.5,  true, 1, 2, 3, 4 };
Scene pair[2];
Scene counted[] : SCENES < string UIName = "counted"; > = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 };
struct Wrap { Scene s; Light extra[3]; };
Wrap wrap;
struct VOut { float4 pos : POSITION; float4 c : COLOR0; };
VOut VS(float4 p : POSITION) {
    VOut o; o.pos = float4(p.xy, 0.5, 1);
    o.c = float4(scene.lights[0].pos, 1) * (1 - scene.k) + wrap.extra[2].col * wrap.s.fog.range[1].y;
    return o;
}
float4 PS(float4 c : COLOR0) : COLOR0 {
    float4 s = c;
    for (int i = 0; i < 2; i++) s += scene.lights[i].col * (i + scene.k) + pair[i].lights[1].col * lit.k;
    return scene.fog.on ? s : counted[1].lights[0].col;
}
technique T { pass { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
technique States { pass { FogStart = scene.lights[1].pos.y * lit.k; FogEnd = pair[1].fog.on ? wrap.s.k : 1;
    FogEnable = (scene.fog.on); } }
technique Whole { pass { FogStart = scene.lights; } }
float4 Given(uniform Scene g) : COLOR0 { return g.lights[1].col * g.k; }
technique Bound { pass { PixelShader = compile ps_2_0 Given(scene); } }
technique Unbound { pass { PixelShader = compile ps_2_0 Given(); } }
