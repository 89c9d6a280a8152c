#include "Platform/Image/ImageDecode.h"

#include <stb/stb_dxt.h>
#include <stb/stb_image.h>
#include <stb/stb_image_resize.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Platform {

namespace {

uint32_t ReadU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint16_t ReadU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t RoundUpPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

uint32_t FullChainLength(uint32_t w, uint32_t h) {
    uint32_t levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}

constexpr uint32_t FourCC(char a, char b, char c, char d) {
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

// ---- DXT blocks -------------------------------------------------------------------------

void Rgb565(uint16_t c, uint8_t& r, uint8_t& g, uint8_t& b) {
    r = static_cast<uint8_t>(((c >> 11) & 31) * 255 / 31);
    g = static_cast<uint8_t>(((c >> 5) & 63) * 255 / 63);
    b = static_cast<uint8_t>((c & 31) * 255 / 31);
}

// Writes 16 BGRA pixels of a colour block; alpha is left at 255 (or 0 for DXT1's transparent
// index when threeColourTransparent).
void DecodeColourBlock(const uint8_t* block, uint8_t* out, bool allowThreeColour) {
    const uint16_t c0 = ReadU16(block);
    const uint16_t c1 = ReadU16(block + 2);
    uint8_t palette[4][4]; // b g r a
    uint8_t r, g, b;
    Rgb565(c0, r, g, b);
    palette[0][0] = b;
    palette[0][1] = g;
    palette[0][2] = r;
    palette[0][3] = 255;
    Rgb565(c1, r, g, b);
    palette[1][0] = b;
    palette[1][1] = g;
    palette[1][2] = r;
    palette[1][3] = 255;
    if (c0 > c1 || !allowThreeColour) {
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = static_cast<uint8_t>((2 * palette[0][k] + palette[1][k]) / 3);
            palette[3][k] = static_cast<uint8_t>((palette[0][k] + 2 * palette[1][k]) / 3);
        }
        palette[2][3] = palette[3][3] = 255;
    } else {
        for (int k = 0; k < 3; ++k) {
            palette[2][k] = static_cast<uint8_t>((palette[0][k] + palette[1][k]) / 2);
            palette[3][k] = 0;
        }
        palette[2][3] = 255;
        palette[3][3] = 0;
    }
    const uint32_t indices = ReadU32(block + 4);
    for (int i = 0; i < 16; ++i) std::memcpy(out + i * 4, palette[(indices >> (2 * i)) & 3], 4);
}

void DecodeBlock(ImageFormat format, const uint8_t* block, uint8_t* pixels) {
    switch (format) {
    case ImageFormat::DXT1: DecodeColourBlock(block, pixels, true); break;
    case ImageFormat::DXT3:
        DecodeColourBlock(block + 8, pixels, false);
        for (int i = 0; i < 16; ++i) {
            const uint8_t nibble = static_cast<uint8_t>((block[i / 2] >> ((i & 1) * 4)) & 15);
            pixels[i * 4 + 3] = static_cast<uint8_t>(nibble * 17);
        }
        break;
    case ImageFormat::DXT5: {
        DecodeColourBlock(block + 8, pixels, false);
        uint8_t a[8];
        a[0] = block[0];
        a[1] = block[1];
        if (a[0] > a[1]) {
            for (int k = 1; k < 7; ++k) a[k + 1] = static_cast<uint8_t>(((7 - k) * a[0] + k * a[1]) / 7);
        } else {
            for (int k = 1; k < 5; ++k) a[k + 1] = static_cast<uint8_t>(((5 - k) * a[0] + k * a[1]) / 5);
            a[6] = 0;
            a[7] = 255;
        }
        uint64_t bits = 0;
        for (int k = 0; k < 6; ++k) bits |= static_cast<uint64_t>(block[2 + k]) << (8 * k);
        for (int i = 0; i < 16; ++i) pixels[i * 4 + 3] = a[(bits >> (3 * i)) & 7];
        break;
    }
    case ImageFormat::BGRA8: break;
    }
}

size_t BlockBytes(ImageFormat format) { return format == ImageFormat::DXT1 ? 8 : 16; }

// BGRA8 -> blocks with stb_dxt (which takes RGBA).
std::vector<uint8_t> CompressBlocks(ImageFormat format, uint32_t width, uint32_t height,
                                    const std::vector<uint8_t>& bgra) {
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    std::vector<uint8_t> out(static_cast<size_t>(bw) * bh * BlockBytes(format));
    uint8_t rgba[64];
    uint8_t* dst = out.data();
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            for (int i = 0; i < 16; ++i) {
                const uint32_t x = std::min(width - 1, bx * 4 + (i & 3));
                const uint32_t y = std::min(height - 1, by * 4 + (i >> 2));
                const uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
                rgba[i * 4 + 0] = p[2];
                rgba[i * 4 + 1] = p[1];
                rgba[i * 4 + 2] = p[0];
                rgba[i * 4 + 3] = p[3];
            }
            if (format == ImageFormat::DXT5) {
                stb_compress_dxt_block(dst, rgba, 1, STB_DXT_HIGHQUAL);
            } else if (format == ImageFormat::DXT1) {
                stb_compress_dxt_block(dst, rgba, 0, STB_DXT_HIGHQUAL);
            } else { // DXT3: explicit 4-bit alpha, then a four-colour block
                std::memset(dst, 0, 8);
                for (int i = 0; i < 16; ++i)
                    dst[i / 2] |= static_cast<uint8_t>((rgba[i * 4 + 3] / 17) << ((i & 1) * 4));
                stb_compress_dxt_block(dst + 8, rgba, 0, STB_DXT_HIGHQUAL);
            }
            dst += BlockBytes(format);
        }
    }
    return out;
}

std::vector<uint8_t> ToBgra(ImageFormat format, const ImageLevel& level) {
    if (format == ImageFormat::BGRA8) return level.data;
    return DecompressLevel(format, level.width, level.height, level.data.data(), level.data.size());
}

// Box-filtered half-size level (the triangle filter of a 2:1 reduction).
std::vector<uint8_t> HalveBgra(const std::vector<uint8_t>& src, uint32_t w, uint32_t h, uint32_t nw, uint32_t nh) {
    std::vector<uint8_t> dst(static_cast<size_t>(nw) * nh * 4);
    for (uint32_t y = 0; y < nh; ++y) {
        for (uint32_t x = 0; x < nw; ++x) {
            const uint32_t x0 = std::min(w - 1, x * 2), x1 = std::min(w - 1, x * 2 + 1);
            const uint32_t y0 = std::min(h - 1, y * 2), y1 = std::min(h - 1, y * 2 + 1);
            for (int c = 0; c < 4; ++c) {
                const unsigned sum =
                    src[(static_cast<size_t>(y0) * w + x0) * 4 + c] + src[(static_cast<size_t>(y0) * w + x1) * 4 + c] +
                    src[(static_cast<size_t>(y1) * w + x0) * 4 + c] + src[(static_cast<size_t>(y1) * w + x1) * 4 + c];
                dst[(static_cast<size_t>(y) * nw + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
            }
        }
    }
    return dst;
}

// Brings every face to the asked size and level count: rescales to powers of two, then
// completes or cuts the mip chain. Block-compressed images stay compressed.
void FinishImage(Image& image, const ImageLoadOptions& options) {
    uint32_t w = options.width ? options.width : (options.roundToPowerOfTwo ? RoundUpPow2(image.width) : image.width);
    uint32_t h =
        options.height ? options.height : (options.roundToPowerOfTwo ? RoundUpPow2(image.height) : image.height);
    w = std::min(w, kMaxImageSide);
    h = std::min(h, kMaxImageSide);
    while (static_cast<uint64_t>(w) * h > kMaxImagePixels) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
    }
    if (options.maxSide) {
        while (w > options.maxSide || h > options.maxSide) {
            w = std::max(1u, w / 2);
            h = std::max(1u, h / 2);
        }
    }
    if (w != image.width || h != image.height) {
        // Only the top level is rescaled: the file's own smaller levels no longer fit the new size.
        for (auto& face : image.faces) {
            std::vector<uint8_t> src = ToBgra(image.format, face[0]);
            std::vector<uint8_t> dst(static_cast<size_t>(w) * h * 4);
            stbir_resize_uint8(src.data(), static_cast<int>(image.width), static_cast<int>(image.height), 0, dst.data(),
                               static_cast<int>(w), static_cast<int>(h), 0, 4);
            face.clear();
            ImageLevel level;
            level.width = w;
            level.height = h;
            level.data = image.format == ImageFormat::BGRA8 ? std::move(dst) : CompressBlocks(image.format, w, h, dst);
            face.push_back(std::move(level));
        }
        image.width = w;
        image.height = h;
    }
    const uint32_t full = FullChainLength(image.width, image.height);
    uint32_t wanted = options.mipLevels == 0 ? full : std::min(options.mipLevels, full);
    if (options.mipLevelsFromFile) wanted = std::max(1u, image.MipLevels());
    for (auto& face : image.faces) {
        if (face.size() > wanted) face.resize(wanted);
        while (face.size() < wanted) {
            const ImageLevel& last = face.back();
            const uint32_t nw = std::max(1u, last.width / 2), nh = std::max(1u, last.height / 2);
            std::vector<uint8_t> half = HalveBgra(ToBgra(image.format, last), last.width, last.height, nw, nh);
            ImageLevel level;
            level.width = nw;
            level.height = nh;
            level.data =
                image.format == ImageFormat::BGRA8 ? std::move(half) : CompressBlocks(image.format, nw, nh, half);
            face.push_back(std::move(level));
        }
    }
}

// ---- DDS ----------------------------------------------------------------------------------

constexpr uint32_t kDdsMagic = FourCC('D', 'D', 'S', ' ');
constexpr size_t kDdsHeaderBytes = 4 + 124;
constexpr uint32_t kDdpfAlphaPixels = 0x1;
constexpr uint32_t kDdpfAlpha = 0x2;
constexpr uint32_t kDdpfFourCC = 0x4;
constexpr uint32_t kDdpfRgb = 0x40;
constexpr uint32_t kDdpfLuminance = 0x20000;
constexpr uint32_t kDdsdMipMapCount = 0x20000;
constexpr uint32_t kDdsCaps2Cubemap = 0x200;
constexpr uint32_t kDdsCaps2AllFaces = 0xFC00;
constexpr uint32_t kDdsCaps2Volume = 0x200000;

// Where the channels of an uncompressed pixel sit.
struct DdsPixelLayout {
    uint32_t bytes = 0;     // a pixel, 1 to 8
    uint64_t masks[4] = {}; // red (or luminance), green, blue, alpha
    bool luminance = false;
    bool alphaOnly = false;
    bool hasAlpha = false;
};

// Formats the era's tools named by their Direct3D format number in the FourCC field, in place of
// a pixel description; each read here as the masks that number stands for.
struct NumberedDdsFormat {
    uint32_t number;
    uint32_t bits;
    uint64_t masks[4];
    enum Kind : uint8_t { Rgb, Luminance, Alpha } kind;
};

constexpr NumberedDdsFormat kNumberedDdsFormats[] = {
    {20, 24, {0xFF0000, 0xFF00, 0xFF, 0}, NumberedDdsFormat::Rgb},                              // R8G8B8
    {21, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, NumberedDdsFormat::Rgb},                     // A8R8G8B8
    {22, 32, {0xFF0000, 0xFF00, 0xFF, 0}, NumberedDdsFormat::Rgb},                              // X8R8G8B8
    {23, 16, {0xF800, 0x07E0, 0x001F, 0}, NumberedDdsFormat::Rgb},                              // R5G6B5
    {24, 16, {0x7C00, 0x03E0, 0x001F, 0}, NumberedDdsFormat::Rgb},                              // X1R5G5B5
    {25, 16, {0x7C00, 0x03E0, 0x001F, 0x8000}, NumberedDdsFormat::Rgb},                         // A1R5G5B5
    {26, 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, NumberedDdsFormat::Rgb},                         // A4R4G4B4
    {27, 8, {0xE0, 0x1C, 0x03, 0}, NumberedDdsFormat::Rgb},                                     // R3G3B2
    {28, 8, {0, 0, 0, 0xFF}, NumberedDdsFormat::Alpha},                                         // A8
    {29, 16, {0xE0, 0x1C, 0x03, 0xFF00}, NumberedDdsFormat::Rgb},                               // A8R3G3B2
    {30, 16, {0x0F00, 0x00F0, 0x000F, 0}, NumberedDdsFormat::Rgb},                              // X4R4G4B4
    {31, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, NumberedDdsFormat::Rgb},                 // A2B10G10R10
    {32, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, NumberedDdsFormat::Rgb},                     // A8B8G8R8
    {33, 32, {0xFF, 0xFF00, 0xFF0000, 0}, NumberedDdsFormat::Rgb},                              // X8B8G8R8
    {34, 32, {0xFFFF, 0xFFFF0000, 0, 0}, NumberedDdsFormat::Rgb},                               // G16R16
    {35, 32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, NumberedDdsFormat::Rgb},                 // A2R10G10B10
    {36, 64, {0xFFFF, 0xFFFF0000, 0xFFFF00000000, 0xFFFF000000000000}, NumberedDdsFormat::Rgb}, // A16B16G16R16
    {50, 8, {0xFF, 0, 0, 0}, NumberedDdsFormat::Luminance},                                     // L8
    {51, 16, {0xFF, 0, 0, 0xFF00}, NumberedDdsFormat::Luminance},                               // A8L8
    {52, 8, {0x0F, 0, 0, 0xF0}, NumberedDdsFormat::Luminance},                                  // A4L4
    {81, 16, {0xFFFF, 0, 0, 0}, NumberedDdsFormat::Luminance},                                  // L16
};

bool NumberedDdsLayout(uint32_t number, DdsPixelLayout& layout) {
    for (const NumberedDdsFormat& f : kNumberedDdsFormats) {
        if (f.number != number) continue;
        layout.bytes = f.bits / 8;
        for (int c = 0; c < 4; ++c) layout.masks[c] = f.masks[c];
        layout.luminance = f.kind == NumberedDdsFormat::Luminance;
        layout.alphaOnly = f.kind == NumberedDdsFormat::Alpha;
        layout.hasAlpha = f.masks[3] != 0;
        return true;
    }
    return false;
}

// Some writers put a narrow pixel's masks where a 32-bit pixel would have them (an 8-bit
// luminance mask in the top byte). When every mask together fits the pixel's width, they are
// moved down together to the pixel's top bits; otherwise a mask wholly past the pixel's bits is
// taken as an absent channel.
void FitMasksToPixel(DdsPixelLayout& layout) {
    if (layout.bytes >= 8) return;
    const uint32_t bits = layout.bytes * 8;
    const uint64_t pixel = (uint64_t{1} << bits) - 1;
    uint64_t all = 0;
    for (uint64_t mask : layout.masks) all |= mask;
    if ((all & ~pixel) == 0) return;
    uint32_t top = 63, bottom = 0;
    while (((all >> top) & 1) == 0) --top;
    while (((all >> bottom) & 1) == 0) ++bottom;
    const uint32_t shift = top + 1 - bits;
    for (uint64_t& mask : layout.masks) {
        if (bottom >= shift)
            mask >>= shift;
        else if ((mask & pixel) == 0)
            mask = 0;
    }
}

// One channel of an uncompressed pixel scaled to 8 bits; 'fallback' when the mask is empty.
uint8_t Channel(uint64_t pixel, uint64_t mask, uint8_t fallback) {
    if (mask == 0) return fallback;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    const uint64_t bits = mask >> shift;
    const uint64_t value = (pixel & mask) >> shift;
    // Masks from a file have 32 bits and the numbered formats' channels 16, so the product
    // stays well inside 64 bits.
    return static_cast<uint8_t>((value * 255 + bits / 2) / bits);
}

std::string FourCCName(uint32_t fourCC) {
    std::string name;
    for (int k = 0; k < 4; ++k) {
        const char c = static_cast<char>((fourCC >> (8 * k)) & 0xFF);
        if (c < 32 || c > 126) return std::to_string(fourCC);
        name += c;
    }
    return "'" + name + "'";
}

void DecodeUncompressedLevel(const uint8_t* src, const DdsPixelLayout& layout, ImageLevel& level) {
    const size_t pixels = static_cast<size_t>(level.width) * level.height;
    level.data.resize(pixels * 4);
    for (size_t p = 0; p < pixels; ++p) {
        uint64_t pixel = 0;
        for (uint32_t k = 0; k < layout.bytes; ++k)
            pixel |= static_cast<uint64_t>(src[p * layout.bytes + k]) << (8 * k);
        uint8_t* d = &level.data[p * 4];
        if (layout.alphaOnly) {
            d[0] = d[1] = d[2] = 0;
        } else if (layout.luminance) {
            d[0] = d[1] = d[2] = Channel(pixel, layout.masks[0], 0);
        } else {
            d[2] = Channel(pixel, layout.masks[0], 0);
            d[1] = Channel(pixel, layout.masks[1], 0);
            d[0] = Channel(pixel, layout.masks[2], 0);
        }
        d[3] = layout.hasAlpha ? Channel(pixel, layout.masks[3], 255) : 255;
    }
}

bool DecodeDds(const uint8_t* data, size_t size, const ImageLoadOptions& options, Image& out, std::string& error) {
    if (size < kDdsHeaderBytes) {
        error = "DDS header truncated";
        return false;
    }
    const uint8_t* h = data + 4;
    if (ReadU32(h) != 124 || ReadU32(h + 72) != 32) {
        error = "DDS header size wrong";
        return false;
    }
    const uint32_t flags = ReadU32(h + 4);
    const uint32_t height = ReadU32(h + 8);
    const uint32_t width = ReadU32(h + 12);
    uint32_t mipCount = (flags & kDdsdMipMapCount) ? ReadU32(h + 24) : 1;
    const uint32_t pfFlags = ReadU32(h + 76);
    const uint32_t fourCC = ReadU32(h + 80);
    const uint32_t bitCount = ReadU32(h + 84);
    const uint32_t caps2 = ReadU32(h + 108);

    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide ||
        static_cast<uint64_t>(width) * height > kMaxImagePixels) {
        error = "DDS size out of range";
        return false;
    }
    if (caps2 & kDdsCaps2Volume) {
        error = "DDS volume textures are not supported";
        return false;
    }
    if (mipCount == 0) mipCount = 1;
    if (mipCount > FullChainLength(width, height)) {
        error = "DDS mip count larger than the chain";
        return false;
    }
    const bool isCube = (caps2 & kDdsCaps2Cubemap) != 0;
    if (isCube && (caps2 & kDdsCaps2AllFaces) != kDdsCaps2AllFaces) {
        error = "DDS cube map without all six faces";
        return false;
    }
    if (!isCube && options.cube) {
        error = "not a cube map";
        return false;
    }

    ImageFormat format = ImageFormat::BGRA8;
    DdsPixelLayout layout;
    if (pfFlags & kDdpfFourCC) {
        if (fourCC == FourCC('D', 'X', 'T', '1'))
            format = ImageFormat::DXT1;
        else if (fourCC == FourCC('D', 'X', 'T', '3'))
            format = ImageFormat::DXT3;
        else if (fourCC == FourCC('D', 'X', 'T', '5'))
            format = ImageFormat::DXT5;
        else if (!NumberedDdsLayout(fourCC, layout)) {
            error = "DDS pixel format " + FourCCName(fourCC) + " not supported";
            return false;
        }
    } else if (pfFlags & (kDdpfRgb | kDdpfLuminance | kDdpfAlpha)) {
        if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32) {
            error = "DDS bit count " + std::to_string(bitCount) + " not supported";
            return false;
        }
        layout.bytes = bitCount / 8;
        for (int c = 0; c < 4; ++c) layout.masks[c] = ReadU32(h + 88 + 4 * c);
        layout.luminance = (pfFlags & kDdpfLuminance) != 0;
        layout.alphaOnly = (pfFlags & (kDdpfRgb | kDdpfLuminance)) == 0;
        layout.hasAlpha = (pfFlags & (kDdpfAlphaPixels | kDdpfAlpha)) != 0;
        FitMasksToPixel(layout);
    } else {
        error = "DDS pixel format not supported (no FourCC, colour, luminance or alpha)";
        return false;
    }

    // A cube map asked for as a 2D texture gives its first face (+X) and that face's levels;
    // the whole file must still be there.
    const size_t faces = isCube ? 6 : 1;
    const size_t kept = options.cube ? faces : 1;
    size_t offset = kDdsHeaderBytes;
    out = Image{};
    out.format = format;
    out.width = width;
    out.height = height;
    out.cube = options.cube;
    out.cubeFileAsPlane = isCube && !options.cube;
    out.faces.resize(kept);
    for (size_t f = 0; f < faces; ++f) {
        uint32_t w = width, hgt = height;
        for (uint32_t m = 0; m < mipCount; ++m) {
            const size_t bytes =
                layout.bytes ? static_cast<size_t>(w) * hgt * layout.bytes : ImageLevelBytes(format, w, hgt);
            if (bytes > size - offset) {
                error = "DDS data truncated";
                return false;
            }
            if (f < kept) {
                ImageLevel level;
                level.width = w;
                level.height = hgt;
                const uint8_t* src = data + offset;
                if (layout.bytes)
                    DecodeUncompressedLevel(src, layout, level);
                else
                    level.data.assign(src, src + bytes);
                out.faces[f].push_back(std::move(level));
            }
            offset += bytes;
            w = std::max(1u, w / 2);
            hgt = std::max(1u, hgt / 2);
        }
    }
    return true;
}

// ---- BMP with a palette -------------------------------------------------------------------

// 1-, 4- and 8-bit BMPs, plain or run-length (RLE8, RLE4), stored bottom-up or top-down, are read
// here rather than by stb, which reads no run-length BMP and colours an index past a short
// palette from whatever its palette array held before.

// The fields of a BMP's header this reader and stb's look at; the header (12 bytes, or 40 and
// more) must be whole.
struct BmpInfo {
    int64_t width = 0, height = 0; // a negative height: top row first
    uint32_t bpp = 0, compression = 0, used = 0;
};

BmpInfo ReadBmpInfo(const uint8_t* data, uint32_t headerSize) {
    BmpInfo info;
    if (headerSize == 12) {
        info.width = ReadU16(data + 18);
        info.height = static_cast<int16_t>(ReadU16(data + 20));
        info.bpp = ReadU16(data + 24);
    } else {
        info.width = static_cast<int32_t>(ReadU32(data + 18));
        info.height = static_cast<int32_t>(ReadU32(data + 22));
        info.bpp = ReadU16(data + 28);
        info.compression = ReadU32(data + 30);
        info.used = ReadU32(data + 46);
    }
    return info;
}

bool IsIndexedBmp(const uint8_t* data, size_t size) {
    if (size < 30 || data[0] != 'B' || data[1] != 'M') return false;
    const uint32_t headerSize = ReadU32(data + 14);
    uint32_t bpp = 0;
    if (headerSize == 12)
        bpp = ReadU16(data + 24);
    else if (headerSize == 40 || headerSize == 56 || headerSize == 108 || headerSize == 124)
        bpp = ReadU16(data + 28);
    return bpp == 1 || bpp == 4 || bpp == 8;
}

// Palette indices, one byte a pixel, top row first; pixels a run-length file skips keep index 0.
class BmpIndices {
public:
    BmpIndices(uint32_t width, uint32_t height, bool bottomUp)
        : m_width(width), m_height(height), m_bottomUp(bottomUp), m_indices(static_cast<size_t>(width) * height) {}

    // Pixel x of the row'th row stored; pixels past the row or the picture are dropped.
    void Set(uint64_t x, uint64_t row, uint8_t index) {
        if (x >= m_width || row >= m_height) return;
        const uint64_t y = m_bottomUp ? m_height - 1 - row : row;
        m_indices[static_cast<size_t>(y * m_width + x)] = index;
    }
    const std::vector<uint8_t>& Indices() const { return m_indices; }

private:
    uint32_t m_width, m_height;
    bool m_bottomUp;
    std::vector<uint8_t> m_indices;
};

bool ReadPlainBmpRows(const uint8_t* data, size_t size, size_t offset, uint32_t bpp, uint32_t width, uint32_t rows,
                      BmpIndices& indices, std::string& error) {
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    const uint64_t needed = offset + rowBytes * rows;
    if (needed > size) {
        error = "truncated BMP: " + std::to_string(size) + " bytes of " + std::to_string(needed);
        return false;
    }
    const uint32_t perByte = 8 / bpp, valueMask = (1u << bpp) - 1;
    for (uint32_t row = 0; row < rows; ++row) {
        const uint8_t* src = data + offset + row * rowBytes;
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t shift = 8 - bpp * (x % perByte + 1); // the leftmost pixel in the high bits
            indices.Set(x, row, static_cast<uint8_t>((src[x / perByte] >> shift) & valueMask));
        }
    }
    return true;
}

// Run-length pixels: a count and an index (for 4 bits, two alternating indices), or an escape:
// end of row, end of picture, a jump right and down, or a stretch of literal indices padded to an
// even length. Runs past the row and jumps past the picture lose their pixels; data that ends
// before the picture is whole is a truncated file.
bool ReadRunLengthBmp(const uint8_t* data, size_t size, size_t pos, bool fourBits, uint32_t width, uint32_t rows,
                      BmpIndices& indices, std::string& error) {
    auto nibble = [fourBits](uint8_t value, uint64_t i) {
        if (!fourBits) return value;
        return static_cast<uint8_t>((i & 1) ? value & 15 : value >> 4);
    };
    uint64_t x = 0, row = 0;
    while (row < rows) {
        if (pos + 2 > size) {
            error =
                "truncated BMP: its run-length data ends at row " + std::to_string(row) + " of " + std::to_string(rows);
            return false;
        }
        const uint8_t count = data[pos], value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            const uint64_t end = x + count;
            for (uint64_t i = 0; x < end && x < width; ++x, ++i) indices.Set(x, row, nibble(value, i));
            x = end;
        } else if (value == 0) { // end of row
            x = 0;
            ++row;
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // jump
            if (pos + 2 > size) {
                error = "truncated BMP: a run-length jump is cut off";
                return false;
            }
            x += data[pos];
            row += data[pos + 1];
            pos += 2;
        } else { // literal indices
            const size_t bytes = fourBits ? (value + 1u) / 2 : value;
            if (bytes > size - pos) {
                error = "truncated BMP: literal run-length pixels run past the end of the file";
                return false;
            }
            const uint64_t end = x + value;
            for (uint64_t i = 0; x < end && x < width; ++x, ++i)
                indices.Set(x, row, nibble(data[pos + (fourBits ? i / 2 : i)], i));
            x = end;
            pos += std::min(size - pos, (bytes + 1) & ~size_t{1});
        }
    }
    return true;
}

bool DecodeIndexedBmp(const uint8_t* data, size_t size, Image& out, std::string& error) {
    const uint32_t offset = ReadU32(data + 10);
    const uint32_t headerSize = ReadU32(data + 14);
    if (size < 14 + static_cast<size_t>(headerSize)) {
        error = "truncated BMP header";
        return false;
    }
    const BmpInfo info = ReadBmpInfo(data, headerSize);
    const int64_t width = info.width, height = info.height;
    const uint32_t bpp = info.bpp, compression = info.compression, used = info.used;
    const bool bottomUp = height > 0;
    const int64_t rows = bottomUp ? height : -height;
    if (width <= 0 || rows <= 0 || width > kMaxImageSide || rows > kMaxImageSide ||
        static_cast<uint64_t>(width) * static_cast<uint64_t>(rows) > kMaxImagePixels) {
        error = "BMP size out of range";
        return false;
    }
    const bool rle8 = compression == 1 && bpp == 8, rle4 = compression == 2 && bpp == 4;
    if (compression != 0 && !rle8 && !rle4) {
        error = "BMP compression " + std::to_string(compression) + " with " + std::to_string(bpp) +
                " bits a pixel not supported";
        return false;
    }
    const size_t paletteStart = 14 + static_cast<size_t>(headerSize);
    const size_t entryBytes = headerSize == 12 ? 3 : 4;
    if (offset < paletteStart) {
        error = "corrupt BMP: its pixels start inside its header";
        return false;
    }
    if (offset > size) {
        error = "truncated BMP: its pixels start past the end of the file";
        return false;
    }
    // The palette fills the room before the pixels, up to the colours the header names.
    const size_t room = (offset - paletteStart) / entryBytes;
    size_t colours = used != 0 ? std::min<size_t>(used, size_t{1} << bpp) : size_t{1} << bpp;
    colours = std::min(colours, room);
    if (colours == 0) {
        error = "corrupt BMP: no room for its palette";
        return false;
    }

    const auto w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(rows);
    BmpIndices indices(w, h, bottomUp);
    const bool ok = compression == 0 ? ReadPlainBmpRows(data, size, offset, bpp, w, h, indices, error)
                                     : ReadRunLengthBmp(data, size, offset, rle4, w, h, indices, error);
    if (!ok) return false;

    // An index past the palette draws opaque black.
    uint8_t palette[256][4] = {};
    for (size_t i = 0; i < 256; ++i) palette[i][3] = 255;
    for (size_t i = 0; i < colours; ++i) std::memcpy(palette[i], data + paletteStart + i * entryBytes, 3);
    out = Image{};
    out.format = ImageFormat::BGRA8;
    out.width = w;
    out.height = h;
    out.faces.resize(1);
    ImageLevel level;
    level.width = w;
    level.height = h;
    level.data.resize(static_cast<size_t>(w) * h * 4);
    const std::vector<uint8_t>& source = indices.Indices();
    for (size_t p = 0; p < source.size(); ++p) std::memcpy(&level.data[p * 4], palette[source[p]], 4);
    out.faces[0].push_back(std::move(level));
    return true;
}

// ---- stb_image formats --------------------------------------------------------------------

// stb_image reads zeros once it passes the end of its buffer (and leaves the rows of an
// uncompressed TGA it cannot read as they were), so a cut file would decode to a padded or
// partly uninitialised picture. Before stb sees a file, the bytes its header promises are
// checked to be there: a truncated or lying file fails, and the engine's fallback texture takes
// over. Each check follows what stb itself will read.

uint16_t ReadU16BE(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

uint32_t ReadU32BE(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

// Where a JPEG's segments begin, just past its start-of-image marker; 0 when the file is no
// JPEG. stb_image skips 0xFF fill bytes before any marker, the first one too, so FF FF FF D8
// opens a JPEG for it just as FF D8 does; the format is told here by the same rule, or such a
// file would reach stb's JPEG reader without the checks below.
size_t JpegSegmentsStart(const uint8_t* data, size_t size) {
    if (size < 2 || data[0] != 0xFF) return 0;
    size_t pos = 1;
    while (pos < size && data[pos] == 0xFF) ++pos;
    return pos < size && data[pos] == 0xD8 ? pos + 1 : 0;
}

// The JPEG's segments in order, from 'pos' (past the start-of-image marker) to its end-of-image
// marker. The entropy-coded data of a scan runs to the next marker that is not a stuffed byte or
// a restart. The stb_image of the distribution also trusts the Huffman table sizes and writes
// past its tables when their counts add up to more than 256; such files are refused here. It
// also decodes a scan with Huffman tables the file never defined, which it never cleared: it
// then looks symbols up at indices made of stale memory. A scan must find each table it reads
// defined before it (a progressive scan reads only some: a first DC scan its DC tables, an AC
// scan its AC tables, a DC refinement none).
bool JpegComplete(const uint8_t* data, size_t size, size_t pos, std::string& error) {
    bool progressive = false;
    bool defined[2][4] = {}; // [DC, AC][table]
    while (pos + 1 < size) {
        if (data[pos] != 0xFF) {
            ++pos; // entropy-coded data between scans
            continue;
        }
        const uint8_t marker = data[pos + 1];
        if (marker == 0xFF) {
            ++pos; // fill byte
            continue;
        }
        if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        if (marker == 0xD9) return true;
        if (pos + 4 > size) break;
        const size_t length = ReadU16BE(data + pos + 2);
        if (length < 2) {
            error = "corrupt JPEG segment length";
            return false;
        }
        if (pos + 2 + length > size) break;
        const size_t end = pos + 2 + length;
        if (marker == 0xC4) {
            size_t t = pos + 4;
            while (t < end) {
                unsigned total = 0;
                if (t + 17 <= end)
                    for (int i = 0; i < 16; ++i) total += data[t + 1 + i];
                if (t + 17 > end || total > 256 || t + 17 + total > end) {
                    error = "corrupt JPEG Huffman table";
                    return false;
                }
                const uint32_t tableClass = data[t] >> 4, table = data[t] & 15;
                if (tableClass < 2 && table < 4) defined[tableClass][table] = true;
                t += 17 + total;
            }
        }
        if (marker == 0xC2) progressive = true;
        // A scan header of the length its component count makes (stb refuses any other).
        const size_t components = length >= 3 ? data[pos + 4] : 0;
        if (marker == 0xDA && components >= 1 && length == 6 + 2 * components) {
            const size_t spectralStart = data[pos + 5 + 2 * components];
            const uint32_t approximationHigh = data[pos + 7 + 2 * components] >> 4;
            const bool readsDc = !progressive || (spectralStart == 0 && approximationHigh == 0);
            const bool readsAc = !progressive || spectralStart != 0;
            for (size_t c = 0; c < components; ++c) {
                const uint32_t tables = data[pos + 6 + 2 * c];
                const uint32_t dc = tables >> 4, ac = tables & 15;
                if ((readsDc && dc < 4 && !defined[0][dc]) || (readsAc && ac < 4 && !defined[1][ac])) {
                    error = "corrupt JPEG: a scan uses a Huffman table the file does not define";
                    return false;
                }
            }
        }
        pos = end;
    }
    error = "truncated JPEG (no end-of-image marker)";
    return false;
}

// Every chunk whole, up to the end chunk.
bool PngComplete(const uint8_t* data, size_t size, std::string& error) {
    size_t pos = 8; // after the signature
    while (pos + 8 <= size) {
        const uint32_t length = ReadU32BE(data + pos);
        if (length > 0x7FFFFFFFu) {
            error = "corrupt PNG chunk length";
            return false;
        }
        if (static_cast<uint64_t>(pos) + 12 + length > size) break;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0) return true;
        pos += 12 + static_cast<size_t>(length);
    }
    error = "truncated PNG (no end chunk)";
    return false;
}

// The header, the palette and every row of pixels with its padding. A file of 16 bits or more
// a pixel that keeps a colour table between its header and its pixels (allowed, as a hint for
// palette displays) has *tableStart set to where that table begins.
bool BmpComplete(const uint8_t* data, size_t size, std::string& error, size_t* tableStart) {
    if (size < 18) {
        error = "truncated BMP header";
        return false;
    }
    const uint32_t offset = ReadU32(data + 10);
    const uint32_t headerSize = ReadU32(data + 14);
    if (headerSize != 12 && headerSize != 40 && headerSize != 56 && headerSize != 108 && headerSize != 124)
        return true; // stb refuses it with its own message
    if (size < 14 + static_cast<size_t>(headerSize)) {
        error = "truncated BMP header";
        return false;
    }
    const BmpInfo info = ReadBmpInfo(data, headerSize);
    const int64_t width = info.width, height = info.height;
    const uint32_t bpp = info.bpp, compression = info.compression;
    // The colour masks that follow a short header for bit-field images.
    uint64_t headerEnd = 14 + static_cast<uint64_t>(headerSize);
    if ((headerSize == 40 || headerSize == 56) && compression == 3 && (bpp == 16 || bpp == 32)) headerEnd += 12;
    if (headerEnd > size) {
        error = "truncated BMP header";
        return false;
    }
    if (offset < headerEnd) {
        error = "corrupt BMP: its pixels start inside its header";
        return false;
    }
    // stb reads any other depth above 16 bits as 32-bit pixels through the header's colour
    // masks: a few header bytes claiming millions of such pixels would decode, slowly, to a
    // picture made of zeros read past the end. No such depth exists; the file is refused.
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) {
        error = "BMP bit depth " + std::to_string(bpp) + " not supported";
        return false;
    }
    if (width <= 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide || -height > kMaxImageSide)
        return true; // stb refuses it with its own message
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const uint64_t bits = static_cast<uint64_t>(width) * bpp;
    const uint64_t rowBytes = (bits + 31) / 32 * 4;
    const uint64_t needed = offset + rowBytes * rows;
    if (needed > size) {
        error = "truncated BMP: " + std::to_string(size) + " bytes of " + std::to_string(needed);
        return false;
    }
    if (bpp >= 16 && offset > headerEnd) *tableStart = static_cast<size_t>(headerEnd);
    return true;
}

// The identification field, the colour map and every pixel; RLE packets are walked to the last
// pixel, each checked against the bytes that remain.
bool TgaComplete(const uint8_t* data, size_t size, std::string& error) {
    if (size < 18) {
        error = "truncated TGA header";
        return false;
    }
    const uint32_t idLength = data[0], mapType = data[1], type = data[2];
    const uint32_t mapStart = ReadU16(data + 3), mapLength = ReadU16(data + 5), mapBits = data[7];
    const uint32_t width = ReadU16(data + 12), height = ReadU16(data + 14), bits = data[16];
    const bool indexed = mapType == 1 && (type == 1 || type == 9) && (bits == 8 || bits == 16) &&
                         (mapBits == 8 || mapBits == 15 || mapBits == 16 || mapBits == 24 || mapBits == 32);
    const bool direct = mapType == 0 && (type == 2 || type == 3 || type == 10 || type == 11) &&
                        (bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32);
    if ((!indexed && !direct) || width == 0 || height == 0) return true; // stb refuses it with its own message
    const uint64_t pixelBytes = (bits + 7) / 8;
    uint64_t pos = 18 + static_cast<uint64_t>(idLength);
    // stb skips the colour map's first-entry field in bytes before reading the map.
    if (indexed) pos += mapStart + static_cast<uint64_t>(mapLength) * ((mapBits + 7) / 8);
    const uint64_t pixels = static_cast<uint64_t>(width) * height;
    if (type < 8) {
        const uint64_t needed = pos + pixels * pixelBytes;
        if (needed > size) {
            error = "truncated TGA: " + std::to_string(size) + " bytes of " + std::to_string(needed);
            return false;
        }
        return true;
    }
    uint64_t done = 0;
    while (done < pixels) {
        if (pos >= size) {
            error = "truncated TGA: run-length data ends after " + std::to_string(done) + " of " +
                    std::to_string(pixels) + " pixels";
            return false;
        }
        const uint8_t packet = data[pos++];
        const uint64_t count = std::min<uint64_t>(1 + (packet & 0x7F), pixels - done);
        pos += (packet & 0x80) ? pixelBytes : count * pixelBytes;
        if (pos > size) {
            error = "truncated TGA: a run-length packet runs past the end of the file";
            return false;
        }
        done += count;
    }
    return true;
}

// The format stb will read a file as, told by the same signatures stb tests, in its order; TGA
// has no signature and is what is left.
ImageFileFormat StbFileFormat(const uint8_t* data, size_t size) {
    static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= 8 && std::memcmp(data, kPngSignature, 8) == 0) return ImageFileFormat::PNG;
    if (JpegSegmentsStart(data, size) != 0) return ImageFileFormat::JPG;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') return ImageFileFormat::BMP;
    return ImageFileFormat::TGA;
}

// Whether the file holds every byte its header promises, by the format stb will read it as.
bool StbFileComplete(const uint8_t* data, size_t size, ImageFileFormat format, std::string& error,
                     size_t* bmpTableStart) {
    switch (format) {
    case ImageFileFormat::PNG: return PngComplete(data, size, error);
    case ImageFileFormat::JPG: return JpegComplete(data, size, JpegSegmentsStart(data, size), error);
    case ImageFileFormat::BMP: return BmpComplete(data, size, error, bmpTableStart);
    default: return TgaComplete(data, size, error);
    }
}

struct StbFree {
    void operator()(stbi_uc* p) const { stbi_image_free(p); }
};

bool DecodeWithStb(const uint8_t* data, size_t size, ImageFileFormat format, Image& out, std::string& error) {
    if (size > static_cast<size_t>(INT32_MAX)) {
        error = "image file too large";
        return false;
    }
    // Before stb parses anything: its header parser already trusts the JPEG tables.
    size_t bmpTableStart = 0;
    if (!StbFileComplete(data, size, format, error, &bmpTableStart)) return false;
    // stb refuses a colour table before the pixels of a BMP that needs none; it reads a copy
    // of the file without it.
    std::vector<uint8_t> withoutTable;
    if (bmpTableStart != 0) {
        const uint32_t offset = ReadU32(data + 10);
        withoutTable.assign(data, data + bmpTableStart);
        withoutTable.insert(withoutTable.end(), data + offset, data + size);
        for (int k = 0; k < 4; ++k) withoutTable[10 + k] = static_cast<uint8_t>(bmpTableStart >> (8 * k));
        data = withoutTable.data();
        size = withoutTable.size();
    }
    int w = 0, h = 0, comp = 0;
    const int len = static_cast<int>(size);
    if (!stbi_info_from_memory(data, len, &w, &h, &comp)) {
        const char* reason = stbi_failure_reason();
        error = std::string("unknown or corrupt image: ") + (reason ? reason : "?");
        return false;
    }
    // stb tells a top-down BMP's height as the header has it, negative; it decodes it upright.
    if (format == ImageFileFormat::BMP && h < 0 && h >= -static_cast<int>(kMaxImageSide)) h = -h;
    if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxImageSide || static_cast<uint32_t>(h) > kMaxImageSide ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > kMaxImagePixels) {
        error = "image size out of range";
        return false;
    }
    std::unique_ptr<stbi_uc, StbFree> pixels(stbi_load_from_memory(data, len, &w, &h, &comp, 4));
    if (!pixels) {
        const char* reason = stbi_failure_reason();
        error = std::string("corrupt image: ") + (reason ? reason : "?");
        return false;
    }
    out = Image{};
    out.format = ImageFormat::BGRA8;
    out.width = static_cast<uint32_t>(w);
    out.height = static_cast<uint32_t>(h);
    out.faces.resize(1);
    ImageLevel level;
    level.width = out.width;
    level.height = out.height;
    level.data.assign(pixels.get(), pixels.get() + static_cast<size_t>(w) * h * 4);
    for (size_t p = 0; p < level.data.size(); p += 4) std::swap(level.data[p], level.data[p + 2]);
    out.faces[0].push_back(std::move(level));
    return true;
}

} // namespace

std::vector<uint8_t> CompressLevel(ImageFormat format, uint32_t width, uint32_t height,
                                   const std::vector<uint8_t>& bgra) {
    if (format == ImageFormat::BGRA8 || bgra.size() < ImageLevelBytes(ImageFormat::BGRA8, width, height)) return bgra;
    return CompressBlocks(format, width, height, bgra);
}

bool IsBlockCompressed(ImageFormat format) { return format != ImageFormat::BGRA8; }

size_t ImageLevelBytes(ImageFormat format, uint32_t width, uint32_t height) {
    if (format == ImageFormat::BGRA8) return static_cast<size_t>(width) * height * 4;
    return static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * BlockBytes(format);
}

std::vector<uint8_t> DecompressLevel(ImageFormat format, uint32_t width, uint32_t height, const uint8_t* data,
                                     size_t size) {
    if (format == ImageFormat::BGRA8) {
        if (size < ImageLevelBytes(format, width, height)) return {};
        return std::vector<uint8_t>(data, data + ImageLevelBytes(format, width, height));
    }
    if (!data || size < ImageLevelBytes(format, width, height)) return {};
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    const uint32_t bw = (width + 3) / 4, bh = (height + 3) / 4;
    uint8_t pixels[64];
    const uint8_t* block = data;
    for (uint32_t by = 0; by < bh; ++by) {
        for (uint32_t bx = 0; bx < bw; ++bx) {
            DecodeBlock(format, block, pixels);
            block += BlockBytes(format);
            for (int i = 0; i < 16; ++i) {
                const uint32_t x = bx * 4 + (i & 3), y = by * 4 + (i >> 2);
                if (x < width && y < height)
                    std::memcpy(&out[(static_cast<size_t>(y) * width + x) * 4], pixels + i * 4, 4);
            }
        }
    }
    return out;
}

bool DecodeImage(const void* data, size_t size, const ImageLoadOptions& options, Image& out, std::string& error) {
    out = Image{};
    error.clear();
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || size == 0) {
        error = "empty image file";
        return false;
    }
    bool ok = false;
    ImageFileFormat fileFormat = ImageFileFormat::DDS;
    if (size >= 4 && ReadU32(bytes) == kDdsMagic) {
        ok = DecodeDds(bytes, size, options, out, error);
    } else if (options.cube) {
        error = "cube maps must be DDS files";
    } else {
        fileFormat = StbFileFormat(bytes, size);
        if (fileFormat == ImageFileFormat::BMP && IsIndexedBmp(bytes, size))
            ok = DecodeIndexedBmp(bytes, size, out, error);
        else
            ok = DecodeWithStb(bytes, size, fileFormat, out, error);
    }
    if (!ok) {
        out = Image{};
        return false;
    }
    out.fileFormat = fileFormat;
    out.fileWidth = out.width;
    out.fileHeight = out.height;
    out.fileMipLevels = out.MipLevels();
    if (options.colourKey != 0 && out.format == ImageFormat::BGRA8) {
        for (auto& face : out.faces)
            for (auto& level : face)
                for (size_t p = 0; p + 3 < level.data.size(); p += 4) {
                    const uint32_t argb = ReadU32(&level.data[p]);
                    if (argb == options.colourKey) std::memset(&level.data[p], 0, 4);
                }
    }
    FinishImage(out, options);
    return true;
}

} // namespace Platform
