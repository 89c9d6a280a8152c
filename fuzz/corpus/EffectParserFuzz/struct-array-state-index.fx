struct Light { int kind; float range; };
Light lights[2];
int Index = 1;
technique T { pass { FogStart = lights[Index].range; FogEnd = lights[7].range; } }
