vs_2_0
dcl_position v0
defi i0, 3, 0, 1, 0
defb b0, true
def c10, 1, 2, 3, 4
mov r0, c10
rep i0
add r0, r0, c1
endrep
loop aL, i0
add r0, r0, c[aL + 2]
endloop
if b0
mul r0, r0, c10
else
mov r0, v0
endif
callnz l1, !b2
mova a0.xy, c10
mov r1, c[a0.y]
sincos r9.xy, r0.x, c11, c12
mov oPos, v0
ret
label l1
nrm r3, r0
ret
