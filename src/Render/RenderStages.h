#pragma once
// Switches of observed runs that the renderer reads:
//   KORVAXA_RENDER_STAGES=<file>  every frame is drawn in measured stages (sky, depth pass,
//                                 terrain, road, objects, car shadows, radial blur, bloom - or the
//                                 two folded, blur_and_bloom - screen layer, present), each
//                                 finished before the next starts, and a line
//                                 per frame is written into the file (made anew):
//                                   frame <n> <stage> <ms> <fragments shaded> <samples passed> ...
//                                 a stage entered several times in a frame summed. Finishing each
//                                 stage slows the frame down; only the stages' shares and pixel
//                                 counts carry over to an ordinary run (bench/game --stages).
//   KORVAXA_REFERENCE_RENDER=1    the frame is drawn as before the depth pass: the sky first and
//                                 under everything, every surface shaded where it is drawn, and
//                                 the car's shadow decal on its whole ground triangles (the
//                                 reference of the picture tests and benchmarks).
// An ordinary frame pays one test of a null pointer per stage.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Platform/Graphics/D3D9.h"

constexpr const char* kRenderStagesSwitch = "KORVAXA_RENDER_STAGES";
constexpr const char* kReferenceRenderSwitch = "KORVAXA_REFERENCE_RENDER";

class CPRenderStages {
public:
    // The recorder of this run, or null when the stages are not measured.
    static CPRenderStages* Active() { return s_active; }
    // Opens the file (made anew) and measures from the next frame on; an empty or absent value
    // stops measuring. True when a file is open.
    static bool Open(const char* file);
    static void Close();

    void Begin(IDirect3DDevice9* device, const char* stage);
    void End(IDirect3DDevice9* device);
    // Writes the frame's line (the stages in the order first entered) and starts the next frame.
    void EndFrame(int frame);

    CPRenderStages(const CPRenderStages&) = delete;
    CPRenderStages& operator=(const CPRenderStages&) = delete;
    ~CPRenderStages();

private:
    explicit CPRenderStages(std::FILE* file) : m_file(file) {}
    struct Stage {
        const char* name;
        D3DMeasure sum;
    };
    static CPRenderStages* s_active;
    std::FILE* m_file;
    std::vector<Stage> m_stages;
    const char* m_open = nullptr;
};

// A measured stage for the length of a scope; nothing when the stages are not measured. Stages
// do not nest: the post effects mark their own passes only outside the renderer's stages.
class SPRenderStage {
public:
    SPRenderStage(IDirect3DDevice9* device, const char* stage)
        : m_recorder(CPRenderStages::Active()), m_device(device) {
        if (m_recorder) m_recorder->Begin(device, stage);
    }
    ~SPRenderStage() {
        if (m_recorder) m_recorder->End(m_device);
    }
    SPRenderStage(const SPRenderStage&) = delete;
    SPRenderStage& operator=(const SPRenderStage&) = delete;

private:
    CPRenderStages* m_recorder;
    IDirect3DDevice9* m_device;
};

// "1" draws every frame as the reference (KORVAXA_REFERENCE_RENDER); "0", empty or absent as
// usual; anything else is ignored with a log line. True when the reference is drawn.
bool ApplyReferenceRenderSwitch(const char* value);
bool IsReferenceRender();
void SetReferenceRender(bool reference);
