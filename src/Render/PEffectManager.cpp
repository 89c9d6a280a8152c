/*
 * Keeps one process-wide effect manager, which owns a texture cache and an effect cache and hands
 * out shared materials. GetMaterial resolves an effect spec and a list of texture names through
 * the two caches. It then returns the recorded material whose render key, effect and texture block
 * all match, or makes and records a new one. ReleaseAll empties every recorded material's batches
 * without forgetting the materials, and DumpMaterials logs each one's texture names and reference
 * count.
 */
#include "Render/PEffectManager.h"

#include "Framework/PLog.h"
#include "Render/EffectIncludes.h"
#include "Render/PEffect.h"
#include "Render/PEffectCache.h"
#include "Render/PTexture.h"
#include "Render/PTextureCache.h"

#include <algorithm>

namespace {
// Set by the most recently constructed manager; cleared by a destructor only while it still points
// at that manager.
CPEffectManager* g_effectManager = nullptr;
}

CPEffectManager* GetEffectManager() { return g_effectManager; }

CPEffectManager::CPEffectManager() {
    // A later manager replaces an earlier one here, so GetEffectManager returns the last one
    // built.
    g_effectManager = this;
    // Every effect the engine loads may include others from its folder.
    InstallEffectIncludes();
    m_textureCache = new CPTextureCache();
    m_effectCache = new CPEffectCache();
}

CPEffectManager::~CPEffectManager() {
    delete m_textureCache;
    delete m_effectCache;
    m_textureCache = nullptr;
    m_effectCache = nullptr;
    m_materials.clear();
    // A manager destroyed after a newer one was built leaves the newer registration in place.
    if (g_effectManager == this) g_effectManager = nullptr;
}

// Effects and texture blocks are compared by pointer, so reuse depends on the caches returning the
// same object for the same spec and names; the material list is searched linearly.
void CPEffectManager::GetMaterial(CPSmartPtr<CPMaterial>& out, RenderKey key, const std::string& effectSpec,
                                  const std::vector<std::string>& textureNames) {
    CPSmartPtr<CPEffect> effect;
    if (m_effectCache) m_effectCache->GetEffect(effect, effectSpec);
    CPSmartPtr<CPTextureBlock> textures;
    if (m_textureCache) m_textureCache->GetTextureBlock(textures, textureNames);

    for (CPMaterial* material : m_materials) {
        if (material->GetRenderKey() == key && material->GetEffect() == effect.Get() &&
            material->GetTextureBlock() == textures.Get()) {
            out = material;
            return;
        }
    }
    // Recorded before it is handed out, so a later request with the same key, effect and textures
    // gets this same material.
    auto* material = new CPMaterial(key, effect.Get(), textures.Get());
    m_materials.push_back(material);
    out = material;
}

bool CPEffectManager::Contains(const CPMaterial* material) const {
    return std::find(m_materials.begin(), m_materials.end(), material) != m_materials.end();
}

// The list's remove drops every entry equal to the pointer.
void CPEffectManager::Remove(CPMaterial* material) { m_materials.remove(material); }

void CPEffectManager::ReleaseAll() {
    // Only the batches go; the materials stay recorded and GetMaterial can still return them.
    for (CPMaterial* material : m_materials) material->ClearBatches();
}

void CPEffectManager::DumpMaterials() const {
    for (const CPMaterial* material : m_materials) {
        std::string textures;
        if (const CPTextureBlock* block = material->GetTextureBlock()) {
            // Names are joined with ", ", e.g. two textures log as "a, b"; a material without a
            // block logs "[]".
            for (int i = 0; i < block->GetCount(); ++i) {
                if (i) textures += ", ";
                textures += block->GetTexture(i)->GetName();
            }
        }
        CPLog::Instance().Print(0, "%s: textures [%s] refcount %d\n", material->GetClassName().c_str(),
                                textures.c_str(), material->GetRefCount());
    }
}
