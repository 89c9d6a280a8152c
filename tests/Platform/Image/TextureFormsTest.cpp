// Texture files in the forms the era's tools wrote beyond the common ones: DDS pixel formats
// named by their Direct3D number, luminance masks where a 32-bit pixel would keep them, cube maps
// read as a 2D texture, and palette BMPs stored top-down or run-length encoded. Each decodes to
// known pixels; each cut or lying variant fails with a message.

#include "Platform/Image/ImageDecode.h"
#include "support/DdsWriter.h"
#include "support/ImageFileBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

using namespace Platform;
using namespace ImageTest;

namespace {

using Bgra = std::array<uint8_t, 4>;

// Both options are used in every decode of this file. Without power-of-two rounding, a 5x3 or 2x1
// picture keeps its size, so pixel lists can be compared position by position. With
// mipLevelsFromFile, the levels written in a DDS are what the tests count.
ImageLoadOptions ExactDecode() {
    ImageLoadOptions o;
    o.roundToPowerOfTwo = false;
    o.mipLevelsFromFile = true;
    return o;
}

// Every pixel of a level, BGRA, top row first.
std::vector<Bgra> Pixels(const Image& image, size_t face = 0, size_t level = 0) {
    // at() throws on a face or level the decode did not produce. A missing level therefore ends
    // the test with an exception rather than reading past the vectors.
    const ImageLevel& l = image.faces.at(face).at(level);
    // Every pixel format, whether masked, 16-bit, luminance or DXT1, goes through one
    // decompression. That lets all expectations be written as plain BGRA bytes.
    const std::vector<uint8_t> bgra = DecompressLevel(image.format, l.width, l.height, l.data.data(), l.data.size());
    std::vector<Bgra> out;
    // The loop groups four bytes per pixel, in blue, green, red, alpha order. A trailing group
    // shorter than four bytes would be dropped rather than read out of range.
    for (size_t p = 0; p + 3 < bgra.size(); p += 4) out.push_back({bgra[p], bgra[p + 1], bgra[p + 2], bgra[p + 3]});
    return out;
}

// ---- DDS --------------------------------------------------------------------------------

// A width x 1 DDS whose FourCC field holds a format number, followed by the given pixel bytes.
Bytes NumberedDds(uint32_t number, uint32_t width, const Bytes& pixels) {
    // The header holds one row of the given width. Its pixel-format flags are 0x4 and the format
    // number sits where a four-character code would go, so the decoder must pick the layout from
    // that number alone.
    DdsLayout layout;
    layout.width = width;
    layout.height = 1;
    layout.fourCC = number;
    layout.pixelFlags = 0x4;
    Bytes file = DdsHeader(layout);
    // The pixels come straight after the header. Passing one byte fewer than the format needs is
    // how the truncation checks are made.
    file.insert(file.end(), pixels.begin(), pixels.end());
    return file;
}

// Each value is split into the given number of bytes, lowest first. For example, Le({0x07E0,
// 0xF800}, 2) gives E0 07 00 F8, which is two R5G6B5 pixels as a little-endian file stores them.
Bytes Le(std::initializer_list<uint64_t> values, int bytes) {
    Bytes out;
    for (uint64_t v : values)
        for (int k = 0; k < bytes; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return out;
}

// Each case holds two pixels written in its numbered format, plus the BGRA result of each. Take
// A4R4G4B4 0xF800: alpha F, red 8, green 0, blue 0. The 4-bit red 8 widens to 0x88, giving {0, 0,
// 0x88, 255}. Take A16B16G16R16 0xFFFF80000000FFFF: red FFFF, green 0, blue 8000, alpha FFFF,
// giving {128, 0, 255, 255}. In the formats with no alpha bits, the expected alpha is 255.
TEST(TextureForms, DdsFormatNumbersInTheFourCCDecodeAsTheirMasks) {
    struct Case {
        const char* name;
        uint32_t number;
        Bytes pixels; // two
        Bgra first, second;
    } cases[] = {
        {"R8G8B8", 20, Bytes{0x10, 0x20, 0x30, 0xFF, 0, 0}, {0x10, 0x20, 0x30, 255}, {255, 0, 0, 255}},
        {"A8R8G8B8", 21, Le({0x40302010, 0x00FF0000}, 4), {0x10, 0x20, 0x30, 0x40}, {0, 0, 255, 0}},
        {"X8R8G8B8", 22, Le({0x40302010, 0x0000FF00}, 4), {0x10, 0x20, 0x30, 255}, {0, 255, 0, 255}},
        {"R5G6B5", 23, Le({0xF800, 0x07E0}, 2), {0, 0, 255, 255}, {0, 255, 0, 255}},
        {"X1R5G5B5", 24, Le({0x7C00, 0x801F}, 2), {0, 0, 255, 255}, {255, 0, 0, 255}},
        {"A1R5G5B5", 25, Le({0x7C00, 0x83E0}, 2), {0, 0, 255, 0}, {0, 255, 0, 255}},
        {"A4R4G4B4", 26, Le({0xF800, 0x00F0}, 2), {0, 0, 0x88, 255}, {0, 255, 0, 0}},
        {"R3G3B2", 27, Bytes{0xE0, 0x03}, {0, 0, 255, 255}, {255, 0, 0, 255}},
        {"A8", 28, Bytes{0x80, 0xFF}, {0, 0, 0, 0x80}, {0, 0, 0, 255}},
        {"A8R3G3B2", 29, Le({0x801C, 0x00E0}, 2), {0, 255, 0, 0x80}, {0, 0, 255, 0}},
        {"X4R4G4B4", 30, Le({0xF00F, 0x0F00}, 2), {255, 0, 0, 255}, {0, 0, 255, 255}},
        {"A2B10G10R10", 31, Le({0xC00003FF, 0x3FF00000}, 4), {0, 0, 255, 255}, {255, 0, 0, 0}},
        {"A8B8G8R8", 32, Le({0x40302010, 0xFF000000}, 4), {0x30, 0x20, 0x10, 0x40}, {0, 0, 0, 255}},
        {"X8B8G8R8", 33, Le({0x40302010, 0x000000FF}, 4), {0x30, 0x20, 0x10, 255}, {0, 0, 255, 255}},
        {"G16R16", 34, Le({0xFFFF0000, 0x0000FFFF}, 4), {0, 255, 0, 255}, {0, 0, 255, 255}},
        {"A2R10G10B10", 35, Le({0x3FF00000, 0xC00003FF}, 4), {0, 0, 255, 0}, {255, 0, 0, 255}},
        {"A16B16G16R16", 36, Le({0xFFFF80000000FFFFull, 0}, 8), {128, 0, 255, 255}, {0, 0, 0, 0}},
        {"L8", 50, Bytes{0x80, 0xFF}, {0x80, 0x80, 0x80, 255}, {255, 255, 255, 255}},
        {"A8L8", 51, Le({0x40FF, 0xFF00}, 2), {255, 255, 255, 0x40}, {0, 0, 0, 255}},
        {"A4L4", 52, Bytes{0xF0, 0x0F}, {0, 0, 0, 255}, {255, 255, 255, 0}},
        {"L16", 81, Le({0xFFFF, 0x8000}, 2), {255, 255, 255, 255}, {128, 128, 128, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case is two pixels wide, matching the two pixels each table entry supplies.
        const Bytes file = NumberedDds(c.number, 2, c.pixels);
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << error;
        EXPECT_EQ(Pixels(image), (std::vector<Bgra>{c.first, c.second}));

        // One byte short of its pixels: truncated.
        const Bytes cut(file.begin(), file.end() - 1);
        // The same Image object is reused. The failed decode must therefore leave it with no
        // faces, not the faces from the decode just before.
        EXPECT_FALSE(DecodeImage(cut.data(), cut.size(), ExactDecode(), image, error));
        EXPECT_EQ(error, "DDS data truncated");
        EXPECT_TRUE(image.faces.empty());
    }
}

// The format number 23 is the R5G6B5 case of the table above, with three levels stored back to
// back.
TEST(TextureForms, DdsFormatNumbersKeepTheirMipLevels) {
    // 4x2 R5G6B5, three levels: red, green, blue.
    DdsLayout layout;
    layout.width = 4;
    layout.height = 2;
    layout.mips = 3;
    layout.fourCC = 23;
    Bytes file = DdsHeader(layout);
    // Level 0 is 4x2, so it takes 8 red pixels. Level 1 is 2x1, taking 2 green pixels. Level 2 is
    // 1x1, taking 1 blue pixel. The file holds 11 pixels of 2 bytes each, 22 bytes in all.
    for (uint32_t i = 0; i < 8; ++i) Put16(file, 0xF800);
    for (uint32_t i = 0; i < 2; ++i) Put16(file, 0x07E0);
    Put16(file, 0x001F);
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << error;
    ASSERT_EQ(image.MipLevels(), 3u);
    // Green 0x07E0 widens to full green, which in BGRA is {0, 255, 0, 255}.
    EXPECT_EQ(Pixels(image, 0, 1), (std::vector<Bgra>(2, Bgra{0, 255, 0, 255})));
    // Blue 0x001F comes back as BGRA {255, 0, 0, 255}, with blue first.
    EXPECT_EQ(Pixels(image, 0, 2), (std::vector<Bgra>{{255, 0, 0, 255}}));
}

// The message shows a number in decimal and a four-character code in quotes. This covers 0 as well
// as codes the decoder does not handle.
TEST(TextureForms, NumbersAndCodesNotDecodedAreRefusedByName) {
    struct Case {
        uint32_t fourCC;
        const char* message;
    } cases[] = {
        {41, "DDS pixel format 41 not supported"},   // palette
        {60, "DDS pixel format 60 not supported"},   // signed V8U8
        {113, "DDS pixel format 113 not supported"}, // half floats
        {Fourcc("DXT2"), "DDS pixel format 'DXT2' not supported"},
        {0, "DDS pixel format 0 not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Each file carries 64 zero bytes of pixels. The test then expects the refusal message,
        // not a truncation message.
        const Bytes file = NumberedDds(c.fourCC, 2, Bytes(64, 0));
        Image image;
        std::string error;
        EXPECT_FALSE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error));
        EXPECT_EQ(error, c.message);
    }
}

// In each case the bit count and the masks disagree in width. The decoder has to bring a mask
// written for a wider pixel down into the bits the pixel actually has, or keep it out when it lies
// past them.
TEST(TextureForms, MasksAreFoundWhereverTheyLie) {
    struct Case {
        const char* name;
        uint32_t flags, bitCount;
        // The masks are in order red (or luminance), green, blue, alpha, as the 24-bit case shows.
        // Its blue mask 0xFF picks the first byte, 0x10.
        std::array<uint32_t, 4> masks;
        Bytes pixels; // two
        Bgra first, second;
    } cases[] = {
        // An 8-bit luminance mask written where a 32-bit pixel keeps its top byte.
        {"L8 mask in the top byte",
         0x20000,
         8,
         {0xFF000000, 0, 0, 0},
         Bytes{0x80, 0xFF},
         {128, 128, 128, 255},
         {255, 255, 255, 255}},
        {"L8 mask in the low byte",
         0x20000,
         8,
         {0xFF, 0, 0, 0},
         Bytes{0x80, 0x00},
         {128, 128, 128, 255},
         {0, 0, 0, 255}},
        {"A8L8 with the masks of a 32-bit pixel's top half",
         0x20001,
         16,
         {0x00FF0000, 0, 0, 0xFF000000},
         Le({0x40FF, 0x80}, 2),
         {255, 255, 255, 0x40},
         {128, 128, 128, 0}},
        {"L16", 0x20000, 16, {0xFFFF, 0, 0, 0}, Le({0x8000, 0xFFFF}, 2), {128, 128, 128, 255}, {255, 255, 255, 255}},
        // A 24-bit pixel with a 32-bit pixel's alpha mask: moved down it would take the red
        // bits, so the picture has no alpha.
        {"alpha mask past a 24-bit pixel",
         0x41,
         24,
         {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
         Bytes{0x10, 0x20, 0x30, 0, 0, 0xFF},
         {0x10, 0x20, 0x30, 255},
         {0, 0, 255, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsLayout layout;
        layout.width = 2;
        layout.height = 1;
        layout.pixelFlags = c.flags;
        layout.bitCount = c.bitCount;
        // The masks are copied one by one into the layout's mask array, converting each index to
        // size_t for the std::array.
        for (int k = 0; k < 4; ++k) layout.masks[k] = c.masks[static_cast<size_t>(k)];
        Bytes file = DdsHeader(layout);
        file.insert(file.end(), c.pixels.begin(), c.pixels.end());
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << error;
        EXPECT_EQ(Pixels(image), (std::vector<Bgra>{c.first, c.second}));
    }
}

// Six 4x4 faces, each one flat colour: +X red, -X green, +Y blue, -Y white, +Z grey, -Z black.
std::vector<std::vector<uint8_t>> CubeFaces() {
    // The colours are given as RGBA. The pixel checks read them back as BGRA, so red 255,0,0 is
    // expected as {0, 0, 255, 255}.
    const std::array<std::array<uint8_t, 4>, 6> rgba = {{{255, 0, 0, 255},
                                                         {0, 255, 0, 255},
                                                         {0, 0, 255, 255},
                                                         {255, 255, 255, 255},
                                                         {128, 128, 128, 255},
                                                         {0, 0, 0, 255}}};
    std::vector<std::vector<uint8_t>> faces;
    for (const auto& colour : rgba) {
        std::vector<uint8_t> face;
        // Each 4x4 face is 16 copies of its single colour, 64 bytes in all.
        for (int p = 0; p < 16; ++p) face.insert(face.end(), colour.begin(), colour.end());
        faces.push_back(face);
    }
    return faces;
}

// The cube is written both uncompressed and as DXT1. Each face is a flat colour, so even the
// block-compressed form decodes to exact colours.
TEST(TextureForms, ACubeMapAskedForAs2DGivesItsFirstFaceWithItsLevels) {
    for (kxtest::DdsPixels pixels : {kxtest::DdsPixels::Bgra8, kxtest::DdsPixels::Dxt1}) {
        SCOPED_TRACE(pixels == kxtest::DdsPixels::Dxt1 ? "DXT1" : "BGRA8");
        // Three levels are asserted below, from 4x4 down to 1x1.
        const Bytes file = kxtest::EncodeDdsCube(4, CubeFaces(), {pixels, true});
        ASSERT_FALSE(file.empty());
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << error;
        // A cube file decoded without asking for a cube is flagged as read as a plane. It is not
        // marked as a cube, and it keeps a single face.
        EXPECT_FALSE(image.cube);
        EXPECT_TRUE(image.cubeFileAsPlane);
        ASSERT_EQ(image.faces.size(), 1u);
        ASSERT_EQ(image.MipLevels(), 3u);
        for (size_t level = 0; level < 3; ++level) {
            SCOPED_TRACE(level);
            // Every pixel of every level is expected to be the +X face's red. This shows the first
            // face's own levels are kept, not the first three surfaces found in the file.
            for (const Bgra& p : Pixels(image, 0, level)) EXPECT_EQ(p, (Bgra{0, 0, 255, 255}));
        }

        // Asked for as a cube it still gives all six.
        ImageLoadOptions cube = ExactDecode();
        cube.cube = true;
        ASSERT_TRUE(DecodeImage(file.data(), file.size(), cube, image, error)) << error;
        EXPECT_FALSE(image.cubeFileAsPlane);
        ASSERT_EQ(image.faces.size(), 6u);
        // Face index 2 is +Y, which is blue. In BGRA it reads {255, 0, 0, 255}.
        EXPECT_EQ(Pixels(image, 2)[0], (Bgra{255, 0, 0, 255}));

        // The whole file must be there, though only the first face is kept.
        const Bytes cut(file.begin(), file.end() - 1);
        // The first face and its levels lie at the start of the file. Dropping the last byte cuts
        // only the final face, and that must still fail.
        EXPECT_FALSE(DecodeImage(cut.data(), cut.size(), ExactDecode(), image, error));
        EXPECT_EQ(error, "DDS data truncated");
    }
}

// ---- BMP --------------------------------------------------------------------------------

// Palette entry i: blue i*16, green 255-i*16, red i*3.
Bgra PaletteColour(uint32_t i) {
    // For example, entry 1 is blue 16, green 239, red 3. The products pass through uint8_t, so a
    // value of 16 or more would wrap, but the palettes built here stop at 16 entries.
    return {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i * 16), static_cast<uint8_t>(i * 3), 255};
}

// The defaults describe a 5x3, 8-bit, uncompressed picture with a 40-byte header and 16 palette
// entries. Each test changes only the fields its case needs.
struct BmpSpec {
    int32_t width = 5, height = 3; // negative height: top-down
    uint16_t bpp = 8;
    uint32_t compression = 0;
    uint32_t headerSize = 40;
    uint32_t colours = 16; // palette entries written
    uint32_t used = 0;     // the header's count of colours (0: all the depth allows)
};

// A BMP with a palette and the given pixel bytes (rows as stored, or run-length data).
Bytes Bmp(const BmpSpec& s, const Bytes& pixels) {
    // With a 12-byte header, palette entries are 3 bytes each (blue, green, red). With larger
    // headers they are 4 bytes, the fourth being zero.
    const uint32_t entry = s.headerSize == 12 ? 3 : 4;
    // The pixels begin right after the 14-byte file header, the info header and the palette. With
    // the defaults that is 14 + 40 + 16 * 4 = 118.
    const uint32_t offset = 14 + s.headerSize + s.colours * entry;
    Bytes b = {'B', 'M'};
    Put32(b, offset + static_cast<uint32_t>(pixels.size()));
    Put32(b, 0);
    Put32(b, offset);
    Put32(b, s.headerSize);
    if (s.headerSize == 12) {
        // The 12-byte header keeps width and height in 16 bits each. A height of -3 still comes
        // out as the two's-complement 0xFFFD.
        Put16(b, static_cast<uint32_t>(s.width));
        Put16(b, static_cast<uint32_t>(s.height));
        Put16(b, 1);
        Put16(b, s.bpp);
    } else {
        Put32(b, static_cast<uint32_t>(s.width));
        Put32(b, static_cast<uint32_t>(s.height));
        Put16(b, 1);
        Put16(b, s.bpp);
        Put32(b, s.compression);
        // This is the image-size field, which holds the length of the pixel or run-length bytes
        // actually written.
        Put32(b, static_cast<uint32_t>(pixels.size()));
        // The two resolution fields get a fixed value. The decode results here do not depend on
        // it.
        Put32(b, 2835);
        Put32(b, 2835);
        Put32(b, s.used);
        Put32(b, 0);
        // For a 40-byte header this changes nothing. A larger headerSize is padded out with zeros
        // up to its stated length.
        b.resize(14 + s.headerSize, 0);
    }
    for (uint32_t i = 0; i < s.colours; ++i) {
        const Bgra c = PaletteColour(i);
        // Only blue, green and red of each colour are written. The decoder is expected to make
        // palette pixels opaque, as every expectation uses alpha 255.
        b.insert(b.end(), c.begin(), c.begin() + 3);
        if (entry == 4) b.push_back(0);
    }
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

// Rows of indices (top row first) packed at a depth, stored in the order the height says.
Bytes PackRows(const std::vector<std::vector<uint8_t>>& rows, uint16_t bpp, bool topDown) {
    Bytes out;
    for (size_t r = 0; r < rows.size(); ++r) {
        // A bottom-up file stores the last picture row first. The row is therefore picked from the
        // end when topDown is false.
        const std::vector<uint8_t>& row = rows[topDown ? r : rows.size() - 1 - r];
        // Each row is padded to a multiple of 4 bytes. At 5 pixels, 1 bit needs (5 + 31) / 32 * 4
        // = 4 bytes, 4 bits needs (20 + 31) / 32 * 4 = 4 bytes, and 8 bits needs (40 + 31) / 32 *
        // 4 = 8 bytes.
        Bytes packed((row.size() * bpp + 31) / 32 * 4, 0);
        for (size_t x = 0; x < row.size(); ++x) {
            const size_t bit = x * bpp;
            // The first pixel of a byte takes the highest bits. At 4 bits, x = 1 sits at bit 4 and
            // shifts by 8 - 4 - 4 = 0, so it lands in the low nibble.
            packed[bit / 8] |= static_cast<uint8_t>(row[x] << (8 - bpp - bit % 8));
        }
        out.insert(out.end(), packed.begin(), packed.end());
    }
    return out;
}

// The expected pixels are the palette colours of the indices, top row first, the same order Pixels
// returns.
std::vector<Bgra> Expected(const std::vector<std::vector<uint8_t>>& rows) {
    std::vector<Bgra> out;
    for (const auto& row : rows)
        for (uint8_t index : row) out.push_back(PaletteColour(index));
    return out;
}

// Only indices 0 and 1 are used, so the same rows fit a 1-bit picture with a two-entry palette.
const std::vector<std::vector<uint8_t>> kIndices5x3 = {{1, 0, 1, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 0}};
// Indices reach 15, which fits the 16-entry palettes used at 4 and 8 bits.
const std::vector<std::vector<uint8_t>> kIndices5x3Wide = {{3, 7, 15, 0, 9}, {12, 1, 2, 4, 8}, {5, 6, 10, 11, 14}};

// Run-length data of a 5x3 picture, bottom row first: runs, a stretch of literals running past
// the row, a jump, a run past the row, an end of picture.
const Bytes kRle8 = {
    3, 1, 0, 3, 2, 3, 4, 0, 0, 0, // bottom row: 1 1 1, literals 2 3 (4 past the row), end of row
    0, 2, 2, 0, 2, 5, 0, 0,       // middle row: jump two right, 5 5, end of row
    8, 7, 0, 1,                   // top row: eight 7s (three past the row), end of picture
};
// The middle row's two skipped pixels and its untouched last pixel come out as index 0. Bytes a
// run or a literal stretch sends past the row's fifth pixel are dropped rather than wrapped into
// the next row.
const std::vector<std::vector<uint8_t>> kRle8Indices = {{7, 7, 7, 7, 7}, {0, 0, 5, 5, 0}, {1, 1, 1, 2, 3}};

// Runs alternate the two nibbles of their byte, so 5, 0x12 gives 1 2 1 2 1. The 3-nibble literal
// takes two bytes, padded to an even count. The data has no end-of-picture code, since its final
// jump leaves the picture.
const Bytes kRle4 = {
    5, 0x12, 0,    0,                   // bottom row: 1 2 1 2 1, end of row
    0, 3,    0x34, 0x50, 2, 0x66, 0, 0, // middle row: literals 3 4 5, 6 6, end of row
    2, 0xFF, 0,    2,    1, 5,          // top row: 15 15, then a jump far past the picture
};
// The three top-row pixels after 15 15 are never written, so they read back as index 0.
const std::vector<std::vector<uint8_t>> kRle4Indices = {{15, 15, 0, 0, 0}, {3, 4, 5, 6, 6}, {1, 2, 1, 2, 1}};

// The name labels the trace, the file holds the full BMP bytes, and the expected list gives the
// pixels, top row first.
struct BmpCase {
    const char* name;
    Bytes file;
    std::vector<Bgra> expected;
};

// This builds nine cases: 1, 4 and 8 bits, each both bottom-up and top-down, then a 12-byte
// header, an RLE8 picture and an RLE4 picture.
std::vector<BmpCase> PaletteBmps() {
    std::vector<BmpCase> cases;
    for (bool topDown : {false, true}) {
        for (uint16_t bpp : {1, 4, 8}) {
            BmpSpec s;
            s.bpp = bpp;
            s.height = topDown ? -3 : 3;
            // A 1-bit picture gets 2 palette entries. The 4- and 8-bit pictures get 16. Each
            // palette covers every index its rows use.
            s.colours = 1u << bpp < 16 ? 1u << bpp : 16;
            const auto& rows = bpp == 1 ? kIndices5x3 : kIndices5x3Wide;
            cases.push_back({topDown ? "top-down" : "bottom-up", Bmp(s, PackRows(rows, bpp, topDown)), Expected(rows)});
        }
    }
    // With no depth set, this picture stays at the default 8 bits. Its palette takes 16 three-byte
    // entries.
    BmpSpec os2;
    os2.headerSize = 12;
    os2.height = -3;
    cases.push_back(
        {"12-byte header, top-down", Bmp(os2, PackRows(kIndices5x3Wide, 8, true)), Expected(kIndices5x3Wide)});
    BmpSpec rle8;
    rle8.compression = 1;
    // Compression 1 is RLE8, at the default 8 bits.
    cases.push_back({"RLE8", Bmp(rle8, kRle8), Expected(kRle8Indices)});
    BmpSpec rle4;
    rle4.bpp = 4;
    rle4.compression = 2;
    // Compression 2 is RLE4, which needs the 4-bit depth set above.
    cases.push_back({"RLE4", Bmp(rle4, kRle4), Expected(kRle4Indices)});
    return cases;
}

TEST(TextureForms, PaletteBmpsOfEveryDepthOrderAndCompression) {
    for (const BmpCase& c : PaletteBmps()) {
        // Byte 28 is the low byte of a 40-byte header's bit count, so the trace label shows the
        // depth. For the 12-byte header that byte falls in the palette instead.
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.file[28]) + " bits");
        Image image;
        std::string error;
        ASSERT_TRUE(DecodeImage(c.file.data(), c.file.size(), ExactDecode(), image, error)) << error;
        EXPECT_EQ(image.fileFormat, ImageFileFormat::BMP);
        EXPECT_EQ(Pixels(image), c.expected);
    }
}

// Only 4 colours are stored and declared. Indices 4, 200 and 255 lie past the palette and must
// decode as opaque black, not as the bytes that follow the palette.
TEST(TextureForms, IndicesPastAShortPaletteDrawOpaqueBlack) {
    BmpSpec s;
    s.colours = 4;
    s.used = 4;
    // The rows are 8-bit and bottom-up, so the first row given is the top row, which Pixels
    // returns first.
    const Bytes file = Bmp(s, PackRows({{0, 3, 4, 200, 255}, {1, 1, 1, 1, 1}, {2, 2, 2, 2, 2}}, 8, false));
    Image image;
    std::string error;
    ASSERT_TRUE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << error;
    const std::vector<Bgra> pixels = Pixels(image);
    EXPECT_EQ(pixels[0], PaletteColour(0));
    EXPECT_EQ(pixels[1], PaletteColour(3));
    // Pixels 0 and 1 hold valid indices 0 and 3, while pixels 2 to 4 hold 4, 200 and 255.
    for (size_t x = 2; x < 5; ++x) EXPECT_EQ(pixels[x], (Bgra{0, 0, 0, 255})) << x;
}

// Top-down pictures of the depths without a palette, with and without the colour table such a
// file may keep before its pixels.
TEST(TextureForms, TopDownBmpsOfEveryDirectDepth) {
    // A table of 4 entries moves the pixel offset 16 bytes further on. The decoder must start at
    // the offset, not right after the header.
    for (uint32_t table : {0u, 4u})
        for (uint16_t bpp : {16, 24, 32}) {
            SCOPED_TRACE(std::to_string(bpp) + " bits, a table of " + std::to_string(table));
            BmpSpec s;
            s.bpp = bpp;
            s.height = -2;
            s.width = 2;
            s.colours = table;
            Bytes rows;
            // Top row red, green; bottom row blue, white (16 bits: 5-5-5).
            const uint32_t colours16[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
            // A 24-bit pixel takes the low three bytes of its value, blue first. A 32-bit pixel
            // also takes the zero top byte, yet it is expected to come out opaque.
            const uint32_t colours32[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
            for (int row = 0; row < 2; ++row) {
                Bytes packed;
                for (int x = 0; x < 2; ++x) {
                    const int i = row * 2 + x;
                    // A 16-bit pixel is 5-5-5, so 0x7C00 is full red and 0x7FFF is white.
                    if (bpp == 16)
                        Put16(packed, colours16[i]);
                    else
                        for (int k = 0; k < bpp / 8; ++k)
                            packed.push_back(static_cast<uint8_t>(colours32[i] >> (8 * k)));
                }
                // Rows are padded to 4 bytes. Two 24-bit pixels fill 6 bytes, padded to 8, while
                // 16 and 32 bits already come out at 4 and 8.
                packed.resize((packed.size() + 3) / 4 * 4, 0);
                rows.insert(rows.end(), packed.begin(), packed.end());
            }
            const Bytes file = Bmp(s, rows);
            Image image;
            std::string error;
            ASSERT_TRUE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << error;
            const std::vector<Bgra> pixels = Pixels(image);
            ASSERT_EQ(pixels.size(), 4u);
            EXPECT_EQ(pixels[0], (Bgra{0, 0, 255, 255}));
            EXPECT_EQ(pixels[1], (Bgra{0, 255, 0, 255}));
            EXPECT_EQ(pixels[2], (Bgra{255, 0, 0, 255}));
            EXPECT_EQ(pixels[3], (Bgra{255, 255, 255, 255}));
        }
}

// Every prefix shorter than the whole file is tried, starting at an empty one. Each must fail with
// some message and leave no faces, whether the cut falls in a header, the palette, the rows or the
// run-length data.
TEST(TextureForms, EveryCutOfAPaletteBmpFails) {
    for (const BmpCase& c : PaletteBmps()) {
        SCOPED_TRACE(c.name);
        // The file size is at most a few hundred bytes, so all of its prefixes are tried.
        for (size_t cut = 0; cut < c.file.size(); ++cut) {
            const Bytes part(c.file.begin(), c.file.begin() + static_cast<long>(cut));
            Image image;
            std::string error;
            EXPECT_FALSE(DecodeImage(part.data(), part.size(), ExactDecode(), image, error)) << "cut at " << cut;
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(image.faces.empty());
        }
    }
}

TEST(TextureForms, LyingPaletteBmpsFailWithAReason) {
    struct Lie {
        const char* name;
        BmpSpec spec;
        Bytes pixels;
        const char* message;
    };
    // Run-length modes are tied to a depth: compression 1 must be 8 bits and compression 2 must be
    // 4 bits. Swapping them, or giving compression 4, must be refused with the depth named.
    BmpSpec rle8OnFourBits;
    rle8OnFourBits.bpp = 4;
    rle8OnFourBits.compression = 1;
    BmpSpec rle4OnEightBits;
    rle4OnEightBits.compression = 2;
    BmpSpec jpegInside;
    jpegInside.compression = 4;
    BmpSpec rle8;
    rle8.compression = 1;
    BmpSpec rle4;
    rle4.bpp = 4;
    rle4.compression = 2;
    // With no colours stored and a colour count of 0, the 8-bit header implies 256 entries. Yet
    // the pixels start right after the header.
    BmpSpec noPalette;
    noPalette.colours = 0;
    // A width of 1 << 20, or 1048576, comes with only 24 bytes of rows.
    BmpSpec huge;
    huge.width = 1 << 20;
    // The height says 4 rows of 8 bytes, or 32 bytes, but only the 24 bytes of three rows follow.
    BmpSpec tall;
    tall.height = 4; // three rows stored
    // The RLE cases run as follows. Literals past the end ask for 40 values with 3 bytes left. The
    // 4-bit stretch asks for 9 nibbles, 5 bytes, with only 2 left. The jump lacks its second byte.
    // The no-end case ends two rows and then runs out, with no end-of-picture code.
    const Lie lies[] = {
        {"RLE8 on 4 bits", rle8OnFourBits, kRle4, "BMP compression 1 with 4 bits a pixel not supported"},
        {"RLE4 on 8 bits", rle4OnEightBits, kRle8, "BMP compression 2 with 8 bits a pixel not supported"},
        {"JPEG inside", jpegInside, kRle8, "BMP compression 4 with 8 bits a pixel not supported"},
        {"literals past the end", rle8, Bytes{2, 1, 0, 40, 1, 2, 3}, "literal run-length pixels run past the end"},
        {"4-bit literals past the end", rle4, Bytes{0, 9, 0x12, 0x34}, "literal run-length pixels run past the end"},
        {"jump cut off", rle8, Bytes{0, 2, 1}, "a run-length jump is cut off"},
        {"no end", rle8, Bytes{5, 1, 0, 0, 5, 2, 0, 0}, "its run-length data ends at row 2 of 3"},
        {"no palette", noPalette, PackRows(kIndices5x3, 8, false), "no room for its palette"},
        {"huge", huge, PackRows(kIndices5x3, 8, false), "BMP size out of range"},
        {"taller than its rows", tall, PackRows(kIndices5x3, 8, false), "truncated BMP"},
    };
    for (const Lie& lie : lies) {
        SCOPED_TRACE(lie.name);
        const Bytes file = Bmp(lie.spec, lie.pixels);
        Image image;
        std::string error;
        EXPECT_FALSE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error));
        // The messages are matched as substrings, so the decoder may add context around them.
        EXPECT_NE(error.find(lie.message), std::string::npos) << error;
        EXPECT_TRUE(image.faces.empty());
    }

    // Pixels said to start inside the header, or past the end of the file.
    for (uint32_t offset : {20u, 5000u}) {
        // The default picture puts its pixels at 118 in a file of 118 + 24 = 142 bytes.
        Bytes file = Bmp(BmpSpec{}, PackRows(kIndices5x3, 8, false));
        // Only the low two bytes of the pixel-offset field at byte 10 are rewritten. Both 20 and
        // 5000 fit in 16 bits, and the top bytes of 118 are already zero. An offset of 20 lands
        // inside the 40-byte header, which runs from 14 to 54, and 5000 lies past the end of the
        // file.
        file[10] = static_cast<uint8_t>(offset);
        file[11] = static_cast<uint8_t>(offset >> 8);
        Image image;
        std::string error;
        EXPECT_FALSE(DecodeImage(file.data(), file.size(), ExactDecode(), image, error)) << offset;
        EXPECT_FALSE(error.empty());
    }
}

} // namespace
