#pragma once
// The state names and value names a pass of an effect file may use, with the numeric values
// the device's render, texture-stage and sampler states take.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace Platform {

enum class StateKind {
    Render,       // device render state
    TextureStage, // texture-stage state, indexed by stage
    Sampler,      // sampler state, indexed by sampler
    Texture,      // Texture[n] = <param>
    SamplerBind,  // Sampler[n] = <sampler param>
    VertexShader,
    PixelShader,
    // VertexShaderConstant4[n] = ...: registers of assembly shaders; id holds the stage (bit 8,
    // set for pixel shaders), the register file (bits 4-7: 0 float, 1 integer, 2 boolean) and
    // the register count (bits 0-3; 0 for the whole value).
    ShaderConstant,
    // The fixed-function pipeline's lights (indexed by light; id a LightField), material (id a
    // MaterialField) and transforms (id the device's transform number, plus the index for the
    // world and texture transforms).
    Light,
    Material,
    Transform,
    Fvf,         // the vertex format the pass draws with
    Unsupported, // a known state this runtime cannot apply: the technique is not valid
};

// How a state's right-hand side is read. Colour is a DWORD state that also takes a vector,
// packed as the device's colours are; Vector takes numbers (a colour, a position or a matrix).
enum class ValueKind { Bool, Dword, Float, Enum, Colour, Vector };

enum LightField : uint32_t {
    kLightEnable,
    kLightType,
    kLightDiffuse,
    kLightSpecular,
    kLightAmbient,
    kLightPosition,
    kLightDirection,
    kLightRange,
    kLightFalloff,
    kLightAttenuation0,
    kLightAttenuation1,
    kLightAttenuation2,
    kLightTheta,
    kLightPhi,
};
enum MaterialField : uint32_t {
    kMaterialDiffuse,
    kMaterialAmbient,
    kMaterialSpecular,
    kMaterialEmissive,
    kMaterialPower
};

struct StateInfo {
    const char* name; // as written in effect files, compared case-insensitively
    StateKind kind;
    uint32_t id; // the device's state number
    ValueKind value;
    const struct EnumTable* values; // for ValueKind::Enum
};

struct EnumValue {
    const char* name;
    uint32_t value;
};
struct EnumTable {
    const EnumValue* values;
    int count;
};

// The state of that name ("SrcBlend", "D3DRS_SRCBLEND", "MinFilter"...), or null.
const StateInfo* FindState(std::string_view name);
// The state a sampler_state block names ("MinFilter", "AddressU", "Texture"...), or null.
const StateInfo* FindSamplerBlockState(std::string_view name);
// A value name for that state ("SrcAlpha", "D3DBLEND_SRCALPHA", "True"...).
bool FindStateValue(const StateInfo& state, std::string_view name, uint32_t& value);

// Render state numbers the runtime itself needs.
constexpr uint32_t kRsZEnable = 7;
constexpr uint32_t kRsLighting = 137;
// Transform numbers: the world transform n is kTsWorld + n, texture transform n kTsTexture + n.
constexpr uint32_t kTsView = 2;
constexpr uint32_t kTsProjection = 3;
constexpr uint32_t kTsTexture = 16;
constexpr uint32_t kTsWorld = 256;

// A colour of 3 or 4 numbers (red, green, blue, alpha; alpha 1 when missing) as a device colour:
// each clamped to 0..1, then to a byte, in ARGB order.
uint32_t PackColour(const float* numbers, size_t count);

} // namespace Platform
