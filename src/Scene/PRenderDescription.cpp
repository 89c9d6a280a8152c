// Render descriptions: the small text files under Data\Meshes that say what one tree of scene
// objects is made of (a mesh file, a set of animation node files or nothing) and what hangs on
// it (sprites, lights, particle systems, levels of detail), with one section per named object.

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "Framework/LoadFaults.h"
#include "Framework/PFileReader.h"
#include "Framework/PLog.h"
#include "Framework/PSettings.h"
#include "Framework/PStringSplitter.h"
#include "Framework/PTextReader.h"
#include "Framework/StringUtils.h"
#include "Platform/System/NumberText.h"
#include "Render/PLight.h"
#include "Render/POrientedBox.h"
#include "Render/PSprite.h"
#include "Scene/LensFlarePools.h"
#include "Scene/PAnimationLibrary.h"
#include "Scene/PGameObject.h"
#include "Scene/PParticleSystem.h"
#include "Scene/RenderDescriptionFaults.h"

namespace {

// Prefix of every description, mesh and animation file path read here.
const char* const kMeshFolder = "Data\\Meshes\\";
// Compared against the lowered name of a missing description.
const char* const kFallbackDescription = "wrong.rdf";
// Nested levels of detail deeper than this give entries without an object: distinct files
// chained without end would otherwise exhaust the stack.
constexpr std::size_t kMaxNestedLoads = 32;
// Nested loads that one outermost load may make in all: levels of detail that each name several
// others would multiply into more loads than could ever finish. Those beyond give entries
// without an object.
constexpr int kMaxNestedLoadsPerLoad = 256;
// Nested loads made so far by the outermost load in progress (main thread only).
int g_nestedLoads = 0;
// The descriptions whose absence the log has told since the library was made: a level that
// places a missing object a hundred times gives one line.
std::unordered_set<std::string>& ReportedMissing() {
    // Built on first use. ForgetReportedDescriptions empties it so that the next miss is logged
    // again.
    static std::unordered_set<std::string> names;
    return names;
}

// What one file says, before anything is built.
struct SPRenderDescriptionText {
    std::string header;
    std::vector<std::string> sprites, lods, lights, lineKeyPoints, particleSystems;
    std::string lineColour, description, shadowTextures;
    // Sections keyed by the lowered section line, each holding the key lines that no list key
    // claims.
    CPAnimationLibrary::Sections sections;
};

// Fields of a list entry: split at "," with quotes honoured, trimmed; missing ones empty. With a
// fault list, its numbers are checked there (the entry's kind names it in the notes).
struct SPFields {
    explicit SPFields(const std::string& entry, CPLoadFaults* faults = nullptr, const char* kind = nullptr)
        : fields(SplitTokens(entry, ",", true)), faults(faults) {
        // Sets the place to, for example, sprite "lamp", so the notes on this entry's numbers name
        // it. An entry with no fields gives an empty name.
        if (faults && kind) faults->SetPlace(std::string(kind) + " \"" + (*this)[0] + "\"");
    }
    const std::string& operator[](std::size_t i) const {
        // Static, so the reference returned for a missing field outlives the call.
        static const std::string kEmpty;
        return i < fields.size() ? fields[i] : kEmpty;
    }
    float Float(std::size_t i) const {
        // Fields are reported one-based: index 4 is noted as field 5.
        return faults ? faults->Float((*this)[i], static_cast<int>(i + 1)) : Platform::ParseFloat((*this)[i]);
    }
    int Int(std::size_t i) const {
        return faults ? faults->Int((*this)[i], static_cast<int>(i + 1)) : Platform::ParseInt((*this)[i]);
    }
    std::vector<std::string> fields;
    CPLoadFaults* faults = nullptr;
};

// Key and value of a line split at "=" (quotes honoured); a line without "=" has an empty value.
std::pair<std::string, std::string> SplitKeyValue(const std::string& line) {
    // Only the first two tokens are kept, so anything after a second "=" is dropped.
    std::vector<std::string> tokens = SplitTokens(line, "=", true);
    std::pair<std::string, std::string> result;
    if (!tokens.empty()) result.first = tokens[0];
    if (tokens.size() > 1) result.second = tokens[1];
    return result;
}

SPRenderDescriptionText ParseDescription(const std::uint8_t* data, int size) {
    SPRenderDescriptionText text;
    CPTextReader reader(data, size);
    // An empty file gives empty text. Its empty header later takes the mesh path, where it is
    // noted as naming no file.
    if (!reader.ReadNextLine()) return text;
    // The header keeps its letter case: it names files.
    text.header = SplitKeyValue(reader.GetLine()).second;

    CPAnimationLibrary::Section* current = nullptr;
    while (reader.ReadNextLine()) {
        // A line that is not key=value opens a section named by the lowered line. Key lines that
        // come before any section and that no list key claims are dropped.
        if (!reader.IsValueLine()) {
            current = &text.sections[Lowered(reader.GetLine())];
            continue;
        }
        auto [key, value] = SplitKeyValue(reader.GetLine());
        ToLower(key);
        // Values are lowered too, so every name in a list or section is matched in lower case.
        ToLower(value);
        // List keys collect every occurrence in order. linecolor, description and shadowtextures
        // keep the last one.
        if (key == "sprite")
            text.sprites.push_back(value);
        else if (key == "lod")
            text.lods.push_back(value);
        else if (key == "light")
            text.lights.push_back(value);
        else if (key == "linekeypoint")
            text.lineKeyPoints.push_back(value);
        else if (key == "psystem")
            text.particleSystems.push_back(value);
        else if (key == "linecolor")
            text.lineColour = value;
        else if (key == "description")
            text.description = value;
        else if (key == "shadowtextures")
            text.shadowTextures = value;
        else if (current)
            (*current)[key] = value;
    }
    return text;
}

// A "%x" reading: leading blanks, an optional sign and "0x", then hex digits up to the first
// other character. False when no digit is found (the caller keeps its colour). A value wider
// than 32 bits saturates.
bool ParseHexColour(const std::string& text, unsigned& out) {
    std::size_t i = 0;
    while (i < text.size() && IsTrimSpace(text[i])) ++i;
    bool negative = false;
    // A minus sign negates modulo 2^32 at the end, so "-1" reads as 0xFFFFFFFF.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // "0x" with no digit after it reads as the 0 before the x.
    bool any = false;
    // Counts as a digit in itself, so "0x" alone reads 0 and returns true.
    if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        any = true;
        i += 2;
    }
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        any = true;
        // Clamped at each step, so value*16+15 stays well inside 64 bits. For example,
        // "123456789ab" ends at 0xFFFFFFFF.
        value = std::min<std::uint64_t>(value * 16 + static_cast<std::uint64_t>(digit), 0xFFFFFFFFull);
    }
    // Text such as "zz" gives false and leaves out untouched.
    if (!any) return false;
    unsigned result = static_cast<unsigned>(value);
    out = negative ? 0u - result : result;
    return true;
}

bool EndsWithP3d(const std::string& header) {
    if (header.size() < 3) return false;
    // Case-insensitive, so "Tree.P3D" counts.
    return Lowered(header.substr(header.size() - 3)) == "p3d";
}

void SetCentredBounds(CPGameObject& object, float halfSize) {
    object.SetBounds(CPOrientedBox(D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(halfSize, halfSize, halfSize)));
}

// The sprite of a 13-field entry, without its object's parent.
CPSmartPtr<CPGameObject> MakeFullSprite(const SPFields& f, bool withBounds, bool clearStatic) {
    // Fields: 0 name, 1-3 position, 4 size, 5 parent (read by the caller), 6-8 cone direction, 9
    // cone angle, 10 height factor, 11 v shift, 12 lens-flare name.
    CPSmartPtr<CPGameObject> object(new CPGameObject(f[0]));
    if (clearStatic) object->SetStaticRecursive(false);
    // The size doubles as the half extent of the bounds when bounds are asked for.
    const float size = f.Float(4);
    if (withBounds) SetCentredBounds(*object, size);
    CPSmartPtr<CPSprite> sprite(new CPSprite(size));
    // The cone is set only when its angle field is given, and an empty direction then reads as
    // zeros.
    if (!f[9].empty()) sprite->SetCone(D3DXVECTOR3(f.Float(6), f.Float(7), f.Float(8)), f.Float(9));
    // Scales the half width: a factor of 2 makes the half height twice the half width.
    if (!f[10].empty()) sprite->SetHalfHeight(f.Float(10) * sprite->GetHalfWidth());
    if (!f[11].empty()) sprite->SetVShift(f.Float(11));
    // The lens-flare name is used only while g_lensflare is non-zero, and only then is its pool
    // ensured.
    if (g_lensflare != 0 && !f[12].empty()) {
        sprite->SetName(f[12]);
        EnsureLensFlarePool(f[12]);
    }
    sprite->SetOwner(object.Get());
    object->SetAttachment(CPSmartPtr<IPMMObject>(sprite), IPSceneObject::KindSprite);
    object->SetCastsShadow(false);
    object->SetPosition(f.Float(1), f.Float(2), f.Float(3));
    return object;
}

// The parent of a sprite of a mesh-file or empty description: the named object, else the root.
void AdoptSprite(const CPSmartPtr<CPGameObject>& root, const CPSmartPtr<CPGameObject>& object,
                 const std::string& parent) {
    // Without a root, the sprite is built but attached nowhere.
    if (!root) return;
    // A named parent that is not found falls back to the root without a note, unlike lights and
    // particle systems.
    if (!parent.empty())
        if (CPSmartPtr<CPGameObject> found = root->FindObject(parent)) {
            found->AddChild(object);
            return;
        }
    root->AddChild(object);
}

void BuildLights(const SPRenderDescriptionText& text, const CPSmartPtr<CPGameObject>& root, CPLoadFaults& faults) {
    for (const std::string& entry : text.lights) {
        const SPFields f(entry, &faults, "light");
        CPSmartPtr<CPGameObject> object(new CPGameObject(f[0]));
        CPSmartPtr<CPLight> light(new CPLight());
        light->SetOwner(object.Get());
        object->SetAttachment(CPSmartPtr<IPMMObject>(light), IPSceneObject::KindLight);
        object->SetCastsShadow(false);
        D3DLIGHT9& record = light->Record();
        // Every light is a point light. Fields: 0 name, 1 parent, 3-5 position, 6-8 colour, 9
        // linear attenuation, 10 range; field 2 is not read.
        record.Type = D3DLIGHT_POINT;
        const D3DCOLORVALUE colour{f.Float(6), f.Float(7), f.Float(8), 0.0f};
        // One colour serves as diffuse, specular and ambient, with alpha 0.
        record.Diffuse = record.Specular = record.Ambient = colour;
        record.Attenuation0 = 0.0f;
        record.Attenuation1 = f.Float(9);
        record.Attenuation2 = 0.0f;
        record.Range = f.Float(10);
        // The bounds span the light's range.
        SetCentredBounds(*object, record.Range);
        object->SetPosition(f.Float(3), f.Float(4), f.Float(5));
        if (!root) continue;
        // The root itself is matched by name first, and otherwise the parent is searched for with
        // FindObject. An unmatched parent is noted and the light is dropped.
        if (f[1] == root->GetName())
            root->AddChild(object);
        else if (CPSmartPtr<CPGameObject> found = root->FindObject(f[1]))
            found->AddChild(object);
        else
            faults.Note("light \"%s\": its parent \"%s\" is not there; the light is left out", f[0].c_str(),
                        f[1].c_str());
    }
}

bool IsSnow(const std::string& name) { return name == "snow" || name == "snow2" || name == "snow3"; }

void BuildParticleSystems(const SPRenderDescriptionText& text, const CPSmartPtr<CPGameObject>& root,
                          CPLoadFaults& faults) {
    for (const std::string& entry : text.particleSystems) {
        const SPFields f(entry, &faults, "particle system");
        // Snow systems are skipped entirely while g_weather is 0.
        if (g_weather == 0 && IsSnow(f[0])) continue;
        CPSmartPtr<CPGameObject> object(new CPGameObject(f[0]));
        // Fields from 6 onward name the systems. The min keeps begin() + 6 from passing end() on a
        // shorter entry, which then gives no names.
        const std::vector<std::string> names(f.fields.begin() + std::min<std::size_t>(6, f.fields.size()),
                                             f.fields.end());
        CPSmartPtr<CPParticleSystem> system(new CPParticleSystem(object.Get(), names));
        // Fields: 0 name, 1 parent, 2-4 position, 5 interval.
        system->SetInterval(f.Float(5));
        object->SetAttachment(CPSmartPtr<IPMMObject>(system), IPSceneObject::KindParticles);
        object->SetCastsShadow(false);
        SetCentredBounds(*object, 0.5f);
        object->SetPosition(f.Float(2), f.Float(3), f.Float(4));
        if (!root) continue;
        // Apart from the root's own name, the parent is looked up with GetChild, not with
        // FindObject as for lights and sprites.
        if (f[1] == root->GetName())
            root->AddChild(object);
        else if (CPSmartPtr<CPGameObject> child = root->GetChild(f[1]))
            child->AddChild(object);
        else
            faults.Note("particle system \"%s\": its parent \"%s\" is not there; the system is left out", f[0].c_str(),
                        f[1].c_str());
    }
}

// Scope of one load in the chain of nested loads.
class LoadChainEntry {
public:
    // Pushes on construction and pops in the destructor, so the chain is restored on every return
    // from a load.
    LoadChainEntry(std::vector<std::string>& chain, std::string name) : m_chain(chain) {
        m_chain.push_back(std::move(name));
    }
    ~LoadChainEntry() { m_chain.pop_back(); }
    LoadChainEntry(const LoadChainEntry&) = delete;
    LoadChainEntry& operator=(const LoadChainEntry&) = delete;

private:
    std::vector<std::string>& m_chain;
};

void AddLevelsOfDetail(CPAnimationLibrary& library, const CPSmartPtr<CPGameObject>& root,
                       const std::vector<std::string>& lods, int renderKeyBase, CPLoadFaults& faults) {
    std::vector<std::string>& chain = library.LoadChain();
    // The root is always level 0 of itself, ahead of any listed level.
    root->AddLevelOfDetail(root, 0);
    for (const std::string& entry : lods) {
        const SPFields f(entry, &faults, "lod");
        CPSmartPtr<CPGameObject> object;
        // Lowered to match the lowered names in the chain, so "A.rdf" listed inside a.rdf is
        // caught.
        const std::string lodName = Lowered(f[0]);
        const bool inChain = std::find(chain.begin(), chain.end(), lodName) != chain.end();
        // "null" adds a level with no object and no note.
        if (lodName != "null") {
            // A cycle such as a.rdf listing b.rdf, which lists a.rdf again, stops at the second
            // a.rdf.
            if (inChain) {
                faults.Note("lod \"%s\" is a description being loaded already; its entry has no object", f[0].c_str());
            } else if (chain.size() >= kMaxNestedLoads || g_nestedLoads >= kMaxNestedLoadsPerLoad) {
                faults.Note("lod \"%s\" lies beyond the bound of nested loads; its entry has no object", f[0].c_str());
            } else {
                // Counted before the load, so the loads nested inside it count towards the same
                // per-load bound.
                ++g_nestedLoads;
                object = library.LoadRenderDescription(f[0], renderKeyBase);
            }
        }
        // Every entry adds a level, with or without an object, at the distance given in its second
        // field.
        root->AddLevelOfDetail(object, f.Int(1));
    }
}

CPSmartPtr<CPGameObject> BuildAnimatedSet(CPAnimationLibrary& library, const std::string& name,
                                          const std::vector<std::string>& headerTokens, SPRenderDescriptionText& text,
                                          int renderKeyBase, CPLoadFaults& faults) {
    CPSmartPtr<CPGameObject> root;
    for (std::size_t i = 1; i < headerTokens.size(); ++i) {
        // Each token after "anim" is a pair: field 0 is passed to ReadAnimationNodeFile, and field
        // 1 names the file under the mesh folder. No numbers are read, so no fault list is used.
        const SPFields f(headerTokens[i]);
        // Set before reading, even for a file that then fails.
        library.SetCurrentAnimationFile(f[1]);
        CPFileReader reader(kMeshFolder + f[1]);
        if (FAILED(reader.Load())) {
            faults.Note("its animation file \"%s%s\" cannot be read; it is left out", kMeshFolder, f[1].c_str());
            continue;
        }
        // The first readable file makes the root, and later files read into it.
        if (!root) {
            root = library.ReadAnimationNodeFile(reader, text.sections, renderKeyBase, f[0], root);
            if (root) root->SetRenderDescriptionName(name);
        } else {
            library.ReadAnimationNodeFile(reader, text.sections, renderKeyBase, f[0], root);
        }
        if (root) root->UpdateTransform();
    }

    if (!root) faults.Note("no animation file of its set could be read; nothing is built");
    // Here levels of detail are added before the sprites; in a mesh file they come after the
    // sprites and lights.
    if (root) AddLevelsOfDetail(library, root, text.lods, renderKeyBase, faults);

    // Sprites here read only fields 0-5 (name, position, size, parent), get bounds and are made
    // non-static.
    for (const std::string& entry : text.sprites) {
        const SPFields f(entry, &faults, "sprite");
        CPSmartPtr<CPGameObject> object(new CPGameObject(f[0]));
        const float size = f.Float(4);
        CPSmartPtr<CPSprite> sprite(new CPSprite(size));
        sprite->SetOwner(object.Get());
        object->SetAttachment(CPSmartPtr<IPMMObject>(sprite), IPSceneObject::KindSprite);
        object->SetCastsShadow(false);
        object->SetStaticRecursive(false);
        SetCentredBounds(*object, size);
        object->SetPosition(f.Float(1), f.Float(2), f.Float(3));
        // Indexing inserts an empty section when the sprite has none, and text is taken non-const
        // for it.
        library.ApplyObjectDescription(object, text.sections[f[0]], renderKeyBase);
        if (!root) continue;
        const std::string& parent = f[5];
        // An empty parent or the root's own name attaches the sprite to the root. A parent that is
        // not found is noted and the sprite is dropped.
        if (parent.empty() || parent == root->GetName())
            root->AddChild(object);
        else if (CPSmartPtr<CPGameObject> found = root->FindObject(parent))
            found->AddChild(object);
        else
            faults.Note("sprite \"%s\": its parent \"%s\" is not there; the sprite is left out", f[0].c_str(),
                        parent.c_str());
    }
    return root;
}

CPSmartPtr<CPGameObject> BuildEmpty(CPAnimationLibrary& library, SPRenderDescriptionText& text, int renderKeyBase,
                                    CPLoadFaults& faults) {
    // The root always exists and is named "empty", so every sprite finds a parent.
    CPSmartPtr<CPGameObject> root(new CPGameObject("empty"));
    for (const std::string& entry : text.sprites) {
        const SPFields f(entry, &faults, "sprite");
        // Built with bounds, and the static flag is left as it is.
        CPSmartPtr<CPGameObject> object = MakeFullSprite(f, true, false);
        library.ApplyObjectDescription(object, text.sections[f[0]], renderKeyBase);
        AdoptSprite(root, object, f[5]);
    }
    return root;
}

CPSmartPtr<CPGameObject> BuildMeshFile(CPAnimationLibrary& library, const std::string& name,
                                       SPRenderDescriptionText& text, int renderKeyBase, CPLoadFaults& faults) {
    const std::string& header = text.header;
    const bool p3d = EndsWithP3d(header);
    // Recorded lowered, even when the file then fails to load.
    library.SetLastMeshFile(Lowered(header));

    // A header too short to end in an extension names no file.
    CPSmartPtr<CPGameObject> root;
    if (header.size() < 3) {
        faults.Note("its first line names no mesh file (\"%s\"); nothing is built", header.c_str());
    } else {
        CPFileReader reader(kMeshFolder + header);
        if (SUCCEEDED(reader.Load())) {
            bool hasMatrixTable = false;
            root = library.ReadMeshFile(reader, text.sections, renderKeyBase, name, p3d, hasMatrixTable);
            if (root) {
                root->SetRenderDescriptionName(name);
                // The transform is updated only when the mesh file carried a matrix table.
                if (hasMatrixTable) root->UpdateTransform();
            } else {
                faults.Note("its mesh file \"%s%s\" is refused; nothing is built", kMeshFolder, header.c_str());
            }
        } else {
            faults.Note("its mesh file \"%s%s\" cannot be read; nothing is built", kMeshFolder, header.c_str());
        }
    }

    if (root) {
        for (std::size_t i = 0; i < text.lineKeyPoints.size(); ++i) {
            const SPFields f(text.lineKeyPoints[i], &faults);
            // Set after the fields are read, so notes on this entry name it by its one-based
            // position.
            faults.SetPlace("linekeypoint " + std::to_string(i + 1));
            root->LineKeyPoints().push_back(D3DXVECTOR3(f.Float(0), f.Float(1), f.Float(2)));
        }
        unsigned colour = 0;
        if (!text.lineColour.empty()) {
            // A bad colour is noted and the root's colour is left as it was. An absent linecolor
            // also leaves it unchanged.
            if (ParseHexColour(text.lineColour, colour))
                root->SetLineColour(colour);
            else
                faults.Note("linecolor \"%s\" is no hexadecimal colour; the colour stays", text.lineColour.c_str());
        }
    }

    for (const std::string& entry : text.sprites) {
        const SPFields f(entry, &faults, "sprite");
        // Built without bounds, with the static flag cleared through the subtree.
        CPSmartPtr<CPGameObject> object = MakeFullSprite(f, false, true);
        library.ApplyObjectDescription(object, text.sections[f[0]], renderKeyBase);
        AdoptSprite(root, object, f[5]);
    }

    // Lights and particle systems are still built without a root, but are then attached nowhere.
    BuildLights(text, root, faults);
    if (root) AddLevelsOfDetail(library, root, text.lods, renderKeyBase, faults);
    BuildParticleSystems(text, root, faults);
    return root;
}

} // namespace

// After this, a description that is still missing is logged again.
void ForgetReportedDescriptions() { ReportedMissing().clear(); }

CPSmartPtr<CPGameObject> CPAnimationLibrary::LoadRenderDescription(const std::string& name, int renderKeyBase) {
    // The per-load count restarts only at an outermost load. A fall-back load keeps the count of
    // the load it stands in for.
    if (m_loadChain.empty() && !m_inFallback) g_nestedLoads = 0;
    const std::string path = kMeshFolder + name;
    CPFileReader file(path);
    if (FAILED(file.Load())) {
        // A failed load leaves shadow textures off.
        m_shadowTexturesActive = false;
        // The fall-back stands in once: a missing fall-back answers empty.
        const bool fallbackMissing = m_inFallback || Lowered(name) == kFallbackDescription;
        // Logged once per lowered path until ForgetReportedDescriptions runs.
        if (ReportedMissing().insert(Lowered(path)).second)
            CPLog::Instance().Print(0, "Render description \"%s\" cannot be read; %s\n", path.c_str(),
                                    fallbackMissing ? "nothing is built" : "\"wrong.rdf\" stands in");
        if (fallbackMissing) return CPSmartPtr<CPGameObject>();
        m_inFallback = true;
        // Loaded with m_inFallback set, which stops a second fall-back and keeps g_nestedLoads
        // from restarting.
        CPSmartPtr<CPGameObject> fallback = LoadRenderDescription(kFallbackDescription, renderKeyBase);
        m_inFallback = false;
        return fallback;
    }

    SPRenderDescriptionText text = ParseDescription(file.GetData(), file.GetDataSize());
    // Entered only after the file was read, so a missing file never joins the chain. It is left
    // when this call returns.
    const LoadChainEntry chainEntry(m_loadChain, Lowered(name));
    // Each load keeps its own fault list, told when it ends: a nested description's faults name
    // the nested file.
    CPLoadFaults faults("Render description", path);

    if (!text.shadowTextures.empty()) {
        // Three fields are passed as they stand, with missing ones empty.
        const SPFields f(text.shadowTextures);
        SetShadowTextures(f[0], f[1], f[2]);
        m_shadowTexturesActive = true;
    }

    CPSmartPtr<CPGameObject> root;
    const std::vector<std::string> headerTokens = SplitTokens(text.header, ";", true);
    // The header keeps its letter case, so "anim;..." takes the animated path while "Anim;..." is
    // read as a mesh file name.
    if (!headerTokens.empty() && headerTokens[0] == "anim")
        root = BuildAnimatedSet(*this, name, headerTokens, text, renderKeyBase, faults);
    else if (text.header == "empty")
        root = BuildEmpty(*this, text, renderKeyBase, faults);
    else
        root = BuildMeshFile(*this, name, text, renderKeyBase, faults);

    // The description file is loaded only when something was built.
    if (root && !text.description.empty()) {
        root->SetDescriptionFile(text.description);
        root->LoadDescription();
    }
    m_shadowTexturesActive = false;
    return root;
}
