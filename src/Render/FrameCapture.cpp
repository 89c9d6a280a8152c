/*
 * Holds the pending frame captures in one time-sorted list and writes due frames as PNG files.
 * Requests enter through ApplyCaptureSwitch, SetFrameCapture or AddFrameCapture. CaptureFrameIfDue
 * is called once per frame with the clock time. It takes every request whose time has come, reads
 * the back buffer once, encodes it once and writes the same bytes to each requested file. A
 * request leaves the list when it comes due, whether or not its file is written.
 */
#include "Render/FrameCapture.h"

#include "Framework/PLog.h"
#include "Platform/System/AtomicFile.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

// Static: test programs bring their own copy of the writer.
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

// Earliest first; equal times keep the order they were asked in.
std::vector<SPFrameCaptureRequest> g_pending;

void Insert(SPFrameCaptureRequest request) {
    // upper_bound places a new request after any with the same time, so of two requests at 5
    // seconds the one added first is taken first.
    auto at = std::upper_bound(
        g_pending.begin(), g_pending.end(), request.seconds,
        [](double seconds, const SPFrameCaptureRequest& pending) { return seconds < pending.seconds; });
    g_pending.insert(at, std::move(request));
}

void AppendBytes(void* context, void* data, int size) {
    // This is stb's write callback; it appends each chunk to the byte vector passed as context.
    auto* out = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// PNG bytes of the pixels (0xAARRGGBB, top row first); the picture is opaque whatever the back
// buffer's alpha holds.
bool EncodePng(const std::vector<D3DCOLOR>& pixels, UINT width, UINT height, std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> rgb(pixels.size() * 3);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Each pixel gives three bytes by shifting, and alpha is dropped: 0xFF102030 becomes 0x10,
        // 0x20, 0x30.
        rgb[i * 3 + 0] = static_cast<std::uint8_t>(pixels[i] >> 16);
        rgb[i * 3 + 1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        rgb[i * 3 + 2] = static_cast<std::uint8_t>(pixels[i]);
    }
    return stbi_write_png_to_func(AppendBytes, &png, static_cast<int>(width), static_cast<int>(height), 3, rgb.data(),
                                  static_cast<int>(width) * 3) != 0;
}

// The back buffer's pixels, top row first; a multisampled one is resolved into a plain target
// first, as reading it directly is refused.
bool ReadBackBuffer(IDirect3DDevice9* device, std::vector<D3DCOLOR>& pixels, UINT& width, UINT& height,
                    std::string& error) {
    IDirect3DSurface9* back = nullptr;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back) {
        error = "there is no back buffer";
        return false;
    }
    D3DSURFACE_DESC desc{};
    back->GetDesc(&desc);
    IDirect3DSurface9* source = back;
    IDirect3DTexture9* plain = nullptr;
    IDirect3DSurface9* resolved = nullptr;
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) {
        if (FAILED(device->CreateTexture(desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                         D3DPOOL_DEFAULT, &plain, nullptr)) ||
            !plain || FAILED(plain->GetSurfaceLevel(0, &resolved)) || !resolved ||
            FAILED(device->StretchRect(back, nullptr, resolved, nullptr, D3DTEXF_NONE))) {
            // On any failure while resolving, every surface obtained so far is released before
            // returning.
            if (resolved) resolved->Release();
            if (plain) plain->Release();
            back->Release();
            error = "the multisampled back buffer cannot be resolved";
            return false;
        }
        source = resolved;
    }
    width = desc.Width;
    height = desc.Height;
    // The buffer holds width x height pixels, and its length is passed along with it.
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    const HRESULT read = device->ReadRenderTarget(source, pixels.data(), static_cast<UINT>(pixels.size()));
    // These are released whether or not the read succeeded.
    if (resolved) resolved->Release();
    if (plain) plain->Release();
    back->Release();
    if (FAILED(read) || width == 0 || height == 0) {
        error = "the back buffer cannot be read";
        return false;
    }
    return true;
}

} // namespace

std::optional<SPFrameCaptureRequest> ParseFrameCapture(const char* value, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<SPFrameCaptureRequest> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (!value) return fail("there is no value");
    const std::string_view text(value);
    // The first colon splits the text, so "5:C:/shots/a.png" gives 5 seconds and the file
    // "C:/shots/a.png".
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return fail("the form is <seconds>:<file>, and there is no colon");
    const std::string_view number = text.substr(0, colon);
    SPFrameCaptureRequest request;
    const auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), request.seconds);
    // The whole part before the colon must parse: "12.5x:a.png" fails because end stops before the
    // x.
    if (number.empty() || status != std::errc() || end != number.data() + number.size())
        return fail("the time is not a number of seconds");
    // from_chars accepts "inf" and negative numbers, so they are refused here.
    if (!std::isfinite(request.seconds) || request.seconds < 0.0) return fail("the time is not 0 or more seconds");
    request.file = std::string(text.substr(colon + 1));
    if (request.file.empty()) return fail("there is no file name");
    return request;
}

bool ApplyCaptureSwitch(const char* value) {
    // The list is cleared even for an absent value, so each call replaces earlier requests instead
    // of adding to them.
    g_pending.clear();
    if (!value || !*value) return false;
    const std::string_view text(value);
    std::size_t start = 0;
    // Each comma-separated piece is parsed on its own. An empty piece, such as the one after a
    // trailing comma, has no colon and is logged as ignored.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string pair(text.substr(start, comma - start));
        std::string error;
        if (auto request = ParseFrameCapture(pair.c_str(), &error))
            Insert(std::move(*request));
        else
            CPLog::Instance().Print(0, "Render: %s=\"%s\" is ignored: %s", kCaptureSwitch, pair.c_str(), error.c_str());
        start = comma + 1;
    }
    return !g_pending.empty();
}

void SetFrameCapture(std::optional<SPFrameCaptureRequest> request) {
    g_pending.clear();
    // A single request needs no sorting.
    if (request) g_pending.push_back(std::move(*request));
}

void AddFrameCapture(SPFrameCaptureRequest request) { Insert(std::move(request)); }

bool IsFrameCapturePending() { return !g_pending.empty(); }

std::size_t PendingFrameCaptures() { return g_pending.size(); }

bool CaptureFrameIfDue(IDirect3DDevice9* device, double clockTime) {
    // The list is sorted, so when the front is not yet due, none is.
    if (g_pending.empty() || !device || clockTime < g_pending.front().seconds) return false;
    std::vector<SPFrameCaptureRequest> due;
    // Due requests leave the list before the read, so a failed read drops them after logging. For
    // example, with requests pending at 5 and 12.5 and a clock at 13, both are taken and share one
    // picture.
    while (!g_pending.empty() && g_pending.front().seconds <= clockTime) {
        due.push_back(std::move(g_pending.front()));
        g_pending.erase(g_pending.begin());
    }

    std::vector<D3DCOLOR> pixels;
    UINT width = 0, height = 0;
    std::string error;
    if (!ReadBackBuffer(device, pixels, width, height, error)) {
        for (const SPFrameCaptureRequest& request : due)
            CPLog::Instance().Print(0, "Render: the frame at %g s (\"%s\") cannot be captured: %s", clockTime,
                                    request.file.c_str(), error.c_str());
        return false;
    }
    std::vector<std::uint8_t> png;
    const bool encoded = EncodePng(pixels, width, height, png);
    bool written = false;
    for (const SPFrameCaptureRequest& request : due) {
        error.clear();
        // A failed encoding fails every due file, each logged separately. written becomes true
        // when at least one file is saved.
        if (!encoded || !Platform::AtomicWriteFile(request.file, png.data(), png.size(), &error)) {
            if (error.empty()) error = "the picture cannot be encoded";
            CPLog::Instance().Print(0, "Render: the frame picture \"%s\" cannot be written: %s", request.file.c_str(),
                                    error.c_str());
            continue;
        }
        written = true;
    }
    return written;
}
