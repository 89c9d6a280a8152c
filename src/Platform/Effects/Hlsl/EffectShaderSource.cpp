// The bridge from an effect file to the HLSL compiler: the source one shader is compiled from
// (the parameters the shaders see, the file's structs, constants and the functions the entry point
// reaches), and for a compile statement with arguments the function that calls the entry point
// with them.

#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/Hlsl/HlslCalls.h"
#include "Platform/Effects/Hlsl/HlslLoopScope.h"
#include "Platform/Effects/Hlsl/SpirvToGlsl.h"
#include "Platform/Effects/Language/HlslTokens.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Platform {

namespace {

bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The era's compiler read the type keywords vector, matrix, texture and string in any case
// (VECTOR, Matrix, TEXTURE); glslang reads them in lower case only. A word so spelt is the
// keyword where it stands as a type: before a name or a '<', and not a name of the effect's.
bool EraKeywordAsType(std::string_view next, std::string_view word, const ParsedEffect& effect,
                      std::unordered_set<std::string>& names) {
    static const char* const kKeywords[] = {"vector", "matrix", "texture", "string"};
    bool keyword = false;
    for (const char* k : kKeywords) {
        if (word.size() != std::strlen(k) || word == k) continue;
        keyword = std::equal(word.begin(), word.end(), k,
                             [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
        if (keyword) break;
    }
    if (!keyword) return false;
    if (next.empty() || !(next == "<" || HlslIdentStart(next[0]))) return false;
    // The effect's names, gathered once a text and only when such a word is met.
    if (names.empty()) {
        names.insert(""); // gathered
        for (const ParsedParameter& p : effect.parameters) names.insert(p.name);
        names.insert(effect.functions.begin(), effect.functions.end());
    }
    return !names.count(std::string(word));
}

// Whether word is the upper-case name given, in any case.
bool NameInAnyCase(std::string_view word, std::string_view upper) {
    return word.size() == upper.size() && std::equal(word.begin(), word.end(), upper.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

// Whether tokens k to k + 2 are a C cast to a sampler type before a value ("(sampler)S"): the era's
// compiler took it as the sampler itself, and glslang refuses it as a constructor.
template <class Text>
bool SamplerCast(const std::vector<HlslToken>& tokens, size_t k, const Text& text) {
    static const char* const kSamplers[] = {"sampler", "sampler1D", "sampler2D", "sampler3D", "samplerCUBE"};
    if (k + 3 >= tokens.size() || text(k) != "(" || text(k + 2) != ")" || tokens[k + 1].kind != HlslLex::Ident)
        return false;
    if (std::none_of(std::begin(kSamplers), std::end(kSamplers), [&](const char* t) { return text(k + 1) == t; }))
        return false;
    return tokens[k + 3].kind == HlslLex::Ident || text(k + 3) == "(";
}

// glslang drops const where static follows it ("const static int N = 2;"), and N then sizes no
// array; the era's compiler read the two in either order. The pair is written "static const".
const char* ConstStaticInOrder(std::string_view previous, std::string_view word, std::string_view next) {
    if (word == "const" && next == "static") return "static";
    if (word == "static" && previous == "const") return "const";
    return nullptr;
}

// The text glslang is given (half and float1 become float in the call walk, which tells half and
// float overloads apart first). Words that later versions of the language made keywords (a variable named line or point) were names to the era's compiler: they
// are renamed, except the effect's parameters, which are known by their names. For the pixel stage
// (pixelStage), SV_Position is the pixel's place, as VPOS is, and DEPTH0 the depth written. A loop
// counter read after its loop is declared before it.
std::string ForGlslang(const std::string& source, const ParsedEffect& effect, bool pixelStage,
                       const std::set<std::string>& wholeArrays = {}) {
    static const char* const kLaterKeywords[] = {"line", "point", "triangle", "lineadj", "triangleadj", "sample"};
    std::set<std::string> keptNames; // parameters named so: they are known by their names
    for (const ParsedParameter& p : effect.parameters)
        if (std::any_of(std::begin(kLaterKeywords), std::end(kLaterKeywords),
                        [&](const char* k) { return p.name == k; }))
            keptNames.insert(p.name);
    std::unordered_set<std::string> effectNames;
    const std::vector<HlslToken> tokens = HlslCodeTokens(source);
    auto text = [&](size_t k) {
        return k < tokens.size() ? std::string_view(source.data() + tokens[k].begin, tokens[k].end - tokens[k].begin)
                                 : std::string_view();
    };
    // A ':' ends a '?' waiting at its bracket depth, or a case label; any other stands before a
    // semantic.
    std::vector<int> ternaries(1, 0);
    bool label = false, semantic = false;
    std::string out;
    out.reserve(source.size() + source.size() / 16);
    size_t done = 0;
    for (size_t k = 0; k < tokens.size(); ++k) {
        const std::string_view word = text(k);
        const bool afterColon = semantic;
        semantic = false;
        if (SamplerCast(tokens, k, text)) {
            out.append(source, done, tokens[k].begin - done);
            done = tokens[k + 2].end;
            k += 2;
            continue;
        }
        if (tokens[k].kind == HlslLex::Punct) {
            if (word == "(" || word == "[" || word == "{") {
                ternaries.push_back(0);
            } else if (word == ")" || word == "]" || word == "}") {
                if (ternaries.size() > 1) ternaries.pop_back();
                label = false;
            } else if (word == ";") {
                ternaries.back() = 0;
                label = false;
            } else if (word == "?") {
                ++ternaries.back();
            } else if (word == ":") {
                if (ternaries.back() > 0)
                    --ternaries.back();
                else if (label)
                    label = false;
                else
                    semantic = true;
            }
            continue;
        }
        if (tokens[k].kind != HlslLex::Ident) continue;
        if (word == "case" || word == "default") label = true;
        const bool laterKeyword = std::any_of(std::begin(kLaterKeywords), std::end(kLaterKeywords),
                                              [&](const char* w) { return word == w; }) &&
                                  !keptNames.count(std::string(word));
        std::string replacement;
        if (const char* qualifier = ConstStaticInOrder(k > 0 ? text(k - 1) : std::string_view(), word, text(k + 1))) {
            replacement = qualifier;
        } else if (EraKeywordAsType(text(k + 1), word, effect, effectNames)) {
            for (char c : word) replacement += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (word == "DWORD") {
            // The compatibility name of the 32-bit unsigned type.
            replacement = "dword";
        } else if (word == "sampler1D") {
            // The platform has no 1D textures: a 1D texture is one row of texels, which the
            // shader samples as a 2D texture.
            replacement = "sampler2D";
        } else if (afterColon && (NameInAnyCase(word, "VPOS") || (pixelStage && NameInAnyCase(word, "SV_POSITION")))) {
            // glslang makes an "in" parameter of VPOS the four-component gl_FragCoord whatever
            // its width; under a name of its own the pixel's place reaches it as declared. The
            // era's compiler gave a pixel shader's SV_Position the same place, pixel centres on
            // whole numbers (glslang's gl_FragCoord has them on halves).
            replacement = kPixelPositionSemantic;
        } else if (afterColon && pixelStage && NameInAnyCase(word, "DEPTH0")) {
            // glslang knows the depth a pixel shader writes by DEPTH without its index only.
            replacement = "DEPTH";
        } else if (wholeArrays.count(std::string(word))) {
            replacement = "kx_whole_" + std::string(word);
        } else if (laterKeyword) {
            replacement = "kx_" + std::string(word);
        } else {
            continue;
        }
        out.append(source, done, tokens[k].begin - done);
        out += replacement;
        done = tokens[k].end;
    }
    out.append(source, done, std::string::npos);
    return WidenLoopCounterScope(out);
}

// Whether text holds the word as a token of its own (not in a comment or a longer name).
bool HasWord(const std::string& text, const std::string& word) {
    for (const HlslToken& t : HlslCodeTokens(text))
        if (t.kind == HlslLex::Ident && text.compare(t.begin, t.end - t.begin, word) == 0) return true;
    return false;
}

// Shader constants are float registers: int and bool parameters are read as floats, as the
// shader models of the effect language stored them.
std::string NumericHlslType(const ParsedParameter& p, bool withPacking) {
    std::string type;
    if (withPacking && p.rowMajorQualifier)
        type = "row_major ";
    else if (withPacking && p.columnMajorQualifier)
        type = "column_major ";
    type += "float";
    if (p.rows > 1)
        type += std::to_string(p.rows) + "x" + std::to_string(p.columns);
    else if (p.columns > 1)
        type += std::to_string(p.columns);
    return type;
}

// The names the text passes whole as an argument: "(name," or ", name)" and the like.
std::unordered_set<std::string> WholeArguments(const std::string& text) {
    std::unordered_set<std::string> names;
    const std::vector<HlslToken> tokens = HlslCodeTokens(text);
    auto is = [&](size_t k, char c) {
        return tokens[k].kind == HlslLex::Punct && tokens[k].end == tokens[k].begin + 1 && text[tokens[k].begin] == c;
    };
    for (size_t k = 1; k + 1 < tokens.size(); ++k)
        if (tokens[k].kind == HlslLex::Ident && (is(k - 1, '(') || is(k - 1, ',')) &&
            (is(k + 1, ',') || is(k + 1, ')')))
            names.insert(text.substr(tokens[k].begin, tokens[k].end - tokens[k].begin));
    return names;
}

// For each name the text indexes ("v[i]", "m[i][j]"), the most brackets that follow it at once.
// Each bracket's partner is found once, so text of any nesting is read in one pass.
std::unordered_map<std::string, int> IndexedNames(const std::string& text) {
    const std::vector<HlslToken> tokens = HlslCodeTokens(text);
    auto is = [&](size_t k, char c) {
        return k < tokens.size() && tokens[k].kind == HlslLex::Punct && tokens[k].end == tokens[k].begin + 1 &&
               text[tokens[k].begin] == c;
    };
    std::vector<size_t> partner(tokens.size(), tokens.size()), open;
    for (size_t k = 0; k < tokens.size(); ++k) {
        if (is(k, '[')) open.push_back(k);
        if (is(k, ']') && !open.empty()) {
            partner[open.back()] = k;
            open.pop_back();
        }
    }
    std::unordered_map<std::string, int> names;
    for (size_t k = 0; k + 1 < tokens.size(); ++k) {
        if (tokens[k].kind != HlslLex::Ident || !is(k + 1, '[')) continue;
        int groups = 0;
        for (size_t at = k + 1; is(at, '[') && partner[at] < tokens.size(); at = partner[at] + 1) ++groups;
        int& most = names[text.substr(tokens[k].begin, tokens[k].end - tokens[k].begin)];
        most = std::max(most, groups);
    }
    return names;
}

// Whether the shader reads a parameter by an index into a vector or a matrix ("v[i]", "m[i]",
// "a[k][i]" of an array of them). The constants are flattened into registers, where a component or
// a row chosen as the shader runs cannot be reached; a copy of the parameter can.
bool IndexedWithin(const ParsedParameter& p, const std::unordered_map<std::string, int>& indexed) {
    const auto found = indexed.find(p.name);
    if (found == indexed.end() || (p.rows <= 1 && p.columns <= 1)) return false;
    return found->second > (p.elements > 0 ? 1 : 0);
}

// The functions reachable from the roots and from the pieces that always go (a static global's
// initial value may call one); overloads share a name and come together.
std::set<std::string> FunctionsReached(const ParsedEffect& effect, const std::vector<std::string>& roots) {
    const std::unordered_set<std::string> functions(effect.functions.begin(), effect.functions.end());
    std::unordered_multimap<std::string, const HlslChunk*> byName;
    for (const HlslChunk& c : effect.chunks)
        if (!c.name.empty()) byName.emplace(c.name, &c);
    std::vector<std::string> work = roots;
    for (const HlslChunk& c : effect.chunks)
        if (c.name.empty())
            for (const std::string& used : c.uses)
                if (functions.count(used)) work.push_back(used);
    std::set<std::string> reached(work.begin(), work.end());
    while (!work.empty()) {
        const std::string name = work.back();
        work.pop_back();
        const auto [first, last] = byName.equal_range(name);
        for (auto it = first; it != last; ++it)
            for (const std::string& used : it->second->uses)
                if (functions.count(used) && reached.insert(used).second) work.push_back(used);
    }
    return reached;
}

// The structs the reached functions and the file's other pieces name, and those these name in
// turn.
std::set<std::string> StructsReached(const ParsedEffect& effect, const std::set<std::string>& functions) {
    std::unordered_map<std::string, const HlslChunk*> structs;
    for (const HlslChunk& c : effect.chunks)
        if (!c.structName.empty()) structs.emplace(c.structName, &c);
    std::vector<std::string> work;
    for (const HlslChunk& c : effect.chunks)
        if (c.structName.empty() && (c.name.empty() || functions.count(c.name)))
            work.insert(work.end(), c.uses.begin(), c.uses.end());
    std::set<std::string> reached;
    while (!work.empty()) {
        const std::string name = work.back();
        work.pop_back();
        const auto s = structs.find(name);
        if (s == structs.end() || !reached.insert(name).second) continue;
        work.insert(work.end(), s->second->uses.begin(), s->second->uses.end());
    }
    return reached;
}

// Whether a piece goes to a shader: every piece but the functions it does not reach, and the
// structs it does not reach that name a type the file never declares (which would refuse it).
bool Included(const HlslChunk& c, const std::set<std::string>& functions, const std::set<std::string>& structs) {
    if (!c.name.empty()) return functions.count(c.name) > 0;
    return c.structName.empty() || c.undeclaredType.empty() || structs.count(c.structName);
}

// The parameters' declarations, then the pieces: all of them without roots, or the non-function
// pieces and the functions the roots reach.
std::string SourceReaching(const ParsedEffect& effect, const std::vector<std::string>& roots, bool pixelStage,
                           std::string* copies = nullptr) {
    std::string s;
    for (const ParsedParameter& p : effect.parameters) {
        std::string type;
        if (p.element) continue; // the shaders read its array
        if (p.IsNumeric()) {
            type = NumericHlslType(p, true);
        } else if (p.IsSampler()) {
            switch (p.type) {
            case EffectType::Sampler1D: type = "sampler2D"; break;
            case EffectType::Sampler3D: type = "sampler3D"; break;
            case EffectType::SamplerCube: type = "samplerCUBE"; break;
            case EffectType::Sampler2D: type = "sampler2D"; break;
            default: type = "sampler"; break;
            }
        } else {
            continue;
        }
        s += type + " " + (p.hlslName.empty() ? p.name : p.hlslName); // a struct's member: its own name
        if (p.elements) s += "[" + std::to_string(p.elements) + "]";
        s += ";\n";
    }
    if (roots.empty()) {
        s += effect.hlslCode;
        return ForGlslang(s, effect, pixelStage);
    }
    const std::set<std::string> reached = FunctionsReached(effect, roots);
    const std::set<std::string> structs = StructsReached(effect, reached);
    std::string pieces;
    for (const HlslChunk& c : effect.chunks)
        if (Included(c, reached, structs)) pieces += c.text;
    if (!copies) return ForGlslang(s + pieces, effect, pixelStage);
    // An array of the constants passed whole to a function (noise(p, table)) cannot be taken out
    // of the flattened constants: the shader's code reads a copy of it, which the entry point
    // fills element by element.
    const std::unordered_set<std::string> passedWhole = WholeArguments(pieces);
    const std::unordered_map<std::string, int> indexed = IndexedNames(pieces);
    std::set<std::string> wholeArrays;
    for (const ParsedParameter& p : effect.parameters) {
        if (!p.IsNumeric() || p.element ||
            !((p.elements > 0 && passedWhole.count(p.name)) || IndexedWithin(p, indexed)))
            continue;
        wholeArrays.insert(p.name);
        const std::string copy = "kx_whole_" + p.name;
        if (p.elements == 0) {
            s += "static " + NumericHlslType(p, false) + " " + copy + ";\n";
            *copies += "    " + copy + " = " + p.name + ";\n";
            continue;
        }
        s += "static " + NumericHlslType(p, false) + " " + copy + "[" + std::to_string(p.elements) + "];\n";
        for (uint32_t e = 0; e < p.elements; ++e)
            *copies += "    " + copy + "[" + std::to_string(e) + "] = " + p.name + "[" + std::to_string(e) + "];\n";
    }
    return ForGlslang(s, effect, pixelStage) + ForGlslang(pieces, effect, pixelStage, wholeArrays);
}

} // namespace

std::string BuildShaderSource(const ParsedEffect& effect, const std::string& entry) {
    const std::string source =
        SourceReaching(effect, entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{entry}, false);
    return RewriteHlslCalls(source, entry).text;
}

namespace {

void KeepNotes(const HlslRewrite& rewrite, std::vector<ShaderSourceNote>* notes) {
    if (!notes) return;
    for (const HlslNote& n : rewrite.notes)
        notes->push_back({n.line, n.file == "effect" ? "" : n.file, n.kind, n.detail});
}

// What kind of value a compile argument or a parameter's type is, as far as overloads are told
// apart by it: 'b' bool, 'i' whole number, 'f' fractional, '?' not known from the text. An
// argument is known by its literal, its constructor's type or the effect parameter it names.
char TypeKind(std::string_view type) {
    auto starts = [&](std::string_view base) { return type.substr(0, base.size()) == base; };
    if (starts("bool")) return 'b';
    if (starts("int") || starts("uint") || starts("dword") || starts("DWORD")) return 'i';
    if (starts("float") || starts("half") || starts("double")) return 'f';
    return '?';
}

char ValueKind(const std::string& argument, const ParsedEffect& effect) {
    if (argument == "true" || argument == "false") return 'b';
    for (const ParsedParameter& p : effect.parameters)
        if (p.name == argument)
            return p.type == EffectType::Bool    ? 'b'
                   : p.type == EffectType::Int   ? 'i'
                   : p.type == EffectType::Float ? 'f'
                                                 : '?';
    if (!argument.empty() && HlslIdentStart(argument[0])) return TypeKind(argument);
    if (argument.empty() || argument.find_first_not_of("-0123456789") == std::string::npos)
        return argument.empty() ? '?' : 'i';
    return argument.find_first_not_of("-0123456789.eEfFhH") == std::string::npos ? 'f' : '?';
}

// Where a parameter's type stands in its text: the word before its name ("uniform const float3
// v"); empty when there is none.
HlslToken ParameterType(const HlslParameter& p) {
    HlslToken type{HlslLex::Ident, 0, 0};
    for (const HlslToken& t : HlslCodeTokens(p.text)) {
        if (t.kind != HlslLex::Ident) continue;
        if (p.text.compare(t.begin, t.end - t.begin, p.name) == 0) break;
        type = t;
    }
    return type;
}

char ParameterKind(const HlslParameter& p) {
    const HlslToken at = ParameterType(p);
    return TypeKind(std::string_view(p.text.data() + at.begin, at.end - at.begin));
}

// A vertex input of bools reads a stream of floats, which the era's compiler took as true where
// not 0; the HLSL compiler takes no bool input. The call function's parameter is of floats (the
// text with its type so changed, in floats) and the call compares it with 0. False for any other
// parameter.
bool BoolInputAsFloats(const HlslParameter& p, std::string& floats) {
    if (p.isUniform || ParameterKind(p) != 'b') return false;
    const HlslToken at = ParameterType(p);
    floats = p.text.substr(0, at.begin) + "float" + p.text.substr(at.begin + 4);
    return true;
}

// How well a definition takes the compile statement's arguments: -1 when it cannot (too few
// uniform parameters, or one left out without a default value); more for the arguments whose kind
// matches their parameter's, and most when no default value is needed. Without arguments, uniform
// parameters without a default stay constants of the shader.
int DefinitionFit(const HlslChunk& c, const std::vector<std::string>& arguments, const ParsedEffect& effect) {
    size_t n = 0;
    int score = 0;
    for (const HlslParameter& p : c.parameters) {
        if (!p.isUniform) continue;
        if (n >= arguments.size() && p.defaultValue.empty() && !arguments.empty()) return -1;
        if (n < arguments.size() && ValueKind(arguments[n], effect) == ParameterKind(p)) score += 2;
        ++n;
    }
    if (n < arguments.size()) return -1;
    return score + (n == arguments.size() ? 1 : 0);
}

// The definition the compile statement calls, as the era's compiler chose among overloads of an
// entry point: the one its arguments fit best. Null with the reason when none fits, or when two
// fit alike.
const HlslChunk* ChooseDefinition(const std::vector<const HlslChunk*>& definitions, const StateAssignment& shader,
                                  const ParsedEffect& effect, std::string& error) {
    const HlslChunk* best = nullptr;
    const HlslChunk* tie = nullptr;
    int bestFit = -1;
    for (const HlslChunk* c : definitions) {
        const int fit = DefinitionFit(*c, shader.arguments, effect);
        if (fit > bestFit) {
            best = c;
            tie = nullptr;
            bestFit = fit;
        } else if (fit == bestFit && fit >= 0) {
            tie = c;
        }
    }
    const size_t n = shader.arguments.size();
    if (!best)
        error = "it has no definition with " + std::to_string(n) + " uniform parameter" + (n == 1 ? "" : "s") +
                " for the compile statement's arguments";
    else if (tie)
        error = "its definitions at lines " + std::to_string(best->line) + " and " + std::to_string(tie->line) +
                " fit the compile statement's arguments alike, and the call cannot choose between them";
    return tie ? nullptr : best;
}

// The functions the source must reach: the entry point and any function an argument calls
// (compile vs_2_0 VS(rotation(Timer))); every word of an argument is tried, and only functions
// are looked for.
std::vector<std::string> CallRoots(const StateAssignment& shader) {
    std::vector<std::string> roots{shader.entry};
    for (const std::string& argument : shader.arguments)
        for (size_t i = 0; i < argument.size();) {
            if (!IdentifierChar(argument[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < argument.size() && IdentifierChar(argument[end])) ++end;
            roots.push_back(argument.substr(i, end - i));
            i = end;
        }
    return roots;
}

// What a call function passes for a uniform parameter given a compile argument (the index-th).
std::string ArgumentFor(const HlslParameter& p, const std::string& argument, size_t index, const ParsedEffect& effect,
                        std::string& copies) {
    const bool name = std::all_of(argument.begin(), argument.end(), IdentifierChar);
    const ParsedParameter* array = nullptr;
    for (const ParsedParameter& q : effect.parameters)
        if (name && q.name == argument && q.IsNumeric() && q.elements > 0) array = &q;
    if (array) {
        // An array of the constants goes over element by element: the constants are flattened
        // into one array of registers, and a whole array taken out of it cannot be.
        const std::string copy = "kx_argument" + std::to_string(index);
        copies += "    " + NumericHlslType(*array, false) + " " + copy + "[" + std::to_string(array->elements) + "];\n";
        for (uint32_t e = 0; e < array->elements; ++e)
            copies += "    " + copy + "[" + std::to_string(e) + "] = " + argument + "[" + std::to_string(e) + "];\n";
        return copy;
    }
    // The effect's bool parameters are float constants here; a bool parameter of the function
    // takes them as a comparison, which the GLSL written from it can test.
    if (HasWord(p.text, "bool")) return "((" + argument + ") != 0)";
    return name ? argument : "(" + argument + ")";
}

// A call function's parameters (the definition's varying ones, and uniform ones no argument
// binds), the call's arguments, and the copies the call needs made first.
struct CallParts {
    std::string parameters, call, copies;
};

CallParts BindCall(const HlslChunk& function, const StateAssignment& shader, const ParsedEffect& effect, bool bind,
                   bool vertexStage) {
    CallParts parts;
    auto passOn = [&](const std::string& text, const std::string& value) {
        if (!parts.parameters.empty()) parts.parameters += ", ";
        parts.parameters += text;
        parts.call += value;
    };
    size_t next = 0;
    for (const HlslParameter& p : function.parameters) {
        if (!parts.call.empty()) parts.call += ", ";
        std::string floats;
        if (p.isUniform && bind && next >= shader.arguments.size() && !p.defaultValue.empty()) {
            parts.call += "(" + p.defaultValue + ")";
        } else if (p.isUniform && bind && next < shader.arguments.size()) {
            parts.call += ArgumentFor(p, shader.arguments[next], next + 1, effect, parts.copies);
            ++next;
        } else if (vertexStage && BoolInputAsFloats(p, floats)) {
            passOn(floats, "(" + p.name + " != 0)");
        } else {
            passOn(p.text, p.name);
        }
    }
    return parts;
}

} // namespace

std::string UndeclaredTypeReached(const ParsedEffect& effect, const StateAssignment& shader) {
    const std::set<std::string> reached = FunctionsReached(effect, CallRoots(shader));
    const std::set<std::string> structs = StructsReached(effect, reached);
    for (const HlslChunk& c : effect.chunks)
        if (!c.undeclaredType.empty() && (c.name.empty() ? structs.count(c.structName) > 0 : reached.count(c.name) > 0))
            return EffectLineLocation(c.undeclaredTypeFile, c.undeclaredTypeLine) + "unknown type '" +
                   c.undeclaredType + "' in " + c.undeclaredTypeIn;
    return "";
}

std::string UnboundUniformStruct(const ParsedEffect& effect, const StateAssignment& shader) {
    std::vector<const HlslChunk*> definitions;
    for (const HlslChunk& c : effect.chunks)
        if (c.name == shader.entry && c.definition) definitions.push_back(&c);
    std::string error;
    const HlslChunk* function = definitions.empty() ? nullptr : ChooseDefinition(definitions, shader, effect, error);
    if (!function) return "";
    size_t bound = 0;
    for (const HlslParameter& p : function->parameters) {
        if (!p.isUniform || bound++ < shader.arguments.size() || !p.defaultValue.empty()) continue;
        std::string type;
        for (const HlslToken& t : HlslCodeTokens(p.text)) {
            const std::string word = p.text.substr(t.begin, t.end - t.begin);
            if (t.kind != HlslLex::Ident || word == "uniform" || word == "const" || word == "in") continue;
            type = word;
            break;
        }
        for (const HlslChunk& c : effect.chunks)
            if (!type.empty() && c.structName == type)
                return EffectLineLocation(function->file, function->line) + "the uniform parameter '" + p.name +
                       "' of " + function->name + ", a struct " + type +
                       ", is given by no compile argument, which this runtime needs for a struct";
    }
    return "";
}

bool ShaderSourceForCall(const ParsedEffect& effect, const StateAssignment& shader, std::string& source,
                         std::string& entry, std::string& error, std::vector<ShaderSourceNote>* notes) {
    entry = shader.entry;
    std::string assignments;
    const bool pixelStage = shader.state && shader.state->kind == StateKind::PixelShader;
    const bool vertexStage = shader.state && shader.state->kind == StateKind::VertexShader;
    const std::string pieces = SourceReaching(effect, CallRoots(shader), pixelStage, &assignments);
    // Static globals whose initial values call functions are assigned first.
    for (const HlslChunk& c : effect.chunks)
        for (const auto& [name, value] : c.deferred) assignments += "    " + name + " = " + value + ";\n";
    std::vector<const HlslChunk*> definitions;
    for (const HlslChunk& c : effect.chunks)
        if (c.name == shader.entry && c.definition) definitions.push_back(&c);
    HlslRewrite plain = RewriteHlslCalls(pieces, shader.entry);
    // Without a definition the compiler names what is missing.
    if (definitions.empty() && shader.arguments.empty()) {
        source = std::move(plain.text);
        KeepNotes(plain, notes);
        return true;
    }
    const HlslChunk* function = ChooseDefinition(definitions, shader, effect, error);
    if (!function) return false;
    // An entry point whose uniform parameters have default values takes them for the arguments
    // the compile statement leaves out (all of them, when it gives none).
    bool defaults = false, boolInputs = false;
    for (const HlslParameter& p : function->parameters) {
        std::string floats;
        defaults = defaults || (p.isUniform && !p.defaultValue.empty());
        boolInputs = boolInputs || (vertexStage && BoolInputAsFloats(p, floats));
    }
    const bool bind = !shader.arguments.empty() || defaults;
    // An overloaded entry point is called by a function of a name of its own too: the compiler is
    // given one entry point, and the call picks the definition chosen.
    if (!bind && assignments.empty() && plain.copiedParameters.empty() && definitions.size() == 1 && !boolInputs) {
        source = std::move(plain.text);
        KeepNotes(plain, notes);
        return true;
    }
    // kx_call_PS_2: a name per compile statement of the pass's effect is enough; the compiler's
    // cache tells the sources apart.
    entry = "kx_call_" + shader.entry + "_" + std::to_string(shader.line);
    const CallParts parts = BindCall(*function, shader, effect, bind, vertexStage);
    // The parameters the code writes are copied before anything else runs; the mark stands where
    // the copies go, since which they are is known once the wrapper's own call has been read.
    static const char kCopiesMark[] = "/*kx_copies*/\n";
    const bool returns = function->returnType != "void";
    std::string wrapper = HlslLineMark(function->file, function->line) + function->returnType + " " + entry + "(" +
                          parts.parameters + ")" + (function->semantic.empty() ? "" : " : " + function->semantic) +
                          "\n{\n" + kCopiesMark + assignments + parts.copies + "    " + (returns ? "return " : "") +
                          shader.entry + "(" + parts.call + ");\n}\n";
    HlslRewrite full = RewriteHlslCalls(pieces + ForGlslang(wrapper, effect, pixelStage), entry);
    std::string fill;
    for (const std::string& name : full.copiedParameters)
        fill += "    " + std::string(kHlslCopyPrefix) + name + " = " + name + ";\n";
    const size_t mark = full.text.rfind(kCopiesMark);
    if (mark != std::string::npos) full.text.replace(mark, sizeof kCopiesMark - 1, fill);
    source = std::move(full.text);
    KeepNotes(full, notes);
    return true;
}

} // namespace Platform
