/*
 * Turns one text line of each particle table into a plain record: batch and system lines split at
 * single blanks, flame lines at ";", with the colour keys and flame names split again at "," and
 * ":". Fields pads every split to a fixed count, so each reader can index freely and a short line
 * leaves its tail empty. SPNumbers sends every number to the fault list, tagged with its one-based
 * field, when a list is given, and to the plain platform parsers otherwise.
 */
#include "Scene/PParticleTables.h"

#include <climits>
#include <cstdint>

#include "Framework/PStringSplitter.h"
#include "Platform/System/NumberText.h"

// Read by CPParticlesManager::LoadTables in this order.
const char* const kParticlesTablePath = "Data\\particles.dat";
const char* const kSpotsTablePath = "Data\\spots.dat";
const char* const kParticleSystemsTablePath = "Data\\particlesystems.dat";
const char* const kFlamesTablePath = "Data\\flames.dat";

namespace {

// The fields of a line, at most `count`; the missing ones stay empty.
std::vector<std::string> Fields(const std::string& line, const char* separator, std::size_t count, bool quotes) {
    // Sized up front so callers may index 0 to count-1 on any line, and tokens past count are
    // never read. For example, "a b" with count 9 gives "a", "b" and seven empty fields.
    std::vector<std::string> fields(count);
    CPStringSplitter splitter(line, separator, quotes);
    std::string token;
    for (std::size_t i = 0; i < count && splitter.NextToken(token); ++i) fields[i] = token;
    return fields;
}

// Numbers as atoi and atof read them; with a fault list, text that is no number is noted and a
// number that is not finite reads as 0.
struct SPNumbers {
    CPLoadFaults* faults = nullptr;
    int Int(const std::string& text, int field) const {
        return faults ? faults->Int(text, field) : Platform::ParseInt(text);
    }
    float Float(const std::string& text, int field) const {
        return faults ? faults->Float(text, field) : Platform::ParseFloat(text);
    }
};

SPColourKey ParseKey(const std::string& text, const SPNumbers& n) {
    // Five values a:r:g:b:size. Each one is reported as field 9, the field the whole key list came
    // from.
    const std::vector<std::string> v = Fields(text, ":", 5, false);
    SPColourKey key;
    key.a = n.Float(v[0], 9);
    key.r = n.Float(v[1], 9);
    key.g = n.Float(v[2], 9);
    key.b = n.Float(v[3], 9);
    key.size = n.Float(v[4], 9);
    return key;
}

} // namespace

SPParticleBatchLine ParseParticleBatchLine(const std::string& line, CPLoadFaults* faults) {
    const SPNumbers n{faults};
    const std::vector<std::string> f = Fields(line, " ", 9, true);
    SPParticleBatchLine out;
    out.name = f[0];
    out.texture = f[1];
    out.effect = f[2];
    out.columns = n.Int(f[3], 4);
    out.rows = n.Int(f[4], 5);
    out.frameAnimation = n.Int(f[5], 6);
    out.reserved = n.Int(f[6], 7) != 0;
    // Widened to 64 bits before adding, so a priority of INT_MAX cannot overflow: it gives INT_MAX
    // + 22, which is clamped back to INT_MAX. A priority of 3 gives 25. There is no lower clamp.
    const std::int64_t key = static_cast<std::int64_t>(n.Int(f[7], 8)) + 22;
    out.renderKey = static_cast<RenderKey>(key > INT_MAX ? INT_MAX : key);
    // An empty ninth field adds no keys. Otherwise each "," piece becomes one key, in order.
    if (!f[8].empty())
        for (const std::string& text : SplitTokens(f[8], ",")) out.keys.push_back(ParseKey(text, n));
    return out;
}

SPParticleSystemDesc ParseParticleSystemLine(const std::string& line, std::string& name, CPLoadFaults* faults) {
    const SPNumbers n{faults};
    const std::vector<std::string> f = Fields(line, " ", 17, true);
    SPParticleSystemDesc d;
    // The first field is returned through name and is not stored in the description.
    name = f[0];
    d.particleName = f[1];
    d.life = n.Float(f[2], 3);
    d.size = n.Float(f[3], 4);
    d.growth = n.Float(f[4], 5);
    d.fade = n.Int(f[5], 6) != 0;
    d.speed = n.Float(f[6], 7);
    d.coneAngle = n.Int(f[7], 8);
    d.direction = D3DXVECTOR3(n.Float(f[8], 9), n.Float(f[9], 10), n.Float(f[10], 11));
    d.acceleration = D3DXVECTOR3(n.Float(f[11], 12), n.Float(f[12], 13), n.Float(f[13], 14));
    d.spread = D3DXVECTOR3(n.Float(f[14], 15), n.Float(f[15], 16), n.Float(f[16], 17));
    return d;
}

SPFlameLine ParseFlameLine(const std::string& line, CPLoadFaults* faults) {
    const SPNumbers n{faults};
    const std::vector<std::string> f = Fields(line, ";", 4, true);
    SPFlameLine out;
    // Skipped when empty, so a line that starts with ";" has no system names.
    if (!f[0].empty()) out.systemNames = SplitTokens(f[0], ",");
    out.interval = n.Float(f[1], 2);
    out.lifetime = n.Float(f[2], 3);
    out.damage = n.Float(f[3], 4);
    return out;
}
