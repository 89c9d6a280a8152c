// The bridge from an effect file to the HLSL compiler: the source one shader is compiled from
// (the parameters the shaders see, the file's structs, constants and the functions the entry point
// reaches), and for a compile statement with arguments the function that calls the entry point
// with them.

#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/Hlsl/HlslCalls.h"
#include "Platform/Effects/Hlsl/SpirvToGlsl.h"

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

// The first place at or after at that is not white space (the text's end if none is).
size_t SpacesFrom(const std::string& source, size_t at) {
    while (at < source.size() && std::isspace(static_cast<unsigned char>(source[at]))) ++at;
    return at;
}

// Back from end over white space, no further than floor: where the white space before end begins.
size_t SpacesBefore(const std::string& source, size_t end, size_t floor = 0) {
    while (end > floor && std::isspace(static_cast<unsigned char>(source[end - 1]))) --end;
    return end;
}

// "int a[4] = (int[4])v;", the era's way to read a vector as an array (the skinning samples cast
// blend indices so), becomes "int a[4] = { v.x, v.y, v.z, v.w };", which glslang takes; a value
// that is more than a name ("(int[ 4 ]) f(v)") is bracketed in each component.
std::string ArrayCastsAsLists(const std::string& source) {
    std::string out;
    size_t done = 0;
    const size_t n = source.size();
    for (size_t open = source.find('('); open != std::string::npos; open = source.find('(', open + 1)) {
        // After "=": "(type[N])" then a name with its members, then ";".
        size_t before = open;
        before = SpacesBefore(source, before);
        if (before == 0 || source[before - 1] != '=') continue;
        size_t at = SpacesFrom(source, open + 1);
        const size_t type = at;
        while (at < n && IdentifierChar(source[at])) ++at;
        if (at == type) continue;
        at = SpacesFrom(source, at);
        if (at >= n || source[at] != '[') continue;
        at = SpacesFrom(source, at + 1);
        if (at + 1 >= n || source[at] < '1' || source[at] > '4') continue;
        const int count = source[at] - '0';
        at = SpacesFrom(source, at + 1);
        if (at >= n || source[at] != ']') continue;
        at = SpacesFrom(source, at + 1);
        if (at >= n || source[at] != ')') continue;
        at = SpacesFrom(source, at + 1);
        // The value: a name with its members, or any expression up to the ';' (a call), which
        // is bracketed.
        const size_t value = at;
        bool plain = true;
        int depth = 0;
        while (at < n && (depth > 0 || (source[at] != ';' && source[at] != ',' && source[at] != '}'))) {
            if (source[at] == '(' || source[at] == '[') ++depth;
            if (source[at] == ')' || source[at] == ']') --depth;
            if (depth < 0) break;
            plain = plain && (IdentifierChar(source[at]) || source[at] == '.');
            ++at;
        }
        size_t valueEnd = at;
        valueEnd = SpacesBefore(source, valueEnd, value);
        if (valueEnd == value || at >= n || source[at] != ';') continue;
        const std::string text = source.substr(value, valueEnd - value);
        std::string list = "{ ";
        for (int c = 0; c < count; ++c) list += (c ? ", " : "") + (plain ? text : "(" + text + ")") + "." + "xyzw"[c];
        out.append(source, done, open - done);
        out += list + " }";
        done = at;
        open = at;
    }
    out.append(source, done, std::string::npos);
    return out;
}

// The components of a numeric type's name (float 1, half3 3, int4x4 16), 0 for other words.
size_t ComponentsOf(std::string_view word) {
    static const char* const kBases[] = {"float", "half", "double", "int", "uint", "dword", "bool"};
    for (const char* base : kBases) {
        const size_t n = std::strlen(base);
        if (word.size() < n || word.substr(0, n) != base) continue;
        const std::string_view rest = word.substr(n);
        auto digit = [](char c) { return c >= '1' && c <= '4'; };
        if (rest.empty()) return 1;
        if (rest.size() == 1 && digit(rest[0])) return static_cast<size_t>(rest[0] - '0');
        if (rest.size() == 3 && digit(rest[0]) && rest[1] == 'x' && digit(rest[2]))
            return static_cast<size_t>(rest[0] - '0') * static_cast<size_t>(rest[2] - '0');
    }
    return 0;
}

// "float4 v[2] = { 0, 0, 0, 0, 1, 1, 1, 1 };" and "float d[2][2] = { 1, 2, 3, 4 };": the era's
// compiler filled an array (of vectors, of arrays) from one flat list of numbers; glslang wants
// a list per element. A flat list of exactly as many values as the array holds is nested so.
std::string FlatListsNested(const std::string& source) {
    std::string out;
    size_t done = 0;
    const size_t n = source.size();
    for (size_t open = source.find('{'); open != std::string::npos; open = source.find('{', open + 1)) {
        // Backwards from "= {": "]", then "[N]" groups, the name and the type.
        size_t at = open;
        at = SpacesBefore(source, at);
        if (at == 0 || source[at - 1] != '=') continue;
        --at;
        std::vector<size_t> sizes;
        while (true) {
            at = SpacesBefore(source, at);
            if (at == 0 || source[at - 1] != ']') break;
            size_t close = at - 1, start = close;
            while (start > 0 && source[start - 1] != '[') --start;
            if (start == 0) break;
            size_t size = 0;
            bool number = start < close;
            for (size_t k = start; k < close && number; ++k) {
                const char c = source[k];
                if (std::isdigit(static_cast<unsigned char>(c)))
                    size = std::min<size_t>(size * 10 + static_cast<size_t>(c - '0'), 100000);
                else if (!std::isspace(static_cast<unsigned char>(c)))
                    number = false;
            }
            if (!number || size == 0) break;
            sizes.insert(sizes.begin(), size);
            at = start - 1;
        }
        if (sizes.empty()) continue;
        at = SpacesBefore(source, at);
        size_t nameStart = at;
        while (nameStart > 0 && IdentifierChar(source[nameStart - 1])) --nameStart;
        if (nameStart == at) continue;
        size_t typeEnd = nameStart;
        typeEnd = SpacesBefore(source, typeEnd);
        size_t typeStart = typeEnd;
        while (typeStart > 0 && IdentifierChar(source[typeStart - 1])) --typeStart;
        const size_t components = ComponentsOf(std::string_view(source).substr(typeStart, typeEnd - typeStart));
        if (components == 0 || (components == 1 && sizes.size() == 1)) continue;
        // The list's values at its top level; a nested list leaves it as written.
        std::vector<std::pair<size_t, size_t>> values;
        size_t k = open + 1, start = k;
        int depth = 0;
        bool nested = false;
        for (; k < n; ++k) {
            const char c = source[k];
            if (c == '{') nested = true;
            if (c == '(' || c == '[') ++depth;
            if (c == ')' || c == ']') --depth;
            if (depth == 0 && (c == ',' || c == '}')) {
                if (SpacesFrom(source, start) < k) values.emplace_back(start, k);
                start = k + 1;
                if (c == '}') break;
            }
        }
        if (nested || k >= n || depth != 0) continue;
        size_t total = components;
        for (size_t size : sizes) total *= size;
        if (values.size() != total) continue;
        // Nested from the innermost: a vector's components, then each array level.
        std::vector<std::string> items;
        for (const auto& [a, b] : values) items.push_back(source.substr(a, b - a));
        auto group = [&](size_t each) {
            std::vector<std::string> grouped;
            for (size_t i = 0; i < items.size(); i += each) {
                std::string list = "{";
                for (size_t j = i; j < i + each; ++j) list += (j > i ? "," : "") + items[j];
                grouped.push_back(list + " }");
            }
            items = std::move(grouped);
        };
        if (components > 1) group(components);
        for (size_t level = sizes.size(); level-- > 1;) group(sizes[level]);
        std::string list = "{";
        for (size_t i = 0; i < items.size(); ++i) list += (i ? "," : "") + items[i];
        out.append(source, done, open - done);
        out += list + " }";
        done = k + 1;
        open = k;
    }
    out.append(source, done, std::string::npos);
    return out;
}

// The width of a vector variable the text declares before a place: the type word that starts
// the declaration holding the nearest earlier mention of the name as a declarator (0 when not
// found, or not a vector of one row).
size_t DeclaredWidth(const std::string& source, size_t before, const std::string& name) {
    for (size_t at = source.rfind(name, before); at != std::string::npos && at > 0;
         at = at == 0 ? std::string::npos : source.rfind(name, at - 1)) {
        if (IdentifierChar(source[at - 1]) ||
            (at + name.size() < source.size() && IdentifierChar(source[at + name.size()])))
            continue;
        // Back over the declarators before it ("float2 a, b"): the first word after each
        // separator, until one is a type.
        size_t k = at;
        // Spaces, comments and #line marks before a word.
        auto skip = [&](size_t word) {
            while (word < at) {
                if (std::isspace(static_cast<unsigned char>(source[word]))) {
                    ++word;
                } else if (source.compare(word, 2, "//") == 0 || source[word] == '#') {
                    const size_t eol = source.find('\n', word);
                    word = eol == std::string::npos ? at : eol + 1;
                } else if (source.compare(word, 2, "/*") == 0) {
                    const size_t close = source.find("*/", word + 2);
                    word = close == std::string::npos ? at : close + 2;
                } else {
                    break;
                }
            }
            return word;
        };
        for (int separators = 0; separators < 64 && k > 0; ++separators) {
            while (k > 0 && !std::strchr(";{}(,", source[k - 1])) --k;
            size_t word = skip(k);
            size_t end = word;
            while (end < source.size() && IdentifierChar(source[end])) ++end;
            std::string_view first(source.data() + word, end - word);
            for (const char* modifier : {"const", "static", "in", "out", "inout", "uniform"})
                if (first == modifier) {
                    word = skip(end);
                    end = word;
                    while (end < source.size() && IdentifierChar(source[end])) ++end;
                    first = std::string_view(source.data() + word, end - word);
                }
            const size_t components = ComponentsOf(first);
            if (components > 0) {
                const bool matrix = first.find('x') != std::string_view::npos;
                return matrix ? 0 : components;
            }
            if (k == 0 || source[k - 1] != ',') break;
            --k;
        }
    }
    return 0;
}

// "float4(a, b) = ddx(v);": the era's compiler took a constructor of variables as the place an
// assignment writes, each variable taking its share of the components; glslang does not. It
// becomes "{ float4 kx_split = ddx(v); a = kx_split.xy; b = kx_split.zw; }".
std::string ConstructorAssignmentsSplit(const std::string& source) {
    std::string out;
    size_t done = 0;
    const size_t n = source.size();
    for (size_t open = source.find('('); open != std::string::npos; open = source.find('(', open + 1)) {
        size_t typeEnd = open;
        typeEnd = SpacesBefore(source, typeEnd);
        size_t typeStart = typeEnd;
        while (typeStart > 0 && IdentifierChar(source[typeStart - 1])) --typeStart;
        const std::string_view type(source.data() + typeStart, typeEnd - typeStart);
        const size_t width = ComponentsOf(type);
        if (width < 2 || type.find('x') != std::string_view::npos) continue;
        size_t before = typeStart;
        before = SpacesBefore(source, before);
        if (before > 0 && !std::strchr(";{}", source[before - 1])) continue;
        const size_t close = source.find(')', open);
        if (close == std::string::npos) continue;
        size_t eq = close + 1;
        while (eq < n && std::isspace(static_cast<unsigned char>(source[eq]))) ++eq;
        if (eq + 1 >= n || source[eq] != '=' || source[eq + 1] == '=') continue;
        const size_t semicolon = source.find(';', eq);
        if (semicolon == std::string::npos) continue;
        // The variables: names only.
        std::vector<std::pair<std::string, size_t>> parts;
        size_t total = 0;
        bool names = true;
        for (size_t k = open + 1; k < close && names;) {
            while (k < close && (std::isspace(static_cast<unsigned char>(source[k])) || source[k] == ',')) ++k;
            if (k >= close) break;
            size_t end = k;
            while (end < close && IdentifierChar(source[end])) ++end;
            if (end == k || std::isdigit(static_cast<unsigned char>(source[k]))) {
                names = false;
                break;
            }
            const std::string name = source.substr(k, end - k);
            const size_t w = DeclaredWidth(source, typeStart, name);
            if (w == 0) names = false;
            parts.emplace_back(name, w);
            total += w;
            k = end;
            while (k < close && std::isspace(static_cast<unsigned char>(source[k]))) ++k;
            if (k < close && source[k] != ',') names = false;
        }
        if (!names || parts.size() < 2 || total != width) continue;
        std::string text = "{ " + std::string(type) + " kx_split = " + source.substr(eq + 1, semicolon - eq - 1) + ";";
        size_t from = 0;
        for (const auto& [name, w] : parts) {
            text += " " + name + " = kx_split." + std::string("xyzw").substr(from, w) + ";";
            from += w;
        }
        text += " }";
        out.append(source, done, typeStart - done);
        out += text;
        done = semicolon + 1;
        open = semicolon;
    }
    out.append(source, done, std::string::npos);
    return out;
}

// The era's compiler read the type keywords vector, matrix, texture and string in any case
// (VECTOR, Matrix, TEXTURE); glslang reads them in lower case only. A word so spelt is the
// keyword where it stands as a type: before a name or a '<', and not a name of the effect's.
bool EraKeywordAsType(const std::string& source, size_t end, std::string_view word, const ParsedEffect& effect,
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
    size_t next = end;
    while (next < source.size() && std::isspace(static_cast<unsigned char>(source[next]))) ++next;
    if (next >= source.size() ||
        !(source[next] == '<' || std::isalpha(static_cast<unsigned char>(source[next])) || source[next] == '_'))
        return false;
    // The effect's names, gathered once a text and only when such a word is met.
    if (names.empty()) {
        names.insert(""); // gathered
        for (const ParsedParameter& p : effect.parameters) names.insert(p.name);
        names.insert(effect.functions.begin(), effect.functions.end());
    }
    return !names.count(std::string(word));
}

// The text glslang is given. The shader models of the effect language compute half precision as
// float; glslang types the integer arguments of a half constructor inside an intrinsic
// (cross(half3(-1, 0, 0), h)) as integers and the program then fails to link, while the same code
// written with float compiles as the era's compiler took it. Words that later versions of the
// language made keywords (a variable named line or point) were names to the era's compiler: they
// are renamed, except the effect's parameters, which are known by their names.
std::string ForGlslang(const std::string& original, const ParsedEffect& effect,
                       const std::set<std::string>& wholeArrays = {}) {
    static const char* const kLaterKeywords[] = {"line", "point", "triangle", "lineadj", "triangleadj", "sample"};
    std::set<std::string> keptNames; // parameters named so: they are known by their names
    for (const ParsedParameter& p : effect.parameters)
        if (std::any_of(std::begin(kLaterKeywords), std::end(kLaterKeywords),
                        [&](const char* k) { return p.name == k; }))
            keptNames.insert(p.name);
    const std::string source = ConstructorAssignmentsSplit(FlatListsNested(ArrayCastsAsLists(original)));
    std::unordered_set<std::string> effectNames;
    std::string out;
    out.reserve(source.size());
    size_t i = 0;
    while (i < source.size()) {
        if (IdentifierChar(source[i])) {
            size_t end = i;
            while (end < source.size() && IdentifierChar(source[end])) ++end;
            const std::string_view word(source.data() + i, end - i);
            const bool half = word.size() >= 4 && word.substr(0, 4) == "half" &&
                              (word.size() == 4 || (word.size() == 5 && word[4] >= '1' && word[4] <= '4') ||
                               (word.size() == 7 && word[4] >= '1' && word[4] <= '4' && word[5] == 'x' &&
                                word[6] >= '1' && word[6] <= '4'));
            const bool directive = i > 0 && source[i - 1] == '#';
            // A semantic: what stands after ':' (spaces between).
            size_t before = i;
            while (before > 0 && (source[before - 1] == ' ' || source[before - 1] == '\t')) --before;
            const bool semantic = before > 0 && source[before - 1] == ':';
            const bool laterKeyword = !directive &&
                                      std::any_of(std::begin(kLaterKeywords), std::end(kLaterKeywords),
                                                  [&](const char* k) { return word == k; }) &&
                                      !keptNames.count(std::string(word));
            if (half) {
                out += "float";
                out.append(word.substr(4));
            } else if (!directive && EraKeywordAsType(source, end, word, effect, effectNames)) {
                for (char c : word) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            } else if (word == "DWORD") {
                // The compatibility name of the 32-bit unsigned type.
                out += "dword";
            } else if (word == "sampler1D") {
                // The platform has no 1D textures: a 1D texture is one row of texels, which the
                // shader samples as a 2D texture.
                out += "sampler2D";
            } else if (semantic && word.size() == 4 && std::tolower(static_cast<unsigned char>(word[0])) == 'v' &&
                       std::tolower(static_cast<unsigned char>(word[1])) == 'p' &&
                       std::tolower(static_cast<unsigned char>(word[2])) == 'o' &&
                       std::tolower(static_cast<unsigned char>(word[3])) == 's') {
                // glslang makes an "in" parameter of VPOS the four-component gl_FragCoord whatever
                // its width; under a name of its own the pixel's place reaches it as declared.
                out += kPixelPositionSemantic;
            } else if (!directive && wholeArrays.count(std::string(word))) {
                out += "kx_whole_";
                out.append(word);
            } else if (laterKeyword) {
                out += "kx_";
                out.append(word);
            } else {
                out.append(word);
            }
            i = end;
        } else {
            out += source[i++];
        }
    }
    return out;
}

// Whether text holds the word (not as part of a longer identifier).
bool HasWord(const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const bool before = at > 0 && IdentifierChar(text[at - 1]);
        const bool after = at + word.size() < text.size() && IdentifierChar(text[at + word.size()]);
        if (!before && !after) return true;
    }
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
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        if (!IdentifierChar(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && IdentifierChar(text[end])) ++end;
        size_t before = i;
        while (before > 0 && std::isspace(static_cast<unsigned char>(text[before - 1]))) --before;
        size_t after = end;
        while (after < n && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
        if (before > 0 && (text[before - 1] == '(' || text[before - 1] == ',') && after < n &&
            (text[after] == ',' || text[after] == ')'))
            names.insert(text.substr(i, end - i));
        i = end;
    }
    return names;
}

// The parameters' declarations, then the pieces: all of them without roots, or the non-function
// pieces and the functions the roots reach.
std::string SourceReaching(const ParsedEffect& effect, const std::vector<std::string>& roots,
                           std::string* copies = nullptr) {
    std::string s;
    for (const ParsedParameter& p : effect.parameters) {
        std::string type;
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
        return ForGlslang(s, effect);
    }
    // Functions reachable from the roots and from the pieces that always go (a static global's
    // initial value may call one); overloads share a name and come together.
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
    std::string pieces;
    for (const HlslChunk& c : effect.chunks)
        if (c.name.empty() || reached.count(c.name)) pieces += c.text;
    if (!copies) return ForGlslang(s + pieces, effect);
    // An array of the constants passed whole to a function (noise(p, table)) cannot be taken out
    // of the flattened constants: the shader's code reads a copy of it, which the entry point
    // fills element by element.
    const std::unordered_set<std::string> passedWhole = WholeArguments(pieces);
    std::set<std::string> wholeArrays;
    for (const ParsedParameter& p : effect.parameters)
        if (p.IsNumeric() && p.elements > 0 && passedWhole.count(p.name)) {
            wholeArrays.insert(p.name);
            const std::string copy = "kx_whole_" + p.name;
            s += "static " + NumericHlslType(p, false) + " " + copy + "[" + std::to_string(p.elements) + "];\n";
            for (uint32_t e = 0; e < p.elements; ++e)
                *copies += "    " + copy + "[" + std::to_string(e) + "] = " + p.name + "[" + std::to_string(e) + "];\n";
        }
    return ForGlslang(s, effect) + ForGlslang(pieces, effect, wholeArrays);
}

} // namespace

std::string BuildShaderSource(const ParsedEffect& effect, const std::string& entry) {
    const std::string source =
        SourceReaching(effect, entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{entry});
    return RewriteHlslCalls(source, entry).text;
}

namespace {

void KeepNotes(const HlslRewrite& rewrite, std::vector<ShaderSourceNote>* notes) {
    if (!notes) return;
    for (const HlslNote& n : rewrite.notes) notes->push_back({n.line, n.kind, n.detail});
}

} // namespace

bool ShaderSourceForCall(const ParsedEffect& effect, const StateAssignment& shader, std::string& source,
                         std::string& entry, std::string& error, std::vector<ShaderSourceNote>* notes) {
    entry = shader.entry;
    // Arguments may call functions of the file too (compile vs_2_0 VS(rotation(Timer))).
    std::vector<std::string> roots{shader.entry};
    for (const std::string& argument : shader.arguments)
        for (size_t i = 0; i < argument.size();) {
            if (!IdentifierChar(argument[i])) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < argument.size() && IdentifierChar(argument[end])) ++end;
            roots.push_back(argument.substr(i, end - i)); // only functions are looked for
            i = end;
        }
    std::string assignments;
    const std::string pieces = SourceReaching(effect, roots, &assignments);
    // Static globals whose initial values call functions are assigned first.
    for (const HlslChunk& c : effect.chunks)
        for (const auto& [name, value] : c.deferred) assignments += "    " + name + " = " + value + ";\n";
    // An entry point whose uniform parameters have default values takes them for the arguments
    // the compile statement leaves out (all of them, when it gives none).
    bool defaults = false;
    for (const HlslChunk& c : effect.chunks)
        if (c.name == shader.entry && c.definition)
            for (const HlslParameter& p : c.parameters) defaults = defaults || (p.isUniform && !p.defaultValue.empty());
    const bool bind = !shader.arguments.empty() || defaults;
    HlslRewrite plain = RewriteHlslCalls(pieces, shader.entry);
    if (!bind && assignments.empty() && plain.copiedParameters.empty()) {
        source = std::move(plain.text);
        KeepNotes(plain, notes);
        return true;
    }
    // The definition whose uniform parameters take the arguments (overloads may differ in them).
    const HlslChunk* function = nullptr;
    for (const HlslChunk& c : effect.chunks) {
        if (c.name != shader.entry || !c.definition) continue;
        if (!bind) {
            function = &c;
            break;
        }
        size_t n = 0, needed = 0;
        for (const HlslParameter& p : c.parameters)
            if (p.isUniform && ++n > shader.arguments.size() && p.defaultValue.empty()) needed = n;
        if (n >= shader.arguments.size() && needed == 0) {
            function = &c;
            break;
        }
    }
    if (!function && !bind) {
        // the compiler names what is missing
        source = std::move(plain.text);
        KeepNotes(plain, notes);
        return true;
    }
    if (!function) {
        const size_t n = shader.arguments.size();
        error = "it has no definition with " + std::to_string(n) + " uniform parameter" + (n == 1 ? "" : "s") +
                " for the compile statement's arguments";
        return false;
    }
    // kx_call_PS_2: a name per compile statement of the pass's effect is enough; the compiler's
    // cache tells the sources apart.
    entry = "kx_call_" + shader.entry + "_" + std::to_string(shader.line);
    std::string parameters, call, copies;
    size_t next = 0;
    for (const HlslParameter& p : function->parameters) {
        if (!call.empty()) call += ", ";
        if (p.isUniform && bind && next >= shader.arguments.size()) {
            call += "(" + p.defaultValue + ")";
        } else if (p.isUniform && bind) {
            const std::string& argument = shader.arguments[next++];
            const bool name = std::all_of(argument.begin(), argument.end(), IdentifierChar);
            const ParsedParameter* array = nullptr;
            for (const ParsedParameter& q : effect.parameters)
                if (name && q.name == argument && q.IsNumeric() && q.elements > 0) array = &q;
            if (array) {
                // An array of the constants goes over element by element: the constants are
                // flattened into one array of registers, and a whole array taken out of it
                // cannot be.
                const std::string copy = "kx_argument" + std::to_string(next);
                copies += "    " + NumericHlslType(*array, false) + " " + copy + "[" + std::to_string(array->elements) +
                          "];\n";
                for (uint32_t e = 0; e < array->elements; ++e)
                    copies +=
                        "    " + copy + "[" + std::to_string(e) + "] = " + argument + "[" + std::to_string(e) + "];\n";
                call += copy;
                continue;
            }
            // The effect's bool parameters are float constants here; a bool parameter of the
            // function takes them as a comparison, which the GLSL written from it can test.
            if (HasWord(p.text, "bool"))
                call += "((" + argument + ") != 0)";
            else
                call += name ? argument : "(" + argument + ")";
        } else {
            if (!parameters.empty()) parameters += ", ";
            parameters += p.text;
            call += p.name;
        }
    }
    // The parameters the code writes are copied before anything else runs; the mark stands where
    // the copies go, since which they are is known once the wrapper's own call has been read.
    static const char kCopiesMark[] = "/*kx_copies*/\n";
    const bool returns = function->returnType != "void";
    std::string wrapper = "#line " + std::to_string(function->line) + "\n" + function->returnType + " " + entry + "(" +
                          parameters + ")" + (function->semantic.empty() ? "" : " : " + function->semantic) + "\n{\n" +
                          kCopiesMark + assignments + copies + "    " + (returns ? "return " : "") + shader.entry +
                          "(" + call + ");\n}\n";
    HlslRewrite full = RewriteHlslCalls(pieces + ForGlslang(wrapper, effect), entry);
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
