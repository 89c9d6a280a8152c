vs_2_0
def c10, 0.52359878, 0, 0, 0
def c11, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668
def c12, -0.020833334, -0.125, 1.0, 0.5
dcl_position v0
mov r1, c13
mov r0.zw, r1.xyxy
sincos r0.xy, c10.x, c11, c12
sincos r2.y, r1.w, c11, c12
mov oPos, v0
mov oD0, r0
mov oT0.zw, r2.y
