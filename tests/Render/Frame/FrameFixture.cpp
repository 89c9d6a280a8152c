#include "Render/Frame/FrameFixture.h"

#include "Framework/PApplication.h"
#include "Framework/PGlobalTimer.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Platform/Math/D3DXMath.h"
#include "Render/RenderStages.h"

namespace frametest {

FakeSceneObject::FakeSceneObject() { D3DXMatrixIdentity(&world); }

bool FakeRaceWorld::GetTerrain(SPTerrainView& out) const {
    if (terrainVertices.empty()) return false;
    out.vertices = reinterpret_cast<const std::uint8_t*>(terrainVertices.data());
    out.vertexCount = static_cast<int>(terrainVertices.size() / 3);
    out.vertexStride = 12;
    out.triangles = reinterpret_cast<const std::uint8_t*>(terrainTriangles.data());
    out.triangleCount = static_cast<int>(terrainTriangles.size() / 3);
    out.triangleStride = 12;
    return true;
}

std::vector<std::string> SeamLog::Names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.what);
    return out;
}

std::size_t SeamLog::Count(const std::string& what) const {
    std::size_t n = 0;
    for (const Entry& e : entries) n += e.what == what;
    return n;
}

std::size_t SeamLog::IndexOf(const std::string& what) const {
    for (const Entry& e : entries)
        if (e.what == what) return e.callIndex;
    return std::string::npos;
}

SettingsGuard::SettingsGuard() {
    g_screenWidth = 640;
    g_screenHeight = 480;
    g_screenBPP = 32;
    g_fullScreen = 0;
    g_contrast = 0;
    g_distance = 200;
    g_static = 0;
    g_bloom = 1;
    g_blur = 1;
    g_aniso = 0.0f;
    g_frameNumber = 100;
    g_interfaceScale = 1.0f;
    g_interfaceOffsetX = 0.0f;
}

SPVertex MakeVertex(float x, float y, float z) {
    SPVertex v{};
    v.x = x;
    v.y = y;
    v.z = z;
    v.nz = 1.0f;
    v.diffuse = 0xFFFFFFFF;
    return v;
}

CPSmartPtr<CPRenderObject> MakeMesh(const CPSmartPtr<CPMaterial>& material, int vertices, int indices) {
    CPSmartPtr<CPRenderObject> object(new CPRenderObject());
    std::vector<SPVertex> v;
    for (int i = 0; i < vertices; ++i)
        v.push_back(MakeVertex(static_cast<float>(i % 7), static_cast<float>(i % 5), 0.0f));
    if (indices < 0) indices = vertices - vertices % 3;
    std::vector<std::uint16_t> idx;
    for (int i = 0; i < indices; ++i) idx.push_back(static_cast<std::uint16_t>(vertices > 0 ? i % vertices : 0));
    object->SetMesh(std::move(v), std::move(idx));
    if (material) object->SetEffect(material);
    return object;
}

CPSmartPtr<FakeSceneObject> MakeObject(const CPSmartPtr<IPRenderable>& renderable, int kind) {
    CPSmartPtr<FakeSceneObject> object(new FakeSceneObject());
    object->kind = kind;
    object->renderable = renderable;
    return object;
}

void RenderFixture::SetUp() {
    // The group walk as the groups set it, each batch drawn once per pass: the frame without the
    // depth pass. The tests of the depth pass switch it on.
    SetReferenceRender(true);
    SetDirect3DBackend(D3DBackend::Recording);
    Platform::SetRecordingConfig(Platform::RecordingConfig());
    root = std::make_unique<kxtest::TempGameRoot>();
    root->Write("Data/Effects/one.fx", "technique T { pass P0 { Lighting = true; } }\n");
    root->Write("Data/Effects/two.fx", "technique T { pass P0 { Lighting = true; } pass P1 { Lighting = false; } }\n");
    root->Write("Data/Effects/shared.fx",
                "shared float4x4 g_mViewInv; shared float4 g_vLight; shared float4 g_vLightColor;\n"
                "shared float4 g_vAmbient; shared float4 g_vCameraPos;\n"
                "technique T { pass P0 { Lighting = true; } }\n");
    root->Write("Data/Effects/simple.fx", "technique T { pass P0 { } }\n");
    root->Write("Data/Effects/error.fx", "technique T { pass P0 { Lighting = false; } }\n");
    root->Write("Data/Effects/shad2.fx",
                "technique T { pass P0 { Lighting = false; AlphaBlendEnable = true; ZWriteEnable = false; } }\n");
    manager = new CPEffectManager();
    SetRaceWorld(&world);
    log.emplace();
}

void RenderFixture::TearDown() {
    StopRenderer();
    SetRaceWorld(nullptr);
    g_currentViewCamera = nullptr;
    for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
    delete manager;
    manager = nullptr;
    for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
    log.reset();
    root.reset();
    SetReferenceRender(false);
}

void RenderFixture::InstallSeams() { render->SetPostEffects(std::make_unique<PostEffectsRecorder>(seams)); }

bool RenderFixture::StartRenderer() {
    render = new CPRender();
    InstallSeams();
    const bool ok = render->Start();
    seams.control = Control();
    return ok;
}

bool RenderFixture::StartRendererOnOpenGL() {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    SetDirect3DBackend(D3DBackend::OpenGL);
    const bool started = StartRenderer();
    SetDirect3DBackend(D3DBackend::Recording);
    return started;
}

void RenderFixture::StopRenderer() {
    if (!render) return;
    render->Stop();
    render = nullptr;
    IPMMObject::CollectGarbage();
}

CPSmartPtr<CPMaterial> RenderFixture::Material(RenderKey key, const std::string& effect) {
    CPSmartPtr<CPMaterial> material;
    manager->GetMaterial(material, key, effect, {});
    return material;
}

void RenderFixture::Frame() {
    ++g_frameNumber;
    render->Render();
}

std::vector<std::string> RenderFixture::DrawGroupsInOrder(const std::vector<RenderKey>& keys) {
    std::vector<CPSmartPtr<CPMaterial>> materials;
    std::vector<CPSmartPtr<CPRenderObject>> meshes;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        materials.push_back(Material(keys[i]));
        // Each group's draw is told apart by its vertex count.
        meshes.push_back(MakeMesh(materials.back(), 3 * static_cast<int>(i + 1)));
        render->GetRenderBlock()->AddRenderable(CPSmartPtr<IPRenderable>(meshes.back().Get()));
    }
    Control()->ClearCalls();
    seams.entries.clear();
    Frame();
    const auto calls = Control()->Calls();
    std::vector<std::string> sequence;
    std::size_t next = 0;
    for (std::size_t i = 0; i <= calls.size(); ++i) {
        while (next < seams.entries.size() && seams.entries[next].callIndex == i)
            sequence.push_back(seams.entries[next++].what);
        if (i < calls.size() && calls[i].name == "DrawIndexedPrimitive" && calls[i].args[3] % 3 == 0) {
            const std::size_t index = static_cast<std::size_t>(calls[i].args[3] / 3 - 1);
            if (index < keys.size()) sequence.push_back("G" + std::to_string(keys[index]));
        }
    }
    return sequence;
}

Platform::IRecordingControl* RenderFixture::Control() const {
    return render && render->GetDevice() ? Platform::RecordingControl(render->GetDevice()) : nullptr;
}

std::vector<std::string> RenderFixture::CallNames() const { return Control()->CallNames(); }

std::vector<Platform::RecordedCall> RenderFixture::CallsNamed(const std::string& name) const {
    std::vector<Platform::RecordedCall> out;
    for (const auto& call : Control()->Calls())
        if (call.name == name) out.push_back(call);
    return out;
}

} // namespace frametest
