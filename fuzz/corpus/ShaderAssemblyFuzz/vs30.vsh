vs_3_0
dcl_position v0
dcl_texcoord0 v1
dcl_position o0
dcl_texcoord0 o1.xy
dcl_fog o2.x
defi i0, 4, 0, 0, 0
m4x4 o0, v0, c0
mov o1.xy, v1
rep i0
setp_gt p0.x, r0.x, c0.x
break_ge r0.y, c1.y
(p0) add r0, r0, c2
breakp p0.x
endrep
mov o2.x, r0.x
