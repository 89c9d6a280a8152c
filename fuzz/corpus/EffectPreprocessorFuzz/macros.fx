#define N 4
#define MUL(a, b) ((a) * (b))
#if defined(N) && N > 2
float4 c[MUL(N, 2)];
#elif QUALITY
float x;
#else
#error no
#endif
technique T { pass { } }
