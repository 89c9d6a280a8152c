#pragma once
// The renderer's post-processing member: two full-screen passes the frame runs in the middle
// of its group loop, so that the 3D scene drawn before them is processed and the screen layer
// drawn after them is not.
//
// The radial blur copies the frame at half its width and height, draws a speed-dependent blur
// of the copy around the blur centre into a target of that size, or of a quarter of the
// frame's on large frames (blur_2.fx, with a mask that
// keeps the middle of the screen sharp) and lays it over the frame, stretched, with the target's
// alpha; at rest it draws nothing, as its layer would be clear. The bloom shrinks the frame into
// a 256 x 192 target, runs a bright pass into a second target of that size (bloom.fx) and a
// blur back into the first (bloom2.fx) - no pass ever reads the surface it draws into - adds the
// result over the frame and lays a fine noise over it, both in one pass.
//
// The grain is read one to one: the noise picture, stretched over the frame with linear
// filtering, is drawn once after each reset into a picture of the frame's size, which the
// bloom's last pass reads at its texel centres, unfiltered. The values it reads are those the
// stretched read gave (the same filter at the same places), without filtering at every pixel.
//
// The radial blur's layer is clear wherever its mask is (the middle of the screen): after each
// reset the mask's alpha is read, and the blur and its composite leave out the largest
// rectangle holding no pixel whose layer alpha can be above 0 - a frame pixel reads 2 x 2
// texels of the blur target, each of which reads 2 x 2 texels of the mask, and the rectangle
// keeps a margin inside both. There the composite would blend with alpha 0 and leave the frame
// as it was. A mask that cannot be read (another format, none at all) gives the whole frame;
// one clear everywhere, nothing.
//
// When the frame draws nothing between the two, they run together (RadialBlurAndBloom): the
// blur's layer is laid over the shrunk frame for the bloom's input instead of over the frame, and
// the frame takes the layer, the glow and the grain in one full-screen pass instead of two. The
// picture differs by a rounding step (the layer over the frame is no longer stored at 8 bits
// before the glow is added) and, where the frame glows, by a few steps (the glow's input is the
// shrunk frame with the layer laid over it, not the laid-over frame shrunk).
//
// Both work below the frame's resolution because they are blurs: the software renderer spends
// its time per pixel drawn, and a full-size blur cost three times the scene itself. The shaders'
// taps are placed in fractions of the picture, so the glow and the smear reach as far across
// the screen at any target size.
//
// Device objects are released before a reset and made again after it; errors are reported as
// "Render\Bloom".

#include <vector>

#include "Platform/Effects/D3DXEffect.h"
#include "Platform/Graphics/D3D9.h"
#include "Render/PRenderSeams.h"
#include "Render/SPVertex.h"

class CPBloom : public IPPostEffects {
public:
    static constexpr UINT kSmallWidth = 256;
    static constexpr UINT kSmallHeight = 192;
    // The radial blur's copy of the frame for a frame side: half of it, at least one pixel.
    static constexpr UINT BlurSize(UINT frameSide) { return frameSide > 1 ? (frameSide + 1) / 2 : 1; }
    // The side of the target the blur's taps draw into: a quarter of the frame's side when that
    // leaves at least 320 x 180 texels, else half of it as the copy. At a quarter each texel
    // centre lies on a corner between four of the copy's texels, so its linear reads average
    // them; the smear runs along the lines through the centre, and across them the layer is
    // stretched with linear filtering over the frame, so the coarser layer is not seen.
    static constexpr bool QuarterLayer(UINT frameWidth, UINT frameHeight) {
        return frameWidth >= 1280 && frameHeight >= 720;
    }
    static constexpr UINT LayerSize(UINT frameSide, bool quarter) {
        return quarter ? BlurSize(BlurSize(frameSide)) : BlurSize(frameSide);
    }

    CPBloom();
    ~CPBloom() override;
    CPBloom(const CPBloom&) = delete;
    CPBloom& operator=(const CPBloom&) = delete;

    // Loads the effects and pictures and makes the targets for the device's current back
    // buffer. E_FAIL without a device or without pixel shader 2.0 (nothing is made). A file
    // that cannot be loaded is logged and leaves its object null.
    HRESULT Init(IDirect3DDevice9* device) override;
    // Every device object: targets, kept surfaces, effects, pictures.
    void ReleaseTargets() override;
    // The effects and pictures.
    void Release() override;
    void RadialBlur() override;
    void Bloom() override;
    // Both, when nothing is drawn between them: the blur's layer is laid over the shrunk frame
    // for the bloom's input and folded into the bloom's last pass, so that one full-screen pass
    // does what two did (see AddGlowAndGrain). The reference path runs the two one by one.
    void RadialBlurAndBloom() override;

    // The blur's strength from the human racer's speed: 0 without a level or a racer, else the
    // length of the car's velocity x 0.05, clamped to [0, 1].
    static float SpeedRatio();

    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }

    // What Init made, for the frame's tests and tools.
    const SPScreenVertex* GetScreenQuad() const { return m_screenQuad; }
    const SPScreenVertex* GetSmallQuad() const { return m_smallQuad; }
    const SPScreenVertex* GetBlurQuad() const { return m_blurQuad; }
    IDirect3DTexture9* GetSmallTarget() const { return m_small.texture; }
    IDirect3DTexture9* GetSecondTarget() const { return m_second.texture; }
    IDirect3DTexture9* GetBlurTarget() const { return m_blur.texture; }
    // The reference path's layer at half the frame's size, made only when the layer is smaller.
    IDirect3DTexture9* GetReferenceBlurTarget() const { return m_referenceBlur.texture; }
    IDirect3DTexture9* GetCopyTarget() const { return m_copy.texture; }
    IDirect3DTexture9* GetMaskTexture() const { return m_mask; }
    IDirect3DTexture9* GetNoiseTexture() const { return m_noise; }
    // The grain at the frame's size (null without the noise picture or when it cannot be made).
    IDirect3DTexture9* GetGrainTarget() const { return m_grain.texture; }

    // The reference path: the grain stretched and filtered from the noise picture at every
    // frame, as before the frame-sized picture existed, and the blur's taps at half the
    // frame's size. For the picture tests, which compare
    // the two; the game never turns it on.
    void SetReferencePath(bool on) { m_reference = on; }
    ID3DXEffect* GetBloomEffect() const { return m_bloomEffect; }
    ID3DXEffect* GetSecondBloomEffect() const { return m_secondEffect; }
    ID3DXEffect* GetBlurEffect() const { return m_blurEffect; }
    const std::vector<D3DXHANDLE>& GetBloomParameters() const { return m_bloomParameters; }
    const std::vector<D3DXHANDLE>& GetSecondBloomParameters() const { return m_secondParameters; }
    const std::vector<D3DXHANDLE>& GetBlurParameters() const { return m_blurParameters; }
    // The radial blur's drawn areas as triangle lists, in the blur target and over the frame;
    // unused when the blur covers the whole of both (drawn with the quad tables then).
    bool IsBlurWhole() const { return m_blurWhole; }
    const std::vector<SPScreenVertex>& GetBlurRegion() const { return m_blurRegion; }
    const std::vector<SPScreenVertex>& GetLayerRegion() const { return m_layerRegion; }

private:
    // A render-target texture and its level-0 surface.
    struct Target {
        IDirect3DTexture9* texture = nullptr;
        IDirect3DSurface9* surface = nullptr;
        void Release();
        bool IsMade() const { return texture && surface; }
    };

    HRESULT CreateTargets();
    bool CreateTarget(UINT width, UINT height, D3DFORMAT format, Target& target);
    // Loads an effect through the file layer with its first valid technique and collects its
    // texture parameters in declaration order; null (logged) when it cannot be built.
    ID3DXEffect* LoadEffect(const char* path, std::vector<D3DXHANDLE>& textureParameters);
    // A picture with that many mip levels (D3DX_DEFAULT: the whole chain).
    IDirect3DTexture9* LoadTexture(const char* path, UINT levels);
    // Binds every texture parameter to the texture, then draws the quad with each pass.
    void RunEffect(ID3DXEffect* effect, const std::vector<D3DXHANDLE>& parameters, IDirect3DBaseTexture9* texture,
                   const SPScreenVertex* quad);
    void DrawPasses(ID3DXEffect* effect, const SPScreenVertex* quad,
                    const std::vector<SPScreenVertex>* region = nullptr);
    void DrawQuad(const SPScreenVertex* quad);
    // Whether each pass has what it needs to run.
    bool BlurReady() const;
    bool BloomReady() const;
    // Sets the blur's speed ratio; whether its layer changes any pixel this frame.
    bool BlurShows();
    // The target the blur's taps draw into: the reference path's when it runs and was made.
    const Target& LayerTarget() const;
    // The frame copied at half size and smeared into the blur's target, over its region.
    void DrawBlurLayer();
    // The bright pass and the blur of the shrunk frame, leaving the glow in the small target.
    void DrawGlow();
    // The bloom's last pass: the glow and the grain laid over the frame together, and with them
    // the radial blur's layer when it is given.
    void AddGlowAndGrain(IDirect3DTexture9* layer);
    // Draws the noise picture stretched over the grain target, once after each reset.
    void DrawGrainPicture();
    // The radial blur's regions for these sizes, from the mask's alpha.
    void BuildBlurRegions(UINT frameWidth, UINT frameHeight, UINT blurWidth, UINT blurHeight);
    // The region's triangles, or the quad when the region is the whole target.
    void DrawRegion(const std::vector<SPScreenVertex>& region, const SPScreenVertex* quad);
    void SetPostState();
    void RestoreState();
    void ReleaseEffectsAndTextures();
    static void MakeQuad(float right, float bottom, SPScreenVertex out[4]);

    IDirect3DDevice9* m_device = nullptr;
    Target m_small;
    Target m_second;
    Target m_blur;
    Target m_referenceBlur;
    Target m_copy;
    Target m_grain;
    bool m_grainDrawn = false;
    // Whether the blur target was cleared since it was made (the folded pass reads all of it).
    bool m_blurCleared = false;
    bool m_reference = false;
    IDirect3DSurface9* m_backBuffer = nullptr;
    IDirect3DSurface9* m_depthSurface = nullptr;
    IDirect3DTexture9* m_mask = nullptr;
    IDirect3DTexture9* m_noise = nullptr;
    ID3DXEffect* m_bloomEffect = nullptr;
    ID3DXEffect* m_secondEffect = nullptr;
    ID3DXEffect* m_blurEffect = nullptr;
    std::vector<D3DXHANDLE> m_bloomParameters;
    std::vector<D3DXHANDLE> m_secondParameters;
    std::vector<D3DXHANDLE> m_blurParameters;
    float m_right = 1024.0f - 0.5f;
    float m_bottom = 768.0f - 0.5f;
    SPScreenVertex m_screenQuad[4];
    SPScreenVertex m_smallQuad[4];
    SPScreenVertex m_blurQuad[4];
    SPScreenVertex m_referenceBlurQuad[4];
    std::vector<SPScreenVertex> m_blurRegion;
    std::vector<SPScreenVertex> m_layerRegion;
    bool m_blurWhole = true;
    bool m_enabled = true;
};
