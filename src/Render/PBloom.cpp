#include "Render/PBloom.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>

#include "Framework/PApplication.h"
#include "Framework/PFileReader.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Platform/Image/D3DXTexture.h"
#include "Render/PRender.h"
#include "Render/RenderStages.h"
#include "Render/RenderSupport.h"

namespace {

constexpr const char* kBloomPath = "data/effects/bloom.fx";
constexpr const char* kSecondBloomPath = "data/effects/bloom2.fx";
constexpr const char* kBlurPath = "data/effects/blur_2.fx";
constexpr const char* kMaskPath = "data/TEXTUREs/blurmask_2_.tga";
constexpr const char* kNoisePath = "data/TEXTUREs/noise.tga";

constexpr float kSpeedScale = 0.05f;

void ReportDXError(int line, HRESULT hr) { ::ReportDXError("Render\\Bloom", line, hr); }

template <class T>
void ReleaseAndClear(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

bool IsTextureType(D3DXPARAMETER_TYPE type) { return type >= D3DXPT_TEXTURE && type <= D3DXPT_TEXTURECUBE; }

// Which cells of a grid of width x height are set, answering "is any set in this rectangle" at
// once (a summed-area table).
class Coverage {
public:
    Coverage(const std::vector<std::uint8_t>& set, int width, int height)
        : m_width(width), m_height(height), m_sum(static_cast<std::size_t>(width + 1) * (height + 1), 0) {
        for (int y = 0; y < height; ++y) {
            int row = 0;
            for (int x = 0; x < width; ++x) {
                row += set[static_cast<std::size_t>(y) * width + x] ? 1 : 0;
                At(x + 1, y + 1) = At(x + 1, y) + row;
            }
        }
    }
    // Inclusive bounds, clamped to the grid.
    bool Any(int x0, int y0, int x1, int y1) const {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, m_width - 1);
        y1 = std::min(y1, m_height - 1);
        if (x0 > x1 || y0 > y1) return false;
        return At(x1 + 1, y1 + 1) - At(x0, y1 + 1) - At(x1 + 1, y0) + At(x0, y0) > 0;
    }

private:
    int& At(int x, int y) { return m_sum[static_cast<std::size_t>(y) * (m_width + 1) + x]; }
    int At(int x, int y) const { return m_sum[static_cast<std::size_t>(y) * (m_width + 1) + x]; }
    int m_width, m_height;
    std::vector<int> m_sum;
};

// The source texels a linear read at each texel centre of a target side reads - the two
// nearest, floor(c) and floor(c) + 1, with c the centre in source texels - widened by one on
// each side against rounding: the first and last of them.
struct Span {
    int first, last;
};
std::vector<Span> Footprints(int targetSide, int sourceSide) {
    std::vector<Span> spans(static_cast<std::size_t>(targetSide));
    for (int t = 0; t < targetSide; ++t) {
        const double centre = (t + 0.5) * sourceSide / targetSide - 0.5;
        const int low = static_cast<int>(std::floor(centre));
        spans[static_cast<std::size_t>(t)] = {low - 1, low + 2};
    }
    return spans;
}

// Which pixels of a target read a set texel of the source through a linear read.
std::vector<std::uint8_t> ReadsAnySet(const Coverage& source, int sourceWidth, int sourceHeight, int width,
                                      int height) {
    const std::vector<Span> columns = Footprints(width, sourceWidth), rows = Footprints(height, sourceHeight);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            out[static_cast<std::size_t>(y) * width + x] =
                source.Any(columns[x].first, rows[y].first, columns[x].last, rows[y].last) ? 1 : 0;
    return out;
}

struct Rect {
    int left, top, right, bottom; // [left, right) x [top, bottom)
    bool Empty() const { return left >= right || top >= bottom; }
};

// The largest rectangle of cells that are not set (by area; the histogram walk, row by row).
Rect LargestClearRect(const std::vector<std::uint8_t>& set, int width, int height) {
    Rect best{0, 0, 0, 0};
    long bestArea = 0;
    std::vector<int> heights(static_cast<std::size_t>(width) + 1, 0);
    std::vector<int> stack;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) heights[x] = set[static_cast<std::size_t>(y) * width + x] ? 0 : heights[x] + 1;
        heights[width] = 0;
        stack.clear();
        for (int x = 0; x <= width; ++x) {
            while (!stack.empty() && heights[stack.back()] >= heights[x]) {
                const int h = heights[stack.back()];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const long area = static_cast<long>(h) * (x - left);
                if (area > bestArea) {
                    bestArea = area;
                    best = {left, y + 1 - h, x, y + 1};
                }
            }
            stack.push_back(x);
        }
    }
    return best;
}

// What covers every set cell of a grid: the grid but its largest clear rectangle (shrunk to
// whole blocks of four pixels, the rasteriser's unit), as up to four rectangles - a few large
// ones, as thin rectangles would have the rasteriser shade the blocks along their diagonals
// twice. As triangle lists of pre-transformed vertices whose texture coordinates are those of
// the whole-target quad at the same places. whole: nothing is left out; none: no cell is set.
std::vector<SPScreenVertex> RegionTriangles(const std::vector<std::uint8_t>& set, int width, int height, bool& whole) {
    std::vector<SPScreenVertex> triangles;
    whole = false;
    if (std::find(set.begin(), set.end(), std::uint8_t{1}) == set.end()) return triangles;
    Rect hole = LargestClearRect(set, width, height);
    hole = {(hole.left + 3) / 4 * 4, (hole.top + 3) / 4 * 4, hole.right / 4 * 4, hole.bottom / 4 * 4};
    if (hole.Empty()) {
        whole = true;
        hole = {0, 0, 0, 0};
    }
    const Rect parts[] = {whole ? Rect{0, 0, width, height} : Rect{0, 0, width, hole.top},
                          {0, hole.bottom, width, height},
                          {0, hole.top, hole.left, hole.bottom},
                          {hole.right, hole.top, width, hole.bottom}};
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    for (const Rect& r : parts) {
        if (r.Empty() || (whole && &r != &parts[0])) continue;
        const float l = static_cast<float>(r.left) - 0.5f, t = static_cast<float>(r.top) - 0.5f;
        const float rt = static_cast<float>(r.right) - 0.5f, b = static_cast<float>(r.bottom) - 0.5f;
        const float ul = static_cast<float>(r.left) / w, ur = static_cast<float>(r.right) / w;
        const float vt = static_cast<float>(r.top) / h, vb = static_cast<float>(r.bottom) / h;
        // Clockwise on the screen, as the quad tables' triangles are.
        const SPScreenVertex lt{l, t, 1.0f, 1.0f, 0xFFFFFFFF, ul, vt}, rtop{rt, t, 1.0f, 1.0f, 0xFFFFFFFF, ur, vt};
        const SPScreenVertex lb{l, b, 1.0f, 1.0f, 0xFFFFFFFF, ul, vb}, rb{rt, b, 1.0f, 1.0f, 0xFFFFFFFF, ur, vb};
        triangles.insert(triangles.end(), {lt, rtop, lb, rtop, rb, lb});
    }
    return triangles;
}

} // namespace

void CPBloom::Target::Release() {
    // The surface counts through its texture: it goes first.
    ReleaseAndClear(surface);
    ReleaseAndClear(texture);
}

CPBloom::CPBloom() {
    MakeQuad(m_right, m_bottom, m_screenQuad);
    MakeQuad(static_cast<float>(kSmallWidth) - 0.5f, static_cast<float>(kSmallHeight) - 0.5f, m_smallQuad);
    MakeQuad(static_cast<float>(BlurSize(1024)) - 0.5f, static_cast<float>(BlurSize(768)) - 0.5f, m_blurQuad);
    MakeQuad(static_cast<float>(BlurSize(1024)) - 0.5f, static_cast<float>(BlurSize(768)) - 0.5f, m_referenceBlurQuad);
}

CPBloom::~CPBloom() { ReleaseTargets(); }

void CPBloom::MakeQuad(float right, float bottom, SPScreenVertex out[4]) {
    out[0] = {right, -0.5f, 1.0f, 1.0f, 0xFFFFFFFF, 1.0f, 0.0f};
    out[1] = {right, bottom, 1.0f, 1.0f, 0xFFFFFFFF, 1.0f, 1.0f};
    out[2] = {-0.5f, -0.5f, 1.0f, 1.0f, 0xFFFFFFFF, 0.0f, 0.0f};
    out[3] = {-0.5f, bottom, 1.0f, 1.0f, 0xFFFFFFFF, 0.0f, 1.0f};
}

// ---------------------------------------------------------------------------------------------
// Making and releasing

HRESULT CPBloom::Init(IDirect3DDevice9* device) {
    // A second Init without a release in between must not leak what the first one made.
    ReleaseTargets();
    m_device = device;
    if (!device) return E_FAIL;
    bool pixelShader20 = false;
    if (const CPRender* render = GetRender()) {
        pixelShader20 = render->HasPixelShader20();
    } else {
        D3DCAPS9 caps;
        pixelShader20 = SUCCEEDED(device->GetDeviceCaps(&caps)) && caps.PixelShaderVersion >= D3DPS_VERSION(2, 0);
    }
    if (!pixelShader20) return E_FAIL;

    m_bloomEffect = LoadEffect(kBloomPath, m_bloomParameters);
    m_secondEffect = LoadEffect(kSecondBloomPath, m_secondParameters);
    // The mask and the grain are stretched over the blur's target and the frame, and both are
    // smooth or faint enough to be shrunk on small screens without smaller levels: one level
    // each. With a chain of them the software renderer samples between levels, the slow way, at
    // every pixel it draws.
    m_mask = LoadTexture(kMaskPath, 1);
    m_blurEffect = LoadEffect(kBlurPath, m_blurParameters);
    m_noise = LoadTexture(kNoisePath, 1);
    return CreateTargets();
}

ID3DXEffect* CPBloom::LoadEffect(const char* path, std::vector<D3DXHANDLE>& textureParameters) {
    textureParameters.clear();
    CPFileReader reader(path);
    if (FAILED(reader.Load()) || reader.GetDataSize() <= 0) {
        ReportDXError(__LINE__, E_FAIL);
        CPLog::Instance().Print(0, "Render: the post effect \"%s\" cannot be read\n", path);
        return nullptr;
    }
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT hr = D3DXCreateEffect(m_device, reader.GetData(), static_cast<UINT>(reader.GetDataSize()), nullptr,
                                        nullptr, 0, nullptr, &effect, &errors);
    if (errors) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        const DWORD size = errors->GetBufferSize();
        if (text && size) CPLog::Instance().Print(0, "%s: %.*s\n", path, static_cast<int>(size), text);
        errors->Release();
    }
    if (FAILED(hr) || !effect) {
        ReportDXError(__LINE__, FAILED(hr) ? hr : E_FAIL);
        if (effect) effect->Release();
        return nullptr;
    }
    D3DXHANDLE technique = nullptr;
    if (effect->FindNextValidTechnique(nullptr, &technique) == D3D_OK && technique) effect->SetTechnique(technique);

    D3DXEFFECT_DESC desc;
    if (SUCCEEDED(effect->GetDesc(&desc))) {
        for (UINT i = 0; i < desc.Parameters; ++i) {
            D3DXHANDLE parameter = effect->GetParameter(nullptr, i);
            D3DXPARAMETER_DESC parameterDesc;
            if (parameter && SUCCEEDED(effect->GetParameterDesc(parameter, &parameterDesc)) &&
                IsTextureType(parameterDesc.Type))
                textureParameters.push_back(parameter);
        }
    }
    return effect;
}

IDirect3DTexture9* CPBloom::LoadTexture(const char* path, UINT levels) {
    CPFileReader reader(path);
    if (FAILED(reader.Load()) || reader.GetDataSize() <= 0) {
        ReportDXError(__LINE__, E_FAIL);
        CPLog::Instance().Print(0, "Render: the post-effect picture \"%s\" cannot be read\n", path);
        return nullptr;
    }
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
        m_device, reader.GetData(), static_cast<UINT>(reader.GetDataSize()), D3DX_DEFAULT, D3DX_DEFAULT, levels, 0,
        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 0, nullptr, nullptr,
        &texture);
    if (FAILED(hr) || !texture) {
        ReportDXError(__LINE__, FAILED(hr) ? hr : E_FAIL);
        if (texture) texture->Release();
        return nullptr;
    }
    return texture;
}

bool CPBloom::CreateTarget(UINT width, UINT height, D3DFORMAT format, Target& target) {
    HRESULT hr = m_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT,
                                         &target.texture, nullptr);
    if (FAILED(hr) || !target.texture) {
        target.texture = nullptr;
        ReportDXError(__LINE__, FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    hr = target.texture->GetSurfaceLevel(0, &target.surface);
    if (FAILED(hr) || !target.surface) {
        ReportDXError(__LINE__, FAILED(hr) ? hr : E_FAIL);
        target.Release();
        return false;
    }
    return true;
}

HRESULT CPBloom::CreateTargets() {
    HRESULT hr = m_device->GetRenderTarget(0, &m_backBuffer);
    if (FAILED(hr) || !m_backBuffer) {
        m_backBuffer = nullptr;
        ReportDXError(__LINE__, FAILED(hr) ? hr : E_FAIL);
        return FAILED(hr) ? hr : E_FAIL;
    }
    // A device without a depth buffer has none to keep; the passes then restore none.
    if (FAILED(m_device->GetDepthStencilSurface(&m_depthSurface))) m_depthSurface = nullptr;

    D3DSURFACE_DESC desc;
    hr = m_backBuffer->GetDesc(&desc);
    if (FAILED(hr)) {
        ReportDXError(__LINE__, hr);
        return hr;
    }
    m_right = static_cast<float>(desc.Width) - 0.5f;
    m_bottom = static_cast<float>(desc.Height) - 0.5f;
    MakeQuad(m_right, m_bottom, m_screenQuad);
    const UINT copyWidth = BlurSize(desc.Width), copyHeight = BlurSize(desc.Height);
    const bool quarter = QuarterLayer(desc.Width, desc.Height);
    const UINT blurWidth = LayerSize(desc.Width, quarter), blurHeight = LayerSize(desc.Height, quarter);
    MakeQuad(static_cast<float>(blurWidth) - 0.5f, static_cast<float>(blurHeight) - 0.5f, m_blurQuad);
    MakeQuad(static_cast<float>(copyWidth) - 0.5f, static_cast<float>(copyHeight) - 0.5f, m_referenceBlurQuad);

    bool made = CreateTarget(kSmallWidth, kSmallHeight, desc.Format, m_small);
    made = CreateTarget(kSmallWidth, kSmallHeight, desc.Format, m_second) && made;
    made = CreateTarget(blurWidth, blurHeight, desc.Format, m_blur) && made;
    made = CreateTarget(copyWidth, copyHeight, desc.Format, m_copy) && made;
    // The reference path's layer; without it that path draws the smaller layer.
    if (quarter) CreateTarget(copyWidth, copyHeight, desc.Format, m_referenceBlur);
    BuildBlurRegions(desc.Width, desc.Height, blurWidth, blurHeight);
    // The grain needs its alpha whatever the back buffer's format. Without it the bloom reads
    // the noise picture stretched, as the reference path does: the pass still runs.
    m_grainDrawn = false;
    m_blurCleared = false;
    if (m_noise) CreateTarget(desc.Width, desc.Height, D3DFMT_A8R8G8B8, m_grain);
    return made ? S_OK : E_FAIL;
}

void CPBloom::BuildBlurRegions(UINT frameWidth, UINT frameHeight, UINT blurWidth, UINT blurHeight) {
    m_blurRegion.clear();
    m_layerRegion.clear();
    m_blurWhole = true;
    // Only a mask whose alpha can be read says where the layer is clear.
    D3DSURFACE_DESC maskDesc;
    if (!m_mask || FAILED(m_mask->GetLevelDesc(0, &maskDesc)) || maskDesc.Format != D3DFMT_A8R8G8B8) return;
    const int mw = static_cast<int>(maskDesc.Width), mh = static_cast<int>(maskDesc.Height);
    const int bw = static_cast<int>(blurWidth), bh = static_cast<int>(blurHeight);
    const int fw = static_cast<int>(frameWidth), fh = static_cast<int>(frameHeight);
    if (mw <= 0 || mh <= 0 || bw <= 0 || bh <= 0 || fw <= 0 || fh <= 0) return;
    D3DLOCKED_RECT locked;
    if (FAILED(m_mask->LockRect(0, &locked, nullptr, D3DLOCK_READONLY)) || !locked.pBits) return;
    std::vector<std::uint8_t> maskSet(static_cast<std::size_t>(mw) * mh);
    for (int y = 0; y < mh; ++y) {
        const auto* row =
            static_cast<const std::uint8_t*>(locked.pBits) + static_cast<std::ptrdiff_t>(y) * locked.Pitch;
        for (int x = 0; x < mw; ++x) maskSet[static_cast<std::size_t>(y) * mw + x] = row[x * 4 + 3] != 0 ? 1 : 0;
    }
    m_mask->UnlockRect(0);

    // The blur target's texels whose alpha can be above 0, then the frame's pixels that read one.
    const std::vector<std::uint8_t> blurSet = ReadsAnySet(Coverage(maskSet, mw, mh), mw, mh, bw, bh);
    const Coverage blurCoverage(blurSet, bw, bh);
    const std::vector<std::uint8_t> layerSet = ReadsAnySet(blurCoverage, bw, bh, fw, fh);
    // Every texel such a pixel reads must be drawn, whatever its own alpha: each lies within
    // three texels of one whose alpha can be above 0.
    std::vector<std::uint8_t> blurDrawn(blurSet.size());
    for (int y = 0; y < bh; ++y)
        for (int x = 0; x < bw; ++x)
            blurDrawn[static_cast<std::size_t>(y) * bw + x] = blurCoverage.Any(x - 3, y - 3, x + 3, y + 3) ? 1 : 0;
    bool wholeBlur = false, wholeLayer = false;
    m_blurRegion = RegionTriangles(blurDrawn, bw, bh, wholeBlur);
    m_layerRegion = RegionTriangles(layerSet, fw, fh, wholeLayer);
    // Both whole or both parts: the blur target holds every texel the layer reads either way.
    m_blurWhole = wholeBlur && wholeLayer;
    if (m_blurWhole) {
        m_blurRegion.clear();
        m_layerRegion.clear();
    }
}

void CPBloom::ReleaseEffectsAndTextures() {
    ReleaseAndClear(m_bloomEffect);
    ReleaseAndClear(m_secondEffect);
    ReleaseAndClear(m_blurEffect);
    ReleaseAndClear(m_mask);
    ReleaseAndClear(m_noise);
    m_bloomParameters.clear();
    m_secondParameters.clear();
    m_blurParameters.clear();
}

void CPBloom::ReleaseTargets() {
    // The effects may still hold the targets as texture parameters: they go first.
    ReleaseEffectsAndTextures();
    m_small.Release();
    m_second.Release();
    m_blur.Release();
    m_referenceBlur.Release();
    m_copy.Release();
    m_grain.Release();
    m_grainDrawn = false;
    m_blurCleared = false;
    m_blurRegion.clear();
    m_layerRegion.clear();
    m_blurWhole = true;
    ReleaseAndClear(m_backBuffer);
    ReleaseAndClear(m_depthSurface);
}

void CPBloom::Release() { ReleaseEffectsAndTextures(); }

// ---------------------------------------------------------------------------------------------
// The passes

float CPBloom::SpeedRatio() {
    IPRaceWorld& world = GetRaceWorld();
    if (!world.HasLevel()) return 0.0f;
    float velocity[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!world.GetHumanVelocity(velocity)) return 0.0f;
    const double length =
        std::sqrt(static_cast<double>(velocity[0]) * velocity[0] + static_cast<double>(velocity[1]) * velocity[1] +
                  static_cast<double>(velocity[2]) * velocity[2]);
    const double ratio = length * kSpeedScale;
    // A broken velocity (NaN) blurs nothing rather than everything.
    if (!(ratio > 0.0)) return 0.0f;
    return ratio >= 1.0 ? 1.0f : static_cast<float>(ratio);
}

void CPBloom::SetPostState() {
    IDirect3DDevice9* d = m_device;
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    for (DWORD s = 0; s < 2; ++s) {
        d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    d->SetFVF(SPScreenVertexFVF);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
}

void CPBloom::RestoreState() {
    IDirect3DDevice9* d = m_device;
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // The targets are not left bound: they go away at the next reset.
    d->SetTexture(0, nullptr);
    d->SetFVF(SPVertexFVF);
    if (CPRender* render = GetRender()) render->SetTextureFilters();
}

void CPBloom::DrawQuad(const SPScreenVertex* quad) {
    const HRESULT hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SPScreenVertex));
    if (FAILED(hr)) ReportDXError(__LINE__, hr);
}

void CPBloom::DrawRegion(const std::vector<SPScreenVertex>& region, const SPScreenVertex* quad) {
    // The reference path's layer is drawn whole; the regions are the smaller layer's.
    if (m_blurWhole || m_reference || &LayerTarget() == &m_referenceBlur) {
        DrawQuad(quad);
        return;
    }
    // A mask clear everywhere: the layer would leave every pixel as it was.
    if (region.empty()) return;
    const HRESULT hr = m_device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(region.size() / 3),
                                                 region.data(), sizeof(SPScreenVertex));
    if (FAILED(hr)) ReportDXError(__LINE__, hr);
}

void CPBloom::DrawPasses(ID3DXEffect* effect, const SPScreenVertex* quad, const std::vector<SPScreenVertex>* region) {
    UINT passes = 0;
    HRESULT hr = effect->Begin(&passes, 0);
    if (FAILED(hr)) {
        ReportDXError(__LINE__, hr);
        return;
    }
    for (UINT p = 0; p < passes; ++p) {
        hr = effect->BeginPass(p);
        if (FAILED(hr)) {
            ReportDXError(__LINE__, hr);
            continue;
        }
        if (region)
            DrawRegion(*region, quad);
        else
            DrawQuad(quad);
        effect->EndPass();
    }
    effect->End();
}

void CPBloom::RunEffect(ID3DXEffect* effect, const std::vector<D3DXHANDLE>& parameters, IDirect3DBaseTexture9* texture,
                        const SPScreenVertex* quad) {
    for (D3DXHANDLE parameter : parameters) effect->SetTexture(parameter, texture);
    DrawPasses(effect, quad);
}

bool CPBloom::BlurReady() const {
    // Without its effect or its targets the pass draws nothing.
    return m_enabled && g_blur != 0 && m_device && m_blurEffect && m_backBuffer && m_blur.IsMade() && m_copy.IsMade();
}

bool CPBloom::BloomReady() const {
    return m_enabled && m_device && m_bloomEffect && m_secondEffect && m_backBuffer && m_small.IsMade() &&
           m_second.IsMade();
}

bool CPBloom::BlurShows() {
    const float ratio = SpeedRatio();
    m_blurEffect->SetFloat("SpeedRatio", ratio);
    // At rest the layer's alpha (the mask's times the ratio) is 0 everywhere: laid over, it would
    // leave every pixel as it was, so it is not drawn at all.
    if (!(ratio > 0.0f)) return false;
    // Nor when the mask is clear everywhere.
    return m_blurWhole || !m_layerRegion.empty() || m_reference;
}

const CPBloom::Target& CPBloom::LayerTarget() const {
    // The reference frame (KORVAXA_REFERENCE_RENDER) draws the layer as before too, so that the
    // race's pictures can be compared with it.
    return (m_reference || IsReferenceRender()) && m_referenceBlur.IsMade() ? m_referenceBlur : m_blur;
}

void CPBloom::DrawBlurLayer() {
    IDirect3DDevice9* d = m_device;
    {
        const SPRenderStage stage(d, "blur_copy");
        const HRESULT hr = d->StretchRect(m_backBuffer, nullptr, m_copy.surface, nullptr, D3DTEXF_LINEAR);
        if (FAILED(hr)) ReportDXError(__LINE__, hr);
    }
    const SPRenderStage stage(d, "blur_layer");
    const Target& layer = LayerTarget();
    d->SetRenderTarget(0, layer.surface);
    // The target needs no depth, and a depth buffer smaller than the target would clip it.
    d->SetDepthStencilSurface(nullptr);

    m_blurEffect->SetTexture("tex0", m_copy.texture);
    m_blurEffect->SetTexture("tex1", m_mask);
    m_blurEffect->SetInt("Forward", 1);
    m_blurEffect->SetFloat("fx", g_effectFx);
    m_blurEffect->SetFloat("fy", g_effectFy);
    DrawPasses(m_blurEffect, &layer == &m_blur ? m_blurQuad : m_referenceBlurQuad, &m_blurRegion);
}

void CPBloom::RadialBlur() {
    if (!BlurReady() || !BlurShows()) return;
    IDirect3DDevice9* d = m_device;

    SetPostState();
    DrawBlurLayer();
    d->SetDepthStencilSurface(m_depthSurface);
    d->SetRenderTarget(0, m_backBuffer);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTexture(0, LayerTarget().texture);
    {
        const SPRenderStage stage(d, "blur_composite");
        DrawRegion(m_layerRegion, m_screenQuad);
    }

    RestoreState();
}

void CPBloom::Bloom() {
    if (!BloomReady()) return;
    IDirect3DDevice9* d = m_device;

    SetPostState();
    {
        const SPRenderStage stage(d, "bloom_shrink");
        const HRESULT hr = d->StretchRect(m_backBuffer, nullptr, m_small.surface, nullptr, D3DTEXF_LINEAR);
        if (FAILED(hr)) ReportDXError(__LINE__, hr);
    }
    d->SetDepthStencilSurface(nullptr);
    DrawGlow();

    d->SetDepthStencilSurface(m_depthSurface);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderTarget(0, m_backBuffer);
    if (m_noise) {
        const SPRenderStage stage(d, "bloom_composite");
        AddGlowAndGrain(nullptr);
    } else {
        // Added over the frame (the glow times itself); without the grain's picture the grain is
        // left out: its quad would be plain white and opaque.
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCCOLOR);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        d->SetTexture(0, m_small.texture);
        DrawQuad(m_screenQuad);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    RestoreState();
}

void CPBloom::DrawGlow() {
    IDirect3DDevice9* d = m_device;
    const SPRenderStage stage(d, "bloom_glow");
    // Bright pass from the shrunk frame into the second target, then the blur back: each pass
    // reads one target and draws into the other.
    d->SetRenderTarget(0, m_second.surface);
    RunEffect(m_bloomEffect, m_bloomParameters, m_small.texture, m_smallQuad);
    d->SetRenderTarget(0, m_small.surface);
    RunEffect(m_secondEffect, m_secondParameters, m_second.texture, m_smallQuad);
    if (m_noise && m_grain.IsMade() && !m_grainDrawn && !m_reference) DrawGrainPicture();
}

void CPBloom::RadialBlurAndBloom() {
    // The folded pass lays the layer, the glow and the grain together; without the grain's
    // picture, on the reference path or with either pass unable to run, the two run one by one.
    if (m_reference || !m_noise || !BlurReady() || !BloomReady()) {
        RadialBlur();
        Bloom();
        return;
    }
    if (!BlurShows()) {
        Bloom();
        return;
    }
    IDirect3DDevice9* d = m_device;
    SetPostState();
    // The blur draws only its region; the rest of its target must hold alpha 0, which the
    // folded pass reads there (the composite of the two passes apart never reads it).
    if (!m_blurCleared) {
        d->SetRenderTarget(0, m_blur.surface);
        d->SetDepthStencilSurface(nullptr);
        const HRESULT hr = d->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000, 1.0f, 0);
        if (FAILED(hr)) ReportDXError(__LINE__, hr);
        m_blurCleared = true;
    }
    DrawBlurLayer();
    // The bloom's input is the frame with the layer laid over it: here the frame shrunk, and the
    // layer laid over that at the shrunk size, as the composite lays it over the whole frame.
    {
        const SPRenderStage stage(d, "bloom_shrink");
        const HRESULT hr = d->StretchRect(m_backBuffer, nullptr, m_small.surface, nullptr, D3DTEXF_LINEAR);
        if (FAILED(hr)) ReportDXError(__LINE__, hr);
        d->SetRenderTarget(0, m_small.surface);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d->SetTexture(0, LayerTarget().texture);
        DrawQuad(m_smallQuad);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    }
    DrawGlow();

    d->SetDepthStencilSurface(m_depthSurface);
    d->SetRenderTarget(0, m_backBuffer);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    {
        const SPRenderStage stage(d, "folded_composite");
        AddGlowAndGrain(LayerTarget().texture);
    }
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);

    RestoreState();
}

void CPBloom::DrawGrainPicture() {
    // The noise stretched over the frame's size with linear filtering, as the reference path
    // reads it at every pixel of every frame: the same quad, the same texture coordinates and
    // filter, so each texel of the picture holds what that read gives at its pixel. Nothing
    // may leave holes in it: no blending, alpha test, culling, scissor or masked channel.
    IDirect3DDevice9* d = m_device;
    struct SavedState {
        D3DRENDERSTATETYPE type;
        DWORD value;
    };
    SavedState states[] = {{D3DRS_ALPHABLENDENABLE, 0},  {D3DRS_ALPHATESTENABLE, 0}, {D3DRS_CULLMODE, 0},
                           {D3DRS_SCISSORTESTENABLE, 0}, {D3DRS_STENCILENABLE, 0},   {D3DRS_COLORWRITEENABLE, 0}};
    for (SavedState& state : states) d->GetRenderState(state.type, &state.value);
    struct SavedStage {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    };
    SavedStage stages[] = {{0, D3DTSS_COLOROP, 0},   {0, D3DTSS_COLORARG1, 0},     {0, D3DTSS_ALPHAOP, 0},
                           {0, D3DTSS_ALPHAARG1, 0}, {0, D3DTSS_TEXCOORDINDEX, 0}, {0, D3DTSS_TEXTURETRANSFORMFLAGS, 0},
                           {1, D3DTSS_COLOROP, 0},   {1, D3DTSS_ALPHAOP, 0}};
    for (SavedStage& stage : stages) d->GetTextureStageState(stage.stage, stage.type, &stage.value);

    d->SetRenderTarget(0, m_grain.surface);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    d->SetTexture(0, m_noise);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    DrawQuad(m_screenQuad);
    m_grainDrawn = true;

    for (const SavedState& state : states) d->SetRenderState(state.type, state.value);
    for (const SavedStage& stage : stages) d->SetTextureStageState(stage.stage, stage.type, stage.value);
}

void CPBloom::AddGlowAndGrain(IDirect3DTexture9* layer) {
    // One pass over the frame for what were two: the glow added (frame + glow x glow), then the
    // grain laid over with its alpha g. Together: frame x (1 - g) + [glow x glow x (1 - g) +
    // grain x g], which the stages compute as the source colour (stage 0 squares the glow, the
    // grain's stage mixes it in by its alpha and hands that alpha on) and the blend ONE,
    // INVSRCALPHA adds to the frame. A full-screen pass costs the software renderer as much as
    // the bloom's small passes together.
    //
    // With the radial blur's layer (colour b, alpha a) folded in, the frame first becomes
    // frame x (1 - a) + b x a; the whole is then frame x (1 - a)(1 - g) + [(glow x glow + b x a)
    // x (1 - g) + grain x g]: a stage between adds b x a to the squared glow, and the grain's
    // stage hands on 1 - (1 - a)(1 - g) = a + g - a x g as the alpha.
    IDirect3DDevice9* d = m_device;
    struct Saved {
        DWORD stage;
        D3DTEXTURESTAGESTATETYPE type;
        DWORD value;
    };
    Saved saved[] = {
        {0, D3DTSS_COLOROP, 0},   {0, D3DTSS_COLORARG1, 0},     {0, D3DTSS_COLORARG2, 0},     {1, D3DTSS_COLOROP, 0},
        {1, D3DTSS_COLORARG0, 0}, {1, D3DTSS_COLORARG1, 0},     {1, D3DTSS_COLORARG2, 0},     {1, D3DTSS_ALPHAOP, 0},
        {1, D3DTSS_ALPHAARG1, 0}, {1, D3DTSS_ALPHAARG2, 0},     {1, D3DTSS_TEXCOORDINDEX, 0}, {2, D3DTSS_COLOROP, 0},
        {2, D3DTSS_COLORARG1, 0}, {2, D3DTSS_COLORARG2, 0},     {2, D3DTSS_ALPHAOP, 0},       {2, D3DTSS_ALPHAARG1, 0},
        {2, D3DTSS_ALPHAARG2, 0}, {2, D3DTSS_TEXCOORDINDEX, 0}, {3, D3DTSS_COLOROP, 0},       {3, D3DTSS_ALPHAOP, 0}};
    for (Saved& state : saved) d->GetTextureStageState(state.stage, state.type, &state.value);
    D3DSAMPLERSTATETYPE samplerTypes[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER,
                                          D3DSAMP_MIPFILTER};
    DWORD samplerValues[2][std::size(samplerTypes)] = {};
    for (DWORD s = 1; s <= 2; ++s)
        for (std::size_t i = 0; i < std::size(samplerTypes); ++i)
            d->GetSamplerState(s, samplerTypes[i], &samplerValues[s - 1][i]);
    // The frame-sized grain is read at its texel centres: unfiltered, it gives the same values
    // as the filtered stretched read it was drawn from, without the filter's work per pixel.
    const bool onePicture = m_grainDrawn && !m_reference;

    d->SetTexture(0, m_small.texture);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
    if (layer) {
        // glow x glow + b x a, and a handed on; the layer read as the composite reads it.
        d->SetTexture(1, layer);
        d->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD);
        d->SetTextureStageState(1, D3DTSS_COLORARG0, D3DTA_CURRENT);
        d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
        d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    }
    const DWORD g = layer ? 2 : 1;
    d->SetTexture(g, onePicture ? static_cast<IDirect3DTexture9*>(m_grain.texture) : m_noise);
    d->SetTextureStageState(g, D3DTSS_TEXCOORDINDEX, 0);
    d->SetTextureStageState(g, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    d->SetTextureStageState(g, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(g, D3DTSS_COLORARG2, D3DTA_CURRENT);
    if (layer) {
        d->SetTextureStageState(g, D3DTSS_ALPHAOP, D3DTOP_ADDSMOOTH);
        d->SetTextureStageState(g, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(g, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    } else {
        d->SetTextureStageState(g, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(g, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
    d->SetSamplerState(g, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(g, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    if (onePicture) {
        d->SetSamplerState(g, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        d->SetSamplerState(g, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        d->SetSamplerState(g, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    d->SetTextureStageState(g + 1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(g + 1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    DrawQuad(m_screenQuad);

    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    for (DWORD s = 1; s <= 2; ++s)
        for (std::size_t i = 0; i < std::size(samplerTypes); ++i)
            d->SetSamplerState(s, samplerTypes[i], samplerValues[s - 1][i]);
    d->SetTexture(1, nullptr);
    if (layer) d->SetTexture(2, nullptr);
    for (const Saved& state : saved) d->SetTextureStageState(state.stage, state.type, state.value);
}
