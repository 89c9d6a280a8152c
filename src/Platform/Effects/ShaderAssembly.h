#pragma once
// Shader assembly, as effect passes write it in asm { ... } blocks: the vertex-shader versions
// vs_1_1, vs_2_0, vs_2_x and vs_3_0 and the pixel-shader versions ps_1_1 to ps_1_4, ps_2_0,
// ps_2_x and ps_3_0, translated to GLSL 4.50 in the shape the HLSL path produces (inputs and
// varyings at the locations of their semantics, samplers at the texture unit of their register,
// constants in one flat vec4 array named as the HLSL path names it), so that both kinds of
// shader pair with each other and run by the same device path.
//
// The constant array of a translated shader holds the register files the effect fills; the
// entries of CompiledShader::constants say where, by these names:
//   "$c"    float registers c0..c(n-1), one vec4 each, from offset 0;
//   "$i"    integer registers i0..i15, one vec4 each (whole numbers as floats);
//   "$b"    boolean registers b0..b15, four to a vec4 (0 false, anything else true);
//   "$bump" for ps_1_x bump mapping: per texture stage two vec4s, the stage's bump matrix
//           (00, 01, 10, 11) and its luminance scale and offset.
// A register a def/defi/defb sets is the shader's own and never read from the array.

#include "Platform/Effects/HlslCompiler.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Platform {

constexpr const char* kAssemblyFloatRegisters = "$c";
constexpr const char* kAssemblyIntRegisters = "$i";
constexpr const char* kAssemblyBoolRegisters = "$b";
constexpr const char* kAssemblyBumpMatrices = "$bump";

// No shader of the era comes near these: the largest versions allow 32768 instruction slots.
constexpr size_t kMaxAssemblyBytes = size_t{1} << 20;
constexpr size_t kMaxAssemblyInstructions = 32768;

// Translates one shader. stage is the state the block was assigned to; a version of the other
// stage is refused. On failure answers false with "line N: instruction 'name': problem" in
// error, N counted from the first line of text.
bool TranslateShaderAssembly(const std::string& text, ShaderStage stage, CompiledShader& out, std::string& error);

// As TranslateShaderAssembly, in the shader compiler program, with the limits, the answers kept
// for the run and the shader cache of CompileHlslToGlsl; the translation is also checked by the
// GLSL front end there.
bool CompileAssemblyToGlsl(const std::string& source, ShaderStage stage, CompiledShader& out, std::string& error);

} // namespace Platform
