// The scene's values every lit effect shares through the pool, set once a frame by the renderer:
// the camera's inverse view, the sun's direction and colour, the ambient light and the camera's
// position. Included once however many headers ask for it.

#ifndef SCENE_FXH
#define SCENE_FXH

shared float4x4 g_mViewInv;
shared float4 g_vLight;
shared float4 g_vLightColor;
shared float4 g_vAmbient;
shared float4 g_vCameraPos;

#endif
