#pragma once
// Effects made from text for the tests that draw them.

#include "Platform/Effects/D3DXEffect.h"

#include "support/TestDevices.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kxtest {

// A vertex already in clip space, with one texture coordinate: the quads the effect tests draw.
struct ClipVertex {
    float x, y, z;
    float u, v;
};
constexpr DWORD kClipFvf = D3DFVF_XYZ | D3DFVF_TEX1;

// The effect of this text on the device, or null with the failure reported; the effect's
// messages (the techniques left out, the limits met) go to messages when asked for.
inline ID3DXEffect* CreateTestEffect(IDirect3DDevice9* device, const std::string& text,
                                     std::string* messages = nullptr) {
    ID3DXEffect* fx = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), nullptr, nullptr, 0,
                                        nullptr, &fx, &errors);
    const std::string log = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    if (messages) *messages = log;
    EXPECT_EQ(hr, D3D_OK) << log;
    return fx;
}

// The whole target cleared to clear, then covered by one clip-space quad through the effect's
// current technique's first pass.
template <class Device>
void DrawClipQuad(Device* device, ID3DXEffect* fx, D3DCOLOR clear) {
    const ClipVertex q[4] = {{-1, 1, 0.5f, 0, 0}, {1, 1, 0.5f, 1, 0}, {-1, -1, 0.5f, 0, 1}, {1, -1, 0.5f, 1, 1}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, clear, 1.0f, 0);
    device->BeginScene();
    UINT passes = 0;
    EXPECT_EQ(fx->Begin(&passes, 0), D3D_OK);
    EXPECT_EQ(fx->BeginPass(0), D3D_OK);
    device->SetFVF(kClipFvf);
    EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ClipVertex)), D3D_OK);
    fx->EndPass();
    fx->End();
    device->EndScene();
}

// A Width x Height target on the OpenGL device offscreen, for effects made from text and judged by
// the colours they leave.
template <UINT Width, UINT Height>
class EffectTargetTest : public OffscreenDeviceTest {
protected:
    void SetUp() override { OpenDevice(WindowedBackBuffer(Width, Height, D3DFMT_A8R8G8B8, D3DFMT_D24S8)); }

    ID3DXEffect* Create(const std::string& text, std::string* messages = nullptr) {
        return CreateTestEffect(device, text, messages);
    }

    std::vector<D3DCOLOR> Read() {
        std::vector<D3DCOLOR> pixels(Width * Height);
        EXPECT_EQ(device->ReadRenderTarget(backBuffer, pixels.data(), Width * Height), D3D_OK);
        return pixels;
    }
    D3DCOLOR At(const std::vector<D3DCOLOR>& p, UINT x, UINT y) { return p[y * Width + x]; }
};

} // namespace kxtest
