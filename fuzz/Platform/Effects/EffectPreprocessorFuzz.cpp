// Effect-file text through the preprocessor, with two include files to reach: "common.fxh" is
// the input itself (so includes recurse), "lights.fxh" a fixed header. What comes out must hold
// to the effect file's size bound and parse without a crash. Any text, written as a string literal
// or as a file name in a "#line" mark, must read back as itself.

#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/EffectPreprocessor.h"
#include "Platform/Effects/Language/HlslTokens.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string literal = Platform::HlslStringLiteral(input);
    if (Platform::HlslStringValue(std::string_view(literal).substr(1, literal.size() - 2)) != input) std::abort();
    if (Platform::LineMarkName(Platform::LineMarkText(input)) != input) std::abort();
    Platform::EffectPreprocessOptions options;
    options.defines.push_back({"QUALITY", "2"});
    options.include = [&input](const std::string& name, std::string& text) {
        if (name == "common.fxh") {
            text = input;
            return true;
        }
        if (name == "lights.fxh") {
            text = "#define LIGHTS 3\n#define LIGHT(i) lightColour[i]\nfloat4 lightColour[LIGHTS];\n";
            return true;
        }
        return false;
    };
    std::string out, error;
    if (Platform::PreprocessEffect(input.data(), input.size(), options, out, error)) {
        if (out.size() > Platform::kMaxEffectFileBytes) std::abort();
        if (!error.empty()) std::abort();
    } else if (error.empty() || !out.empty()) {
        std::abort(); // a refusal always says why and leaves nothing half-made
    }
    Platform::ParsedEffect effect;
    Platform::ParseEffect(input.data(), input.size(), options, effect, error);
    return 0;
}
