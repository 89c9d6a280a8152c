#pragma once
// The C-style preprocessor that effect files run through before they are parsed: object-like
// and function-like macros (with # and ##), #if/#ifdef/#ifndef/#elif/#else/#endif with
// defined(), #undef, #error, #pragma (accepted and dropped), #line and #include.
//
// The output keeps one line for every line of its input, so the parser's line numbers stay the
// file's own. An included file, or a #line, is marked in the output by a line
//     #line N "name"
// (the main file's name is empty) that the effect lexer follows, so errors inside an included
// file name that file and its line.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace Platform {

// Answers the text of an included file as written in '#include "name"', or false when the
// effect may not read one by that name.
using EffectIncludeReader = std::function<bool(const std::string& name, std::string& text)>;

struct EffectMacro {
    std::string name;
    std::string definition;
};

struct EffectPreprocessOptions {
    std::vector<EffectMacro> defines; // as if "#define name definition" stood before the first line
    EffectIncludeReader include;      // none: every #include fails
};

// Hostile files must not make the pass run away: includes nest at most this deep, and the output
// (every file and every macro expansion together) is held to the effect file's own size bound.
constexpr int kMaxEffectIncludeDepth = 16;

// On failure answers false with "line N: message", or "name, line N: message" inside an
// included file, in error.
bool PreprocessEffect(const char* text, size_t size, const EffectPreprocessOptions& options, std::string& out,
                      std::string& error);

// Whether any line starts with '#': files without a directive skip the pass.
bool HasPreprocessorDirectives(const char* text, size_t size);

// The reader D3DXCreateEffect uses when it is handed no include handler. The engine installs
// one at start-up that keeps to the game's effect folder; without it includes fail.
void SetEffectIncludeReader(EffectIncludeReader reader);
const EffectIncludeReader& GetEffectIncludeReader();

} // namespace Platform
