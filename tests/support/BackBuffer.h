#pragma once
// What a frame drew: a device's back buffer read as one colour per pixel, row by row from the
// top left, and the pixels and channels of such a picture.

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "Platform/Graphics/D3D9.h"

namespace kxtest {

// The back buffer's surface is asked for at the first read and kept; Release gives it back (a
// fixture calls it before the device goes).
class BackBuffer {
public:
    BackBuffer() = default;
    ~BackBuffer() { Release(); }
    BackBuffer(const BackBuffer&) = delete;
    BackBuffer& operator=(const BackBuffer&) = delete;

    // Every pixel of a back buffer of that size.
    std::vector<D3DCOLOR> Read(IDirect3DDevice9* device, int width, int height) {
        if (!m_surface) device->GetRenderTarget(0, &m_surface);
        std::vector<D3DCOLOR> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        EXPECT_EQ(device->ReadRenderTarget(m_surface, pixels.data(), static_cast<UINT>(pixels.size())), D3D_OK);
        return pixels;
    }
    void Release() {
        if (m_surface) m_surface->Release();
        m_surface = nullptr;
    }

private:
    IDirect3DSurface9* m_surface = nullptr;
};

// The pixel at (x, y) of a picture that many pixels wide.
inline D3DCOLOR PixelAt(const std::vector<D3DCOLOR>& pixels, int width, int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
}

// One 8-bit channel of a colour: shift 16 red, 8 green, 0 blue, 24 alpha.
inline int Channel(D3DCOLOR c, int shift) { return static_cast<int>((c >> shift) & 0xFF); }

} // namespace kxtest
