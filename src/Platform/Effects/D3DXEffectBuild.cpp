// Building an effect's runtime from its parsed file: parameters (shared ones through the
// pool), annotations and handles, then every technique checked against the device, its shaders
// compiled from the effect's HLSL to GLSL and linked into a program on the device.

#include "Platform/Effects/D3DXEffectInternal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace Platform::EffectDetail {

namespace {

// What a shared parameter must agree on across the effects of a pool.
std::string SharedSignature(const ParsedParameter& p) {
    return std::to_string(static_cast<int>(p.type)) + ":" + std::to_string(p.rows) + "x" + std::to_string(p.columns) +
           "[" + std::to_string(p.elements) + "]";
}

const char* DeviceUniformFor(const std::string& semantic) {
    static const struct {
        const char* semantic;
        const char* uniform;
    } table[] = {
        {"WORLD", "kx_World"},
        {"VIEW", "kx_View"},
        {"PROJECTION", "kx_Projection"},
        {"WORLDVIEW", "kx_WorldView"},
        {"VIEWPROJECTION", "kx_ViewProjection"},
        {"WORLDVIEWPROJECTION", "kx_WorldViewProjection"},
    };
    std::string up;
    for (char c : semantic) up += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& t : table)
        if (up == t.semantic) return t.uniform;
    return nullptr;
}

// Replaces every "array[k]" for k in [first, first+count) by the device uniform's columns.
void RedirectRegisters(std::string& glsl, const std::string& array, uint32_t first, uint32_t count,
                       const std::string& uniform, bool registersAreColumns) {
    for (uint32_t i = 0; i < count; ++i) {
        const std::string from = array + "[" + std::to_string(first + i) + "]";
        // The device uploads the D3DX matrix's memory untransposed, so the GLSL matrix's
        // column i is the D3DX row i.
        const std::string to = registersAreColumns ? "transpose(" + uniform + ")[" + std::to_string(i) + "]"
                                                   : uniform + "[" + std::to_string(i) + "]";
        size_t at = 0;
        while ((at = glsl.find(from, at)) != std::string::npos) {
            const bool identStart =
                at == 0 || !(std::isalnum(static_cast<unsigned char>(glsl[at - 1])) || glsl[at - 1] == '_');
            if (identStart) {
                glsl.replace(at, from.size(), to);
                at += to.size();
            } else {
                at += from.size();
            }
        }
    }
}

// Declarations go after the #version line.
void InsertDeclarations(std::string& glsl, const std::string& declarations) {
    const size_t eol = glsl.find('\n');
    glsl.insert(eol == std::string::npos ? glsl.size() : eol + 1, declarations);
}

// The declaration of a varying ("layout(location = 2) in vec2 name;" for that prefix): where it
// starts, where its line ends (after the newline) and the variable's name.
bool FindVaryingDeclaration(const std::string& glsl, const std::string& prefix, size_t& at, size_t& end,
                            std::string& name) {
    at = glsl.find(prefix);
    if (at == std::string::npos) return false;
    const size_t eol = glsl.find(";\n", at);
    if (eol == std::string::npos) return false;
    const std::string declaration = glsl.substr(at + prefix.size(), eol - at - prefix.size());
    const size_t space = declaration.rfind(' ');
    if (space == std::string::npos) return false;
    name = declaration.substr(space + 1);
    end = eol + 2;
    return true;
}

// The vertex stage's output a pixel shader's input takes: the one at its place, or, for a value
// without a place of its own (NORMAL, TANGENT...), the one of its semantic.
const ShaderVarying* VertexOutputFor(const ShaderVarying& in, const CompiledShader& vertex) {
    const bool general = in.location >= static_cast<uint32_t>(kFirstGeneralVarying);
    for (const ShaderVarying& o : vertex.outputs)
        if (general ? o.semantic == in.semantic : o.location == in.location) return &o;
    return nullptr;
}

// A change to a text at a place found in it before any change was made.
struct TextEdit {
    size_t at, length;
    std::string text;
};

// The edits made from the last place to the first, so that each place still stands where it was
// found.
void ApplyEdits(std::string& text, std::vector<TextEdit> edits) {
    std::sort(edits.begin(), edits.end(), [](const TextEdit& a, const TextEdit& b) { return a.at > b.at; });
    for (const TextEdit& e : edits) text.replace(e.at, e.length, e.text);
}

// The effect language lets a pixel shader read fewer (or more) components of a value than the
// vertex shader wrote, or a value it never wrote; OpenGL wants both sides to agree. The pixel
// shader's input takes the vertex shader's type (and, for a value without a place of its own, the
// vertex shader's place for its semantic) and is narrowed or widened at the top of main (missing
// components are 0, w is 1, a value never written is 0).
bool MatchVaryings(const CompiledShader& vertex, CompiledShader& pixel) {
    static const char* kTypes[] = {"float", "float", "vec2", "vec3", "vec4"};
    std::vector<TextEdit> edits;
    std::string prologue;
    for (ShaderVarying& in : pixel.inputs) {
        const ShaderVarying* out = VertexOutputFor(in, vertex);
        if (out && out->components == in.components && out->location == in.location) continue;
        size_t at, end;
        std::string name;
        if (!FindVaryingDeclaration(pixel.glsl, "layout(location = " + std::to_string(in.location) + ") in ", at, end,
                                    name))
            return false;
        const uint32_t want = std::clamp(in.components, 1u, 4u);
        std::string replacement = std::string(kTypes[want]) + " " + name + ";\n";
        std::string value;
        if (!out) {
            value = std::string(kTypes[want]) + "(0.0)";
        } else {
            const uint32_t have = std::clamp(out->components, 1u, 4u);
            const std::string wide = "kx_varying" + std::to_string(in.location);
            replacement = "layout(location = " + std::to_string(out->location) + ") in " + kTypes[have] + " " + wide +
                          ";\n" + replacement;
            if (have > want) {
                static const char* kSwizzles[] = {"", ".x", ".xy", ".xyz", ""};
                value = wide + kSwizzles[want];
            } else {
                static const char* kDefaults[] = {"", "", "0.0", "0.0", "1.0"};
                value = std::string(kTypes[want]) + "(" + wide;
                for (uint32_t c = have + 1; c <= want; ++c) value += std::string(", ") + kDefaults[c];
                value += ")";
            }
            in.location = out->location;
        }
        edits.push_back({at, end - at, replacement});
        prologue += "    " + name + " = " + value + ";\n";
    }
    if (prologue.empty()) return true;
    ApplyEdits(pixel.glsl, std::move(edits));
    const size_t main = pixel.glsl.find("void main()");
    const size_t open = main == std::string::npos ? std::string::npos : pixel.glsl.find("{\n", main);
    if (open == std::string::npos) return false;
    pixel.glsl.insert(open + 2, prologue);
    return true;
}

// A pass's two stages read their samplers through the device's one set of units. A sampler both
// read takes the pixel stage's unit in the vertex stage too (OpenGL links the stages' samplers of
// one name as one), and one only the vertex stage reads takes a unit the pixel stage leaves free.
bool ShareSamplerUnits(CompiledShader& vertex, const CompiledShader& pixel) {
    std::set<uint32_t> taken;
    for (const ShaderSampler& p : pixel.samplers) taken.insert(p.binding);
    std::vector<TextEdit> edits;
    for (ShaderSampler& v : vertex.samplers) {
        const auto same = std::find_if(pixel.samplers.begin(), pixel.samplers.end(),
                                       [&](const ShaderSampler& p) { return p.glslName == v.glslName; });
        uint32_t unit = same != pixel.samplers.end() ? same->binding : 0;
        if (same == pixel.samplers.end())
            while (unit < D3DMaxSamplers && taken.count(unit)) ++unit;
        if (unit >= D3DMaxSamplers) return false;
        taken.insert(unit);
        if (unit == v.binding) continue;
        const std::string from = "layout(binding = " + std::to_string(v.binding) + ") uniform ";
        const size_t at = vertex.glsl.find(from);
        const size_t end = at == std::string::npos ? at : vertex.glsl.find(';', at);
        const std::string declaration = end == std::string::npos ? "" : vertex.glsl.substr(at, end - at);
        const std::string name = " " + v.glslName;
        if (declaration.size() < name.size() ||
            declaration.compare(declaration.size() - name.size(), name.size(), name))
            return false;
        edits.push_back({at, from.size(), "layout(binding = " + std::to_string(unit) + ") uniform "});
        v.binding = unit;
    }
    ApplyEdits(vertex.glsl, std::move(edits));
    return true;
}

// The vertex stage's outputs as the fixed-function pixel stage reads them: a vec4 at every
// location it may read (colours 0 and 1, texture coordinates 2 to 9, fog 10), narrower outputs
// widened (missing components 0, w 1) and those never written given the defaults the device
// gives missing vertex colours (diffuse white, specular black), coordinates (0, 0, 0, 1) and
// no fog.
bool WidenForFixedFunctionPixelStage(CompiledShader& vertex) {
    static const char* kTypes[] = {"float", "float", "vec2", "vec3", "vec4"};
    std::string declarations, epilogue;
    for (uint32_t location = 0; location <= 10; ++location) {
        const ShaderVarying* out = nullptr;
        for (const ShaderVarying& o : vertex.outputs)
            if (o.location == location) out = &o;
        if (out && out->components >= 4) continue;
        const std::string wide = "kx_wide" + std::to_string(location);
        declarations += "layout(location = " + std::to_string(location) + ") out vec4 " + wide + ";\n";
        if (!out) {
            const char* value = location == 0    ? "vec4(1.0)"
                                : location == 1  ? "vec4(0.0)"
                                : location == 10 ? "vec4(1.0, 0.0, 0.0, 1.0)"
                                                 : "vec4(0.0, 0.0, 0.0, 1.0)";
            epilogue += "    " + wide + " = " + value + ";\n";
            continue;
        }
        // The narrower output becomes a plain variable the shader still writes.
        size_t at, end;
        std::string name;
        if (!FindVaryingDeclaration(vertex.glsl, "layout(location = " + std::to_string(location) + ") out ", at, end,
                                    name))
            return false;
        const uint32_t have = std::clamp(out->components, 1u, 3u);
        vertex.glsl.replace(at, end - at, std::string(kTypes[have]) + " " + name + ";\n");
        static const char* kFill[] = {"", ", 0.0, 0.0, 1.0", ", 0.0, 1.0", ", 1.0"};
        epilogue += "    " + wide + " = vec4(" + name + kFill[have] + ");\n";
    }
    if (declarations.empty()) return true;
    const size_t close = vertex.glsl.rfind('}');
    if (close == std::string::npos) return false;
    vertex.glsl.insert(close, epilogue);
    InsertDeclarations(vertex.glsl, declarations);
    return true;
}

// Why a technique is left out; a path that failed without saying why still gives the log a reason
// a modder can act on.
std::string RefusalReason(const Technique& t) {
    return t.invalidReason.empty() ? "it cannot be built on this device, and what stopped it gave no reason"
                                   : t.invalidReason;
}

// The compiler's first message: the log says what stopped a technique in one line. A message
// whose first line only introduces the next ("Recursion detected:") takes that one too.
std::string FirstLine(const std::string& text) {
    auto lineFrom = [&](size_t& start) {
        while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start]))) ++start;
        const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        std::string line = text.substr(start, end - start);
        start = end;
        return line;
    };
    size_t at = 0;
    std::string line = lineFrom(at);
    if (!line.empty() && line.back() == ':') {
        const std::string next = lineFrom(at);
        if (!next.empty()) line += " " + next;
    }
    return line;
}

// "vs_2_0" -> 0x0200 for the stage asked; false for other profiles.
bool ProfileVersion(const std::string& profile, const char* prefix, DWORD& version) {
    const size_t n = std::strlen(prefix);
    if (profile.size() < n + 3 || profile.compare(0, n, prefix) != 0) return false;
    const char major = profile[n];
    if (major < '1' || major > '3' || profile[n + 1] != '_') return false;
    const std::string minor = profile.substr(n + 2);
    DWORD minorValue;
    if (minor == "0")
        minorValue = 0;
    else if (minor == "2" || minor == "3")
        minorValue = static_cast<DWORD>(minor[0] - '0');
    else if (minor == "x")
        minorValue = 1; // 2_x: beyond 2.0
    else if (minor == "1")
        minorValue = 1;
    else if (minor == "4")
        minorValue = 4;
    else if (minor == "a" || minor == "b" || minor == "sw")
        minorValue = 1; // beyond x.0
    else
        return false;
    version = (static_cast<DWORD>(major - '0') << 8) | minorValue;
    return true;
}

} // namespace

// Builds the runtime from the parsed file; messages go to log. False: creation fails.
bool Effect::Build(ParsedEffect parsed, std::string& log) {
    m_creator = "Korvaxa effect runtime";
    for (const std::string& note : parsed.notes) log += note + "\n";
    m_parsedForShaders = parsed; // the declarations move out below
    for (ParsedParameter& p : parsed.parameters) {
        auto param = std::make_unique<Param>();
        param->decl = std::move(p);
        if (param->decl.IsNumeric() && param->decl.rows == 4 && param->decl.columns == 4 && param->decl.elements == 0)
            param->deviceUniform = DeviceUniformFor(param->decl.semantic);
        if (param->decl.shared && m_pool) {
            const std::string signature = SharedSignature(param->decl);
            auto found = m_pool->shared.find(param->decl.name);
            if (found != m_pool->shared.end()) {
                if (found->second.signature != signature) {
                    log += EffectLineLocation(param->decl.file, param->decl.line) + "shared parameter '" +
                           param->decl.name + "' differs from the pool's\n";
                    return false;
                }
                param->value = found->second.value;
            } else {
                param->value = InitialValue(param->decl);
                m_pool->shared[param->decl.name] = {signature, param->value};
            }
        } else {
            param->value = InitialValue(param->decl);
        }
        param->annotations = MakeAnnotations(param->decl.annotations);
        Register(param->handleTag);
        m_paramHandles[param->handleTag] = param.get();
        m_paramsByName.emplace(param->decl.name, param.get());
        // A struct's member is read by the shaders under a name of its own, and is reached
        // through its struct rather than among the effect's parameters.
        if (!param->decl.hlslName.empty()) m_paramsByName.emplace(param->decl.hlslName, param.get());
        if (param->decl.parent.empty()) {
            m_topLevel.push_back(param.get());
        } else if (Param* parent = ParamNamed(param->decl.parent)) {
            (param->decl.element ? parent->elements : parent->members).push_back(param.get());
        }
        m_params.push_back(std::move(param));
    }
    for (ParsedTechnique& t : parsed.techniques) {
        auto technique = std::make_unique<Technique>();
        technique->decl = std::move(t);
        technique->annotations = MakeAnnotations(technique->decl.annotations);
        for (ParsedPass& p : technique->decl.passes) {
            auto pass = std::make_unique<Pass>();
            pass->decl = p;
            pass->annotations = MakeAnnotations(pass->decl.annotations);
            Register(pass->handleTag);
            technique->passes.push_back(std::move(pass));
        }
        Register(technique->handleTag);
        m_techniques.push_back(std::move(technique));
    }
    for (auto& technique : m_techniques) Validate(*technique);
    if (!m_keepShaderSource) m_parsedForShaders = ParsedEffect{};
    // Shader assembly the runtime cannot translate fails the effect, as a block the era's
    // assembler refused did; one line says where and what.
    if (!m_assemblyFailure.empty()) {
        log = m_assemblyFailure + "\n";
        return false;
    }
    for (const std::string& note : m_notes) log += note + "\n";
    for (auto& technique : m_techniques)
        if (!technique->valid)
            log += EffectLineLocation(technique->decl.file, technique->decl.line) + "technique '" +
                   technique->decl.name + "' is not valid: " + RefusalReason(*technique) + "\n";
    for (auto& technique : m_techniques) {
        if (technique->valid) {
            m_current = technique.get();
            return true;
        }
    }
    log += "no technique is valid on this device\n";
    return false;
}

std::shared_ptr<ParamValue> Effect::InitialValue(const ParsedParameter& p) {
    auto v = std::make_shared<ParamValue>();
    v->numbers = p.value;
    if (p.IsNumeric() && v->numbers.empty())
        v->numbers.assign(static_cast<size_t>(p.rows) * p.columns * std::max(1u, p.elements), 0.0f);
    v->text = p.stringValue;
    return v;
}

std::vector<Annotation> Effect::MakeAnnotations(const std::vector<ParsedAnnotation>& parsed) {
    std::vector<Annotation> out;
    for (const ParsedAnnotation& a : parsed) {
        Annotation annotation;
        annotation.param = std::make_unique<Param>();
        annotation.param->decl = a.value;
        annotation.param->value = InitialValue(a.value);
        Register(annotation.param->handleTag);
        m_paramHandles[annotation.param->handleTag] = annotation.param.get();
        out.push_back(std::move(annotation));
    }
    return out;
}

bool Effect::EntryHasUnnamedParameter(const std::string& entry) const {
    for (const HlslChunk& c : m_parsedForShaders.chunks)
        if (c.name == entry && c.unnamedParameter) return true;
    return false;
}

void Effect::Validate(Technique& t) {
    D3DCAPS9 caps;
    if (FAILED(m_device->GetDeviceCaps(&caps))) {
        t.invalidReason = "the device reports no capabilities";
        return;
    }
    for (auto& pass : t.passes) {
        const StateAssignment* vs = nullptr;
        const StateAssignment* ps = nullptr;
        for (const StateAssignment& a : pass->decl.states) {
            if (a.unsupported) {
                t.invalidReason = !a.refusal.empty() ? a.refusal
                                                     : EffectLineLocation(a.file, a.line) + "state '" + a.state->name +
                                                           "' is not supported by this runtime yet";
                return;
            }
            if (a.state->kind == StateKind::VertexShader && !a.null) vs = &a;
            if (a.state->kind == StateKind::PixelShader && !a.null) ps = &a;
        }
        if (!vs && !ps) continue;
        if ((vs && vs->choices) || (ps && ps->choices)) {
            // Every element is built with the other stage's first, as the era's compiler compiled
            // every element; other pairs are linked when a draw first meets them.
            const auto& states = pass->decl.states;
            if (vs && vs->choices) pass->vertexChoice = static_cast<int>(vs - states.data());
            if (ps && ps->choices) pass->pixelChoice = static_cast<int>(ps - states.data());
            pass->usesShaders = true;
            m_keepShaderSource = true;
            const uint32_t vertices = vs && vs->choices ? static_cast<uint32_t>(vs->choices->size()) : 1;
            const uint32_t pixels = ps && ps->choices ? static_cast<uint32_t>(ps->choices->size()) : 1;
            for (uint32_t i = 0; i < vertices; ++i)
                if (!BuildChoice(*pass, i, 0, t.invalidReason)) return;
            for (uint32_t i = 1; i < pixels; ++i)
                if (!BuildChoice(*pass, 0, i, t.invalidReason)) return;
            continue;
        }
        if (!TranslateAssembly(*pass, vs, ps, t.invalidReason)) return;
        t.invalidReason = ShaderRefusal(caps, vs, ps);
        if (!t.invalidReason.empty() || !BuildShaders(*pass, vs, ps, t.invalidReason)) return;
    }
    t.valid = true;
}

Pass* Effect::BuildChoice(Pass& pass, uint32_t vertexElement, uint32_t pixelElement, std::string& reason) {
    const auto key = std::make_pair(vertexElement, pixelElement);
    if (const auto built = pass.choices.find(key); built != pass.choices.end()) return built->second.get();
    auto choice = std::make_unique<Pass>();
    choice->decl = pass.decl;
    const StateAssignment* vs = nullptr;
    const StateAssignment* ps = nullptr;
    for (const StateAssignment& a : pass.decl.states) {
        if (a.state->kind == StateKind::VertexShader) vs = a.null ? nullptr : &a;
        if (a.state->kind == StateKind::PixelShader) ps = a.null ? nullptr : &a;
    }
    // An element of the array, the stage's own shader, or none (a NULL element).
    auto pick = [](const StateAssignment* a, uint32_t element, const char* stage,
                   std::string& where) -> const StateAssignment* {
        if (!a || !a->choices) return a;
        const StateAssignment& chosen = (*a->choices)[std::min<size_t>(element, a->choices->size() - 1)];
        where = std::string(stage) + " shader " + std::to_string(element) + " of the array: ";
        return chosen.null ? nullptr : &chosen;
    };
    std::string vertexWhere, pixelWhere;
    vs = pick(vs, vertexElement, "vertex", vertexWhere);
    ps = pick(ps, pixelElement, "pixel", pixelWhere);
    Pass* const result = choice.get();
    pass.choices.emplace(key, std::move(choice));
    if (!vs && !ps) return result;
    result->usesShaders = true;
    D3DCAPS9 caps;
    if (FAILED(m_device->GetDeviceCaps(&caps))) {
        reason = "the device reports no capabilities";
        return nullptr;
    }
    std::string why;
    if (TranslateAssembly(*result, vs, ps, why)) {
        why = ShaderRefusal(caps, vs, ps);
        if (why.empty() && BuildShaders(*result, vs, ps, why)) return result;
    }
    // Met again, the pair draws with the device's fixed stages.
    result->usesShaders = false;
    // Which element failed, when the message does not already say.
    const bool vertexFailed = why.find("vertex shader") != std::string::npos || pixelWhere.empty();
    reason = (vertexFailed ? vertexWhere : pixelWhere) + why;
    return nullptr;
}

std::string Effect::ShaderRefusal(const D3DCAPS9& caps, const StateAssignment* vs, const StateAssignment* ps) const {
    DWORD version = 0;
    if (vs && !ProfileVersion(vs->profile, "vs_", version))
        return "unknown vertex shader profile '" + vs->profile + "'";
    if (vs && version > (caps.VertexShaderVersion & 0xFFFF)) return "the device does not run " + vs->profile;
    if (ps && !ProfileVersion(ps->profile, "ps_", version)) return "unknown pixel shader profile '" + ps->profile + "'";
    if (ps && version > (caps.PixelShaderVersion & 0xFFFF)) return "the device does not run " + ps->profile;
    // glslang crashes on an entry point with a parameter that has no name (HLSL allows one), so
    // such a technique is left out with a message before it is compiled.
    for (const StateAssignment* shader : {vs, ps}) {
        if (shader && !shader->assembly && EntryHasUnnamedParameter(shader->entry))
            return std::string(shader == vs ? "vertex" : "pixel") + " shader " + shader->entry +
                   ": every parameter of an entry point needs a name here";
    }
    return "";
}

bool Effect::BuildShaders(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason) {
    pass.usesShaders = true;
    if (!CompileStages(pass, vs, ps, reason) || !CheckStageInterfaces(pass, vs, ps, reason) ||
        !JoinStages(pass, vs, ps, reason))
        return false;
    FinishStages(pass, vs, ps);
    pass.writesNoColour = ps && std::none_of(pass.pixel.shader.outputs.begin(), pass.pixel.shader.outputs.end(),
                                             [](const ShaderVarying& o) { return o.semantic.rfind("COLOR", 0) == 0; });
    if (!CreateProgram(pass)) {
        reason = "the device cannot build the program: " + m_lastProgramError;
        return false;
    }
    return true;
}

bool Effect::CompileStages(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason) {
    std::vector<ShaderSourceNote> notes;
    const struct {
        const StateAssignment* shader;
        ShaderStage stage;
        StageCode& code;
        const char* name;
    } stages[] = {{vs, ShaderStage::Vertex, pass.vertex, "vertex"}, {ps, ShaderStage::Pixel, pass.pixel, "pixel"}};
    for (const auto& s : stages) {
        if (!s.shader || s.shader->assembly) continue;
        std::string error, source, entry;
        if (!(ShaderSourceForCall(m_parsedForShaders, *s.shader, source, entry, error, &notes) &&
              CompileHlslToGlsl(source, entry, s.stage, s.code.shader, error))) {
            // The compiler names only the ')' after a type it does not know; the era's compiler
            // named the type. The constants' layout names no parameter where a struct cannot be
            // laid out.
            std::string why = UndeclaredTypeReached(m_parsedForShaders, *s.shader);
            if (why.empty() && error.find("flatten") != std::string::npos)
                why = UnboundUniformStruct(m_parsedForShaders, *s.shader);
            if (why.empty()) why = HlslMessageNamingFiles(FirstLine(error), m_parsedForShaders);
            reason = std::string(s.name) + " shader " + s.shader->entry + ": " +
                     (why.empty() ? "the HLSL compiler refused it without a message" : why);
            return false;
        }
    }
    // What the era's compiler warned about is named once an effect, where it first stands.
    for (const ShaderSourceNote& n : notes)
        if (m_warned.insert(n.kind).second)
            m_notes.insert(EffectLineLocation(n.file, n.line) + n.kind + " in " + n.detail +
                           " (taken, as the era's compiler took it with a warning)");
    return true;
}

bool Effect::CheckStageInterfaces(const Pass& pass, const StateAssignment* vs, const StateAssignment* ps,
                                  std::string& reason) {
    if (vs && !CheckUnfedInputs(*vs, pass.vertex.shader, reason)) return false;
    // Shader models 1 and 2 must write the first render target's colour, and the era's compiler
    // refused a pixel shader of theirs that did not; one of shader model 3 that writes none leaves
    // the render target as it was.
    DWORD psVersion = 0;
    if (ps && ProfileVersion(ps->profile, "ps_", psVersion) && psVersion < 0x300 &&
        std::none_of(pass.pixel.shader.outputs.begin(), pass.pixel.shader.outputs.end(),
                     [](const ShaderVarying& o) { return o.semantic == "COLOR0"; })) {
        reason = "line " + std::to_string(ps->line) + ": the pixel shader writes no COLOR0, which " + ps->profile +
                 " must write (shader model 3 need not)";
        return false;
    }
    // Shader model 3 passes values under any semantic of the vertex declaration; the models
    // before it pass colours, texture coordinates and fog only, and the era's compiler refused a
    // shader of theirs that wrote or read another.
    const struct {
        const StateAssignment* shader;
        const char* prefix;
        const std::vector<ShaderVarying>& values;
        const char* what;
    } stages[] = {{vs, "vs_", pass.vertex.shader.outputs, "writes"}, {ps, "ps_", pass.pixel.shader.inputs, "reads"}};
    for (const auto& s : stages) {
        DWORD version = 0;
        if (!s.shader || !ProfileVersion(s.shader->profile, s.prefix, version) || version >= 0x300) continue;
        for (const ShaderVarying& v : s.values)
            if (v.location >= static_cast<uint32_t>(kFirstGeneralVarying)) {
                reason = "line " + std::to_string(s.shader->line) + ": the " + (s.shader == vs ? "vertex" : "pixel") +
                         " shader " + s.what + " " + v.semantic + ", which " + s.shader->profile +
                         " does not pass between the stages (shader model 3 does)";
                return false;
            }
    }
    return true;
}

bool Effect::JoinStages(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason) {
    if (!vs) {
        // The device runs its fixed-function vertex stage, which hands every varying as a vec4
        // at its location; the pixel shader takes them as it reads them.
        pass.vertex.shader = CompiledShader{};
        CompiledShader fixedFunction;
        for (uint32_t location = 0; location <= 10; ++location) fixedFunction.outputs.push_back({"", location, 4});
        if (!MatchVaryings(fixedFunction, pass.pixel.shader)) {
            reason = "the pixel shader's inputs cannot be taken from the fixed-function vertex stage";
            return false;
        }
        return true;
    }
    // Without a pixel shader the device runs its fixed-function pixel stage, which reads every
    // varying as a vec4 at its location.
    if (!ps && !WidenForFixedFunctionPixelStage(pass.vertex.shader)) {
        reason = "the vertex shader's outputs cannot be handed to the fixed-function pixel stage";
        return false;
    }
    if (ps && !MatchVaryings(pass.vertex.shader, pass.pixel.shader)) {
        reason = "the shaders of a pass do not fit together";
        return false;
    }
    if (ps && !ShareSamplerUnits(pass.vertex.shader, pass.pixel.shader)) {
        reason = "the shaders of the pass read more samplers than the device has units";
        return false;
    }
    return true;
}

void Effect::FinishStages(Pass& pass, const StateAssignment* vs, const StateAssignment* ps) {
    if (vs) {
        RouteDeviceConstants(pass.vertex.shader);
        if (pass.vertex.assembly) BindRegisters(pass, pass.vertex, 0);
        AddHalfPixelOffset(pass.vertex.shader);
    }
    if (ps) {
        RouteDeviceConstants(pass.pixel.shader);
        if (pass.pixel.assembly) BindRegisters(pass, pass.pixel, 1);
    }
}

// Shader reads of device-state parameters go to the device's own uniforms.
void Effect::RouteDeviceConstants(CompiledShader& shader) {
    std::string declarations;
    std::set<std::string> declared; // by whole name: kx_World is a prefix of kx_WorldView
    for (const ShaderConstant& c : shader.constants) {
        Param* p = ParamNamed(c.name);
        if (!p || !p->deviceUniform) continue;
        RedirectRegisters(shader.glsl, shader.constantArray, c.offset / 16, 4, p->deviceUniform, c.registersAreColumns);
        if (declared.insert(p->deviceUniform).second)
            declarations += std::string("uniform mat4 ") + p->deviceUniform + ";\n";
    }
    if (declarations.empty()) return;
    InsertDeclarations(shader.glsl, declarations);
}

// Inputs no vertex stream feeds read (0, 0, 0, 1); the effect's messages name each once, so a
// modder sees why a tangent-lit surface looks flat. One that carries the position would leave the
// pass nothing to draw where its vertices are: the technique is left out, naming it.
bool Effect::CheckUnfedInputs(const StateAssignment& vs, const CompiledShader& shader, std::string& reason) {
    for (const ShaderVarying& in : shader.inputs)
        if (in.location == kNoVertexStream && IsPositionSemantic(in.semantic)) {
            reason = "line " + std::to_string(vs.line) + ": the vertex shader reads its position from " + in.semantic +
                     ", which no vertex stream feeds here";
            return false;
        }
    for (const ShaderVarying& in : shader.inputs) {
        if (in.location != kNoVertexStream) continue;
        m_notes.insert(EffectLineLocation(vs.file, vs.line) + "the vertex shader reads " + in.semantic +
                       ", which no vertex stream feeds here: it reads (0, 0, 0, 1)");
    }
    return true;
}

bool Effect::TranslateAssembly(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason) {
    for (const StateAssignment* a : {vs, ps}) {
        if (!a || !a->assembly) continue;
        const bool vertex = a == vs;
        StageCode& code = vertex ? pass.vertex : pass.pixel;
        std::string error;
        if (!CompileAssemblyToGlsl(a->assemblyText, vertex ? ShaderStage::Vertex : ShaderStage::Pixel, code.shader,
                                   error)) {
            reason = AssemblyErrorLocation(*a, error.empty() ? "the assembler refused it without a message" : error);
            if (m_assemblyFailure.empty()) m_assemblyFailure = reason;
            return false;
        }
        code.assembly = true;
    }
    return true;
}

void Effect::BindRegisters(const Pass& pass, StageCode& code, int stage) {
    code.registers.clear();
    for (const auto& param : m_params)
        for (const RegisterBinding& b : param->decl.registers) {
            if (b.stage != -1 && b.stage != stage) continue;
            if (b.space == 's') {
                // A sampler bound to s# applies its states to that unit whenever the shader reads it.
                for (ShaderSampler& sampler : code.shader.samplers)
                    if (sampler.binding == b.index && sampler.name.empty() && param->decl.IsSampler())
                        sampler.name = param->decl.name;
            } else if (param->decl.IsNumeric()) {
                code.registers.push_back({b.space, b.index, 0, param->decl.name, {}, nullptr});
            }
        }
    for (const StateAssignment& a : pass.decl.states) {
        if (a.state->kind != StateKind::ShaderConstant || static_cast<int>((a.state->id >> 8) & 1) != stage) continue;
        static const char kSpaces[] = {'c', 'i', 'b'};
        code.registers.push_back({kSpaces[std::min<uint32_t>((a.state->id >> 4) & 0xF, 2)], a.index, a.state->id & 0xF,
                                  a.parameter, a.numbers, a.expression});
    }
    // Registers that hold a device-state matrix read the device's own, as HLSL shaders do.
    CompiledShader& shader = code.shader;
    std::string declarations;
    std::set<std::string> declared;
    for (const RegisterSource& r : code.registers) {
        if (r.space != 'c' || r.parameter.empty()) continue;
        Param* p = ParamNamed(r.parameter);
        if (!p || !p->deviceUniform || shader.constantArray.empty()) continue;
        const uint32_t count = r.count ? std::min(r.count, 4u) : 4u;
        RedirectRegisters(shader.glsl, shader.constantArray, r.first, count, p->deviceUniform,
                          p->decl.cls != EffectClass::MatrixRows);
        if (declared.insert(p->deviceUniform).second)
            declarations += std::string("uniform mat4 ") + p->deviceUniform + ";\n";
    }
    if (declarations.empty()) return;
    InsertDeclarations(shader.glsl, declarations);
}

std::vector<float> RegisterImage(const ParsedParameter& d, const std::vector<float>& n, char space) {
    if (space == 'b') return n;
    std::vector<float> out;
    const uint32_t elements = std::max(1u, d.elements);
    auto at = [&](size_t i) { return i < n.size() ? n[i] : 0.0f; };
    for (uint32_t e = 0; e < elements; ++e) {
        const size_t base = static_cast<size_t>(e) * d.rows * d.columns;
        if (d.rows == 1) {
            for (uint32_t j = 0; j < 4; ++j) out.push_back(j < d.columns ? at(base + j) : 0.0f);
        } else if (d.cls != EffectClass::MatrixRows) {
            for (uint32_t j = 0; j < d.columns; ++j)
                for (uint32_t r = 0; r < 4; ++r) out.push_back(r < d.rows ? at(base + r * d.columns + j) : 0.0f);
        } else {
            for (uint32_t r = 0; r < d.rows; ++r)
                for (uint32_t j = 0; j < 4; ++j) out.push_back(j < d.columns ? at(base + r * d.columns + j) : 0.0f);
        }
    }
    return out;
}

// Pixel centres sit on integers in this API and on halves in OpenGL: the device hands every
// program the half-pixel shift its fixed-function programs apply.
void Effect::AddHalfPixelOffset(CompiledShader& shader) {
    const size_t close = shader.glsl.rfind('}');
    if (close == std::string::npos) return;
    shader.glsl.insert(close, "    gl_Position.xy += kx_HalfPixel * gl_Position.w;\n");
    InsertDeclarations(shader.glsl, "uniform vec2 kx_HalfPixel;\n");
}

bool Effect::CreateProgram(Pass& pass) {
    if (pass.program) return true;
    std::string errors;
    IDirect3DProgram9* program = nullptr;
    const HRESULT hr =
        m_device->CreateProgram(pass.vertex.shader.glsl.c_str(), pass.pixel.shader.glsl.c_str(), &program, &errors);
    if (FAILED(hr) || !program) {
        m_lastProgramError = errors.empty() ? "CreateProgram failed" : errors;
        return false;
    }
    pass.program = program;
    return true;
}

void Effect::ReleasePrograms() {
    auto release = [](Pass& p) {
        if (p.program) p.program->Release();
        p.program = nullptr;
    };
    for (auto& t : m_techniques)
        for (auto& p : t->passes) {
            release(*p);
            for (auto& [key, choice] : p->choices) release(*choice);
        }
}

} // namespace Platform::EffectDetail
