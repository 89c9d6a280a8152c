// Arrays of structs within structs past the numbers an array may hold, then a struct left open.
struct L { float4 c; float4x4 m; };
struct S { L l[64]; float k; };
S fine[2];
S many[1024];
struct Open { S a[2]; float
