#ifndef ONCE
#define ONCE
#include "common.fxh"
#endif
#define S(x) #x
#define CAT(a, b) a##b
string s = S(hello world);
float CAT(v, 1) = 1;
#define V(f, ...) f(__VA_ARGS__)
float4 q = V(float4, 1, 2, 3, 4);
technique T { pass { } }
