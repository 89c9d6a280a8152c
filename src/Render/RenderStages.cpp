#include "Render/RenderStages.h"

#include <cstring>

#include "Framework/PLog.h"

namespace {
bool g_reference = false;
} // namespace

CPRenderStages* CPRenderStages::s_active = nullptr;

bool CPRenderStages::Open(const char* file) {
    Close();
    if (!file || !*file) return false;
    std::FILE* f = std::fopen(file, "w");
    if (!f) {
        CPLog::Instance().Print(0, "Render: %s=\"%s\" is ignored: the file cannot be made", kRenderStagesSwitch, file);
        return false;
    }
    std::fputs("# frame <n> <stage> <ms> <fragments shaded> <samples passed depth> ...\n", f);
    std::fflush(f);
    s_active = new CPRenderStages(f);
    return true;
}

void CPRenderStages::Close() {
    delete s_active;
    s_active = nullptr;
}

CPRenderStages::~CPRenderStages() {
    if (m_file) std::fclose(m_file);
}

void CPRenderStages::Begin(IDirect3DDevice9* device, const char* stage) {
    // A stage begun inside another is part of the outer one.
    if (m_open || !device || !stage) return;
    if (FAILED(D3DBeginMeasure(device))) return;
    m_open = stage;
}

void CPRenderStages::End(IDirect3DDevice9* device) {
    if (!m_open) return;
    const char* stage = m_open;
    m_open = nullptr;
    D3DMeasure figures;
    if (FAILED(D3DEndMeasure(device, &figures))) return;
    for (Stage& s : m_stages) {
        if (std::strcmp(s.name, stage) != 0) continue;
        s.sum.milliseconds += figures.milliseconds;
        s.sum.shaded += figures.shaded;
        s.sum.passed += figures.passed;
        return;
    }
    m_stages.push_back(Stage{stage, figures});
}

void CPRenderStages::EndFrame(int frame) {
    if (m_stages.empty()) return;
    std::fprintf(m_file, "frame %d", frame);
    for (const Stage& s : m_stages)
        std::fprintf(m_file, " %s %.3f %llu %llu", s.name, s.sum.milliseconds,
                     static_cast<unsigned long long>(s.sum.shaded), static_cast<unsigned long long>(s.sum.passed));
    std::fputc('\n', m_file);
    std::fflush(m_file);
    m_stages.clear();
}

bool ApplyReferenceRenderSwitch(const char* value) {
    if (!value || !*value || std::strcmp(value, "0") == 0) {
        g_reference = false;
    } else if (std::strcmp(value, "1") == 0) {
        g_reference = true;
    } else {
        CPLog::Instance().Print(0, "Render: %s=\"%s\" is ignored: the value is 0 or 1", kReferenceRenderSwitch, value);
        g_reference = false;
    }
    return g_reference;
}

bool IsReferenceRender() { return g_reference; }
void SetReferenceRender(bool reference) { g_reference = reference; }
