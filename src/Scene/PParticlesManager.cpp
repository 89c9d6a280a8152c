/*
 * Holds the particle data read from four tables: named batches (plain ones from the particle
 * table, quad ones from the spot table), named system descriptions, and flame prototypes kept by
 * index. LoadTables reads the tables in a fixed order and starts the task only when all four were
 * read. EmitParticle puts a particle into its named batch and lists the batch as active when it
 * had been empty. Update then steps each active batch, hands those still holding particles to the
 * render block and drops the emptied ones. ClearAll empties every batch and bumps a counter, which
 * lets Update notice a clear made during a batch's own update.
 */
#include "Scene/PParticlesManager.h"

#include "Framework/LoadFaults.h"
#include "Framework/PLog.h"
#include "Framework/PTextReader.h"
#include "Platform/System/Random.h"
#include "Render/PEffectManager.h"
#include "Render/PPerspectiveCamera.h"
#include "Render/PRender.h"
#include "Render/PRenderBlock.h"
#include "Scene/PParticleBatch.h"
#include "Scene/PParticleSystem.h"
#include "Scene/PParticleTables.h"

namespace {

// The manager most recently constructed and not yet destroyed. GetParticlesManager returns it, and
// it may be null.
CPParticlesManager* g_particlesManager = nullptr;

// The only particle name that is given a spin (the tables are tuned to this spelling).
constexpr const char* kSpinningName = "derbis";
// Radians per degree, so a roll of 90 gives a spin of about 1.5708.
constexpr float kDegree = 0.017453292f;

} // namespace

CPParticlesManager* GetParticlesManager() { return g_particlesManager; }

CPParticlesManager::CPParticlesManager() {
    m_batches.reserve(100);
    m_systemDescs.reserve(100);
    g_particlesManager = this;
}

CPParticlesManager::~CPParticlesManager() {
    // Only the registered instance unregisters itself, so destroying an older manager leaves a
    // newer one reachable.
    if (g_particlesManager == this) g_particlesManager = nullptr;
}

bool CPParticlesManager::LoadTables() {
    // Each table is read only if the one before it succeeded. Without all four, the task is not
    // started.
    if (!LoadBatchTable(kParticlesTablePath, false)) return false;
    if (!LoadBatchTable(kSpotsTablePath, true)) return false;
    if (!LoadSystemTable(kParticleSystemsTablePath)) return false;
    if (!LoadFlameTable(kFlamesTablePath)) return false;
    return IPTask::Start();
}

namespace {

// The table's lines; false, told in the log, when the file cannot be read: the tables after it
// are not read and the particles stay off.
bool ReadTable(const char* path, std::vector<std::string>& lines) {
    if (ReadTextFileLines(path, lines)) return true;
    CPLog::Instance().Print(0, "Particle table \"%s\" cannot be read; no particles are shown\n", path);
    return false;
}

// One-based for notes: index 0 reads "entry 1".
std::string EntryPlace(std::size_t index) { return "entry " + std::to_string(index + 1); }

} // namespace

bool CPParticlesManager::LoadBatchTable(const char* path, bool spots) {
    std::vector<std::string> lines;
    if (!ReadTable(path, lines)) return false;
    CPLoadFaults faults("Particle table", path);
    CPEffectManager* effects = GetEffectManager();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        faults.SetPlace(EntryPlace(i));
        const SPParticleBatchLine line = ParseParticleBatchLine(lines[i], &faults);
        // Spot lines get quad batches and particle lines get plain ones, and both go into the same
        // name map.
        CPSmartPtr<CPParticleBatch> batch(spots ? new CPParticleQuadBatch() : new CPParticleBatch());
        batch->SetReserved(line.reserved);
        // A refused atlas is noted unless it is 1 x 1.
        if (!batch->SetAtlas(line.columns, line.rows, line.frameAnimation) && !(line.columns == 1 && line.rows == 1))
            faults.Note("entry %zu: an atlas of %d x %d frames is refused; the batch has none", i + 1, line.columns,
                        line.rows);
        // Without an effect manager the batch gets no material.
        if (effects) {
            CPSmartPtr<CPMaterial> material;
            effects->GetMaterial(material, line.renderKey, line.effect, {line.texture});
            batch->SetEffect(material);
        }
        for (const SPColourKey& key : line.keys) batch->AddColourKey(key);
        // A name seen again, in the same table or a later one, replaces the earlier batch.
        m_batches[line.name] = batch;
    }
    return true;
}

bool CPParticlesManager::LoadSystemTable(const char* path) {
    std::vector<std::string> lines;
    if (!ReadTable(path, lines)) return false;
    CPLoadFaults faults("Particle table", path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        faults.SetPlace(EntryPlace(i));
        std::string name;
        const SPParticleSystemDesc desc = ParseParticleSystemLine(lines[i], name, &faults);
        // A repeated name replaces the earlier description.
        m_systemDescs[name] = desc;
    }
    return true;
}

bool CPParticlesManager::LoadFlameTable(const char* path) {
    std::vector<std::string> lines;
    if (!ReadTable(path, lines)) return false;
    CPLoadFaults faults("Particle table", path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        faults.SetPlace(EntryPlace(i));
        const SPFlameLine line = ParseFlameLine(lines[i], &faults);
        // A prototype with no owner object. GetFlameSystem hands out clones of it.
        CPSmartPtr<CPParticleSystem> system(new CPParticleSystem(nullptr, line.systemNames));
        system->SetInterval(line.interval);
        system->SetLifetime(line.lifetime);
        system->SetDamage(line.damage);
        // Kept by position: a flame type is the zero-based line index in the flame table.
        m_flames.push_back(system);
    }
    return true;
}

void CPParticlesManager::EmitParticle(const SPParticleDesc& description) {
    SPParticle particle = SPParticle::FromDesc(description);
    // Only this name gets a spin, a random whole number of degrees from 0 to 359.
    if (description.name == kSpinningName) particle.spin = static_cast<float>(Platform::EngineRand() % 360) * kDegree;
    auto found = m_batches.find(description.name);
    // A particle whose name matches no batch is built and then dropped.
    if (found == m_batches.end()) return;
    // The handle keeps the batch while the map may change under a callback.
    CPSmartPtr<CPParticleBatch> batch = found->second;
    // Checked before adding, so the batch joins m_active only when it goes from empty to holding
    // particles.
    const bool wasEmpty = !batch->HoldsParticles();
    if (!batch->AddParticle(particle)) return;
    if (wasEmpty) m_active.push_back(batch);
}

void CPParticlesManager::Update() {
    CPSmartPtr<CPRenderBlock> block;
    if (CPRender* render = GetRender()) block = render->GetRenderBlock();
    // Without a view camera (the menus) the batches still move but nothing is drawn.
    const bool draw = block && g_currentViewCamera;
    // ClearAll bumps this count. A change seen after a batch's update means m_active was emptied
    // under the loop, so the loop stops at once instead of reading it.
    const unsigned clears = m_clearCount;
    // Kept batches are moved down in place, in order. For example, with A, B and C where B has
    // emptied, A stays, C moves to slot 1, and the list is cut to two.
    std::size_t write = 0;
    for (std::size_t read = 0; read < m_active.size(); ++read) {
        CPSmartPtr<CPParticleBatch> batch = m_active[read];
        batch->Update();
        if (m_clearCount != clears) return;
        if (!batch->HoldsParticles()) continue;
        if (draw) block->AddRenderable(batch.Get());
        if (write != read) m_active[write] = std::move(m_active[read]);
        ++write;
    }
    m_active.resize(write);
}

void CPParticlesManager::ClearAll() {
    // Lets an Update in progress see that the clear happened.
    ++m_clearCount;
    for (auto& entry : m_batches) entry.second->Clear();
    m_active.clear();
}

CPSmartPtr<CPParticleSystem> CPParticlesManager::GetFlameSystem(int flameType) const {
    // Any index outside the loaded flames gives null. With four flame lines, types 0 to 3 are
    // valid.
    if (flameType < 0 || static_cast<std::size_t>(flameType) >= m_flames.size()) return nullptr;
    CPSmartPtr<IPTask> clone;
    // Each caller gets its own clone, and the stored prototype itself is not handed out.
    m_flames[static_cast<std::size_t>(flameType)]->Clone(clone);
    return DynamicPtrCast<CPParticleSystem>(clone);
}

SPParticleSystemDesc* CPParticlesManager::FindSystemDesc(const std::string& name) {
    auto found = m_systemDescs.find(name);
    // Points into the stored entry, so changes made through it alter the table. Returns null for
    // an unknown name.
    return found == m_systemDescs.end() ? nullptr : &found->second;
}

CPParticleBatch* CPParticlesManager::FindBatch(const std::string& name) const {
    auto found = m_batches.find(name);
    // Returns a raw pointer, while the map's handle keeps the batch alive.
    return found == m_batches.end() ? nullptr : found->second.Get();
}

std::vector<std::string> CPParticlesManager::GetBatchNames() const {
    std::vector<std::string> names;
    names.reserve(m_batches.size());
    for (const auto& entry : m_batches) names.push_back(entry.first);
    return names;
}

std::vector<std::string> CPParticlesManager::GetSystemDescNames() const {
    std::vector<std::string> names;
    names.reserve(m_systemDescs.size());
    for (const auto& entry : m_systemDescs) names.push_back(entry.first);
    return names;
}
