/*
 * Drives the Direct3D 9 frame: creates the device and its default states, then each frame draws
 * render groups, kept in RenderKey order, through their effects, materials and batches. Render
 * fills the vertex ring from the registered blocks, clears, lays down depth for the groups before
 * the radial blur unless this is the reference render, draws the sky, walks the groups with the
 * post effects run at their keys, then fades, captures and presents. QueueMaterial builds a group
 * → effect → material tree with reference counts; DrawGroup and EndOfFrameGroups remove entries
 * that stay unused for more than kIdleFrames. It also resets the device, draws the loading screen,
 * shares static buffers by name and clips decals to ground triangles.
 */
#include "Render/PRender.h"
#include "Framework/TaskPriorities.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "Framework/PApplication.h"
#include "Framework/PFileReader.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Framework/StringUtils.h"
#include "Platform/Image/D3DXTexture.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/NumberText.h"
#include "Render/FrameCapture.h"
#include "Render/PEffect.h"
#include "Render/PEffectCache.h"
#include "Render/PEffectManager.h"
#include "Render/PIVBlock.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRenderBlock.h"
#include "Render/PRenderObject.h"
#include "Render/PTexture.h"
#include "Render/RenderStages.h"
#include "Render/RenderSupport.h"

namespace {

// The renderer the constructor registered; a destructor clears it only if it is still that
// instance.
CPRender* g_render = nullptr;

// Groups at or past this key are drawn after the radial blur and are left out of the depth pass.
constexpr RenderKey kRadialBlurKey = 120;
// Groups at or past this key are drawn after the bloom; Start gives the group at this key the
// screen camera.
constexpr RenderKey kBloomKey = 195;
// How many frames an effect or material entry may stay unused before DrawGroup removes it.
constexpr int kIdleFrames = 10;

// Indexed the same way DrawLoadingScreen uses m_loadingTextures: [1] over the widest quad, [0]
// over the middle one, [2] as the progress bar.
const char* const kLoadingTextures[3] = {"data\\textures\\back_load.jpg", "data\\textures\\back_all.jpg",
                                         "data\\textures\\load.tga"};

// Made once: the frame sets WORLD to identity several times.
const D3DXMATRIX& Identity() {
    // The lambda runs once, on the first call; the returned reference stays valid for the whole
    // run, so its address can go to SetTransform.
    static const D3DXMATRIX identity = [] {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        return m;
    }();
    return identity;
}

// Copies the bytes into the whole buffer (a managed vertex or index buffer).
template <class Buffer>
HRESULT Upload(Buffer* buffer, const void* data, UINT bytes) {
    void* p = nullptr;
    // Offset 0 and size 0 lock the whole buffer, so bytes must not be more than the buffer's size.
    const HRESULT hr = buffer->Lock(0, 0, &p, 0);
    if (FAILED(hr)) return hr;
    // A lock that succeeds without giving a pointer copies nothing, is still unlocked and reports
    // E_FAIL.
    if (p) std::memcpy(p, data, bytes);
    buffer->Unlock();
    return p ? D3D_OK : E_FAIL;
}

// Every report names this file together with the caller's __LINE__.
void ReportDXError(int line, HRESULT hr) { ::ReportDXError("Render\\PRender", line, hr); }

// The measured stage an effect's drawing in a group belongs to (KORVAXA_RENDER_STAGES).
const char* StageOf(RenderKey key, const CPEffect* effect) {
    // Checked in this order: the two exact keys, then any key from kBloomKey up, then an effect
    // whose lowercased name begins with road.fx; e.g. an effect named Road.FX in group 40 counts
    // as road.
    if (key == 17) return "terrain";
    if (key == 60) return "car_shadows";
    if (key >= kBloomKey) return "screen_layer";
    if (effect && Lowered(effect->GetName()).rfind("road.fx", 0) == 0) return "road";
    return "objects";
}

// Frames apart, compared unsigned as the frame counter wraps.
bool IdleTooLong(int now, int last) {
    // Unsigned subtraction keeps the gap right across wraparound: now 2 and last -3 give 5, which
    // is not idle. The gap must exceed kIdleFrames, so exactly 10 frames is kept, and a last frame
    // ahead of now gives a huge gap and counts as idle.
    return static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(last) > static_cast<std::uint32_t>(kIdleFrames);
}

} // namespace

CPRender* GetRender() { return g_render; }

// Each pointer is released only if set, so a record whose second buffer was never made is torn
// down without touching it.
SPStaticBuffer::~SPStaticBuffer() {
    if (vertexBuffer) vertexBuffer->Release();
    if (indexBuffer) indexBuffer->Release();
    vertexBuffer = nullptr;
    indexBuffer = nullptr;
}

// Starts with the base post-effect object; SetPostEffects puts the same kind of object in place of
// a null argument.
CPRender::CPRender() : m_postEffects(std::make_unique<IPPostEffects>()) {
    for (D3DLIGHT9& light : m_lights) light = D3DLIGHT9();
    m_sunLight = D3DLIGHT9();
    SetPriority(TaskPriority::kRenderer);
    // The most recently constructed renderer becomes the one GetRender returns.
    g_render = this;
}

CPRender::~CPRender() {
    // Post-effect targets are released while the device that made them still exists.
    if (m_postEffects) m_postEffects->ReleaseTargets();
    m_screenCamera = nullptr;
    m_renderBlock = nullptr;
    m_shadowMaterial = nullptr;
    m_groups.clear();
    m_staticBuffers.clear();
    m_drawList.clear();
    m_debugLines.clear();
    for (IDirect3DTexture9*& texture : m_loadingTextures) {
        if (texture) texture->Release();
        texture = nullptr;
    }
    // The device is released before the Direct3D object that created it.
    if (m_device) m_device->Release();
    if (m_direct3D) m_direct3D->Release();
    m_device = nullptr;
    m_direct3D = nullptr;
    if (GetMaterialHost() == this) SetMaterialHost(nullptr);
    if (g_render == this) g_render = nullptr;
}

void CPRender::SetPostEffects(std::unique_ptr<IPPostEffects> postEffects) {
    m_postEffects = postEffects ? std::move(postEffects) : std::make_unique<IPPostEffects>();
}

CPSmartPtr<CPRenderBlock> CPRender::GetRenderBlock() const { return m_renderBlock; }

// ---------------------------------------------------------------------------------------------
// Start, device creation, states

bool CPRender::Start() {
    // Each failure below calls SetRunning(false) so the task stops, and returns false.
    if (!IPTask::Start()) return false;
    m_trianglesDrawn = 0;
    m_drawCalls = 0;
    // D3D_SDK_VERSION ties the interface to the headers this was built with; null means no usable
    // runtime.
    m_direct3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!m_direct3D) {
        SetRunning(false);
        return false;
    }
    const HRESULT hr = CreateDevice();
    if (FAILED(hr)) {
        ReportDXError(__LINE__, hr);
        SetRunning(false);
        return false;
    }
    // Materials, effects and textures are made on this device from now on.
    SetMaterialHost(this);

    // If Init fails the block is dropped, and Render returns at once while m_renderBlock is null.
    m_renderBlock = new CPRenderBlock(m_device);
    if (!m_renderBlock->Init(false, g_static != 0 ? 2 : 4, 0, 0)) {
        // Every later frame would draw through a ring that does not exist.
        CPLog::Instance().Print(0, "CPRender: the vertex-buffer ring cannot be created\n");
        m_renderBlock = nullptr;
        SetRunning(false);
        return false;
    }

    D3DCAPS9 caps;
    m_device->GetDeviceCaps(&caps);
    // Pixel shader versions carry 0xFFFF in the high word, so this is true for 2.0 and later;
    // RunPostEffect runs the post effects only while it holds.
    m_pixelShader20 = caps.PixelShaderVersion >= 0xFFFF0200u;
    m_maxAnisotropy = caps.MaxAnisotropy;

    SetDefaultStates();

    // Left 0, right the screen width, bottom the height, top 0: the origin is at the top left and
    // y grows downward, so screen-layer groups draw in pixels.
    m_screenCamera = new CPBaseCamera();
    D3DXMATRIX ortho;
    D3DXMatrixOrthoOffCenterLH(&ortho, 0.0f, static_cast<float>(g_screenWidth), static_cast<float>(g_screenHeight),
                               0.0f, 0.0f, 1.0f);
    m_screenCamera->SetMatrix(ortho);
    // SetGroupCamera adds a reference to the group at kBloomKey, so EndOfFrameGroups keeps it and
    // it reaches the group walk each frame even without screen-layer materials.
    SetGroupCamera(kBloomKey, m_screenCamera);

    if (CPEffectManager* manager = GetEffectManager()) manager->GetMaterial(m_shadowMaterial, 16, "shad2.fx", {});

    // One empty black frame is presented before anything else is drawn.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    m_device->BeginScene();
    m_device->EndScene();
    m_device->Present(nullptr, nullptr, nullptr, nullptr);

    g_skyDevice = m_device;
    m_postEffects->Init(m_device);
    return true;
}

HRESULT CPRender::CreateDevice() {
    // Zeroing first leaves every field not set below at 0, e.g. D3DMULTISAMPLE_NONE in windowed
    // mode.
    m_presentParameters = D3DPRESENT_PARAMETERS();
    m_presentParameters.EnableAutoDepthStencil = TRUE;
    m_presentParameters.AutoDepthStencilFormat = D3DFMT_D16;
    m_presentParameters.BackBufferCount = 1;

    D3DCAPS9 caps;
    m_direct3D->GetDeviceCaps(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, &caps);
    // Hardware vertex processing only when the HAL reports hardware transform and lighting.
    m_behaviourFlags = (caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) ? D3DCREATE_HARDWARE_VERTEXPROCESSING
                                                                       : D3DCREATE_SOFTWARE_VERTEXPROCESSING;
    CPTaskKernel* kernel = CPTaskKernel::GetInstance();
    HWND window = kernel ? kernel->GetMainWindow() : nullptr;
    m_multisample = false;
    m_multisampleQuality = 0;

    // Windowed: an A8R8G8B8 back buffer at the configured size, no multisampling, presented
    // without waiting for the vertical retrace.
    if (g_fullScreen == 0) {
        m_presentParameters.Windowed = TRUE;
        m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
        m_presentParameters.BackBufferFormat = D3DFMT_A8R8G8B8;
        m_presentParameters.BackBufferWidth = static_cast<UINT>(g_screenWidth);
        m_presentParameters.BackBufferHeight = static_cast<UINT>(g_screenHeight);
        m_presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        m_presentParameters.hDeviceWindow = window;
        const HRESULT hr = m_direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, m_behaviourFlags,
                                                    &m_presentParameters, &m_device);
        if (FAILED(hr)) {
            m_device = nullptr;
            ReportDXError(__LINE__, hr);
        }
        return hr;
    }

    // A1R5G5B5 is offered for 16-bit only if it passes the full-screen device-type check;
    // otherwise m_format16 is D3DFMT_UNKNOWN and a 16-bit request passes that to CreateDevice.
    m_format16 = SUCCEEDED(m_direct3D->CheckDeviceType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, D3DFMT_A1R5G5B5,
                                                       D3DFMT_A1R5G5B5, FALSE))
                     ? D3DFMT_A1R5G5B5
                     : D3DFMT_UNKNOWN;
    m_format32 = D3DFMT_A8R8G8B8;
    m_presentParameters.BackBufferFormat = g_screenBPP == 16 ? m_format16 : m_format32;
    DWORD levels = 0;
    // Multisampling needs the format to support it, g_contrast non-zero and at least one quality
    // level; the highest level is taken, e.g. levels 4 gives MultiSampleQuality 3.
    if (SUCCEEDED(m_direct3D->CheckDeviceMultiSampleType(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL,
                                                         m_presentParameters.BackBufferFormat, FALSE,
                                                         D3DMULTISAMPLE_NONMASKABLE, &levels)) &&
        g_contrast != 0 && levels > 0) {
        m_multisample = true;
        m_multisampleQuality = levels;
        m_presentParameters.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
        m_presentParameters.MultiSampleQuality = levels - 1;
    } else {
        m_presentParameters.MultiSampleType = D3DMULTISAMPLE_NONE;
    }
    m_presentParameters.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    m_presentParameters.Windowed = FALSE;
    m_presentParameters.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_presentParameters.BackBufferWidth = static_cast<UINT>(g_screenWidth);
    m_presentParameters.BackBufferHeight = static_cast<UINT>(g_screenHeight);
    // Lets the driver discard the depth-stencil contents after each Present.
    m_presentParameters.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
    m_presentParameters.FullScreen_RefreshRateInHz = 0;
    m_presentParameters.hDeviceWindow = window;
    const HRESULT hr = m_direct3D->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, window, m_behaviourFlags,
                                                &m_presentParameters, &m_device);
    if (FAILED(hr)) {
        m_device = nullptr;
        m_multisample = false;
        ReportDXError(__LINE__, hr);
        return hr;
    }
    // Off after creation; Render switches it on each frame and RunPostEffect turns it off around
    // the post effects.
    m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    return hr;
}

void CPRender::SetDefaultStates() {
    if (!m_device) return;
    IDirect3DDevice9* d = m_device;
    D3DXMATRIX view, projection;
    // A fixed view and projection used until a camera sets its own: eye at (0, 0, 14.5) looking at
    // the origin, 4:3 aspect, near 0.1 and far 1000.
    const D3DXVECTOR3 eye(0.0f, 0.0f, 14.5f), at(0.0f, 0.0f, 0.0f), up(0.0f, 0.0f, 1.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    D3DXMatrixPerspectiveFovLH(&projection, 1.0995574f, 4.0f / 3.0f, 0.1f, 1000.0f);
    d->SetTransform(D3DTS_VIEW, &view);
    d->SetTransform(D3DTS_PROJECTION, &projection);

    d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // Ordinary alpha blend factors, ready for code that enables blending; blending itself starts
    // off.
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    SetTextureFilters();

    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    // Stage 0 wraps its texture coordinates; stage 1 clamps them.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);

    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    d->SetRenderState(D3DRS_DITHERENABLE, TRUE);
    d->SetRenderState(D3DRS_CLIPPING, TRUE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    d->SetRenderState(D3DRS_AMBIENT, m_ambientColour);
    d->SetFVF(SPVertexFVF);

    // Stages 1 and 2 start disabled; stage 1's arguments already combine its texture with stage
    // 0's result, for code that enables it.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    d->SetSamplerState(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    d->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    // White diffuse and ambient with a faint grey specular; the three MATERIALSOURCE states below
    // take colour from this material rather than from vertex colours.
    D3DMATERIAL9 material;
    material.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    material.Specular = {0.3f, 0.3f, 0.3f, 1.0f};
    material.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    material.Power = 10.0f;
    d->SetMaterial(&material);

    d->SetRenderState(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetRenderState(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_MATERIAL);
    d->SetRenderState(D3DRS_AMBIENTMATERIALSOURCE, D3DMCS_MATERIAL);

    // Linear vertex fog from 50 units to 90% of g_distance, e.g. g_distance 1000 ends the fog at
    // 900; the density is unused in linear mode and set to 0.
    const float distance = static_cast<float>(g_distance);
    const float fogStart = 50.0f;
    const float fogEnd = distance - distance * 0.1f;
    const float fogDensity = 0.0f;
    // Render states take DWORDs, so float values are passed as their bit patterns.
    auto bits = [](float f) {
        DWORD d2;
        std::memcpy(&d2, &f, sizeof(d2));
        return d2;
    };
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGVERTEXMODE, D3DFOG_LINEAR);
    d->SetRenderState(D3DRS_FOGDENSITY, bits(fogDensity));
    d->SetRenderState(D3DRS_FOGSTART, bits(fogStart));
    d->SetRenderState(D3DRS_FOGEND, bits(fogEnd));
    d->SetRenderState(D3DRS_FOGCOLOR, fogColour);
}

void CPRender::SetTextureFilters() {
    if (!m_device) return;
    IDirect3DDevice9* d = m_device;
    // With anisotropy on, stage 0 filters at ceil(device maximum x g_aniso), capped at the
    // maximum; e.g. maximum 16 and g_aniso 0.3 give ceil(4.8) = 5. Stage 1 stays linear.
    if (g_aniso > 0.0f) {
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC);
        d->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        const double wanted = std::ceil(static_cast<double>(m_maxAnisotropy) * static_cast<double>(g_aniso));
        const DWORD level =
            wanted >= static_cast<double>(m_maxAnisotropy) ? m_maxAnisotropy : static_cast<DWORD>(wanted);
        d->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, level);
        d->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        d->SetSamplerState(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
    } else {
        // Otherwise stages 0 and 1 both use linear minification, magnification and mip filtering.
        for (DWORD s = 0; s < 2; ++s) {
            d->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            d->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The group queue

SPRenderGroup& CPRender::FindOrCreateGroup(RenderKey key) {
    // The group is held through a unique_ptr, so its address, which effect entries keep as their
    // parent, stays fixed while the map changes; a new group starts with its key and an identity
    // world matrix.
    auto it = m_groups.find(key);
    if (it == m_groups.end()) {
        auto group = std::make_unique<SPRenderGroup>();
        group->key = key;
        D3DXMatrixIdentity(&group->worldMatrix);
        it = m_groups.emplace(key, std::move(group)).first;
    }
    return *it->second;
}

const SPRenderGroup* CPRender::FindGroup(RenderKey key) const {
    auto it = m_groups.find(key);
    return it == m_groups.end() ? nullptr : it->second.get();
}

void CPRender::QueueMaterial(CPMaterial* material) {
    if (!material) return;
    SPRenderGroup& group = FindOrCreateGroup(material->GetRenderKey());
    // Each QueueMaterial, SetGroupCamera and SetGroupTransform call adds one to the group's count;
    // DrawGroup takes one off for each material entry it removes, and EndOfFrameGroups erases a
    // group once its count is at 0 or below.
    group.refCount += 1;
    group.key = material->GetRenderKey();

    CPEffect* effect = material->GetEffect();
    // Effects are matched by pointer within the group and texture blocks within the effect, which
    // gives the three-level tree DrawGroup walks.
    SPEffectEntry* effectEntry = group.Find(effect);
    if (!effectEntry) {
        group.effects.push_back(std::make_unique<SPEffectEntry>());
        effectEntry = group.effects.back().get();
    }
    // Parent and effect are set only when the count goes from 0 to 1, which covers both a new
    // entry and one whose count DrawGroup brought back to zero.
    if (effectEntry->refCount++ == 0) {
        effectEntry->parent = &group;
        effectEntry->effect = effect;
    }

    CPTextureBlock* block = material->GetTextureBlock();
    SPMaterialEntry* materialEntry = effectEntry->Find(block);
    if (!materialEntry) {
        effectEntry->materials.push_back(std::make_unique<SPMaterialEntry>());
        materialEntry = effectEntry->materials.back().get();
        materialEntry->textureBlock = block;
    }
    // The material recorded is the one that first raised the count; a later material with the same
    // effect and texture block in this group only adds to the count.
    if (materialEntry->refCount++ == 0) {
        materialEntry->parent = effectEntry;
        materialEntry->textureBlock = block;
        materialEntry->material = material;
    }
}

void CPRender::SetGroupCamera(RenderKey key, const CPSmartPtr<CPBaseCamera>& camera) {
    // Every call adds a reference, so a group given a camera stays through EndOfFrameGroups even
    // when it has no materials.
    SPRenderGroup& group = FindOrCreateGroup(key);
    group.refCount += 1;
    group.key = key;
    group.camera = camera;
}

void CPRender::SetGroupTransform(const D3DXMATRIX& matrix, RenderKey key) {
    // Also adds a reference; the matrix goes to WORLD in SetGroupTransforms and is the world
    // DrawBatch restores for ring batches.
    SPRenderGroup& group = FindOrCreateGroup(key);
    group.refCount += 1;
    group.hasWorldMatrix = true;
    group.worldMatrix = matrix;
}

void CPRender::RegisterDrawBlock(CPRenderBlock* block) {
    // The blocks collected here are drawn into the ring and let go at the start of the next
    // Render.
    if (block) m_drawList.emplace_back(block);
}

namespace {

// A group's own camera and world matrix, as its depth and its colour are both drawn with.
void SetGroupTransforms(IDirect3DDevice9* d, const SPRenderGroup& group) {
    // Only what the group has is set; a group without a camera draws with the view and projection
    // already on the device, e.g. those SetViewTransforms put there.
    if (group.camera) {
        d->SetTransform(D3DTS_VIEW, &group.camera->GetView());
        d->SetTransform(D3DTS_PROJECTION, &group.camera->GetProjection());
    }
    if (group.hasWorldMatrix) d->SetTransform(D3DTS_WORLD, &group.worldMatrix);
}

} // namespace

void CPRender::DrawGroup(SPRenderGroup& group, bool afterDepthPass) {
    // Groups without references or with a negative key are skipped entirely, lastFrame included.
    if (group.refCount <= 0 || group.key < 0) return;
    IDirect3DDevice9* d = m_device;
    SetGroupTransforms(d, group);
    const int frame = g_frameNumber;
    group.lastFrame = frame;

    // An index loop, because entries are erased during the walk; e advances only when nothing was
    // erased.
    for (std::size_t e = 0; e < group.effects.size();) {
        SPEffectEntry& entry = *group.effects[e];
        // An effect whose materials have all gone keeps its entry for up to kIdleFrames after it
        // last drew, so queueing it again soon reuses the entry.
        if (entry.refCount < 1) {
            if (IdleTooLong(frame, entry.lastFrame))
                group.effects.erase(group.effects.begin() + static_cast<std::ptrdiff_t>(e));
            else
                ++e;
            continue;
        }
        ID3DXEffect* effect = entry.effect ? entry.effect->GetD3DXEffect() : nullptr;
        // Names the measured stage only while stage measurement is active, null otherwise.
        const SPRenderStage stage(d, CPRenderStages::Active() ? StageOf(group.key, entry.effect.Get()) : nullptr);
        UINT passes = 0;
        // An effect that cannot begin is skipped this frame: its materials' batches are neither
        // drawn nor cleared here.
        if (!effect || FAILED(effect->Begin(&passes, 0))) {
            ++e;
            continue;
        }
        entry.lastFrame = frame;
        for (std::size_t m = 0; m < entry.materials.size();) {
            SPMaterialEntry& materialEntry = *entry.materials[m];
            CPMaterial* material = materialEntry.material.Get();
            // A material with batches is drawn and then cleared, so each frame draws only what was
            // queued since its last draw.
            if (material && !material->GetBatches().empty()) {
                entry.effect->SetParameters(materialEntry.textureBlock.Get());
                materialEntry.lastFrame = frame;
                for (IPMaterialBatch* batch : material->GetBatches())
                    if (auto* block = dynamic_cast<CPIVBlock*>(batch))
                        DrawBatch(*block, effect, passes, group, afterDepthPass ? PassMode::Shade : PassMode::Plain);
                material->ClearBatches();
                ++m;
            } else if (IdleTooLong(frame, materialEntry.lastFrame)) {
                if (material) material->SetQueued(false);
                entry.materials.erase(entry.materials.begin() + static_cast<std::ptrdiff_t>(m));
                entry.refCount -= 1;
                group.refCount -= 1;
            } else {
                ++m;
            }
        }
        effect->End();
        ++e;
    }
}

void CPRender::DrawBatch(CPIVBlock& batch, ID3DXEffect* effect, UINT passes, const SPRenderGroup& group,
                         PassMode mode) {
    if (!batch.IsFilled()) return;
    IDirect3DDevice9* d = m_device;
    // Depth-only passes are left out of the draw-call and triangle counts.
    const bool counted = mode != PassMode::Depth;
    if (batch.GetVertexCount() > 0 && !batch.GetRanges().empty()) {
        // Ring batches draw in the group's world matrix or identity; WORLD is sent again only
        // after a static object has changed it, which m_staticWorldChanged records.
        if (m_staticWorldChanged) {
            const D3DXMATRIX& world = group.hasWorldMatrix ? group.worldMatrix : Identity();
            d->SetTransform(D3DTS_WORLD, &world);
            m_staticWorldChanged = false;
        }
        const auto& ranges = batch.GetRanges();
        // Passes are the outer loop and ranges the inner one, so each pass begins and ends once
        // per batch rather than once per range.
        for (UINT p = 0; p < passes; ++p) {
            if (!BeginDrawPass(effect, p, mode)) continue;
            for (const SPBatchRange& range : ranges) {
                BindBuffers(range.vertexBuffer, range.indexBuffer);
                // Whole triangles only: 300 indices draw 100 triangles, and a remainder of 1 or 2
                // indices is dropped.
                const UINT triangles = static_cast<UINT>(range.indexCount / 3);
                if (counted) {
                    m_drawCalls += 1;
                    m_trianglesDrawn += static_cast<int>(triangles);
                }
                // Base vertex 0 with firstVertex as the lowest index used, so the range's indices
                // address the shared buffer directly.
                const HRESULT hr = d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(range.firstVertex),
                                                           static_cast<UINT>(range.vertexCount),
                                                           static_cast<UINT>(range.firstIndex), triangles);
                if (FAILED(hr)) ReportDXError(__LINE__, hr);
            }
            EndDrawPass(effect);
        }
    }
    const auto& statics = batch.GetStaticObjects();
    if (!statics.empty()) {
        for (UINT p = 0; p < passes; ++p) {
            if (!BeginDrawPass(effect, p, mode)) continue;
            for (const CPSmartPtr<CPRenderObject>& object : statics) {
                SPStaticBuffer* buffer = object->GetStaticBuffer();
                // A record whose buffers could not be made is not drawn.
                if (!buffer || !buffer->vertexBuffer || !buffer->indexBuffer) continue;
                // Each static object sets its own WORLD, so the flag tells the next ring batch to
                // restore the group's matrix.
                m_staticWorldChanged = true;
                d->SetTransform(D3DTS_WORLD, &object->GetWorldMatrix());
                BindBuffers(buffer->vertexBuffer, buffer->indexBuffer);
                // A static record always starts at vertex 0 and index 0 of its own buffers.
                const HRESULT hr =
                    d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, static_cast<UINT>(buffer->vertexCount), 0,
                                            static_cast<UINT>(buffer->triangleCount));
                if (FAILED(hr)) ReportDXError(__LINE__, hr);
            }
            EndDrawPass(effect);
        }
    }
}

bool CPRender::BeginDrawPass(ID3DXEffect* effect, UINT p, PassMode mode) {
    if (FAILED(effect->BeginPass(p))) return false;
    // m_passStates records each state this call changes so EndDrawPass can put it back; Plain mode
    // changes none.
    m_passStates.clear();
    if (mode == PassMode::Plain) return true;
    // An opaque pass: no blending, depth tested as the frame's default and written, colour
    // written. Blended passes and passes that write no depth draw as they always did; an alpha
    // test stays on in both walks, so the depth pass holds only the pixels the pass keeps.
    IDirect3DDevice9* d = m_device;
    DWORD blend = TRUE, zEnable = FALSE, zWrite = FALSE, zFunc = 0, colour = 0;
    // Read after BeginPass, so these are the states the effect set for this very pass.
    d->GetRenderState(D3DRS_ALPHABLENDENABLE, &blend);
    d->GetRenderState(D3DRS_ZENABLE, &zEnable);
    d->GetRenderState(D3DRS_ZWRITEENABLE, &zWrite);
    d->GetRenderState(D3DRS_ZFUNC, &zFunc);
    d->GetRenderState(D3DRS_COLORWRITEENABLE, &colour);
    // Opaque needs blending off, depth tested with LESSEQUAL and written, and some colour written;
    // writesDepth needs only depth tested and written.
    const bool opaque = !blend && zEnable && zWrite && zFunc == D3DCMP_LESSEQUAL && colour != 0;
    const bool writesDepth = zEnable && zWrite;
    // Numbers the non-Plain passes in the order they begin. DrawDepthPass sets it to 0 before and
    // after its walk, so the colour walk numbers passes the same way as long as both walks visit
    // the same passes in the same order.
    const std::size_t walked = m_walkPass++;
    const auto set = [&](D3DRENDERSTATETYPE state, DWORD value) {
        DWORD old = 0;
        d->GetRenderState(state, &old);
        m_passStates.emplace_back(state, old);
        d->SetRenderState(state, value);
    };
    if (mode == PassMode::Depth) {
        // A depth walk skips passes that write no depth at all; EndPass is called here because
        // DrawBatch does not call EndDrawPass after a false result.
        if (!opaque && !writesDepth) {
            effect->EndPass();
            return false;
        }
        set(D3DRS_COLORWRITEENABLE, 0);
        if (!opaque) {
            // A pass that writes depth but is not opaque (a blended banner) shows what was drawn
            // before it through its clear texels and hides what is drawn after it. It marks its
            // pixels in the stencil instead of writing its depth: the opaque passes after it put
            // no depth there, so that the surfaces before it are shaded under it, and draw there
            // as before the depth pass existed.
            if (walked < m_depthPassEnd) m_depthPassEnd = walked;
            set(D3DRS_ZWRITEENABLE, FALSE);
            set(D3DRS_STENCILENABLE, TRUE);
            set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
            set(D3DRS_STENCILREF, 1);
            set(D3DRS_STENCILWRITEMASK, 0xFF);
            set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
            set(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
            set(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
        } else if (walked > m_depthPassEnd) {
            set(D3DRS_STENCILENABLE, TRUE);
            set(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
            set(D3DRS_STENCILREF, 1);
            set(D3DRS_STENCILMASK, 0xFF);
            set(D3DRS_STENCILWRITEMASK, 0);
        }
    } else if (opaque && walked < m_depthPassEnd) {
        // The depth pass wrote these very depths: LESSEQUAL passes the nearest surface alone.
        // (An opaque pass after a banner writes its depth as ever: under the banner the depth
        // pass left it out; elsewhere it writes the value already there.)
        set(D3DRS_ZWRITEENABLE, FALSE);
    }
    return true;
}

void CPRender::EndDrawPass(ID3DXEffect* effect) {
    // Restores each recorded state, then ends the pass; called only for passes for which
    // BeginDrawPass returned true.
    for (const auto& [state, value] : m_passStates) m_device->SetRenderState(state, value);
    m_passStates.clear();
    effect->EndPass();
}

void CPRender::BindBuffers(IDirect3DVertexBuffer9* vertexBuffer, IDirect3DIndexBuffer9* indexBuffer) {
    // Skips the device calls when both buffers are already bound; the cache is reset to null
    // wherever other drawing may have changed the bindings, e.g. after the post effects and at
    // frame start.
    if (vertexBuffer == m_boundVertexBuffer && indexBuffer == m_boundIndexBuffer) return;
    m_device->SetStreamSource(0, vertexBuffer, 0, sizeof(SPVertex));
    m_device->SetIndices(indexBuffer);
    m_boundVertexBuffer = vertexBuffer;
    m_boundIndexBuffer = indexBuffer;
}

void CPRender::EndOfFrameGroups() {
    // Erases groups whose count is at 0 or below; groups still referenced keep their effect and
    // material entries.
    for (auto it = m_groups.begin(); it != m_groups.end();) {
        if (it->second->refCount > 0)
            ++it;
        else
            it = m_groups.erase(it);
    }
}

// ---------------------------------------------------------------------------------------------
// The frame

void CPRender::SetSharedParameters(const CPPerspectiveCamera& camera) {
    // Nothing is set unless the cache holds a shared effect; each value is set only if its handle
    // was found.
    CPEffectCache* cache = GetEffectCache();
    CPEffect* shared = cache ? cache->GetSharedEffect() : nullptr;
    ID3DXEffect* effect = shared ? shared->GetD3DXEffect() : nullptr;
    if (!effect) return;
    const SPSharedEffectHandles& h = cache->GetSharedHandles();
    const float k = lightCoefficient;
    if (h.viewInv) effect->SetMatrix(h.viewInv, &camera.GetInverseView());
    const D3DXVECTOR4 light(m_sunLight.Direction.x, m_sunLight.Direction.y, m_sunLight.Direction.z, 1.0f);
    if (h.light) effect->SetVector(h.light, &light);
    // The sun's diffuse colour scaled by lightCoefficient, with the coefficient itself in w;
    // ambient is scaled by the same factor. The sun is the last directional light SetLights gave
    // the device.
    const D3DXVECTOR4 colour(m_sunLight.Diffuse.r * k, m_sunLight.Diffuse.g * k, m_sunLight.Diffuse.b * k, k);
    if (h.lightColor) effect->SetVector(h.lightColor, &colour);
    const D3DXVECTOR4 ambient = m_ambientVector * k;
    if (h.ambient) effect->SetVector(h.ambient, &ambient);
    const D3DXVECTOR4 eye(camera.eye.x, camera.eye.y, camera.eye.z, 1.0f);
    if (h.cameraPos) effect->SetVector(h.cameraPos, &eye);
}

void CPRender::RunPostEffect(PostPass pass) {
    IDirect3DDevice9* d = m_device;
    // Multisampling is off while the post effects draw and switched back on afterwards when the
    // device multisamples.
    if (m_multisample) d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, FALSE);
    // With bloom off or without pixel shader 2.0 no post effect runs, but the bound-buffer cache
    // is still reset.
    if (g_bloom != 0 && m_pixelShader20) {
        // Indexed by the PostPass value, so this order has to match the enum's: radial blur,
        // bloom, both.
        const char* names[] = {"radial_blur", "bloom", "blur_and_bloom"};
        const SPRenderStage stage(d, names[static_cast<int>(pass)]);
        if (pass == PostPass::Bloom)
            m_postEffects->Bloom();
        else if (pass == PostPass::RadialBlur)
            m_postEffects->RadialBlur();
        else
            m_postEffects->RadialBlurAndBloom();
    }
    // The post effects draw with their own geometry, so the cached bindings are forgotten and the
    // next batch binds its buffers again.
    m_boundVertexBuffer = nullptr;
    m_boundIndexBuffer = nullptr;
    if (m_multisample) d->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
}

void CPRender::Render() {
    if (!m_device || !m_renderBlock) return;
    // Runs before the lost-device check, so the registered blocks are drawn into the ring and let
    // go even on a frame that is dropped.
    DrawQueuedBlocks();
    // A lost device draws nothing until it is reset.
    if (FAILED(m_device->TestCooperativeLevel())) {
        DropFrame();
        return;
    }
    BeginFrameScene();

    // The view camera's matrices as the frame begins, and the shared effect parameters.
    const CPPerspectiveCamera* camera = g_currentViewCamera;
    // Copies taken now, because DrawSky switches VIEW and PROJECTION and both have to be put back
    // before the groups draw.
    D3DXMATRIX view, projection;
    if (camera) {
        view = camera->GetView();
        projection = camera->GetProjection();
        SetSharedParameters(*camera);
    }
    if (m_multisample) m_device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);

    // The reference render skips the depth pass, clears no stencil and draws the sky as ordinary
    // geometry.
    const bool depthPass = !IsReferenceRender();
    if (depthPass) {
        SetViewTransforms(camera ? &view : nullptr, camera ? &projection : nullptr);
        DrawDepthPass();
    }
    // After a depth pass the sky goes to the far plane, so it fills only pixels the depth pass
    // left at the clear depth.
    DrawSky(depthPass);
    SetViewTransforms(camera ? &view : nullptr, camera ? &projection : nullptr);
    DrawGroupsWithPostEffects(depthPass);
    EndFrame();
}

void CPRender::DrawQueuedBlocks() {
    // Hands the batches to their materials and fills the ring.
    m_renderBlock->BeginFrame();
    // Each block is drawn once and released at once; the list is then emptied for the next frame's
    // RegisterDrawBlock calls.
    for (CPSmartPtr<CPRenderBlock>& block : m_drawList) {
        block->Draw();
        block = nullptr;
    }
    m_drawList.clear();
}

void CPRender::DropFrame() {
    // Flushes the ring and forgets this frame's lights and debug lines, as EndFrame does after a
    // drawn frame.
    m_renderBlock->Flush();
    m_lightCount = 0;
    m_debugLines.clear();
}

void CPRender::BeginFrameScene() {
    m_trianglesDrawn = 0;
    m_drawCalls = 0;
    // Nothing is known to be bound as a frame begins, and no static object has changed WORLD yet.
    m_boundVertexBuffer = nullptr;
    m_boundIndexBuffer = nullptr;
    m_staticWorldChanged = false;
    m_device->BeginScene();
    // The colour too: where nothing draws (a menu over no level, a sky that leaves gaps) the
    // frame is black, never the frame before, which the bloom would brighten and grain again
    // and again.
    // The stencil too when the depth pass may mark pixels in it.
    m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | (IsReferenceRender() ? 0 : D3DCLEAR_STENCIL),
                    0xFF000000, 1.0f, 0);
    m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void CPRender::DrawSky(bool atFarPlane) {
    // The sky is seen through the far camera's orientation, and only while a level is loaded.
    IPRaceWorld& world = GetRaceWorld();
    if (!world.HasLevel()) return;
    CPPerspectiveCamera* farCamera = world.GetFarCamera();
    if (!farCamera) return;
    // The sky transforms are set whenever there is a level and a far camera, even when there is no
    // sky to draw.
    m_device->SetTransform(D3DTS_WORLD, &Identity());
    m_device->SetTransform(D3DTS_VIEW, &farCamera->GetSkyView());
    m_device->SetTransform(D3DTS_PROJECTION, &farCamera->GetSkyProjection());
    if (!m_sky) return;
    const SPRenderStage stage(m_device, "sky");
    // The sky's own depths are of its own projection and are written nowhere: at depth 1 it
    // passes the depth test only where the depth pass left the clear value, and it is clipped
    // exactly as before.
    D3DVIEWPORT9 viewport{};
    // A viewport with MinZ = MaxZ = 1 maps every sky depth to 1; without the depth pass, or if the
    // viewport cannot be read, the sky draws as before.
    const bool farPlane = atFarPlane && SUCCEEDED(m_device->GetViewport(&viewport));
    if (farPlane) {
        D3DVIEWPORT9 far = viewport;
        far.MinZ = 1.0f;
        far.MaxZ = 1.0f;
        m_device->SetViewport(&far);
    }
    // True only while Update runs, and reset right after it.
    m_skyAtFarPlane = farPlane;
    m_sky->Update(g_deltaTime);
    m_skyAtFarPlane = false;
    if (farPlane) m_device->SetViewport(&viewport);
}

void CPRender::SetViewTransforms(const D3DXMATRIX* view, const D3DXMATRIX* projection) {
    // A null view or projection leaves that transform on the device as it is.
    m_device->SetFVF(SPVertexFVF);
    m_device->SetTransform(D3DTS_WORLD, &Identity());
    if (view) m_device->SetTransform(D3DTS_VIEW, view);
    if (projection) m_device->SetTransform(D3DTS_PROJECTION, projection);
}

void CPRender::DrawDepthPass() {
    const SPRenderStage stage(m_device, "depth_pass");
    m_staticWorldChanged = false;
    m_walkPass = 0;
    // No banner seen yet: the maximum counts every opaque pass as coming before the first banner
    // until one is found.
    m_depthPassEnd = std::numeric_limits<std::size_t>::max();
    for (const auto& entry : m_groups) {
        const SPRenderGroup& group = *entry.second;
        // The groups after the radial blur are left out: the blur reads the frame before them,
        // and a pixel they hide must be there for it.
        if (group.key >= kRadialBlurKey) break;
        DrawGroupDepth(group);
    }
    // Reset after the walk so the colour walk starts pass numbering at 0 and binds its buffers
    // afresh.
    m_staticWorldChanged = false;
    m_boundVertexBuffer = nullptr;
    m_boundIndexBuffer = nullptr;
    m_walkPass = 0;
}

void CPRender::DrawGroupDepth(const SPRenderGroup& group) {
    // The transforms as DrawGroup sets them, so the depths are the very ones it will compute.
    if (group.refCount <= 0 || group.key < 0) return;
    IDirect3DDevice9* d = m_device;
    SetGroupTransforms(d, group);
    for (const auto& entryPtr : group.effects) {
        const SPEffectEntry& entry = *entryPtr;
        if (entry.refCount < 1) continue;
        ID3DXEffect* effect = entry.effect ? entry.effect->GetD3DXEffect() : nullptr;
        UINT passes = 0;
        if (!effect || FAILED(effect->Begin(&passes, 0))) continue;
        for (const auto& materialEntry : entry.materials) {
            CPMaterial* material = materialEntry->material.Get();
            if (!material || material->GetBatches().empty()) continue;
            entry.effect->SetParameters(materialEntry->textureBlock.Get());
            for (IPMaterialBatch* batch : material->GetBatches())
                if (auto* block = dynamic_cast<CPIVBlock*>(batch))
                    DrawBatch(*block, effect, passes, group, PassMode::Depth);
        }
        effect->End();
    }
}

bool CPRender::GroupDraws(const SPRenderGroup& group) {
    // As DrawGroup and DrawBatch walk it: an effect in use with a material holding a filled
    // batch of vertices and ranges. An effect that then fails to begin still counts: the answer
    // may only err towards "draws".
    if (group.refCount <= 0 || group.key < 0) return false;
    for (const auto& entry : group.effects) {
        if (entry->refCount < 1) continue;
        for (const auto& materialEntry : entry->materials) {
            const CPMaterial* material = materialEntry->material.Get();
            if (!material) continue;
            for (IPMaterialBatch* batch : material->GetBatches()) {
                const auto* block = dynamic_cast<const CPIVBlock*>(batch);
                if (block && block->IsFilled() && block->GetVertexCount() > 0 && !block->GetRanges().empty())
                    return true;
            }
        }
    }
    return false;
}

bool CPRender::NothingDrawnBetweenPostEffects(RenderGroupMap::const_iterator blurGroup) const {
    // From the group the blur runs before up to the one the bloom runs before.
    for (auto it = blurGroup; it != m_groups.end(); ++it) {
        if (it != blurGroup && it->first >= kBloomKey) return true;
        if (GroupDraws(*it->second)) return false;
    }
    // No bloom follows this frame.
    return false;
}

void CPRender::DrawGroupsWithPostEffects(bool afterDepthPass) {
    // The groups in key order; the radial blur runs before the first group at or past its key,
    // the bloom before the first one past that at or past its own. When no group between them has
    // anything to draw, the two run together there (in fewer passes), which leaves the frame as
    // running them apart would: nothing is drawn between them either way. The reference frame
    // runs them apart.
    bool blurTriggered = false, bloomTriggered = false;
    for (auto it = m_groups.begin(); it != m_groups.end(); ++it) {
        SPRenderGroup& group = *it->second;
        // At most one blur and one bloom per frame; each runs before the group that triggers it is
        // drawn.
        if (!blurTriggered && group.key >= kRadialBlurKey) {
            blurTriggered = true;
            // When the two run together, bloomTriggered is set so the bloom key's group does not
            // run the bloom a second time.
            if (!IsReferenceRender() && NothingDrawnBetweenPostEffects(it)) {
                bloomTriggered = true;
                RunPostEffect(PostPass::Both);
            } else {
                RunPostEffect(PostPass::RadialBlur);
            }
        } else if (!bloomTriggered && group.key >= kBloomKey) {
            bloomTriggered = true;
            RunPostEffect(PostPass::Bloom);
        }
        // Only groups before the blur key were in the depth pass, so only they draw in Shade mode.
        DrawGroup(group, afterDepthPass && group.key < kRadialBlurKey);
    }
}

void CPRender::EndFrame() {
    // Groups left without references are erased first, so the next frame's walk no longer sees
    // them.
    EndOfFrameGroups();
    m_boundVertexBuffer = nullptr;
    m_boundIndexBuffer = nullptr;
    objectsAdded = 0;
    m_lightCount = 0;

    // Drawn whenever the fade value is below kFadeMaximum; the layer's alpha comes from
    // MakeFadeQuad.
    if (static_cast<float>(kFadeMaximum) > m_fadeValue) {
        const SPRenderStage stage(m_device, "screen_layer");
        DrawFade();
    }

    m_device->EndScene();
    // Taken before Present: a back buffer discarded on present holds nothing defined after it
    // (the device draws into the window's own framebuffer where it can, whose back buffer the
    // window system may hand back empty).
    CaptureFrameIfDue(m_device, g_clockTime);
    {
        const SPRenderStage stage(m_device, "present");
        m_device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    // Closes the measured frame only while stage measurement is active.
    if (CPRenderStages* stages = CPRenderStages::Active()) stages->EndFrame(g_frameNumber);
    m_renderBlock->Flush();
    // Debug lines are not drawn; whatever a frame collected goes with it.
    m_debugLines.clear();
}

void CPRender::DrawFade() {
    // The colour and alpha both come from the vertex colour, so the quad is black with the fade's
    // alpha whatever texture is bound. Afterwards the states are set back to the values
    // SetDefaultStates gives them.
    IDirect3DDevice9* d = m_device;
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetFVF(SPScreenVertexFVF);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    SPScreenVertex quad[4];
    MakeFadeQuad(m_fadeValue, g_screenWidth, g_screenHeight, quad);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SPScreenVertex));

    d->SetRenderState(D3DRS_ZENABLE, TRUE);
    d->SetRenderState(D3DRS_FOGENABLE, TRUE);
    d->SetRenderState(D3DRS_LIGHTING, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    d->SetFVF(SPVertexFVF);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
}

void CPRender::MakeFadeQuad(float fadeValue, int width, int height, SPScreenVertex out[4]) {
    // Alpha is 255 minus the fade value, truncated: fade 0 gives an opaque black layer, and 127.6
    // gives 127.4, stored as 127.
    const D3DCOLOR colour = static_cast<D3DCOLOR>(static_cast<int>(255.0f - fadeValue)) << 24;
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Corners are moved half a pixel up and left so texels land on pixel centres; the order
    // right-top, right-bottom, left-top, left-bottom draws as a two-triangle strip.
    out[0] = {w - 0.5f, -0.5f, 1.0f, 1.0f, colour, 1.0f, 0.0f};
    out[1] = {w - 0.5f, h - 0.5f, 1.0f, 1.0f, colour, 1.0f, 1.0f};
    out[2] = {-0.5f, -0.5f, 1.0f, 1.0f, colour, 0.0f, 0.0f};
    out[3] = {-0.5f, h - 0.5f, 1.0f, 1.0f, colour, 0.0f, 1.0f};
}

void CPRender::MakeLoadingQuads(int percent, int width, int height, float scale, float offset,
                                SPScreenVertex out[3][4]) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    auto quad = [](SPScreenVertex* q, float x0, float x1, float y0, float y1, float v1) {
        q[0] = {x1, y0, 1.0f, 1.0f, 0, 1.0f, 0.0f};
        q[1] = {x1, y1, 1.0f, 1.0f, 0, 1.0f, v1};
        q[2] = {x0, y0, 1.0f, 1.0f, 0, 0.0f, 0.0f};
        q[3] = {x0, y1, 1.0f, 1.0f, 0, 0.0f, v1};
    };
    // The first two quads fill the height and show their pictures from v 0 to 0.75, placed from
    // offset and scaled by scale. The bar is 10 pixels high at the bottom and percent of the width
    // across, e.g. 40 percent of 1280 gives 512 pixels.
    quad(out[0], offset - 171.0f * scale - 0.5f, offset + 1366.0f * scale - 0.5f, -0.5f, h - 0.5f, 0.75f);
    quad(out[1], offset - 0.5f, offset + 1024.0f * scale - 0.5f, -0.5f, h - 0.5f, 0.75f);
    quad(out[2], 0.0f, static_cast<float>(percent) * w * 0.01f, h - 10.0f, h, 1.0f);
}

void CPRender::SetFade(float level) {
    // Clamped to [0, 1] and scaled to [0, kFadeMaximum], e.g. 0.5 gives half of kFadeMaximum; the
    // negated comparison also turns NaN into 0.
    if (!(level >= 0.0f)) level = 0.0f; // NaN too
    if (level > 1.0f) level = 1.0f;
    float value = static_cast<float>(kFadeMaximum) * level;
    value = std::clamp(value, 0.0f, static_cast<float>(kFadeMaximum));
    m_fadeValue = value;
}

bool CPRender::AddLight(const D3DLIGHT9& light) {
    // Fails once kMaxLights are waiting; SetLights hands them to the device and empties the list.
    if (m_lightCount >= kMaxLights) return false;
    m_lights[m_lightCount++] = light;
    return true;
}

void CPRender::SetLights() {
    if (!m_device) {
        m_lightCount = 0;
        return;
    }
    // Lights go to device slots from 0 in the order added, the remaining slots are disabled, and
    // the last directional light becomes the sun for SetSharedParameters.
    for (int i = 0; i < m_lightCount; ++i) {
        m_device->SetLight(static_cast<DWORD>(i), &m_lights[i]);
        if (m_lights[i].Type == D3DLIGHT_DIRECTIONAL) m_sunLight = m_lights[i];
        m_device->LightEnable(static_cast<DWORD>(i), TRUE);
    }
    for (int i = m_lightCount; i < kMaxLights; ++i) m_device->LightEnable(static_cast<DWORD>(i), FALSE);
    // Emptied every time, so lights have to be added again before the next call; Render and
    // EndFrame also empty the list.
    m_lightCount = 0;
}

void CPRender::LoadSky(int n) {
    // The old sky goes first: it holds device objects the new one may replace.
    m_sky.reset();
    // E.g. n 3 loads "skyscape3.txt"; without a maker m_sky stays empty and DrawSky draws nothing.
    if (const SkyMaker& maker = GetSkyMaker()) m_sky = maker(Platform::FormatC("skyscape%d.txt", n));
}

void CPRender::SetAmbient(D3DCOLOR colour, float r, float g, float b) {
    // Kept as a D3DCOLOR for the fixed-function ambient state and as a vector for the shared
    // effect; without a device, SetDefaultStates applies the colour later.
    m_ambientColour = colour;
    m_ambientVector = D3DXVECTOR4(r, g, b, 1.0f);
    if (m_device) m_device->SetRenderState(D3DRS_AMBIENT, colour);
}

void CPRender::AddDebugLine(D3DCOLOR colour, const D3DXVECTOR3& from, const D3DXVECTOR3& to) {
    // Two vertices per line, otherwise zeroed; EndFrame and DropFrame discard them.
    SPVertex v{};
    v.x = from.x;
    v.y = from.y;
    v.z = from.z;
    v.diffuse = colour;
    m_debugLines.push_back(v);
    v.x = to.x;
    v.y = to.y;
    v.z = to.z;
    m_debugLines.push_back(v);
}

D3DXVECTOR3 CPRender::ProjectToScreen(const D3DXVECTOR3& point) const {
    IPRaceWorld& world = GetRaceWorld();
    const CPPerspectiveCamera* camera = world.HasLevel() ? world.GetViewCamera() : nullptr;
    // The origin is returned without a level or view camera, and when w is exactly 0.
    if (!camera) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR4 p;
    D3DXVec3Transform(&p, &point, &camera->GetViewProjection());
    if (p.w == 0.0f) return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // From -1..1 to pixels, with y flipped so +1 is the top row; e.g. (0, 0) on 1024 x 768 gives
    // (512, 384).
    const float x = (p.x / p.w + 1.0f) * static_cast<float>(g_screenWidth) * 0.5f;
    const float y = (1.0f - p.y / p.w) * static_cast<float>(g_screenHeight) * 0.5f;
    return D3DXVECTOR3(x, y, 0.0f);
}

// ---------------------------------------------------------------------------------------------
// Device reset, loading screen, stop

void CPRender::ResetDevice() {
    // Listeners and post effects release their device objects before Reset. After a successful
    // Reset the listeners rebuild theirs, the default states are applied again and the post
    // effects are made anew.
    IPDeviceListener::BroadcastDeviceLost();
    m_postEffects->ReleaseTargets();
    if (!m_device) return;
    const HRESULT hr = m_device->Reset(&m_presentParameters);
    // On failure the post effects stay released and the ring is flushed; a later call can try
    // again.
    if (FAILED(hr)) {
        ReportDXError(__LINE__, hr);
        if (m_renderBlock) m_renderBlock->Flush();
        m_lightCount = 0;
        return;
    }
    IPDeviceListener::BroadcastDeviceReset();
    SetDefaultStates();
    m_postEffects->Init(m_device);
}

void CPRender::DrawLoadingScreen(int percent) {
    if (!m_device) return;
    IDirect3DDevice9* d = m_device;
    for (int i = 0; i < 3; ++i) {
        // A missing picture is looked for again (one look-up); one that is there but cannot be
        // read or decoded is given up for the run, or a huge bad file would be read at every draw.
        if (m_loadingTextures[i] || m_loadingPictureRefused[i]) continue;
        CPFileReader reader(kLoadingTextures[i]);
        if (!reader.Find()) continue;
        if (FAILED(reader.Load()) || reader.GetDataSize() <= 0) {
            m_loadingPictureRefused[i] = true;
            CPLog::Instance().Print(0, "Render: the loading-screen picture \"%s\" cannot be read", kLoadingTextures[i]);
            continue;
        }
        IDirect3DTexture9* texture = nullptr;
        // The full mip chain, the format taken from the file, and the managed pool, so the picture
        // survives device resets.
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            d, reader.GetData(), static_cast<UINT>(reader.GetDataSize()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
            D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER, 0, nullptr,
            nullptr, &texture);
        if (FAILED(hr)) {
            ReportDXError(__LINE__, hr);
            m_loadingPictureRefused[i] = true;
            CPLog::Instance().Print(0, "Render: the loading-screen picture \"%s\" is not a picture the game can read",
                                    kLoadingTextures[i]);
            continue;
        }
        m_loadingTextures[i] = texture;
    }

    // Cleared to opaque black so nothing from earlier frames shows where a picture is missing.
    d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
    d->BeginScene();
    d->SetTransform(D3DTS_WORLD, &Identity());
    d->SetTransform(D3DTS_VIEW, &Identity());
    d->SetTransform(D3DTS_PROJECTION, &Identity());

    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    d->SetFVF(SPScreenVertexFVF);

    SPScreenVertex quads[3][4];
    MakeLoadingQuads(percent, g_screenWidth, g_screenHeight, g_interfaceScale, g_interfaceOffsetX, quads);
    // back_all.jpg, then back_load.jpg, then the bar in load.tga.
    d->SetTexture(0, m_loadingTextures[1]);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads[0], sizeof(SPScreenVertex));
    d->SetTexture(0, m_loadingTextures[0]);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads[1], sizeof(SPScreenVertex));
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTexture(0, m_loadingTextures[2]);
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quads[2], sizeof(SPScreenVertex));
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
}

void CPRender::Stop() {
    // The sky, the device and then the Direct3D object go in that order, each pointer nulled so
    // that a later destructor skips it.
    IPTask::Stop();
    if (GetMaterialHost() == this) SetMaterialHost(nullptr);
    // The sky's buffers, textures and effects belong to the device: they go before it.
    m_sky.reset();
    // The shared sky device pointer is cleared only if it still names this device.
    if (g_skyDevice == m_device) g_skyDevice = nullptr;
    if (m_device) m_device->Release();
    m_device = nullptr;
    if (m_direct3D) m_direct3D->Release();
    m_direct3D = nullptr;
    m_shadowMaterial = nullptr;
    m_postEffects->Release();
}

// ---------------------------------------------------------------------------------------------
// Static buffers and the decal

SPStaticBuffer* CPRender::CreateStaticBuffers(const std::string& name, const SPVertex* vertices,
                                              const std::uint16_t* indices, int vertexCount, int indexCount) {
    // Names are compared lowercased, so "Tree.x" and "tree.X" share one record; a record already
    // there is returned without looking at the new data.
    const std::string key = Lowered(name);
    auto it = m_staticBuffers.find(key);
    if (it != m_staticBuffers.end()) return it->second.Get();
    if (!m_device || !vertices || vertexCount <= 0 || indexCount < 0 || (indexCount > 0 && !indices)) return nullptr;

    // Held by a smart pointer, so on an early return the record goes, releasing any buffer it
    // already owns.
    CPSmartPtr<SPStaticBuffer> record(new SPStaticBuffer());
    const UINT vertexBytes = static_cast<UINT>(vertexCount) * sizeof(SPVertex);
    const UINT indexBytes = static_cast<UINT>(indexCount) * sizeof(std::uint16_t);
    HRESULT hr = m_device->CreateVertexBuffer(vertexBytes, D3DUSAGE_WRITEONLY, SPVertexFVF, D3DPOOL_MANAGED,
                                              &record->vertexBuffer, nullptr);
    if (FAILED(hr)) {
        record->vertexBuffer = nullptr;
        ReportDXError(__LINE__, hr);
        return nullptr;
    }
    hr = m_device->CreateIndexBuffer(indexBytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED,
                                     &record->indexBuffer, nullptr);
    if (FAILED(hr)) {
        record->indexBuffer = nullptr;
        ReportDXError(__LINE__, hr);
        return nullptr;
    }
    hr = Upload(record->vertexBuffer, vertices, vertexBytes);
    if (SUCCEEDED(hr) && indexCount > 0) hr = Upload(record->indexBuffer, indices, indexBytes);
    if (FAILED(hr)) {
        ReportDXError(__LINE__, hr);
        return nullptr;
    }
    record->vertexCount = vertexCount;
    // Whole triangles only: 10 indices give 3 triangles.
    record->triangleCount = indexCount / 3;
    // The record also keeps its own copy of the vertices and indices next to the buffers.
    record->vertices.assign(vertices, vertices + vertexCount);
    if (indexCount > 0) record->indices.assign(indices, indices + indexCount);
    // Only a record whose buffers were made and filled is stored under the lowered name.
    m_staticBuffers.emplace(key, record);
    return record.Get();
}

void CPRender::ReleaseStaticBuffers() {
    // The render objects still holding a record keep its buffers until they let go.
    m_staticBuffers.clear();
}

void ClipDecalToPicture(SPDecalPolygon& polygon) {
    // Sutherland-Hodgman against the four sides of the picture: u >= 0, u <= 1, v >= 0, v <= 1.
    // The coordinates are affine in x and y and the corners lie in the triangle's plane, so
    // interpolating along an edge is exact.
    // A corner that is no number (damaged ground) would make every cut one.
    for (const SPDecalPoint& q : polygon) {
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.u) ||
            !std::isfinite(q.v)) {
            polygon.clear();
            return;
        }
    }
    SPDecalPolygon out;
    // Each side's output becomes the input of the next side; the loop stops early once fewer than
    // three corners remain.
    for (int side = 0; side < 4 && polygon.size() >= 3; ++side) {
        // Signed distance inside the side: e.g. for side 1 a corner at u = 1.2 gives -0.2 and lies
        // outside.
        auto inside = [side](const SPDecalPoint& q) {
            switch (side) {
            case 0: return q.u;
            case 1: return 1.0 - q.u;
            case 2: return q.v;
            default: return 1.0 - q.v;
            }
        };
        out.clear();
        for (std::size_t i = 0; i < polygon.size(); ++i) {
            const SPDecalPoint& a = polygon[i];
            const SPDecalPoint& b = polygon[(i + 1) % polygon.size()];
            const double da = inside(a), db = inside(b);
            // A corner exactly on the side, at distance 0, counts as inside and is kept.
            if (da >= 0.0) out.push_back(a);
            if ((da >= 0.0) != (db >= 0.0)) {
                // da and db differ in sign, so da - db is never 0; e.g. da 0.5 and db -0.25 give t
                // = 0.5 / 0.75 = 2/3.
                const double t = da / (da - db);
                SPDecalPoint q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                               a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
                // On the side it was cut at, exactly.
                if (side == 0) q.u = 0.0;
                if (side == 1) q.u = 1.0;
                if (side == 2) q.v = 0.0;
                if (side == 3) q.v = 1.0;
                out.push_back(q);
            }
        }
        polygon.swap(out);
    }
    // A polygon cut down to a line or a point leaves nothing.
    if (polygon.size() < 3) polygon.clear();
}

void CPRender::ProjectDecal(IPSceneObject* object, const D3DXMATRIX& world,
                            const CPSmartPtr<SPTriangleSet>& triangles) {
    if (!object) return;
    auto* decal = dynamic_cast<CPRenderObject*>(object->GetRenderable());
    if (!decal) return;

    // The bottom face of the object's pick box, widened by 0.1, goes into world space; c0 is the
    // frame's origin and c1 - c0 and c2 - c0 are its edges U and V.
    const D3DXVECTOR3 half = object->GetPickHalfSize();
    const D3DXVECTOR3 corners[4] = {
        {-half.x - 0.1f, -half.y - 0.1f, -half.z},
        {half.x + 0.1f, -half.y - 0.1f, -half.z},
        {-half.x - 0.1f, 0.1f - half.y, -half.z},
        {-half.x - 0.1f, half.y - 0.1f, -half.z},
    };
    D3DXVECTOR3 c[4];
    D3DXVec3TransformCoordArray(c, sizeof(D3DXVECTOR3), corners, sizeof(D3DXVECTOR3), &world, 4);

    // Fit the smallest parallelogram with the start frame's edge directions around the strip
    // and the three points c3, c3 + U, c3 + V.
    const double ox = c[0].x, oy = c[0].y;
    const double ux = c[1].x - c[0].x, uy = c[1].y - c[0].y;
    const double vx = c[2].x - c[0].x, vy = c[2].y - c[0].y;
    // Only x and y are used; with a zero or non-finite determinant the function returns before
    // anything is cleared, leaving the decal as it was.
    const double det = ux * vy - uy * vx;
    if (det == 0.0 || !std::isfinite(det)) return;
    // Solves p = o + aU + bV by Cramer's rule; e.g. U (2, 0), V (0, 1) and a point at (1, 0.5)
    // from o give a = 0.5 and b = 0.5.
    auto frame = [&](double px, double py, double& a, double& b) {
        const double dx = px - ox, dy = py - oy;
        a = (dx * vy - dy * vx) / det;
        b = (ux * dy - uy * dx) / det;
    };
    // Starts from the unit square of the start frame and widens it to take in the three points, so
    // the fitted frame holds both.
    double minA = 0.0, maxA = 1.0, minB = 0.0, maxB = 1.0;
    const double points[3][2] = {{c[3].x, c[3].y}, {c[3].x + ux, c[3].y + uy}, {c[3].x + vx, c[3].y + vy}};
    for (const auto& p : points) {
        double a, b;
        frame(p[0], p[1], a, b);
        minA = std::min(minA, a);
        maxA = std::max(maxA, a);
        minB = std::min(minB, b);
        maxB = std::max(maxB, b);
    }
    // The fitted frame's origin sits at (minA, minB) in the start frame and its edges span the
    // widened ranges; u and v run from 0 to 1 across it.
    const double fox = ox + minA * ux + minB * vx, foy = oy + minA * uy + minB * vy;
    const double fux = (maxA - minA) * ux, fuy = (maxA - minA) * uy;
    const double fvx = (maxB - minB) * vx, fvy = (maxB - minB) * vy;
    const double fdet = fux * fvy - fuy * fvx;
    if (fdet == 0.0 || !std::isfinite(fdet)) return;

    std::vector<SPVertex>& model = decal->ModelVertices();
    std::vector<std::uint16_t>& indices = decal->Indices();
    // The old geometry is cleared only after both frames have proved valid.
    model.clear();
    indices.clear();
    decal->WorldVertices().clear();

    SPTerrainView terrain;
    const SPTriangleSet* set = triangles.Get();
    // Without a triangle set or readable terrain the decal is left empty; strides of at least 12
    // bytes keep each read of three int32 indices or three floats within one record.
    if (set && GetRaceWorld().GetTerrain(terrain) && terrain.vertices && terrain.triangles &&
        terrain.vertexStride >= 12 && terrain.triangleStride >= 12) {
        // Triangle indices outside the terrain, or triangles with a corner out of range, are
        // skipped.
        const int count = std::clamp(set->count, 0, SPTriangleSet::kMaxTriangles);
        std::vector<std::array<std::int32_t, 3>> seen;
        for (int n = 0; n < count; ++n) {
            const std::int32_t t = set->triangles[n];
            if (t < 0 || t >= terrain.triangleCount) continue;
            std::int32_t corner[3];
            std::memcpy(corner,
                        terrain.triangles +
                            static_cast<std::size_t>(t) * static_cast<std::size_t>(terrain.triangleStride),
                        sizeof(corner));
            if (corner[0] < 0 || corner[0] >= terrain.vertexCount || corner[1] < 0 ||
                corner[1] >= terrain.vertexCount || corner[2] < 0 || corner[2] >= terrain.vertexCount)
                continue;
            // Sorted corners let the same triangle listed twice, in any winding, be drawn once;
            // the search through seen is linear.
            std::array<std::int32_t, 3> sorted = {corner[0], corner[1], corner[2]};
            std::sort(sorted.begin(), sorted.end());
            if (std::find(seen.begin(), seen.end(), sorted) != seen.end()) continue;
            seen.push_back(sorted);
            D3DXVECTOR3 p[3];
            for (int k = 0; k < 3; ++k)
                std::memcpy(&p[k],
                            terrain.vertices +
                                static_cast<std::size_t>(corner[k]) * static_cast<std::size_t>(terrain.vertexStride),
                            sizeof(D3DXVECTOR3));
            D3DXVECTOR3 e1 = p[1] - p[0], e2 = p[2] - p[0], normal;
            D3DXVec3Cross(&normal, &e1, &e2);
            const float length = D3DXVec3Length(&normal);
            // Skips zero-area triangles; the negated comparison catches a NaN length as well.
            if (!(length > 0.0f)) continue;
            const float nz = normal.z / length;
            // Only triangles whose normal lies within the fixed angle of straight up get the
            // decal; a normal pointing downwards fails too.
            if (!(std::acos(std::clamp(nz, -1.0f, 1.0f)) < 0.5235988f)) continue;
            // u and v come from the point's x and y in the fitted frame, so the picture is laid
            // straight down onto the ground.
            auto texture = [&](double x, double y, double& u, double& v) {
                const double dx = x - fox, dy = y - foy;
                u = (dx * fvy - dy * fvx) / fdet;
                v = (fux * dy - fuy * dx) / fdet;
            };
            auto emit = [&](const SPDecalPoint& q) {
                SPVertex v{};
                v.x = static_cast<float>(q.x);
                v.y = static_cast<float>(q.y);
                // Lifted 0.03 in z above the ground so the decal is not hidden by the surface it
                // lies on.
                v.z = static_cast<float>(q.z) + 0.03f;
                v.nx = 0.0f;
                v.ny = 0.0f;
                v.nz = 1.0f;
                v.diffuse = 0xFFFFFFFF;
                v.specular = 0;
                v.tu = static_cast<float>(q.u);
                v.tv = static_cast<float>(q.v);
                // No vertices are shared: each triangle adds three new vertices, indexed 0, 1, 2,
                // 3 and so on in the order added.
                indices.push_back(static_cast<std::uint16_t>(model.size()));
                model.push_back(v);
            };
            SPDecalPolygon polygon;
            for (int k = 0; k < 3; ++k) {
                SPDecalPoint q{p[k].x, p[k].y, p[k].z, 0.0, 0.0};
                texture(q.x, q.y, q.u, q.v);
                polygon.push_back(q);
            }
            // The picture is clear outside its square: only the part of the triangle over it is
            // drawn (the reference keeps the whole triangle).
            if (!IsReferenceRender()) ClipDecalToPicture(polygon);
            if (polygon.size() < 3) continue;
            const std::size_t triangleCount = polygon.size() - 2;
            // Indices are 16-bit, so the walk stops before the vertex count would pass 65535; e.g.
            // a clipped pentagon needs 3 triangles and 9 vertices.
            if (model.size() + 3 * triangleCount > 65535) break;
            // A fan from the first corner: n corners give n - 2 triangles.
            for (std::size_t k = 1; k + 1 < polygon.size(); ++k) {
                emit(polygon[0]);
                emit(polygon[k]);
                emit(polygon[k + 1]);
            }
        }
    }
    // The world vertices are a copy of the model vertices, as the points were taken from the
    // terrain as they stand.
    decal->WorldVertices() = model;
}
