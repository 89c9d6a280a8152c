vs_1_1
dcl_position v0
dcl_normal v1
dcl_texcoord0 v2
def c20, 0.5, 1, 2, 0
m4x4 oPos, v0, c0
m3x3 r0.xyz, v1, c4
dp3 r1.x, r0, c8
max r1.x, r1.x, c20.w
mul oD0, c9, r1.x
mov oT0.xy, v2
lit r5, r1
expp r3, c20.z
logp r4, c20.z
mov a0.x, c20.y
mov r11, c[a0.x + 10]
mad oFog, v0.z, c20.x, c20.y
