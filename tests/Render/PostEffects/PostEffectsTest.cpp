// The post effects on the Recording device: what Init makes, the quad tables, the call streams
// of the radial blur and the bloom (copies, target switches, effect parameters, composites and
// the state put back), the blur's speed ratio, where the blur is drawn for its mask, and what is
// drawn when a file or a setting is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Framework/PApplication.h"
#include "Framework/PSettings.h"
#include "Framework/StartupRegistry.h"
#include "Render/PDeviceListener.h"
#include "Render/PostEffects/PostEffectsFixture.h"
#include "Render/RenderStartup.h"
#include "support/TgaWriter.h"

using namespace posttest;

namespace {

using Platform::RecordedCall;

std::string Call(const char* name, std::vector<std::int64_t> args) {
    return RecordedCall{name, std::move(args)}.ToString();
}
std::string State(D3DRENDERSTATETYPE state, DWORD value) { return Call("SetRenderState", {state, value}); }
std::string Sampler(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    return Call("SetSamplerState", {sampler, type, value});
}
std::string Stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    return Call("SetTextureStageState", {stage, type, value});
}
const std::string kDrawQuad = Call("DrawPrimitiveUP", {D3DPT_TRIANGLESTRIP, 2, 28});

class PostEffects : public PostEffectsFixture {
protected:
    void SetUp() override {
        PostEffectsFixture::SetUp();
        CopyDemoFiles();
    }

    std::vector<std::string> Stream() const {
        std::vector<std::string> out;
        for (const RecordedCall& call : Control()->Calls()) out.push_back(call.ToString());
        return out;
    }
    // Index of the first entry of expected found in order in the stream, each after the last;
    // a failure names the first entry that is not there.
    static ::testing::AssertionResult InOrder(const std::vector<std::string>& stream,
                                              const std::vector<std::string>& expected) {
        std::size_t at = 0;
        for (const std::string& e : expected) {
            while (at < stream.size() && stream[at] != e) ++at;
            if (at == stream.size()) return ::testing::AssertionFailure() << "missing in order: " << e;
            ++at;
        }
        return ::testing::AssertionSuccess();
    }
    std::size_t Count(const std::vector<std::string>& stream, const std::string& what) const {
        std::size_t n = 0;
        for (const std::string& s : stream) n += s == what;
        return n;
    }
    std::size_t CountNamed(const std::string& name) const { return Control()->CountCalls(name); }
    DWORD RenderState(D3DRENDERSTATETYPE state) const {
        DWORD value = 0;
        render->GetDevice()->GetRenderState(state, &value);
        return value;
    }
    IDirect3DBaseTexture9* EffectTexture(ID3DXEffect* effect, const char* name) const {
        IDirect3DBaseTexture9* texture = nullptr;
        effect->GetTexture(name, &texture);
        if (texture) texture->Release(); // only compared
        return texture;
    }
    float EffectFloat(ID3DXEffect* effect, const char* name) const {
        float value = -1.0f;
        effect->GetFloat(name, &value);
        return value;
    }
    static std::string ParameterName(ID3DXEffect* effect, D3DXHANDLE parameter) {
        D3DXPARAMETER_DESC desc;
        if (FAILED(effect->GetParameterDesc(parameter, &desc)) || !desc.Name) return "";
        return desc.Name;
    }
    IDirect3DSurface9* Surface(IDirect3DTexture9* texture) const {
        IDirect3DSurface9* surface = nullptr;
        texture->GetSurfaceLevel(0, &surface);
        if (surface) surface->Release(); // the texture keeps it
        return surface;
    }
    IDirect3DSurface9* BackBuffer() const {
        IDirect3DSurface9* surface = nullptr;
        render->GetDevice()->GetRenderTarget(0, &surface);
        if (surface) surface->Release();
        return surface;
    }
    IDirect3DSurface9* DepthSurface() const {
        IDirect3DSurface9* surface = nullptr;
        render->GetDevice()->GetDepthStencilSurface(&surface);
        if (surface) surface->Release();
        return surface;
    }

    // The post state before the first copy, and the state put back after the last draw.
    void ExpectPostStateAndRestore(const std::vector<std::string>& stream) {
        EXPECT_TRUE(InOrder(
            stream,
            {Stage(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE), State(D3DRS_ZENABLE, FALSE), State(D3DRS_FOGENABLE, FALSE),
             State(D3DRS_BLENDOP, D3DBLENDOP_ADD), State(D3DRS_LIGHTING, FALSE), State(D3DRS_ZWRITEENABLE, FALSE),
             Sampler(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), Sampler(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR),
             Sampler(1, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), Call("SetFVF", {0x144}),
             Sampler(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), Sampler(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)}));
        std::size_t firstCopy = stream.size(), lastDraw = 0;
        for (std::size_t i = 0; i < stream.size(); ++i) {
            if (stream[i].rfind("StretchRect", 0) == 0 && firstCopy == stream.size()) firstCopy = i;
            if (stream[i] == kDrawQuad) lastDraw = i;
        }
        const std::vector<std::string> head(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(firstCopy));
        EXPECT_TRUE(InOrder(head, {Call("SetFVF", {0x144}), Sampler(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP)}));
        const std::vector<std::string> tail(stream.begin() + static_cast<std::ptrdiff_t>(lastDraw), stream.end());
        EXPECT_TRUE(InOrder(tail, {Sampler(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP),
                                   Sampler(0, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP), State(D3DRS_ALPHABLENDENABLE, FALSE),
                                   State(D3DRS_ZENABLE, TRUE), State(D3DRS_FOGENABLE, TRUE),
                                   State(D3DRS_LIGHTING, TRUE), State(D3DRS_ZWRITEENABLE, TRUE),
                                   Stage(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE), Call("SetFVF", {SPVertexFVF})}));
        // The renderer's texture filters are set again.
        EXPECT_TRUE(InOrder(tail, {Call("SetFVF", {SPVertexFVF}), Sampler(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR)}));
        EXPECT_EQ(RenderState(D3DRS_ALPHABLENDENABLE), static_cast<DWORD>(FALSE));
        EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(TRUE));
        EXPECT_EQ(RenderState(D3DRS_FOGENABLE), static_cast<DWORD>(TRUE));
        EXPECT_EQ(RenderState(D3DRS_LIGHTING), static_cast<DWORD>(TRUE));
        EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(TRUE));
        DWORD fvf = 0;
        render->GetDevice()->GetFVF(&fvf);
        EXPECT_EQ(fvf, SPVertexFVF);
    }
};

// ---------------------------------------------------------------------------------------------
// Init, targets and quad tables

TEST_F(PostEffects, InitWithoutPixelShader20MakesNothing) {
    Platform::RecordingConfig config;
    config.pixelShaderVersion = D3DPS_VERSION(1, 4);
    Platform::SetRecordingConfig(config);
    ASSERT_TRUE(StartWithBloom());
    EXPECT_FALSE(render->HasPixelShader20());
    EXPECT_EQ(bloom->Init(render->GetDevice()), E_FAIL);
    EXPECT_EQ(bloom->GetSmallTarget(), nullptr);
    EXPECT_EQ(bloom->GetBlurTarget(), nullptr);
    EXPECT_EQ(bloom->GetBloomEffect(), nullptr);
    EXPECT_EQ(bloom->GetMaskTexture(), nullptr);
    // The frame never runs the passes, and nothing the passes would make is drawn.
    render->SetGroupCamera(150, render->GetScreenCamera());
    Control()->ClearCalls();
    Frame();
    EXPECT_EQ(CountNamed("StretchRect"), 0u);
}

TEST_F(PostEffects, InitWithoutADeviceFails) {
    CPBloom alone;
    EXPECT_EQ(alone.Init(nullptr), E_FAIL);
    EXPECT_EQ(alone.GetSmallTarget(), nullptr);
    // Without a device the passes do nothing.
    alone.RadialBlur();
    alone.Bloom();
}

TEST_F(PostEffects, InitLoadsTheEffectsAndPicturesAndMakesTheTargets) {
    ASSERT_TRUE(StartWithBloom());
    ASSERT_TRUE(render->HasPixelShader20());
    ASSERT_NE(bloom->GetBloomEffect(), nullptr);
    ASSERT_NE(bloom->GetSecondBloomEffect(), nullptr);
    ASSERT_NE(bloom->GetBlurEffect(), nullptr);
    EXPECT_NE(bloom->GetMaskTexture(), nullptr);
    EXPECT_NE(bloom->GetNoiseTexture(), nullptr);

    // Every texture parameter in declaration order.
    ASSERT_EQ(bloom->GetBloomParameters().size(), 1u);
    EXPECT_EQ(ParameterName(bloom->GetBloomEffect(), bloom->GetBloomParameters()[0]), "tex0");
    ASSERT_EQ(bloom->GetSecondBloomParameters().size(), 1u);
    ASSERT_EQ(bloom->GetBlurParameters().size(), 2u);
    EXPECT_EQ(ParameterName(bloom->GetBlurEffect(), bloom->GetBlurParameters()[0]), "tex0");
    EXPECT_EQ(ParameterName(bloom->GetBlurEffect(), bloom->GetBlurParameters()[1]), "tex1");

    D3DSURFACE_DESC back;
    ASSERT_EQ(BackBuffer()->GetDesc(&back), D3D_OK);
    struct Expected {
        const char* name;
        IDirect3DTexture9* target;
        UINT width, height;
    };
    // The bloom at a fixed 256 x 192, the radial blur at half the frame's size.
    const Expected targets[] = {{"small", bloom->GetSmallTarget(), 256, 192},
                                {"second", bloom->GetSecondTarget(), 256, 192},
                                {"blur", bloom->GetBlurTarget(), 320, 240},
                                {"copy", bloom->GetCopyTarget(), 320, 240}};
    for (const Expected& e : targets) {
        SCOPED_TRACE(e.name);
        ASSERT_NE(e.target, nullptr);
        EXPECT_EQ(e.target->GetLevelCount(), 1u);
        D3DSURFACE_DESC desc;
        ASSERT_EQ(e.target->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, e.width);
        EXPECT_EQ(desc.Height, e.height);
        EXPECT_EQ(desc.Format, back.Format);
        EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);
        EXPECT_TRUE(desc.Usage & D3DUSAGE_RENDERTARGET);
    }
}

TEST_F(PostEffects, QuadTablesFollowTheBackBuffer) {
    CPBloom fresh;
    // Before any target exists the screen table is for 1024 x 768.
    EXPECT_FLOAT_EQ(fresh.GetScreenQuad()[0].x, 1023.5f);
    EXPECT_FLOAT_EQ(fresh.GetScreenQuad()[1].y, 767.5f);

    ASSERT_TRUE(StartWithBloom());
    struct Corner {
        float x, y, u, v;
    };
    const Corner screen[4] = {
        {639.5f, -0.5f, 1, 0}, {639.5f, 479.5f, 1, 1}, {-0.5f, -0.5f, 0, 0}, {-0.5f, 479.5f, 0, 1}};
    const Corner small[4] = {
        {255.5f, -0.5f, 1, 0}, {255.5f, 191.5f, 1, 1}, {-0.5f, -0.5f, 0, 0}, {-0.5f, 191.5f, 0, 1}};
    const Corner blur[4] = {{319.5f, -0.5f, 1, 0}, {319.5f, 239.5f, 1, 1}, {-0.5f, -0.5f, 0, 0}, {-0.5f, 239.5f, 0, 1}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const SPScreenVertex& s = bloom->GetScreenQuad()[i];
        EXPECT_FLOAT_EQ(s.x, screen[i].x);
        EXPECT_FLOAT_EQ(s.y, screen[i].y);
        EXPECT_FLOAT_EQ(s.tu, screen[i].u);
        EXPECT_FLOAT_EQ(s.tv, screen[i].v);
        EXPECT_FLOAT_EQ(s.z, 1.0f);
        EXPECT_FLOAT_EQ(s.rhw, 1.0f);
        EXPECT_EQ(s.diffuse, 0xFFFFFFFFu);
        const SPScreenVertex& m = bloom->GetSmallQuad()[i];
        EXPECT_FLOAT_EQ(m.x, small[i].x);
        EXPECT_FLOAT_EQ(m.y, small[i].y);
        EXPECT_FLOAT_EQ(m.tu, small[i].u);
        EXPECT_FLOAT_EQ(m.tv, small[i].v);
        EXPECT_EQ(m.diffuse, 0xFFFFFFFFu);
        const SPScreenVertex& b = bloom->GetBlurQuad()[i];
        EXPECT_FLOAT_EQ(b.x, blur[i].x);
        EXPECT_FLOAT_EQ(b.y, blur[i].y);
        EXPECT_FLOAT_EQ(b.tu, blur[i].u);
        EXPECT_FLOAT_EQ(b.tv, blur[i].v);
    }
}

TEST_F(PostEffects, AfterAResetToANewSizeTheTargetsAndTablesFollowIt) {
    ASSERT_TRUE(StartWithBloom());
    IDirect3DDevice9* d = render->GetDevice();
    // As the renderer's reset does: the listeners first, then the post effects.
    IPDeviceListener::BroadcastDeviceLost();
    bloom->ReleaseTargets();
    // Nothing of the post effects holds the device back from a reset.
    EXPECT_TRUE(Control()->ResetBlockers().empty()) << ::testing::PrintToString(Control()->ResetBlockers());
    EXPECT_EQ(bloom->GetBloomEffect(), nullptr);
    EXPECT_EQ(bloom->GetNoiseTexture(), nullptr);
    EXPECT_TRUE(bloom->GetBlurParameters().empty());

    D3DPRESENT_PARAMETERS pp = render->GetPresentParameters();
    pp.BackBufferWidth = 800;
    pp.BackBufferHeight = 600;
    ASSERT_EQ(d->Reset(&pp), D3D_OK);
    IPDeviceListener::BroadcastDeviceReset();
    ASSERT_EQ(bloom->Init(d), S_OK);
    EXPECT_FLOAT_EQ(bloom->GetScreenQuad()[0].x, 799.5f);
    EXPECT_FLOAT_EQ(bloom->GetScreenQuad()[3].y, 599.5f);
    EXPECT_FLOAT_EQ(bloom->GetSmallQuad()[0].x, 255.5f);
    EXPECT_FLOAT_EQ(bloom->GetSmallQuad()[3].y, 191.5f);
    EXPECT_FLOAT_EQ(bloom->GetBlurQuad()[0].x, 399.5f);
    EXPECT_FLOAT_EQ(bloom->GetBlurQuad()[3].y, 299.5f);
    for (IDirect3DTexture9* target : {bloom->GetBlurTarget(), bloom->GetCopyTarget()}) {
        D3DSURFACE_DESC desc;
        ASSERT_EQ(target->GetLevelDesc(0, &desc), D3D_OK);
        EXPECT_EQ(desc.Width, 400u);
        EXPECT_EQ(desc.Height, 300u);
    }
    D3DSURFACE_DESC small;
    ASSERT_EQ(bloom->GetSmallTarget()->GetLevelDesc(0, &small), D3D_OK);
    EXPECT_EQ(small.Width, 256u);
    EXPECT_NE(bloom->GetBloomEffect(), nullptr);
}

TEST_F(PostEffects, TheRenderersResetReleasesAndRemakesThem) {
    ASSERT_TRUE(StartWithBloom());
    const std::int64_t before = Id(bloom->GetSmallTarget());
    render->ResetDevice();
    EXPECT_FALSE(Control()->IsLost());
    ASSERT_NE(bloom->GetSmallTarget(), nullptr);
    EXPECT_NE(Id(bloom->GetSmallTarget()), before);
    EXPECT_NE(bloom->GetBlurEffect(), nullptr);
    // Init again without a release between leaks nothing: a reset still succeeds.
    ASSERT_EQ(bloom->Init(render->GetDevice()), S_OK);
    render->ResetDevice();
    EXPECT_FALSE(Control()->IsLost());
}

TEST_F(PostEffects, ReleaseAtStopKeepsTheTargetsUntilTheEnd) {
    ASSERT_TRUE(StartWithBloom());
    bloom->Release();
    EXPECT_EQ(bloom->GetBloomEffect(), nullptr);
    EXPECT_EQ(bloom->GetSecondBloomEffect(), nullptr);
    EXPECT_EQ(bloom->GetBlurEffect(), nullptr);
    EXPECT_EQ(bloom->GetMaskTexture(), nullptr);
    EXPECT_EQ(bloom->GetNoiseTexture(), nullptr);
    EXPECT_TRUE(bloom->GetBloomParameters().empty());
    EXPECT_NE(bloom->GetSmallTarget(), nullptr);
    // With the effects gone the passes draw nothing.
    Control()->ClearCalls();
    bloom->RadialBlur();
    bloom->Bloom();
    EXPECT_EQ(CountNamed("DrawPrimitiveUP"), 0u);
}

TEST_F(PostEffects, TheGamesRendererHoldsTheBloom) {
    SPStartupRegistry registry;
    InstallRenderer(registry);
    CPSmartPtr<IPTask> task = registry.renderer.create();
    ASSERT_TRUE(task);
    auto* game = dynamic_cast<CPBloom*>(&GetRender()->GetPostEffects());
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(task->Start());
    EXPECT_NE(game->GetSmallTarget(), nullptr);
    EXPECT_NE(game->GetBlurEffect(), nullptr);
    task->Stop();
}

// ---------------------------------------------------------------------------------------------
// The radial blur

TEST_F(PostEffects, RadialBlurStream) {
    ASSERT_TRUE(StartWithBloom());
    world.level = true;
    racing.level = true;
    racing.racer = true;
    racing.velocity[0] = 6.0f;
    racing.velocity[1] = 8.0f; // speed 10
    g_effectFx = 0.25f;
    g_effectFy = 0.75f;
    IDirect3DSurface9* back = BackBuffer();
    IDirect3DSurface9* depth = DepthSurface();
    ASSERT_NE(depth, nullptr);
    IDirect3DTexture9* copy = bloom->GetCopyTarget();
    IDirect3DTexture9* blur = bloom->GetBlurTarget();

    Control()->ClearCalls();
    render->GetDevice()->BeginScene();
    bloom->RadialBlur();
    render->GetDevice()->EndScene();
    const std::vector<std::string> stream = Stream();

    // The demo's mask is clear in the middle: the blur and its composite are drawn over the
    // rectangles around it, as triangle lists.
    const auto Triangles = [](const std::vector<SPScreenVertex>& region) {
        return Call("DrawPrimitiveUP", {D3DPT_TRIANGLELIST, static_cast<std::int64_t>(region.size() / 3), 28});
    };
    ASSERT_FALSE(bloom->GetBlurRegion().empty());
    ASSERT_FALSE(bloom->GetLayerRegion().empty());
    const std::string blurDraw = Triangles(bloom->GetBlurRegion()), layerDraw = Triangles(bloom->GetLayerRegion());
    EXPECT_TRUE(
        InOrder(stream, {Call("StretchRect", {Id(back), Id(Surface(copy)), D3DTEXF_LINEAR}),
                         Call("SetRenderTarget", {0, Id(Surface(blur))}), blurDraw,
                         Call("SetDepthStencilSurface", {Id(depth)}), Call("SetRenderTarget", {0, Id(back)}),
                         State(D3DRS_ALPHABLENDENABLE, TRUE), State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA),
                         State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), Call("SetTexture", {0, Id(blur)}), layerDraw}));
    EXPECT_EQ(CountNamed("DrawPrimitiveUP"), 2u);
    ExpectPostStateAndRestore(stream);

    // The reference path draws both over the whole target.
    bloom->SetReferencePath(true);
    Control()->ClearCalls();
    render->GetDevice()->BeginScene();
    bloom->RadialBlur();
    render->GetDevice()->EndScene();
    EXPECT_EQ(Count(Stream(), kDrawQuad), 2u);
    EXPECT_EQ(CountNamed("DrawPrimitiveUP"), 2u);

    ID3DXEffect* fx = bloom->GetBlurEffect();
    EXPECT_EQ(EffectTexture(fx, "tex0"), copy);
    EXPECT_EQ(EffectTexture(fx, "tex1"), bloom->GetMaskTexture());
    EXPECT_FLOAT_EQ(EffectFloat(fx, "SpeedRatio"), 0.5f);
    INT forward = 0;
    fx->GetInt("Forward", &forward);
    EXPECT_EQ(forward, 1);
    EXPECT_FLOAT_EQ(EffectFloat(fx, "fx"), 0.25f);
    EXPECT_FLOAT_EQ(EffectFloat(fx, "fy"), 0.75f);
    EXPECT_EQ(BackBuffer(), back);
    EXPECT_EQ(DepthSurface(), depth);
}

TEST_F(PostEffects, SpeedRatioFromTheHumanRacersVelocity) {
    ASSERT_TRUE(StartWithBloom());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        bool level, racer;
        float x, y, z;
        float ratio;
    };
    const Case cases[] = {
        {"no level", false, true, 40, 0, 0, 0.0f},
        {"no human racer", true, false, 40, 0, 0, 0.0f},
        {"a racer without a car", true, true, 0, 0, 0, 0.0f},
        {"speed 10", true, true, 0, 0, 10, 0.5f},
        {"speed 40", true, true, 0, 40, 0, 1.0f},
        {"speed 10 backwards", true, true, -6, 0, -8, 0.5f},
        {"a broken velocity", true, true, nan, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racing.level = c.level;
        racing.racer = c.racer;
        racing.velocity[0] = c.x;
        racing.velocity[1] = c.y;
        racing.velocity[2] = c.z;
        racing.velocity[3] = 7.0f; // the fourth word is not part of the speed
        EXPECT_FLOAT_EQ(CPBloom::SpeedRatio(), c.ratio);
        bloom->RadialBlur();
        EXPECT_FLOAT_EQ(EffectFloat(bloom->GetBlurEffect(), "SpeedRatio"), c.ratio);
    }
}

TEST_F(PostEffects, BlurSettingOffOrDisabledDrawsNothing) {
    ASSERT_TRUE(StartWithBloom());
    g_blur = 0;
    Control()->ClearCalls();
    bloom->RadialBlur();
    EXPECT_TRUE(Control()->Calls().empty());
    // The bloom does not read the blur setting.
    bloom->Bloom();
    EXPECT_GT(CountNamed("DrawPrimitiveUP"), 0u);

    g_blur = 1;
    bloom->SetEnabled(false);
    Control()->ClearCalls();
    bloom->RadialBlur();
    bloom->Bloom();
    EXPECT_TRUE(Control()->Calls().empty());
}

TEST_F(PostEffects, InTheFrameTheBlurTriggerStillCountsWithTheBlurSettingOff) {
    ASSERT_TRUE(StartWithBloom());
    render->SetGroupCamera(150, render->GetScreenCamera());
    struct Case {
        int blur, bloomSetting;
        float speed;
        std::size_t copies;
    };
    // At rest the blur's layer would be clear: it copies and draws nothing.
    const Case cases[] = {{1, 1, 10.0f, 2}, {0, 1, 10.0f, 1}, {1, 0, 10.0f, 0}, {1, 1, 0.0f, 1}};
    world.level = true;
    racing.level = true;
    racing.racer = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.blur) + " " + std::to_string(c.bloomSetting) + " " + std::to_string(c.speed));
        g_blur = c.blur;
        g_bloom = c.bloomSetting;
        racing.velocity[0] = c.speed;
        Control()->ClearCalls();
        Frame();
        EXPECT_EQ(CountNamed("StretchRect"), c.copies);
    }
    // With the blur off, the one copy is the bloom's, into the small target.
    g_blur = 0;
    g_bloom = 1;
    Control()->ClearCalls();
    Frame();
    EXPECT_TRUE(InOrder(
        Stream(), {Call("StretchRect", {Id(BackBuffer()), Id(Surface(bloom->GetSmallTarget())), D3DTEXF_LINEAR})}));
}

// ---------------------------------------------------------------------------------------------
// The bloom

TEST_F(PostEffects, BloomStream) {
    ASSERT_TRUE(StartWithBloom());
    IDirect3DSurface9* back = BackBuffer();
    IDirect3DSurface9* depth = DepthSurface();
    IDirect3DTexture9* small = bloom->GetSmallTarget();
    IDirect3DTexture9* second = bloom->GetSecondTarget();

    const auto StagesAndSampler = [this] {
        std::vector<DWORD> values;
        IDirect3DDevice9* d = render->GetDevice();
        for (DWORD stage : {0u, 1u})
            for (D3DTEXTURESTAGESTATETYPE type : {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                                                  D3DTSS_ALPHAARG1, D3DTSS_TEXCOORDINDEX}) {
                DWORD value = 0;
                d->GetTextureStageState(stage, type, &value);
                values.push_back(value);
            }
        for (D3DSAMPLERSTATETYPE type :
             {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
            DWORD value = 0;
            d->GetSamplerState(1, type, &value);
            values.push_back(value);
        }
        IDirect3DBaseTexture9* texture = nullptr;
        d->GetTexture(1, &texture);
        values.push_back(texture ? 1u : 0u);
        if (texture) texture->Release();
        return values;
    };
    const std::vector<DWORD> before = StagesAndSampler();
    IDirect3DTexture9* grain = bloom->GetGrainTarget();
    ASSERT_NE(grain, nullptr);
    D3DSURFACE_DESC grainDesc;
    ASSERT_EQ(grain->GetLevelDesc(0, &grainDesc), D3D_OK);
    EXPECT_EQ(grainDesc.Width, 640u);
    EXPECT_EQ(grainDesc.Height, 480u);
    EXPECT_EQ(grainDesc.Format, D3DFMT_A8R8G8B8);
    EXPECT_TRUE(grainDesc.Usage & D3DUSAGE_RENDERTARGET);

    // The first bloom after Init draws the grain's picture: the noise stretched over it.
    Control()->ClearCalls();
    render->GetDevice()->BeginScene();
    bloom->Bloom();
    render->GetDevice()->EndScene();
    const std::vector<std::string> first = Stream();
    EXPECT_TRUE(
        InOrder(first, {Call("SetRenderTarget", {0, Id(Surface(second))}), kDrawQuad,
                        Call("SetRenderTarget", {0, Id(Surface(small))}), kDrawQuad,
                        Call("SetRenderTarget", {0, Id(Surface(grain))}), State(D3DRS_ALPHABLENDENABLE, FALSE),
                        State(D3DRS_ALPHATESTENABLE, FALSE), Call("SetTexture", {0, Id(bloom->GetNoiseTexture())}),
                        Stage(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), Stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1),
                        kDrawQuad, Call("SetRenderTarget", {0, Id(back)}), kDrawQuad}));
    EXPECT_EQ(Count(first, kDrawQuad), 4u);
    EXPECT_EQ(StagesAndSampler(), before);

    // Every later one reads it.
    Control()->ClearCalls();
    render->GetDevice()->BeginScene();
    bloom->Bloom();
    render->GetDevice()->EndScene();
    const std::vector<std::string> stream = Stream();

    EXPECT_TRUE(InOrder(
        stream, {// shrink the frame
                 Call("StretchRect", {Id(back), Id(Surface(small)), D3DTEXF_LINEAR}),
                 // bright pass into the second target, blur back into the first
                 Call("SetRenderTarget", {0, Id(Surface(second))}), kDrawQuad,
                 Call("SetRenderTarget", {0, Id(Surface(small))}), kDrawQuad,
                 // the glow and the grain over the frame in one pass: the glow squared by
                 // stage 0, the grain mixed in by its alpha at stage 1, blended ONE,
                 // INVSRCALPHA
                 Call("SetDepthStencilSurface", {Id(depth)}), State(D3DRS_ALPHABLENDENABLE, TRUE),
                 Call("SetRenderTarget", {0, Id(back)}), Call("SetTexture", {0, Id(small)}),
                 Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE), Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                 Stage(0, D3DTSS_COLORARG2, D3DTA_TEXTURE), Call("SetTexture", {1, Id(grain)}),
                 Stage(1, D3DTSS_TEXCOORDINDEX, 0), Stage(1, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA),
                 Stage(1, D3DTSS_COLORARG1, D3DTA_TEXTURE), Stage(1, D3DTSS_COLORARG2, D3DTA_CURRENT),
                 Stage(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), Stage(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
                 Sampler(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), Sampler(1, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP),
                 // read one to one: unfiltered
                 Sampler(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT), Sampler(1, D3DSAMP_MINFILTER, D3DTEXF_POINT),
                 Sampler(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE), State(D3DRS_SRCBLEND, D3DBLEND_ONE),
                 State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), kDrawQuad, State(D3DRS_ALPHABLENDENABLE, FALSE)}));
    EXPECT_EQ(Count(stream, kDrawQuad), 3u);
    EXPECT_EQ(Count(stream, Call("SetRenderTarget", {0, Id(Surface(grain))})), 0u);
    // The stages and the second sampler are left as they were.
    EXPECT_EQ(StagesAndSampler(), before);
    ExpectPostStateAndRestore(stream);

    // No pass reads the surface it draws into.
    EXPECT_EQ(EffectTexture(bloom->GetBloomEffect(), "tex0"), small);
    EXPECT_EQ(EffectTexture(bloom->GetSecondBloomEffect(), "tex0"), second);
    EXPECT_EQ(BackBuffer(), back);
    EXPECT_EQ(DepthSurface(), depth);
}

// The two passes folded together: the blur's layer is drawn as the blur draws it, laid over the
// shrunk frame as the bloom's input, and added over the frame with the glow and the grain in one
// full-screen pass (three stages, blended ONE, INVSRCALPHA); the frame is not laid over by
// itself. Where the two cannot fold, they run one by one.
TEST_F(PostEffects, TheFoldedPassStream) {
    ASSERT_TRUE(StartWithBloom());
    world.level = true;
    racing.level = true;
    racing.racer = true;
    racing.velocity[0] = 10.0f;
    IDirect3DSurface9* back = BackBuffer();
    IDirect3DSurface9* depth = DepthSurface();
    IDirect3DTexture9* copy = bloom->GetCopyTarget();
    IDirect3DTexture9* blur = bloom->GetBlurTarget();
    IDirect3DTexture9* small = bloom->GetSmallTarget();
    IDirect3DTexture9* second = bloom->GetSecondTarget();
    IDirect3DTexture9* grain = bloom->GetGrainTarget();
    ASSERT_NE(grain, nullptr);
    ASSERT_FALSE(bloom->GetBlurRegion().empty());
    const std::string blurDraw =
        Call("DrawPrimitiveUP", {D3DPT_TRIANGLELIST, static_cast<std::int64_t>(bloom->GetBlurRegion().size() / 3), 28});
    const std::string clearBlur = Call("Clear", {0, D3DCLEAR_TARGET, 0, 0x3F800000, 0});

    const auto StagesAndSamplers = [this] {
        std::vector<DWORD> values;
        IDirect3DDevice9* d = render->GetDevice();
        for (DWORD stage : {0u, 1u, 2u, 3u})
            for (D3DTEXTURESTAGESTATETYPE type :
                 {D3DTSS_COLOROP, D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2, D3DTSS_ALPHAOP,
                  D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2, D3DTSS_TEXCOORDINDEX}) {
                DWORD value = 0;
                d->GetTextureStageState(stage, type, &value);
                values.push_back(value);
            }
        for (DWORD sampler : {1u, 2u}) {
            for (D3DSAMPLERSTATETYPE type :
                 {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}) {
                DWORD value = 0;
                d->GetSamplerState(sampler, type, &value);
                values.push_back(value);
            }
            IDirect3DBaseTexture9* texture = nullptr;
            d->GetTexture(sampler, &texture);
            values.push_back(texture ? 1u : 0u);
            if (texture) texture->Release();
        }
        return values;
    };
    const std::vector<DWORD> before = StagesAndSamplers();

    std::vector<std::string> streams[2];
    for (std::vector<std::string>& stream : streams) {
        Control()->ClearCalls();
        render->GetDevice()->BeginScene();
        bloom->RadialBlurAndBloom();
        render->GetDevice()->EndScene();
        stream = Stream();
        EXPECT_EQ(StagesAndSamplers(), before);
        ExpectPostStateAndRestore(stream);
    }
    // The first after Init clears the blur's target, which the folded pass reads whole while the
    // blur draws only its region; and draws the grain's picture.
    EXPECT_TRUE(InOrder(streams[0], {Call("SetRenderTarget", {0, Id(Surface(blur))}), clearBlur,
                                     Call("StretchRect", {Id(back), Id(Surface(copy)), D3DTEXF_LINEAR})}));
    EXPECT_EQ(Count(streams[0], Call("SetRenderTarget", {0, Id(Surface(grain))})), 1u);
    EXPECT_EQ(Count(streams[1], clearBlur), 0u);
    EXPECT_EQ(Count(streams[1], Call("SetRenderTarget", {0, Id(Surface(grain))})), 0u);

    const std::vector<std::string>& stream = streams[1];
    EXPECT_TRUE(InOrder(stream,
                        {// the layer, as the blur draws it
                         Call("StretchRect", {Id(back), Id(Surface(copy)), D3DTEXF_LINEAR}),
                         Call("SetRenderTarget", {0, Id(Surface(blur))}), blurDraw,
                         // the frame shrunk, the layer laid over it at that size
                         Call("StretchRect", {Id(back), Id(Surface(small)), D3DTEXF_LINEAR}),
                         Call("SetRenderTarget", {0, Id(Surface(small))}), State(D3DRS_ALPHABLENDENABLE, TRUE),
                         State(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA), State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA),
                         Call("SetTexture", {0, Id(blur)}), kDrawQuad, State(D3DRS_ALPHABLENDENABLE, FALSE),
                         // the glow
                         Call("SetRenderTarget", {0, Id(Surface(second))}), kDrawQuad,
                         Call("SetRenderTarget", {0, Id(Surface(small))}), kDrawQuad,
                         // one pass over the frame: glow squared, plus the layer times its alpha, the grain
                         // mixed in by its alpha, the alpha handed on a + g - a g
                         Call("SetDepthStencilSurface", {Id(depth)}), Call("SetRenderTarget", {0, Id(back)}),
                         State(D3DRS_ALPHABLENDENABLE, TRUE), Call("SetTexture", {0, Id(small)}),
                         Stage(0, D3DTSS_COLOROP, D3DTOP_MODULATE), Stage(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                         Stage(0, D3DTSS_COLORARG2, D3DTA_TEXTURE), Call("SetTexture", {1, Id(blur)}),
                         Stage(1, D3DTSS_COLOROP, D3DTOP_MULTIPLYADD), Stage(1, D3DTSS_COLORARG0, D3DTA_CURRENT),
                         Stage(1, D3DTSS_COLORARG1, D3DTA_TEXTURE),
                         Stage(1, D3DTSS_COLORARG2, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE),
                         Stage(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1), Stage(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
                         Sampler(1, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP), Sampler(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR),
                         Call("SetTexture", {2, Id(grain)}), Stage(2, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA),
                         Stage(2, D3DTSS_COLORARG1, D3DTA_TEXTURE), Stage(2, D3DTSS_COLORARG2, D3DTA_CURRENT),
                         Stage(2, D3DTSS_ALPHAOP, D3DTOP_ADDSMOOTH), Stage(2, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
                         Stage(2, D3DTSS_ALPHAARG2, D3DTA_CURRENT), Sampler(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT),
                         Sampler(2, D3DSAMP_MIPFILTER, D3DTEXF_NONE), Stage(3, D3DTSS_COLOROP, D3DTOP_DISABLE),
                         State(D3DRS_SRCBLEND, D3DBLEND_ONE), State(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA), kDrawQuad,
                         State(D3DRS_ALPHABLENDENABLE, FALSE)}));
    // Two copies, the layer's draw and four quads: nothing else is laid over the frame.
    EXPECT_EQ(CountNamed("StretchRect"), 2u);
    EXPECT_EQ(Count(stream, kDrawQuad), 4u);
    EXPECT_EQ(CountNamed("DrawPrimitiveUP"), 5u);
    EXPECT_EQ(Count(stream, Call("SetRenderTarget", {0, Id(back)})), 1u);
    EXPECT_EQ(BackBuffer(), back);
    EXPECT_EQ(DepthSurface(), depth);

    // Where they do not fold: at rest the layer is clear and the bloom runs alone; on the
    // reference path, or with the blur off, they run one by one.
    struct Case {
        const char* what;
        float speed;
        bool reference;
        int blurSetting;
        std::size_t copies, draws;
    };
    const Case cases[] = {
        {"at rest", 0.0f, false, 1, 1, 3},
        {"the reference path", 10.0f, true, 1, 2, 5},
        {"the blur off", 10.0f, false, 0, 1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        racing.velocity[0] = c.speed;
        bloom->SetReferencePath(c.reference);
        g_blur = c.blurSetting;
        Control()->ClearCalls();
        render->GetDevice()->BeginScene();
        bloom->RadialBlurAndBloom();
        render->GetDevice()->EndScene();
        EXPECT_EQ(CountNamed("StretchRect"), c.copies);
        EXPECT_EQ(CountNamed("DrawPrimitiveUP"), c.draws);
        EXPECT_EQ(Count(Stream(), Call("SetTexture", {1, Id(blur)})), 0u);
    }
    bloom->SetReferencePath(false);
    g_blur = 1;
    bloom->SetEnabled(false);
    Control()->ClearCalls();
    bloom->RadialBlurAndBloom();
    EXPECT_TRUE(Control()->Calls().empty());
}

TEST_F(PostEffects, EveryTextureParameterOfTheBloomEffectsIsBound) {
    // Two texture parameters: both get the pass's source.
    root->Write("Data/Effects/bloom.fx",
                "texture tex0; texture glow;\n"
                "sampler2D a = sampler_state { Texture = <tex0>; };\n"
                "sampler2D b = sampler_state { Texture = <glow>; };\n"
                "float4 PS(float2 uv : TEXCOORD0) : COLOR0 { return tex2D(a, uv) + tex2D(b, uv); }\n"
                "technique T { pass { PixelShader = compile ps_2_0 PS(); } }\n");
    ASSERT_TRUE(StartWithBloom());
    ASSERT_EQ(bloom->GetBloomParameters().size(), 2u);
    bloom->Bloom();
    EXPECT_EQ(EffectTexture(bloom->GetBloomEffect(), "tex0"), bloom->GetSmallTarget());
    EXPECT_EQ(EffectTexture(bloom->GetBloomEffect(), "glow"), bloom->GetSmallTarget());
}

// ---------------------------------------------------------------------------------------------
// Where the radial blur draws, from its mask: around the demo mask's clear middle; the whole
// frame for a mask opaque everywhere or one that cannot be read; nothing for one clear
// everywhere.

struct MaskCase {
    const char* what;
    std::string mask; // empty: the demo's
    bool whole;
    bool draws;
};

class RadialBlurRegion : public PostEffectsFixture, public ::testing::WithParamInterface<MaskCase> {
protected:
    void SetUp() override {
        PostEffectsFixture::SetUp();
        CopyDemoFiles();
        if (!GetParam().mask.empty()) root->Write("Data/Textures/blurmask_2_.tga", GetParam().mask);
    }
};

TEST_P(RadialBlurRegion, TheBlurIsDrawnWhereItsMaskIsNotClear) {
    const MaskCase& c = GetParam();
    ASSERT_TRUE(StartWithBloom());
    world.level = true;
    racing.level = true;
    racing.racer = true;
    racing.velocity[0] = 20.0f;
    EXPECT_EQ(bloom->IsBlurWhole(), c.whole);
    // Every rectangle lies in its target, read where the whole quad reads; the middle of the
    // frame is left out where the mask is clear there, the corners never are.
    const auto Covers = [](const std::vector<SPScreenVertex>& region, float x, float y) {
        for (std::size_t i = 0; i + 5 < region.size(); i += 6)
            if (x >= region[i].x && x < region[i + 4].x && y >= region[i].y && y < region[i + 4].y) return true;
        return false;
    };
    const std::vector<SPScreenVertex>& layer = bloom->GetLayerRegion();
    for (const SPScreenVertex& v : layer) {
        EXPECT_GE(v.x, -0.5f);
        EXPECT_LE(v.x, 639.5f);
        EXPECT_GE(v.y, -0.5f);
        EXPECT_LE(v.y, 479.5f);
        EXPECT_NEAR(v.tu, (v.x + 0.5f) / 640.0f, 1e-6f);
        EXPECT_NEAR(v.tv, (v.y + 0.5f) / 480.0f, 1e-6f);
    }
    for (const SPScreenVertex& v : bloom->GetBlurRegion()) {
        EXPECT_LE(v.x, 319.5f);
        EXPECT_LE(v.y, 239.5f);
        EXPECT_NEAR(v.tu, (v.x + 0.5f) / 320.0f, 1e-6f);
        EXPECT_NEAR(v.tv, (v.y + 0.5f) / 240.0f, 1e-6f);
    }
    if (!c.whole && c.draws) {
        EXPECT_FALSE(Covers(layer, 320.0f, 240.0f));
        EXPECT_FALSE(Covers(bloom->GetBlurRegion(), 160.0f, 120.0f));
        for (const auto& corner : {std::pair<float, float>{0, 0}, {639, 0}, {0, 479}, {639, 479}})
            EXPECT_TRUE(Covers(layer, corner.first, corner.second));
    }
    Control()->ClearCalls();
    render->GetDevice()->BeginScene();
    bloom->RadialBlur();
    render->GetDevice()->EndScene();
    EXPECT_EQ(Control()->CountCalls("DrawPrimitiveUP"), c.draws ? 2u : 0u);
    EXPECT_EQ(Control()->CountCalls("StretchRect"), c.draws ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Masks, RadialBlurRegion,
    ::testing::Values(MaskCase{"the demo's mask", "", false, true},
                      MaskCase{"opaque everywhere", kxtest::SolidTga(4, 4, 0xFFFFFFFF), true, true},
                      MaskCase{"not a picture", "not a picture", true, true},
                      MaskCase{"clear everywhere", kxtest::SolidTga(4, 4, 0x00FFFFFF), false, false}));

// ---------------------------------------------------------------------------------------------
// Missing files

struct MissingFile {
    const char* file;
    std::size_t blurDraws, bloomDraws;
};

class PostEffectsMissingFile : public PostEffectsFixture, public ::testing::WithParamInterface<MissingFile> {
protected:
    void SetUp() override {
        PostEffectsFixture::SetUp();
        CopyDemoFiles({GetParam().file});
    }
};

TEST_P(PostEffectsMissingFile, LeavesItsObjectOutAndItsPassUndrawn) {
    ASSERT_TRUE(StartWithBloom());
    // Moving: at rest the blur draws nothing anyway.
    world.level = true;
    racing.level = true;
    racing.racer = true;
    racing.velocity[0] = 10.0f;
    EXPECT_TRUE(LogMentions("Render\\Bloom"));
    Control()->ClearCalls();
    bloom->RadialBlur();
    EXPECT_EQ(Control()->CountCalls("DrawPrimitiveUP"), GetParam().blurDraws);
    Control()->ClearCalls();
    bloom->Bloom();
    EXPECT_EQ(Control()->CountCalls("DrawPrimitiveUP"), GetParam().bloomDraws);
}

INSTANTIATE_TEST_SUITE_P(
    Files, PostEffectsMissingFile,
    // The first bloom after Init also draws the grain's picture: four draws where the grain's
    // picture exists.
    ::testing::Values(MissingFile{"Data/Effects/blur_2.fx", 0, 4}, MissingFile{"Data/Effects/bloom.fx", 2, 0},
                      MissingFile{"Data/Effects/bloom2.fx", 2, 0},
                      // The blur binds no mask, and is drawn over the whole frame.
                      MissingFile{"Data/Textures/blurmask_2_.tga", 2, 4},
                      // The grain is left out (without its picture it would be an opaque white quad):
                      // the glow is added alone, in the pass that would have carried both.
                      MissingFile{"Data/Textures/noise.tga", 2, 3}));

TEST_F(PostEffects, AnEffectThatCannotBeBuiltIsLeftOut) {
    root->Write("Data/Effects/blur_2.fx", "technique T { pass { PixelShader = compile ps_3_0 Missing(); } }\n");
    ASSERT_TRUE(StartWithBloom());
    EXPECT_EQ(bloom->GetBlurEffect(), nullptr);
    EXPECT_TRUE(bloom->GetBlurParameters().empty());
    EXPECT_TRUE(LogMentions("Render\\Bloom"));
    Control()->ClearCalls();
    bloom->RadialBlur();
    EXPECT_EQ(CountNamed("DrawPrimitiveUP"), 0u);
}

} // namespace
