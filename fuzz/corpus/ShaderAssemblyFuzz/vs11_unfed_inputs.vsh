vs_1_1
dcl_position v0
dcl_tangent0 v1
dcl_binormal v2
dcl_blendweight v3
dcl_blendindices v4
dcl_psize v5
dp3 r0.x, v1, v2
mad r0.yz, v3.xy, v4.w, v5.x
mov oPos, v0
mov oD0, r0
