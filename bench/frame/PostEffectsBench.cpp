// The post effects on the OpenGL device offscreen (Mesa's llvmpipe where there is no GPU), each
// pass alone and finished, at 640 x 480 and 1280 x 720: the radial blur at full speed, the two
// passes one after the other, the bloom (its glow and grain), the two folded together (as the
// frame runs them when nothing is drawn between them; its reference column is the two apart),
// and Present. Each pass is timed on its shortcuts (the grain read one to one, the blur drawn
// over its mask's rectangles) and on the reference path they replace, in the same run, so the
// two compare on the same machine at the same load. The demo's effects and pictures are read
// from the built game root.
//
//   postfx_bench [--rounds N] [--stages]
//
// --stages then times each pass's own steps (the copies, the small passes, the composites),
// each finished before the next starts (KORVAXA_RENDER_STAGES' measure), by median.
//
// Present is timed on a window someone sees where SDL shows one (for instance SDL_VIDEODRIVER=x11
// under a virtual X server): the device draws into the window's own framebuffer and Present
// copies nothing; its reference column is a device that keeps the back buffer in a texture and
// copies it into the window, flipped (KX_GL_PRESENT_COPY=1), timed after it. On SDL's offscreen
// driver, the default here, there is no window to copy into, and both columns are that device.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Framework/PApplication.h"
#include "Framework/PMMObject.h"
#include "Framework/PSettings.h"
#include "Framework/PTaskKernel.h"
#include "Platform/System/Paths.h"
#include "Platform/Window/Window.h"
#include "Render/PBloom.h"
#include "Render/PEffectManager.h"
#include "Render/PRender.h"
#include "Render/RenderStages.h"
#include "Render/RenderSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

// A human racer at full speed, for the radial blur.
class Racing : public IPRaceWorld {
public:
    bool HasLevel() const override { return true; }
    CPPerspectiveCamera* GetViewCamera() const override { return nullptr; }
    CPPerspectiveCamera* GetFarCamera() const override { return nullptr; }
    bool GetTerrain(SPTerrainView&) const override { return false; }
    bool GetHumanVelocity(float out[4]) const override {
        out[0] = 40.0f;
        out[1] = out[2] = out[3] = 0.0f;
        return true;
    }
};

struct Figures {
    double min = 0.0, median = 0.0;
};

Figures Summary(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

class Bench {
public:
    bool Start(int width, int height) {
        g_screenWidth = width;
        g_screenHeight = height;
        g_fullScreen = 0;
        g_bloom = 1;
        g_blur = 1;
        const char* video = std::getenv("SDL_VIDEODRIVER");
        if (video && std::strcmp(video, "offscreen") != 0) {
            // The renderer's device takes the kernel's main window, shown as the game's is.
            m_window = Platform::CreateGameWindow("postfx_bench", width, height, true, false);
            if (!m_window) return false;
            if (CPTaskKernel* kernel = CPTaskKernel::GetInstance()) kernel->SetMainWindow(m_window);
        }
        m_manager = new CPEffectManager();
        m_render = new CPRender();
        auto effects = std::make_unique<CPBloom>();
        m_bloom = effects.get();
        m_render->SetPostEffects(std::move(effects));
        SetDirect3DBackend(D3DBackend::OpenGL);
        const bool started = m_render->Start();
        SetDirect3DBackend(D3DBackend::Recording);
        if (!started) return false;
        m_device = m_render->GetDevice();
        m_device->GetRenderTarget(0, &m_back);
        // A one-pixel target: copying a pixel of the frame into it and reading it back waits
        // for every draw before.
        if (FAILED(m_device->CreateTexture(1, 1, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &m_probe,
                                           nullptr)) ||
            FAILED(m_probe->GetSurfaceLevel(0, &m_probeSurface)))
            return false;
        return m_bloom->GetBlurEffect() && m_bloom->GetBloomEffect() && m_back;
    }

    ~Bench() {
        if (m_probeSurface) m_probeSurface->Release();
        if (m_probe) m_probe->Release();
        if (m_back) m_back->Release();
        if (m_render) m_render->Stop();
        m_render = nullptr;
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        delete m_manager;
        for (int i = 0; i < 4; ++i) IPMMObject::CollectGarbage();
        if (CPTaskKernel* kernel = CPTaskKernel::GetInstance()) kernel->SetMainWindow(nullptr);
        if (m_window) Platform::DestroyGameWindow(m_window);
    }

    void Finish() {
        RECT one{0, 0, 1, 1};
        m_device->StretchRect(m_back, &one, m_probeSurface, nullptr, D3DTEXF_NONE);
        D3DCOLOR pixel = 0;
        m_device->ReadRenderTarget(m_probeSurface, &pixel, 1);
    }

    // A frame to work on: a clear of a mid grey with a few bright bars.
    void Frame() {
        m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF506070, 1.0f, 0);
        for (LONG x = 0; x < static_cast<LONG>(g_screenWidth); x += 97) {
            const D3DRECT bar{x, 0, x + 9, static_cast<LONG>(g_screenHeight)};
            m_device->Clear(1, &bar, D3DCLEAR_TARGET, 0xFFFFFFF0, 1.0f, 0);
        }
    }

    template <class Pass>
    double Time(Pass pass) {
        Frame();
        Finish();
        const auto start = Clock::now();
        m_device->BeginScene();
        pass();
        m_device->EndScene();
        Finish();
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }

    CPBloom* m_bloom = nullptr;
    IDirect3DDevice9* m_device = nullptr;
    IDirect3DSurface9* m_back = nullptr;

private:
    CPEffectManager* m_manager = nullptr;
    CPSmartPtr<CPRender> m_render;
    IDirect3DTexture9* m_probe = nullptr;
    IDirect3DSurface9* m_probeSurface = nullptr;
    Platform::HWND m_window = nullptr;
};

// Present alone, finished, rounds times.
std::vector<double> TimePresent(Bench& bench, int rounds) {
    std::vector<double> ms;
    for (int r = 0; r < rounds; ++r)
        ms.push_back(bench.Time([&] {
            bench.m_device->EndScene();
            bench.m_device->Present(nullptr, nullptr, nullptr, nullptr);
            bench.m_device->BeginScene();
        }));
    return ms;
}

// Runs one pass of the table.
void RunPass(Bench& bench, int kind) {
    if (kind == 0) bench.m_bloom->RadialBlur();
    if (kind == 1) bench.m_bloom->Bloom();
    if (kind == 3) {
        bench.m_bloom->RadialBlur();
        bench.m_bloom->Bloom();
    }
    if (kind == 4) bench.m_bloom->RadialBlurAndBloom();
}

// The stages' lines of a measured file ("frame <n> <stage> <ms> <shaded> <passed> ..."): the
// milliseconds of each stage by frame number.
std::map<int, std::vector<std::pair<std::string, double>>> ReadStages(const std::string& file) {
    std::map<int, std::vector<std::pair<std::string, double>>> frames;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        int frame = 0;
        if (!(words >> word) || word != "frame" || !(words >> frame)) continue;
        std::string name;
        double ms = 0.0;
        unsigned long long shaded = 0, passed = 0;
        while (words >> name >> ms >> shaded >> passed) frames[frame].push_back({name, ms});
    }
    return frames;
}

struct Pass {
    const char* name;
    int kind;
};
constexpr Pass kPasses[] = {{"radial blur", 0}, {"blur, bloom", 3}, {"bloom", 1}, {"blur + bloom", 4}};

// Each pass's own steps, each finished before the next starts (KORVAXA_RENDER_STAGES' measure;
// slower than the passes of the table, which run their steps back to back), by median.
void TimeSteps(Bench& bench, const char* label, int rounds) {
    const std::string stageFile =
        (std::filesystem::temp_directory_path() / ("postfx_bench_stages_" + std::to_string(getpid()) + ".txt"))
            .string();
    if (!CPRenderStages::Open(stageFile.c_str())) return;
    struct StageRun {
        std::string label;
        int first, count;
    };
    std::vector<StageRun> runs;
    int frame = 0;
    for (const Pass& pass : kPasses) {
        for (bool ref : {false, true}) {
            runs.push_back({std::string(pass.name) + (ref ? " (reference)" : ""), frame, rounds});
            bench.m_bloom->SetReferencePath(ref);
            for (int r = 0; r < rounds; ++r) {
                bench.Time([&] { RunPass(bench, pass.kind); });
                CPRenderStages::Active()->EndFrame(frame++);
            }
        }
    }
    CPRenderStages::Close();
    const auto measured = ReadStages(stageFile);
    std::remove(stageFile.c_str());
    std::printf("\nsteps at %s, ms finished (median of %d rounds)\n", label, rounds);
    for (const StageRun& run : runs) {
        std::map<std::string, std::vector<double>> byStage;
        std::vector<std::string> order;
        for (int n = run.first; n < run.first + run.count; ++n) {
            auto it = measured.find(n);
            if (it == measured.end()) continue;
            for (const auto& [name, ms] : it->second) {
                if (!byStage.count(name)) order.push_back(name);
                byStage[name].push_back(ms);
            }
        }
        std::printf("  %-34s", run.label.c_str());
        for (const std::string& name : order) std::printf(" %s %.2f", name.c_str(), Summary(byStage[name]).median);
        std::printf("\n");
    }
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    int rounds = 30;
    bool stages = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::max(3, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--stages") == 0) {
            stages = true;
        } else {
            std::fprintf(stderr, "usage: postfx_bench [--rounds N] [--stages]\n");
            return 2;
        }
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    Platform::GamePaths().SetRoot(KX_GAME_ROOT);
    // Holds the main window the renderer's device takes.
    CPTaskKernel* kernel = CPTaskKernel::GetInstance() ? nullptr : new CPTaskKernel();
    // The copy asked for in the environment holds for every device but the copying one's own.
    const char* copyValue = std::getenv("KX_GL_PRESENT_COPY");
    const std::string copyAsked = copyValue ? copyValue : "";
    Racing racing;
    SetRaceWorld(&racing);
    std::printf("post effects, ms per pass finished (min / median of %d rounds)\n", rounds);
    std::printf("%-12s %-14s %17s %17s\n", "size", "pass", "shortcuts", "reference");
    const int sizes[2][2] = {{640, 480}, {1280, 720}};
    for (const auto& size : sizes) {
        char label[32];
        std::snprintf(label, sizeof(label), "%dx%d", size[0], size[1]);
        std::vector<double> present;
        {
            Bench bench;
            if (!bench.Start(size[0], size[1])) {
                std::fprintf(stderr, "postfx_bench: the renderer did not start on OpenGL at %dx%d\n", size[0], size[1]);
                SetRaceWorld(nullptr);
                delete kernel;
                return 1;
            }
            for (const Pass& pass : kPasses) {
                std::vector<double> fast, reference;
                for (int r = 0; r < rounds; ++r) {
                    for (bool ref : {false, true}) {
                        bench.m_bloom->SetReferencePath(ref);
                        const double ms = bench.Time([&] { RunPass(bench, pass.kind); });
                        (ref ? reference : fast).push_back(ms);
                    }
                }
                const Figures f = Summary(fast), r = Summary(reference);
                std::printf("%-12s %-14s %7.2f / %7.2f %7.2f / %7.2f\n", label, pass.name, f.min, f.median, r.min,
                            r.median);
            }
            if (stages) TimeSteps(bench, label, rounds);
            bench.m_bloom->SetReferencePath(false);
            present = TimePresent(bench, rounds);
        }
        // The same size on a device that copies the frame into the window at Present.
        setenv("KX_GL_PRESENT_COPY", "1", 1);
        std::vector<double> copied;
        {
            Bench bench;
            if (bench.Start(size[0], size[1])) copied = TimePresent(bench, rounds);
        }
        if (copyAsked.empty())
            unsetenv("KX_GL_PRESENT_COPY");
        else
            setenv("KX_GL_PRESENT_COPY", copyAsked.c_str(), 1);
        if (copied.empty()) {
            std::fprintf(stderr, "postfx_bench: the copying device did not start at %dx%d\n", size[0], size[1]);
            SetRaceWorld(nullptr);
            delete kernel;
            return 1;
        }
        const Figures f = Summary(present), r = Summary(copied);
        std::printf("%-12s %-14s %7.2f / %7.2f %7.2f / %7.2f\n", label, "present", f.min, f.median, r.min, r.median);
    }
    SetRaceWorld(nullptr);
    delete kernel;
    return 0;
}
