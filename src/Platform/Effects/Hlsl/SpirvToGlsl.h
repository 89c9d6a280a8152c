#pragma once
// The second stage of the HLSL compiler (internal to the effects library): SPIRV-Cross turns
// the SPIR-V glslang made into GLSL 4.50 and reflects where its constants, samplers and
// varyings went.

#include "Platform/Effects/HlslCompiler.h"

#include <string>
#include <vector>

namespace Platform {

// The semantic VPOS goes to glslang under this name: glslang turns an "in" parameter of VPOS into
// its own four-component pixel place, whatever width the shader declared; under a name of its own
// the input is placed here, in the width declared.
constexpr const char* kPixelPositionSemantic = "KX_VPOS";

// Fills out (which starts empty) from the SPIR-V of one entry point; false with a message in
// error when SPIRV-Cross refuses it or it uses a semantic the device cannot place.
bool SpirvToGlsl(const std::vector<unsigned>& spirv, ShaderStage stage, CompiledShader& out, std::string& error);

} // namespace Platform
