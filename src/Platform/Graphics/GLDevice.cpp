// The OpenGL 4.5 core device. Every render target (the back buffer included) is a texture
// stored top row first, drawn with an upper-left clip origin and a [0, 1] depth range, so the
// matrices of the engine upload unchanged and render targets read back the way the original
// platform lays them out; Present blits the back buffer to the window upside down (and not at
// all on SDL's offscreen driver, whose window no one sees). A
// multisampled back buffer is a multisampled renderbuffer instead (with a depth buffer of the
// same samples), resolved into a single-sample scratch texture whenever it is copied or shown.
// On a shown window whose own framebuffer can hold the back buffer as it is (same size, eight
// bits a channel with alpha, one sample, the depth-stencil buffer's 24/8 bits), the back buffer
// is that framebuffer instead and Present copies nothing: it is drawn with a lower-left clip
// origin and the viewport turned over, so the same clip-space picture lands the right way up,
// and every copy and read of it turns its rows over again (see UsesWindow).
// The fixed-function pipeline is emulated with GLSL programs generated from the state in force
// and cached by their generated text.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <malloc.h>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Platform/Base/LeakCheck.h"
#include "Platform/Graphics/GLDevice.h"
#include "Platform/Graphics/GLFixedFunction.h"
#include "Platform/Graphics/GLProgramText.h"
#include "Platform/Window/Window.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#define GL_MAX_TEXTURE_MAX_ANISOTROPY 0x84FF
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace Platform::GraphicsDetail {

namespace {

struct GLFormat {
    GLenum internal = 0, format = 0, type = 0;
    bool compressed = false;
    GLint swizzle[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA};
};

GLFormat FormatFor(D3DFORMAT f) {
    GLFormat g;
    switch (f) {
    case D3DFMT_A8R8G8B8: g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE}; break;
    case D3DFMT_X8R8G8B8:
        g = {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        g.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A8B8G8R8: g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE}; break;
    case D3DFMT_X8B8G8R8:
        g = {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        g.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_R5G6B5: g = {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5}; break;
    case D3DFMT_A1R5G5B5: g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV}; break;
    case D3DFMT_X1R5G5B5:
        g = {GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_1_5_5_5_REV};
        g.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A4R4G4B4: g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV}; break;
    case D3DFMT_X4R4G4B4:
        g = {GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4_REV};
        g.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A8:
        g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        g.swizzle[0] = g.swizzle[1] = g.swizzle[2] = GL_ZERO;
        g.swizzle[3] = GL_RED;
        break;
    case D3DFMT_L8:
        g = {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        g.swizzle[1] = g.swizzle[2] = GL_RED;
        g.swizzle[3] = GL_ONE;
        break;
    case D3DFMT_A8L8:
        g = {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        g.swizzle[1] = g.swizzle[2] = GL_RED;
        g.swizzle[3] = GL_GREEN;
        break;
    case D3DFMT_R16F: g = {GL_R16F, GL_RED, GL_HALF_FLOAT}; break;
    case D3DFMT_R32F: g = {GL_R32F, GL_RED, GL_FLOAT}; break;
    case D3DFMT_A16B16G16R16F: g = {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT}; break;
    case D3DFMT_A32B32G32R32F: g = {GL_RGBA32F, GL_RGBA, GL_FLOAT}; break;
    case D3DFMT_DXT1: g = {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true}; break;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3: g = {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true}; break;
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: g = {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true}; break;
    default: break;
    }
    return g;
}

GLenum CompareFunc(DWORD f) {
    switch (f) {
    case D3DCMP_NEVER: return GL_NEVER;
    case D3DCMP_LESS: return GL_LESS;
    case D3DCMP_EQUAL: return GL_EQUAL;
    case D3DCMP_LESSEQUAL: return GL_LEQUAL;
    case D3DCMP_GREATER: return GL_GREATER;
    case D3DCMP_NOTEQUAL: return GL_NOTEQUAL;
    case D3DCMP_GREATEREQUAL: return GL_GEQUAL;
    default: return GL_ALWAYS;
    }
}

GLenum StencilOp(DWORD op) {
    switch (op) {
    case D3DSTENCILOP_ZERO: return GL_ZERO;
    case D3DSTENCILOP_REPLACE: return GL_REPLACE;
    case D3DSTENCILOP_INCRSAT: return GL_INCR;
    case D3DSTENCILOP_DECRSAT: return GL_DECR;
    case D3DSTENCILOP_INVERT: return GL_INVERT;
    case D3DSTENCILOP_INCR: return GL_INCR_WRAP;
    case D3DSTENCILOP_DECR: return GL_DECR_WRAP;
    default: return GL_KEEP;
    }
}

GLenum BlendFactor(DWORD b) {
    switch (b) {
    case D3DBLEND_ZERO: return GL_ZERO;
    case D3DBLEND_ONE: return GL_ONE;
    case D3DBLEND_SRCCOLOR: return GL_SRC_COLOR;
    case D3DBLEND_INVSRCCOLOR: return GL_ONE_MINUS_SRC_COLOR;
    case D3DBLEND_SRCALPHA:
    case D3DBLEND_BOTHSRCALPHA: return GL_SRC_ALPHA;
    case D3DBLEND_INVSRCALPHA:
    case D3DBLEND_BOTHINVSRCALPHA: return GL_ONE_MINUS_SRC_ALPHA;
    case D3DBLEND_DESTALPHA: return GL_DST_ALPHA;
    case D3DBLEND_INVDESTALPHA: return GL_ONE_MINUS_DST_ALPHA;
    case D3DBLEND_DESTCOLOR: return GL_DST_COLOR;
    case D3DBLEND_INVDESTCOLOR: return GL_ONE_MINUS_DST_COLOR;
    case D3DBLEND_SRCALPHASAT: return GL_SRC_ALPHA_SATURATE;
    case D3DBLEND_BLENDFACTOR: return GL_CONSTANT_COLOR;
    case D3DBLEND_INVBLENDFACTOR: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ONE;
    }
}

GLenum BlendEquation(DWORD op) {
    switch (op) {
    case D3DBLENDOP_SUBTRACT: return GL_FUNC_SUBTRACT;
    case D3DBLENDOP_REVSUBTRACT: return GL_FUNC_REVERSE_SUBTRACT;
    case D3DBLENDOP_MIN: return GL_MIN;
    case D3DBLENDOP_MAX: return GL_MAX;
    default: return GL_FUNC_ADD;
    }
}

GLenum AddressMode(DWORD a) {
    switch (a) {
    case D3DTADDRESS_MIRROR: return GL_MIRRORED_REPEAT;
    case D3DTADDRESS_CLAMP: return GL_CLAMP_TO_EDGE;
    case D3DTADDRESS_BORDER: return GL_CLAMP_TO_BORDER;
    case D3DTADDRESS_MIRRORONCE: return GL_MIRROR_CLAMP_TO_EDGE;
    default: return GL_REPEAT;
    }
}

GLenum Primitive(D3DPRIMITIVETYPE t) {
    switch (t) {
    case D3DPT_POINTLIST: return GL_POINTS;
    case D3DPT_LINELIST: return GL_LINES;
    case D3DPT_LINESTRIP: return GL_LINE_STRIP;
    case D3DPT_TRIANGLESTRIP: return GL_TRIANGLE_STRIP;
    case D3DPT_TRIANGLEFAN: return GL_TRIANGLE_FAN;
    default: return GL_TRIANGLES;
    }
}

void Vec4(const D3DCOLORVALUE& c, float* out) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

void ColorToVec4(D3DCOLOR c, float* out) {
    out[0] = ((c >> 16) & 0xFF) / 255.0f;
    out[1] = ((c >> 8) & 0xFF) / 255.0f;
    out[2] = (c & 0xFF) / 255.0f;
    out[3] = ((c >> 24) & 0xFF) / 255.0f;
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Inverse-transpose of the upper 3x3 (row-vector convention), for normals.
void NormalMatrix(const D3DMATRIX& m, float out[9]) {
    const double a = m._11, b = m._12, c = m._13, d = m._21, e = m._22, f = m._23, g = m._31, h = m._32, i = m._33;
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double D = -(b * i - c * h), E = a * i - c * g, F = -(a * h - b * g);
    const double G = b * f - c * e, H = -(a * f - c * d), I = a * e - b * d;
    double det = a * A + b * B + c * C;
    if (std::fabs(det) < 1e-20) det = 1e-20;
    // inverse = adj / det with adj = cofactor^T; the inverse transposed is the cofactor / det.
    const double cof[9] = {A, B, C, D, E, F, G, H, I};
    for (int k = 0; k < 9; ++k) out[k] = static_cast<float>(cof[k] / det);
}

void TransformPoint(const D3DVECTOR& p, const D3DMATRIX& m, float out[3]) {
    out[0] = p.x * m._11 + p.y * m._21 + p.z * m._31 + m._41;
    out[1] = p.x * m._12 + p.y * m._22 + p.z * m._32 + m._42;
    out[2] = p.x * m._13 + p.y * m._23 + p.z * m._33 + m._43;
}

void TransformDirection(const D3DVECTOR& p, const D3DMATRIX& m, float out[3]) {
    out[0] = p.x * m._11 + p.y * m._21 + p.z * m._31;
    out[1] = p.x * m._12 + p.y * m._22 + p.z * m._32;
    out[2] = p.x * m._13 + p.y * m._23 + p.z * m._33;
}

// Which GL face is culled for the original platform's two winding orders (see ApplyRasterState).
constexpr GLenum kCullCounterClockwise = GL_FRONT;
constexpr GLenum kCullClockwise = GL_BACK;

// A program's pixel stage that reads texture coordinate set 0 (location 2): while a point list is
// drawn with point sprites on (kx_PointSprite), its x and y run across the point instead. Every
// line keeps its number, so the driver's messages still name the lines of the program's text.
std::string WithPointSpriteCoordinates(std::string glsl) {
    const std::string prefix = "layout(location = 2) in ";
    const size_t at = glsl.find(prefix);
    if (at == std::string::npos) return glsl;
    const size_t end = glsl.find(';', at);
    const size_t space = end == std::string::npos ? end : glsl.find(' ', at + prefix.size());
    const size_t main = glsl.find("void main()");
    const size_t body = main == std::string::npos ? main : glsl.find('{', main);
    if (space == std::string::npos || space > end || body == std::string::npos || body < end) return glsl;
    const std::string type = glsl.substr(at + prefix.size(), space - at - prefix.size());
    const std::string name = glsl.substr(space + 1, end - space - 1);
    const char* sprite = type == "vec2"    ? "gl_PointCoord"
                         : type == "vec3"  ? "vec3(gl_PointCoord, kx_spriteIn.z)"
                         : type == "vec4"  ? "vec4(gl_PointCoord, kx_spriteIn.zw)"
                         : type == "float" ? "gl_PointCoord.x"
                                           : nullptr;
    if (!sprite || name.find('[') != std::string::npos) return glsl;
    glsl.insert(body + 1, " " + name + " = kx_PointSprite != 0.0 ? " + sprite + " : kx_spriteIn;");
    glsl.replace(at, end + 1 - at,
                 prefix + type + " kx_spriteIn; " + type + " " + name + "; uniform float kx_PointSprite;");
    return glsl;
}

// Whether a pixel stage does anything but write its colours: discards, writes depth, or stores
// outside the target. Such a stage stays in a depth pass; any other gives way to an empty one.
bool PixelStageBeyondColour(const std::string& glsl) {
    for (const char* word :
         {"discard", "gl_FragDepth", "gl_SampleMask", "imageStore", "imageAtomic", "atomic", "buffer", "memoryBarrier"})
        if (glsl.find(word) != std::string::npos) return true;
    return false;
}

// The empty pixel stage of a depth pass drawn with a program's vertex stage.
constexpr const char* kDepthOnlyPixelStage = "#version 450 core\nvoid main() {}\n";

std::uint64_t g_depthOnlyProgramDraws = 0;

struct FFProgram {
    GLuint program = 0;
    std::unordered_map<std::string, GLint> locations;
    GLint Loc(const char* name) {
        auto it = locations.find(name);
        if (it != locations.end()) return it->second;
        const GLint l = glGetUniformLocation(program, name);
        locations.emplace(name, l);
        return l;
    }
};

bool CompileProgram(const std::string& vs, const std::string& fs, GLuint& program, std::string* errors) {
    auto compile = [&](GLenum type, const std::string& src) -> GLuint {
        GLuint s = glCreateShader(type);
        const char* p = src.c_str();
        glShaderSource(s, 1, &p, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            GLint len = 0;
            glGetShaderiv(s, GL_INFO_LOG_LENGTH, &len);
            std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
            glGetShaderInfoLog(s, len, nullptr, log.data());
            if (errors) *errors += log;
            glDeleteShader(s);
            return 0;
        }
        return s;
    };
    // A program without one of its shaders is the other stage only: it runs in a pipeline
    // beside the fixed-function stage generated for each draw (StageBesideProgram).
    const bool vertexOnly = fs.empty(), pixelOnly = vs.empty();
    if (vertexOnly && pixelOnly) return false;
    GLuint v = pixelOnly ? 0 : compile(GL_VERTEX_SHADER, vs);
    GLuint f = (v || pixelOnly) && !vertexOnly ? compile(GL_FRAGMENT_SHADER, fs) : 0;
    if ((!v && !pixelOnly) || (!f && !vertexOnly)) {
        if (v) glDeleteShader(v);
        return false;
    }
    program = glCreateProgram();
    if (vertexOnly || pixelOnly) glProgramParameteri(program, GL_PROGRAM_SEPARABLE, GL_TRUE);
    if (v) glAttachShader(program, v);
    if (f) glAttachShader(program, f);
    glBindAttribLocation(program, 0, "a_position");
    glBindAttribLocation(program, 1, "a_normal");
    glBindAttribLocation(program, 2, "a_diffuse");
    glBindAttribLocation(program, 3, "a_specular");
    for (int i = 0; i < 8; ++i) glBindAttribLocation(program, 4 + i, ("a_texcoord" + std::to_string(i)).c_str());
    glLinkProgram(program);
    if (v) glDeleteShader(v);
    if (f) glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint len = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &len);
        std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
        glGetProgramInfoLog(program, len, nullptr, log.data());
        if (errors) *errors += log;
        glDeleteProgram(program);
        program = 0;
        return false;
    }
    return true;
}

bool g_probed = false;
bool g_probeResult = false;
D3DCAPS9 g_probedCaps;
// Per surface format, the sample counts above one its multisampled storage may take, ascending:
// NONMASKABLE quality q is g_sampleCounts[format][q].
std::map<D3DFORMAT, std::vector<GLsizei>> g_sampleCounts;

// The colour formats a back buffer may have, and the depth formats (all stored as 24/8).
constexpr D3DFORMAT kBackBufferFormats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5,
                                            D3DFMT_A1R5G5B5};
constexpr D3DFORMAT kDepthFormats[] = {D3DFMT_D16, D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D32};

// The sample counts above one, up to maxSamples, that renderbuffers of this internal format
// support, ascending.
std::vector<GLsizei> RenderbufferSampleCounts(GLenum internal, GLint maxSamples) {
    GLint n = 0;
    glGetInternalformativ(GL_RENDERBUFFER, internal, GL_NUM_SAMPLE_COUNTS, 1, &n);
    std::vector<GLint> found(static_cast<std::size_t>(std::max(n, 0)));
    if (n > 0) glGetInternalformativ(GL_RENDERBUFFER, internal, GL_SAMPLES, n, found.data());
    if (glGetError() != GL_NO_ERROR) return {};
    std::vector<GLsizei> counts;
    for (GLint c : found)
        if (c > 1 && c <= maxSamples) counts.push_back(c);
    std::sort(counts.begin(), counts.end());
    counts.erase(std::unique(counts.begin(), counts.end()), counts.end());
    return counts;
}

// Fills g_sampleCounts from the current context: a back buffer's counts are those its colour
// format and the depth-stencil buffer share, so the automatic depth buffer always matches it.
void ProbeSampleCounts() {
    g_sampleCounts.clear();
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const std::vector<GLsizei> depth = RenderbufferSampleCounts(GL_DEPTH24_STENCIL8, maxSamples);
    for (D3DFORMAT f : kDepthFormats) g_sampleCounts[f] = depth;
    for (D3DFORMAT f : kBackBufferFormats) {
        const std::vector<GLsizei> colour = RenderbufferSampleCounts(FormatFor(f).internal, maxSamples);
        std::vector<GLsizei> both;
        std::set_intersection(colour.begin(), colour.end(), depth.begin(), depth.end(), std::back_inserter(both));
        g_sampleCounts[f] = std::move(both);
    }
}

MultisampleLevels ProbedMultisampleLevels() {
    MultisampleLevels levels;
    for (const auto& [format, counts] : g_sampleCounts) levels.byFormat[format] = static_cast<DWORD>(counts.size());
    return levels;
}

// Samples per pixel of a surface described so (0 when it is not multisampled). The quality was
// checked against the same table when the device took its present parameters.
GLsizei SampleCount(const D3DSURFACE_DESC& d) {
    if (d.MultiSampleType == D3DMULTISAMPLE_NONE) return 0;
    const auto it = g_sampleCounts.find(d.Format);
    if (it == g_sampleCounts.end() || d.MultiSampleQuality >= it->second.size()) return 0;
    return it->second[d.MultiSampleQuality];
}

// One storage of a dynamic buffer, and all of them with the one in use.
struct StreamStorage {
    GLuint object = 0;
    GLsync fence = nullptr; // set when the buffer moved away from this storage
    void* mapped = nullptr; // the whole storage, mapped for good (null: not mapped)
};
struct Stream {
    std::vector<StreamStorage> storages;
    std::size_t current = 0;
};

// A software rasteriser allocates and frees its vertex and bin memory draw by draw. By default
// the C library gives freed memory at the top of the heap back to the system as soon as it
// exceeds 128 KiB, and the next draw faults it in page by page again: with a few dozen draws a
// frame that took most of the frame's time. The heap keeps that much instead.
void KeepFreedHeap() {
#ifdef M_TRIM_THRESHOLD
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    mallopt(M_TOP_PAD, 16 << 20);
#endif
}

bool MakeContext(SDL_Window* window, SDL_GLContext& context) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 4);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 5);
    context = SDL_GL_CreateContext(window);
    return context != nullptr;
}

} // namespace

class GLDevice final : public DeviceCore {
public:
    GLDevice(SDL_Window* window, bool ownsWindow, SDL_GLContext context, const D3DCAPS9& caps,
             const D3DPRESENT_PARAMETERS& params)
        : DeviceCore(caps, params, false, false, ProbedMultisampleLevels()), m_window(window), m_ownsWindow(ownsWindow),
          m_context(context) {}

    ~GLDevice() override {
        ScopedDriverAllocations driver;
        SDL_GL_MakeCurrent(m_window, m_context);
        ReleaseImplicitSurfaces();
        for (auto& [key, p] : m_programs) glDeleteProgram(p.program);
        for (auto& [key, p] : m_stagesBesidePrograms) glDeleteProgram(p.program);
        for (auto& [own, depthOnly] : m_depthOnlyPrograms) glDeleteProgram(depthOnly);
        if (m_pipeline) glDeleteProgramPipelines(1, &m_pipeline);
        glDeleteQueries(2, m_measureQueries);
        glDeleteVertexArrays(1, &m_vao);
        glDeleteBuffers(1, &m_scratchVertices);
        glDeleteBuffers(1, &m_scratchIndices);
        glDeleteFramebuffers(1, &m_drawFbo);
        glDeleteFramebuffers(1, &m_readFbo);
        glDeleteSamplers(static_cast<GLsizei>(D3DMaxSamplers), m_samplers);
        SDL_GL_DeleteContext(m_context);
        if (m_ownsWindow) DestroyGameWindow(m_window);
    }

    HRESULT Setup() {
        ScopedDriverAllocations driver;
        KeepFreedHeap();
        glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glCreateVertexArrays(1, &m_vao);
        glCreateBuffers(1, &m_scratchVertices);
        glCreateBuffers(1, &m_scratchIndices);
        glCreateFramebuffers(1, &m_drawFbo);
        glCreateFramebuffers(1, &m_readFbo);
        glCreateSamplers(static_cast<GLsizei>(D3DMaxSamplers), m_samplers);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
        // The coordinates across a point sprite run from (0, 0) at its top left, as the
        // original platform lays them; the upper-left clip origin turns GL's lower left there.
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
        m_edgeStep = EdgeStep();
        SDL_GL_SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        // SDL's offscreen driver draws into a buffer no one sees (headless runs, benchmarks).
        const char* video = SDL_GetCurrentVideoDriver();
        m_windowUnseen = video && std::strcmp(video, "offscreen") == 0;
        if (!m_windowUnseen) glNamedFramebufferReadBuffer(0, GL_BACK);
        return Initialise();
    }

protected:
    HRESULT BackendCreateDefaultSurfaces() override {
        ScopedDriverAllocations driver;
        Surface* bb = m_backBuffer;
        const GLFormat f = ColourFormat(bb);
        const GLsizei w = static_cast<GLsizei>(bb->desc.Width), h = static_cast<GLsizei>(bb->desc.Height);
        const GLsizei samples = SampleCount(bb->desc);
        if (samples > 1) {
            // Never sampled nor read directly: StretchRect and Present resolve it first.
            glCreateRenderbuffers(1, &bb->backend.renderbuffer);
            glNamedRenderbufferStorageMultisample(bb->backend.renderbuffer, samples, f.internal, w, h);
            bb->backend.samples = static_cast<std::uint32_t>(samples);
            ClearNewRenderbuffer(bb->backend.renderbuffer);
        } else {
            glCreateTextures(GL_TEXTURE_2D, 1, &bb->backend.object);
            glTextureStorage2D(bb->backend.object, 1, f.internal, w, h);
            glTextureParameteriv(bb->backend.object, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
            ClearNewTexture(bb->backend.object, 1, f);
        }
        if (m_depthSurface) CreateDepth(m_depthSurface, samples);
        // The texture and the depth storage are kept even when the window serves: the device
        // moves the frame into them when it has to leave the window (LeaveWindow).
        m_windowBackBuffer = WindowCanHoldBackBuffer();
        if (m_windowBackBuffer) {
            // Zero, as a new back-buffer texture is.
            static constexpr GLfloat kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            glDisable(GL_SCISSOR_TEST);
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearNamedFramebufferfv(0, GL_COLOR, 0, kZero);
        }
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
    }

    void BackendDestroyDefaultSurfaces() override {
        ScopedDriverAllocations driver;
        m_windowBackBuffer = false;
        if (m_resolve) glDeleteTextures(1, &m_resolve);
        m_resolve = 0;
        m_resolveWidth = m_resolveHeight = 0;
        m_resolveInternal = 0;
    }

    void BackendDestroySurface(Surface* s) override {
        ScopedDriverAllocations driver;
        if (!s->container && s->backend.object) glDeleteTextures(1, &s->backend.object);
        if (s->backend.renderbuffer) glDeleteRenderbuffers(1, &s->backend.renderbuffer);
        s->backend.object = s->backend.renderbuffer = 0;
        s->backend.samples = 0;
        if (m_boundColor == s) m_boundColor = nullptr;
        if (m_boundDepth == s) m_boundDepth = nullptr;
        if (m_targetDepth == s) m_targetDepth = nullptr;
    }

    HRESULT BackendCreateTexture(TextureBase* t) override {
        ScopedDriverAllocations driver;
        const GLFormat f = FormatFor(t->format);
        if (!f.internal) return D3DERR_INVALIDCALL;
        const GLenum target = t->type == D3DRTYPE_CUBETEXTURE ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        glCreateTextures(target, 1, &t->backend.object);
        glTextureStorage2D(t->backend.object, static_cast<GLsizei>(t->levels), f.internal,
                           static_cast<GLsizei>(t->width), static_cast<GLsizei>(t->height));
        glTextureParameteriv(t->backend.object, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
        glTextureParameteri(t->backend.object, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(t->levels - 1));
        glTextureParameteri(t->backend.object, GL_TEXTURE_BASE_LEVEL, 0);
        if (glGetError() != GL_NO_ERROR) return D3DERR_OUTOFVIDEOMEMORY;
        // Contents start as zero, as the CPU copy does; a render target's too, so a frame that
        // shows a part nothing has drawn into yet shows black, not what the memory held before.
        if (!(t->usage & D3DUSAGE_RENDERTARGET))
            for (Surface* s : t->surfaces) Upload(s);
        else if (!f.compressed)
            ClearNewTexture(t->backend.object, static_cast<GLsizei>(t->levels), f);
        return D3D_OK;
    }

    HRESULT BackendCreateBuffer(ResourceCommon* r, bool isIndex) override {
        ScopedDriverAllocations driver;
        const std::vector<std::uint8_t>& data =
            isIndex ? static_cast<IndexBuffer*>(r)->data : static_cast<VertexBuffer*>(r)->data;
        if (IsDynamicBuffer(r)) {
            StreamStorage storage;
            if (MakeStreamStorage(storage, static_cast<GLsizeiptr>(data.size()), data.data())) {
                r->backend.object = storage.object;
                m_streams[r].storages.push_back(storage);
                return D3D_OK;
            }
        }
        glCreateBuffers(1, &r->backend.object);
        glNamedBufferData(r->backend.object, static_cast<GLsizeiptr>(data.size()), data.data(), GL_DYNAMIC_DRAW);
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_OUTOFVIDEOMEMORY;
    }

    void BackendDestroy(ResourceCommon* r) override {
        ScopedDriverAllocations driver;
        switch (r->kind) {
        case ResourceCommon::Kind::VertexBuffer:
        case ResourceCommon::Kind::IndexBuffer:
            if (auto stream = m_streams.find(r); stream != m_streams.end()) {
                // The buffer's own object is one of its storages.
                for (StreamStorage& storage : stream->second.storages) {
                    if (storage.fence) glDeleteSync(storage.fence);
                    glDeleteBuffers(1, &storage.object);
                }
                m_streams.erase(stream);
            } else if (r->backend.object) {
                glDeleteBuffers(1, &r->backend.object);
            }
            break;
        case ResourceCommon::Kind::Texture:
            if (r->backend.object) glDeleteTextures(1, &r->backend.object);
            m_boundColor = nullptr; // its surfaces may have been attached
            break;
        case ResourceCommon::Kind::Program:
            m_placeReaders.erase(r->backend.object);
            m_uniforms.erase(r->backend.object);
            m_deviceUniforms.erase(r->backend.object);
            if (auto depthOnly = m_depthOnlyPrograms.find(r->backend.object); depthOnly != m_depthOnlyPrograms.end()) {
                m_uniforms.erase(depthOnly->second);
                m_deviceUniforms.erase(depthOnly->second);
                glDeleteProgram(depthOnly->second);
                m_depthOnlyPrograms.erase(depthOnly);
            }
            if (r->backend.object) glDeleteProgram(r->backend.object);
            break;
        }
        r->backend.object = 0;
    }

    // A discarding or appending lock of a dynamic, write-only vertex buffer whose storages stay
    // mapped is handed the storage itself: the caller's bytes are written once, where the draws
    // read them, instead of into the CPU copy and again into the storage at the unlock. The CPU
    // copy of such a buffer is then out of date; no draw reads it (only its size is checked),
    // and a later lock of another kind reads the storage back into it first. Index buffers keep
    // the copy: every indexed draw checks its indices there.
    void* OnBufferLocking(ResourceCommon* r, UINT offset, UINT /*size*/, DWORD flags) override {
        std::vector<std::uint8_t>* data = r->kind == ResourceCommon::Kind::IndexBuffer
                                              ? &static_cast<IndexBuffer*>(r)->data
                                              : &static_cast<VertexBuffer*>(r)->data;
        r->backend.lockedDirect = false;
        if (!r->backend.object) return nullptr;
        const bool direct = r->kind == ResourceCommon::Kind::VertexBuffer && IsDynamicBuffer(r) &&
                            (static_cast<VertexBuffer*>(r)->desc.Usage & D3DUSAGE_WRITEONLY) &&
                            !(flags & D3DLOCK_READONLY) && (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE));
        auto stream = m_streams.find(r);
        if (!direct || stream == m_streams.end() || !stream->second.storages[stream->second.current].mapped) {
            if (r->backend.copyStale) {
                // What the draws read is in the storage: the copy takes it back before it is
                // handed out, so that bytes the caller leaves alone are uploaded unchanged.
                ScopedDriverAllocations driver;
                glGetNamedBufferSubData(r->backend.object, 0, static_cast<GLsizeiptr>(data->size()), data->data());
                r->backend.copyStale = false;
            }
            return nullptr;
        }
        ScopedDriverAllocations driver;
        if (flags & D3DLOCK_DISCARD) r->backend.object = NextStreamStorage(r, static_cast<GLsizeiptr>(data->size()));
        // The storage taken may be a new one the driver would not map: then the copy serves
        // (its bytes are undefined after a discard, as the storage's are).
        const StreamStorage& storage = stream->second.storages[stream->second.current];
        if (!storage.mapped) return nullptr;
        r->backend.lockedDirect = true;
        r->backend.copyStale = true;
        return static_cast<std::uint8_t*>(storage.mapped) + offset;
    }

    // size: the bytes from offset the caller wrote (the locked range unless it said less).
    void OnBufferUnlocked(ResourceCommon* r, UINT offset, UINT size, DWORD flags) override {
        if (r->backend.lockedDirect) {
            // Written in place already (the storage is mapped coherently).
            r->backend.lockedDirect = false;
            return;
        }
        if ((flags & D3DLOCK_READONLY) || !r->backend.object) return;
        ScopedDriverAllocations driver;
        const std::vector<std::uint8_t>& data = r->kind == ResourceCommon::Kind::IndexBuffer
                                                    ? static_cast<IndexBuffer*>(r)->data
                                                    : static_cast<VertexBuffer*>(r)->data;
        const bool dynamic = IsDynamicBuffer(r);
        if (flags & D3DLOCK_DISCARD) {
            if (dynamic)
                r->backend.object = NextStreamStorage(r, static_cast<GLsizeiptr>(data.size()));
            else // orphan the old storage so a draw still using it never waits
                glNamedBufferData(r->backend.object, static_cast<GLsizeiptr>(data.size()), nullptr, GL_DYNAMIC_DRAW);
        }
        if (size == 0) return;
        if (dynamic && (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE))) {
            // No draw already made reads these bytes (the storage is one no draw still reads,
            // or the caller promises to write only where none reads): written straight in,
            // without waiting for the draws.
            auto stream = m_streams.find(r);
            if (stream != m_streams.end() && stream->second.storages[stream->second.current].mapped) {
                std::memcpy(static_cast<std::uint8_t*>(stream->second.storages[stream->second.current].mapped) + offset,
                            data.data() + offset, size);
                return;
            }
            void* target =
                glMapNamedBufferRange(r->backend.object, offset, size,
                                      GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
            if (target) {
                std::memcpy(target, data.data() + offset, size);
                if (glUnmapNamedBuffer(r->backend.object)) return;
            }
        }
        // In order with the draws made before: a draw already made still sees the old bytes.
        glNamedBufferSubData(r->backend.object, offset, size, data.data() + offset);
    }

    static bool IsDynamicBuffer(const ResourceCommon* r) {
        const DWORD usage = r->kind == ResourceCommon::Kind::IndexBuffer
                                ? static_cast<const IndexBuffer*>(r)->desc.Usage
                                : static_cast<const VertexBuffer*>(r)->desc.Usage;
        return (usage & D3DUSAGE_DYNAMIC) != 0;
    }

    // A storage of a dynamic buffer: mapped for good (coherent, so what is copied in is what
    // the next draw reads) where the driver allows, else a plain one written through maps.
    static bool MakeStreamStorage(StreamStorage& storage, GLsizeiptr bytes, const void* initial) {
        // Readable too: a lock hands this memory out, and a fill may read back what it wrote
        // there (vertex effects after the first work in place).
        constexpr GLbitfield kMapping =
            GL_MAP_READ_BIT | GL_MAP_WRITE_BIT | GL_MAP_PERSISTENT_BIT | GL_MAP_COHERENT_BIT;
        glCreateBuffers(1, &storage.object);
        glNamedBufferStorage(storage.object, bytes, initial, kMapping | GL_DYNAMIC_STORAGE_BIT);
        if (glGetError() == GL_NO_ERROR && bytes > 0)
            storage.mapped = glMapNamedBufferRange(storage.object, 0, bytes, kMapping);
        if (!storage.mapped) {
            glDeleteBuffers(1, &storage.object);
            glCreateBuffers(1, &storage.object);
            glNamedBufferData(storage.object, bytes, initial, GL_DYNAMIC_DRAW);
        }
        if (glGetError() == GL_NO_ERROR) return true;
        glDeleteBuffers(1, &storage.object);
        storage = StreamStorage();
        return false;
    }

    // A discarding lock of a dynamic buffer moves it to a storage no draw reads any more: the
    // storage left is fenced, and the next one whose fence has passed is taken, or a new one
    // while there are few. Orphaning instead would have the driver allocate and clear a whole
    // new storage at every discard; these storages are made once and reused.
    GLuint NextStreamStorage(ResourceCommon* r, GLsizeiptr bytes) {
        constexpr std::size_t kMaxStorages = 4;
        Stream& stream = m_streams[r];
        if (stream.storages.empty()) stream.storages.push_back({r->backend.object, nullptr, nullptr});
        StreamStorage& left = stream.storages[stream.current];
        if (left.fence) glDeleteSync(left.fence);
        left.fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        const std::size_t count = stream.storages.size();
        for (std::size_t step = 1; step < count; ++step) {
            const std::size_t i = (stream.current + step) % count;
            StreamStorage& candidate = stream.storages[i];
            if (candidate.fence) {
                const GLenum state = glClientWaitSync(candidate.fence, 0, 0);
                if (state != GL_ALREADY_SIGNALED && state != GL_CONDITION_SATISFIED) continue;
                glDeleteSync(candidate.fence);
                candidate.fence = nullptr;
            }
            stream.current = i;
            return candidate.object;
        }
        if (count < kMaxStorages) {
            StreamStorage fresh;
            if (MakeStreamStorage(fresh, bytes, nullptr)) {
                stream.storages.push_back(fresh);
                stream.current = count;
                return fresh.object;
            }
        }
        // Every storage is still read: wait for the one left longest ago.
        const std::size_t oldest = (stream.current + 1) % count;
        StreamStorage& wait = stream.storages[oldest];
        if (wait.fence) {
            glClientWaitSync(wait.fence, GL_SYNC_FLUSH_COMMANDS_BIT, ~GLuint64(0));
            glDeleteSync(wait.fence);
            wait.fence = nullptr;
        }
        stream.current = oldest;
        return wait.object;
    }

    void OnSurfaceUnlocked(Surface* s) override {
        ScopedDriverAllocations driver;
        Upload(s);
    }

    void OnTextureLodChanged(TextureBase* t) override {
        glTextureParameteri(t->backend.object, GL_TEXTURE_BASE_LEVEL, static_cast<GLint>(t->lod));
    }

    void BackendClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z,
                      DWORD stencil) override {
        ScopedDriverAllocations driver;
        if (!BindTarget()) return;
        float c[4];
        ColorToVec4(colour, c);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        glClearColor(c[0], c[1], c[2], c[3]);
        glClearDepth(z);
        glClearStencil(static_cast<GLint>(stencil));
        GLbitfield mask = 0;
        if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
        if ((flags & D3DCLEAR_ZBUFFER) && m_targetDepth) mask |= GL_DEPTH_BUFFER_BIT;
        if ((flags & D3DCLEAR_STENCIL) && m_targetDepth) mask |= GL_STENCIL_BUFFER_BIT;
        if (!mask) return;
        const D3DVIEWPORT9& vp = m_state.viewport;
        glEnable(GL_SCISSOR_TEST);
        auto clearRect = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
            x1 = std::max<LONG>(x1, static_cast<LONG>(vp.X));
            y1 = std::max<LONG>(y1, static_cast<LONG>(vp.Y));
            x2 = std::min<LONG>(x2, static_cast<LONG>(vp.X + vp.Width));
            y2 = std::min<LONG>(y2, static_cast<LONG>(vp.Y + vp.Height));
            if (x2 <= x1 || y2 <= y1) return;
            glScissor(x1, m_drawingWindow ? WindowRow(y2) : y1, x2 - x1, y2 - y1);
            glClear(mask);
        };
        if (count == 0) {
            clearRect(0, 0, 1 << 30, 1 << 30);
        } else {
            for (DWORD i = 0; i < count; ++i) clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
        }
        glDisable(GL_SCISSOR_TEST);
    }

    HRESULT BackendStretchRect(Surface* src, const RECT& s, Surface* dst, const RECT& d,
                               D3DTEXTUREFILTERTYPE filter) override {
        ScopedDriverAllocations driver;
        ReleaseDrawFramebuffer();
        const bool sameRect = s.left == d.left && s.top == d.top && s.right == d.right && s.bottom == d.bottom;
        if (UsesWindow(src) || UsesWindow(dst)) {
            // The window's rows run from the bottom: its rectangle is turned over, so the blit
            // moves the same pixels as between two textures.
            const GLuint from = UsesWindow(src) ? 0 : m_readFbo, to = UsesWindow(dst) ? 0 : m_drawFbo;
            if (from) AttachColor(from, src);
            if (to) AttachColor(to, dst);
            const GLint sy0 = from ? s.top : WindowRow(s.top), sy1 = from ? s.bottom : WindowRow(s.bottom);
            const GLint dy0 = to ? d.top : WindowRow(d.top), dy1 = to ? d.bottom : WindowRow(d.bottom);
            const bool nearest = sameRect || filter == D3DTEXF_POINT || filter == D3DTEXF_NONE;
            glBlitNamedFramebuffer(from, to, s.left, sy0, s.right, sy1, d.left, dy0, d.right, dy1, GL_COLOR_BUFFER_BIT,
                                   nearest ? GL_NEAREST : GL_LINEAR);
            return D3D_OK;
        }
        if (src->backend.samples && !(sameRect && ColourFormat(src).internal == ColourFormat(dst).internal)) {
            // GL resolves samples only between equal rectangles of one format: resolve in place
            // into the scratch first, then scale from there with the filter asked for.
            glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, Resolve(src, s), 0);
        } else {
            AttachColor(m_readFbo, src);
        }
        AttachColor(m_drawFbo, dst);
        // An unscaled copy filters nothing; nearest also keeps a direct resolve legal.
        const bool nearest = sameRect || filter == D3DTEXF_POINT || filter == D3DTEXF_NONE;
        glBlitNamedFramebuffer(m_readFbo, m_drawFbo, s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                               GL_COLOR_BUFFER_BIT, nearest ? GL_NEAREST : GL_LINEAR);
        return D3D_OK;
    }

    HRESULT BackendPresent() override {
        ScopedDriverAllocations driver;
        if (m_windowBackBuffer) {
            int w = 0, h = 0;
            SDL_GL_GetDrawableSize(m_window, &w, &h);
            // The frame is in the window already. A window whose size changed under the device
            // no longer matches the back buffer: the frame moves into the texture and is scaled
            // to the window as before, until the next reset.
            if (w == static_cast<int>(m_backBuffer->desc.Width) && h == static_cast<int>(m_backBuffer->desc.Height)) {
                SDL_GL_SwapWindow(m_window);
                return D3D_OK;
            }
            LeaveWindow();
        }
        if (m_windowUnseen) {
            // Nothing shows this window's framebuffer: the frame stays in the back buffer, where
            // captures and read-backs find it, without a second full-screen copy.
            SDL_GL_SwapWindow(m_window);
            return D3D_OK;
        }
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        if (m_backBuffer->backend.samples) {
            // GL resolves samples only into the same rectangle, never flipped or scaled as below.
            const RECT all{0, 0, static_cast<LONG>(m_backBuffer->desc.Width),
                           static_cast<LONG>(m_backBuffer->desc.Height)};
            ReleaseDrawFramebuffer();
            glNamedFramebufferTexture(m_readFbo, GL_COLOR_ATTACHMENT0, Resolve(m_backBuffer, all), 0);
        } else {
            AttachColor(m_readFbo, m_backBuffer);
        }
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Our images are stored top row first; the window's framebuffer starts at the bottom.
        glBlitNamedFramebuffer(m_readFbo, 0, 0, 0, static_cast<GLint>(m_backBuffer->desc.Width),
                               static_cast<GLint>(m_backBuffer->desc.Height), 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                               GL_LINEAR);
        SDL_GL_SwapWindow(m_window);
        m_boundColor = m_boundDepth = nullptr;
        return D3D_OK;
    }

    HRESULT BackendReset() override {
        SDL_GL_SetSwapInterval(m_params.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
        m_boundColor = m_boundDepth = nullptr;
        return D3D_OK;
    }

    HRESULT BackendReadRenderTarget(Surface* s, D3DCOLOR* pixels) override {
        ScopedDriverAllocations driver;
        if (UsesWindow(s)) {
            const GLsizei w = static_cast<GLsizei>(s->desc.Width), h = static_cast<GLsizei>(s->desc.Height);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
            glReadPixels(0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, pixels);
            // Bottom row first from the window: turned over to the top row first.
            std::vector<D3DCOLOR> row(static_cast<std::size_t>(w));
            for (GLsizei y = 0; y < h / 2; ++y) {
                D3DCOLOR* a = pixels + static_cast<std::size_t>(y) * w;
                D3DCOLOR* b = pixels + static_cast<std::size_t>(h - 1 - y) * w;
                std::memcpy(row.data(), a, row.size() * sizeof(D3DCOLOR));
                std::memcpy(a, b, row.size() * sizeof(D3DCOLOR));
                std::memcpy(b, row.data(), row.size() * sizeof(D3DCOLOR));
            }
            return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
        }
        AttachColor(m_readFbo, s);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFbo);
        glReadPixels(0, 0, static_cast<GLsizei>(s->desc.Width), static_cast<GLsizei>(s->desc.Height), GL_BGRA,
                     GL_UNSIGNED_BYTE, pixels);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_INVALIDCALL;
    }

    // Measured stretches finish the work before and after them (glFinish), so their wall time is
    // their own; the two queries count the fragments shaded and the samples past the depth test.
    HRESULT BackendBeginMeasure() override {
        ScopedDriverAllocations driver;
        if (m_measuring) return D3DERR_INVALIDCALL;
        // Errors left by earlier calls are not this stretch's.
        while (glGetError() != GL_NO_ERROR) {}
        if (!m_measureQueries[0]) glCreateQueries(GL_SAMPLES_PASSED, 1, &m_measureQueries[0]);
        if (!m_measureQueries[1] && !m_noShaderCount) {
            // A driver without pipeline statistics counts no fragments shaded (left at 0).
            glCreateQueries(GL_FRAGMENT_SHADER_INVOCATIONS, 1, &m_measureQueries[1]);
            if (glGetError() != GL_NO_ERROR) {
                m_noShaderCount = true;
                if (m_measureQueries[1]) glDeleteQueries(1, &m_measureQueries[1]);
                m_measureQueries[1] = 0;
            }
        }
        glFinish();
        glBeginQuery(GL_SAMPLES_PASSED, m_measureQueries[0]);
        if (m_measureQueries[1]) glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS, m_measureQueries[1]);
        if (glGetError() != GL_NO_ERROR) return D3DERR_DRIVERINTERNALERROR;
        m_measuring = true;
        m_measureStart = std::chrono::steady_clock::now();
        return D3D_OK;
    }
    HRESULT BackendEndMeasure(D3DMeasure* figures) override {
        ScopedDriverAllocations driver;
        if (!m_measuring) return D3DERR_INVALIDCALL;
        m_measuring = false;
        glEndQuery(GL_SAMPLES_PASSED);
        if (m_measureQueries[1]) glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS);
        glFinish();
        figures->milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - m_measureStart).count();
        GLuint64 passed = 0, shaded = 0;
        glGetQueryObjectui64v(m_measureQueries[0], GL_QUERY_RESULT, &passed);
        if (m_measureQueries[1]) glGetQueryObjectui64v(m_measureQueries[1], GL_QUERY_RESULT, &shaded);
        figures->passed = passed;
        figures->shaded = shaded;
        return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
    }

    HRESULT BackendCreateProgram(Program* p, std::string* errors) override {
        ScopedDriverAllocations driver;
        GLuint program = 0;
        const ProgramVertexText vertexStage =
            p->vertexSource.empty() ? ProgramVertexText() : WithDeviceVertexEnd(p->vertexSource, p->writesPointSize);
        if (!CompileProgram(vertexStage.text, WithPointSpriteCoordinates(p->pixelSource), program, errors))
            return D3DERR_INVALIDCALL;
        p->backend.object = program;
        if (ReadsPixelPlace(p->pixelSource)) m_placeReaders.insert(program);
        // The same vertex stage with an empty pixel stage, for the draws that write no colour: only
        // where its positions are invariant, so that they meet the shading's to the last bit. A
        // link that fails leaves the draws with the program's own stage.
        if (vertexStage.invariantPosition && !p->pixelSource.empty() && !PixelStageBeyondColour(p->pixelSource)) {
            GLuint depthOnly = 0;
            if (CompileProgram(vertexStage.text, kDepthOnlyPixelStage, depthOnly, nullptr))
                m_depthOnlyPrograms.emplace(program, depthOnly);
        }
        return D3D_OK;
    }

    HRESULT BackendSetProgramFloats(Program* p, const char* name, const float* values, UINT count) override {
        for (const GLuint o : ProgramObjects(p))
            if (o) UploadProgramFloats(o, name, values, count);
        return D3D_OK;
    }

    void UploadProgramFloats(GLuint o, const char* name, const float* values, UINT count) {
        const ProgramUniform u = Uniform(o, name);
        if (u.location < 0 || count == 0) return;
        switch (u.type) {
        case GL_FLOAT_MAT4:
            glProgramUniformMatrix4fv(o, u.location, std::min<GLsizei>(u.size, count / 16), GL_FALSE, values);
            break;
        case GL_FLOAT_VEC4: glProgramUniform4fv(o, u.location, std::min<GLsizei>(u.size, count / 4), values); break;
        case GL_FLOAT_VEC3: glProgramUniform3fv(o, u.location, std::min<GLsizei>(u.size, count / 3), values); break;
        case GL_FLOAT_VEC2: glProgramUniform2fv(o, u.location, std::min<GLsizei>(u.size, count / 2), values); break;
        case GL_FLOAT: glProgramUniform1fv(o, u.location, std::min<GLsizei>(u.size, count), values); break;
        default: break; // not a float uniform: ignored like an unknown name
        }
    }

    HRESULT BackendSetProgramInts(Program* p, const char* name, const INT* values, UINT count) override {
        for (const GLuint o : ProgramObjects(p)) {
            if (!o) continue;
            const ProgramUniform u = Uniform(o, name);
            if (u.location >= 0 && count) glProgramUniform1iv(o, u.location, std::min<GLsizei>(u.size, count), values);
        }
        return D3D_OK;
    }

    HRESULT BackendDraw(const DrawCall& call) override;

    void BackendSetProgramDeviceValues(Program* p, const ProgramDeviceValues& v) override {
        ScopedDriverAllocations driver;
        for (const GLuint o : ProgramObjects(p))
            if (o) SetProgramDeviceValues(o, v);
    }

    void SetProgramDeviceValues(GLuint o, const ProgramDeviceValues& v) {
        auto found = m_deviceUniforms.find(o);
        if (found == m_deviceUniforms.end()) {
            // Looked up once per program; a name declared with another type is left alone.
            DeviceUniforms u;
            for (std::size_t i = 0; i < kDeviceUniformCount; ++i) {
                const ProgramUniform pu = Uniform(o, kDeviceUniforms[i].name);
                u.location[i] =
                    pu.location >= 0 && pu.type == kDeviceUniforms[i].type && pu.size == 1 ? pu.location : -1;
            }
            found = m_deviceUniforms.emplace(o, u).first;
        }
        const GLint* loc = found->second.location;
        const D3DMATRIX* matrices[] = {&v.world,     &v.view,           &v.projection,
                                       &v.worldView, &v.viewProjection, &v.worldViewProjection};
        for (std::size_t i = 0; i < 6; ++i)
            if (loc[i] >= 0) glProgramUniformMatrix4fv(o, loc[i], 1, GL_FALSE, &matrices[i]->_11);
        if (loc[6] >= 0) glProgramUniform4fv(o, loc[6], 1, v.viewport);
        if (loc[7] >= 0) glProgramUniform1f(o, loc[7], v.pretransformed);
        if (loc[8] >= 0) glProgramUniform2fv(o, loc[8], 1, v.halfPixel);
        if (loc[9] >= 0) glProgramUniform1f(o, loc[9], v.pointSprite);
        if (loc[10] >= 0) glProgramUniform2fv(o, loc[10], 1, v.pointSizeRange);
        if (loc[11] >= 0) glProgramUniform3f(o, loc[11], v.viewport[2], v.viewport[3], m_edgeStep);
    }

private:
    // The device-state uniforms, in the order BackendSetProgramDeviceValues sets them.
    struct DeviceUniformName {
        const char* name;
        GLenum type;
    };
    static constexpr std::size_t kDeviceUniformCount = 12;
    static constexpr DeviceUniformName kDeviceUniforms[kDeviceUniformCount] = {
        {"kx_World", GL_FLOAT_MAT4},          {"kx_View", GL_FLOAT_MAT4},
        {"kx_Projection", GL_FLOAT_MAT4},     {"kx_WorldView", GL_FLOAT_MAT4},
        {"kx_ViewProjection", GL_FLOAT_MAT4}, {"kx_WorldViewProjection", GL_FLOAT_MAT4},
        {"kx_Viewport", GL_FLOAT_VEC4},       {"kx_Pretransformed", GL_FLOAT},
        {"kx_HalfPixel", GL_FLOAT_VEC2},      {"kx_PointSprite", GL_FLOAT},
        {"kx_PointSizeRange", GL_FLOAT_VEC2}, {"kx_PixelGrid", GL_FLOAT_VEC3},
    };
    struct DeviceUniforms {
        GLint location[kDeviceUniformCount];
    };

    // The depth-stencil storage, with the samples of the colour buffer it serves.
    void CreateDepth(Surface* s, GLsizei samples) {
        glCreateRenderbuffers(1, &s->backend.renderbuffer);
        glNamedRenderbufferStorageMultisample(s->backend.renderbuffer, samples > 1 ? samples : 0, GL_DEPTH24_STENCIL8,
                                              static_cast<GLsizei>(s->desc.Width),
                                              static_cast<GLsizei>(s->desc.Height));
        s->backend.samples = samples > 1 ? static_cast<std::uint32_t>(samples) : 0;
    }

    // GL leaves new storage undefined (on many drivers: whatever the memory held before). A
    // render target, the back buffer above all, starts as zero instead: every frame shown is
    // defined even where nothing has been drawn yet.
    static void ClearNewTexture(GLuint texture, GLsizei levels, const GLFormat& f) {
        for (GLsizei level = 0; level < levels; ++level) glClearTexImage(texture, level, f.format, f.type, nullptr);
    }

    void ClearNewRenderbuffer(GLuint renderbuffer) {
        static constexpr GLfloat kZero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        glNamedFramebufferRenderbuffer(m_readFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearNamedFramebufferfv(m_readFbo, GL_COLOR, 0, kZero);
        glNamedFramebufferRenderbuffer(m_readFbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
    }

    static GLFormat ColourFormat(const Surface* s) {
        const GLFormat f = FormatFor(s->desc.Format);
        return f.internal ? f : FormatFor(D3DFMT_X8R8G8B8);
    }

    // The draw framebuffer is about to hold something other than the render target: forget
    // what BindTarget attached, and drop the depth buffer, whose samples may not match.
    void ReleaseDrawFramebuffer() {
        m_boundColor = nullptr;
        m_boundDepth = nullptr;
        glNamedFramebufferRenderbuffer(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    }

    // Resolves rect r of a multisampled surface into the same rect of a single-sample scratch
    // texture of its size and format, kept for the next frame; answers the scratch. Uses both
    // framebuffers; the caller has released the draw framebuffer.
    GLuint Resolve(Surface* s, const RECT& r) {
        const GLFormat f = ColourFormat(s);
        const GLsizei w = static_cast<GLsizei>(s->desc.Width), h = static_cast<GLsizei>(s->desc.Height);
        if (!m_resolve || m_resolveWidth != w || m_resolveHeight != h || m_resolveInternal != f.internal) {
            if (m_resolve) glDeleteTextures(1, &m_resolve);
            glCreateTextures(GL_TEXTURE_2D, 1, &m_resolve);
            glTextureStorage2D(m_resolve, 1, f.internal, w, h);
            m_resolveWidth = w;
            m_resolveHeight = h;
            m_resolveInternal = f.internal;
        }
        AttachColor(m_readFbo, s);
        glNamedFramebufferTexture(m_drawFbo, GL_COLOR_ATTACHMENT0, m_resolve, 0);
        glBlitNamedFramebuffer(m_readFbo, m_drawFbo, r.left, r.top, r.right, r.bottom, r.left, r.top, r.right, r.bottom,
                               GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return m_resolve;
    }

    struct ProgramUniform {
        GLint location = -1;
        GLenum type = 0;
        GLsizei size = 0;
    };
    // A uniform of a program by name (looked up once per program and name).
    ProgramUniform Uniform(GLuint object, const char* name) {
        auto& cache = m_uniforms[object];
        auto it = cache.find(name);
        if (it != cache.end()) return it->second;
        ProgramUniform u;
        u.location = glGetUniformLocation(object, name);
        if (u.location >= 0) {
            GLuint index = GL_INVALID_INDEX;
            glGetUniformIndices(object, 1, &name, &index);
            GLint size = 1;
            if (index != GL_INVALID_INDEX) glGetActiveUniform(object, index, 0, nullptr, &size, &u.type, nullptr);
            u.size = std::max<GLsizei>(1, size);
        }
        cache.emplace(name, u);
        return u;
    }

    // The GL programs a program's uniforms live in: its own, and the one of its depth-only draws
    // (0 for none).
    std::array<GLuint, 2> ProgramObjects(const Program* p) const {
        const auto depthOnly = m_depthOnlyPrograms.find(p->backend.object);
        return {p->backend.object, depthOnly != m_depthOnlyPrograms.end() ? depthOnly->second : 0u};
    }

    static GLuint ColorTexture(Surface* s) { return s->container ? s->container->backend.object : s->backend.object; }

    void AttachColor(GLuint fbo, Surface* s) {
        if (s->backend.samples)
            glNamedFramebufferRenderbuffer(fbo, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, s->backend.renderbuffer);
        else if (s->container && s->container->type == D3DRTYPE_CUBETEXTURE)
            glNamedFramebufferTextureLayer(fbo, GL_COLOR_ATTACHMENT0, ColorTexture(s), static_cast<GLint>(s->level),
                                           static_cast<GLint>(s->face));
        else
            glNamedFramebufferTexture(fbo, GL_COLOR_ATTACHMENT0, ColorTexture(s), static_cast<GLint>(s->level));
    }

    bool BindTarget() {
        Surface* rt = m_state.renderTarget;
        if (!rt) return false;
        Surface* ds = m_state.depthStencil;
        if (ds && !ds->backend.renderbuffer) ds = nullptr;
        // A depth buffer of other samples than the target would leave the framebuffer
        // incomplete; drawing goes on without depth, as the target cannot use it anyway.
        if (ds && ds->backend.samples != rt->backend.samples) ds = nullptr;
        if (m_windowBackBuffer) {
            // The window's depth-stencil buffer is the implicit one: no other pairs with the
            // window, and the implicit one serves no other target, without the device leaving it.
            const bool toWindow = rt == m_backBuffer;
            if (toWindow ? ds && ds != m_depthSurface : ds && ds == m_depthSurface) {
                LeaveWindow();
            } else if (toWindow) {
                SetDrawingWindow(true);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
                m_targetDepth = ds;
                return true;
            }
        }
        SetDrawingWindow(false);
        if (rt != m_boundColor) {
            AttachColor(m_drawFbo, rt);
            m_boundColor = rt;
        }
        if (ds != m_boundDepth || !m_depthAttached) {
            glNamedFramebufferRenderbuffer(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                           ds ? ds->backend.renderbuffer : 0);
            m_boundDepth = ds;
            m_depthAttached = true;
        }
        m_targetDepth = m_boundDepth;
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, m_drawFbo);
        return true;
    }

    // Whether surface s lives in the window's framebuffer.
    bool UsesWindow(const Surface* s) const { return m_windowBackBuffer && s == m_backBuffer; }

    // The window framebuffer's row (from the bottom) of the line y rows from the back buffer's top.
    GLint WindowRow(LONG y) const { return static_cast<GLint>(m_backBuffer->desc.Height) - static_cast<GLint>(y); }

    // Turns the clip-space picture over for the window, whose rows run from the bottom, or back
    // for a texture: with the viewport turned over as well, the same picture lands the right way
    // up in both. A point sprite's coordinates turn with it.
    void SetDrawingWindow(bool window) {
        if (window == m_drawingWindow) return;
        m_drawingWindow = window;
        glClipControl(window ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
        glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, window ? GL_UPPER_LEFT : GL_LOWER_LEFT);
    }

    // Whether the window's own framebuffer can be the back buffer, giving every draw, copy and
    // read what the texture gives: a window someone sees (SDL's offscreen one is not) that does
    // not show its framebuffer's alpha, of the back buffer's size, eight bits a channel with
    // alpha as the texture stores them, one sample, and the 24/8 bits the depth-stencil storage
    // has when there is one, under a swap that does not promise the back buffer after Present.
    // A window that could take sRGB writes serves too: the device never turns them on
    // (GL_FRAMEBUFFER_SRGB stays off), so its draws and blits store and read the values as they
    // are. KX_GL_PRESENT_COPY=1 keeps the texture and the copy at Present (a development and
    // benchmark aid).
    bool WindowCanHoldBackBuffer() {
        if (m_windowUnseen || m_backBuffer->backend.samples) return false;
        // A copying swap promises the frame in the back buffer after Present; a window system
        // may hand its back buffer back empty after a swap.
        if (m_params.SwapEffect == D3DSWAPEFFECT_COPY) return false;
        if (const char* copy = std::getenv("KX_GL_PRESENT_COPY"); copy && std::strcmp(copy, "0") != 0) return false;
        const Uint32 flags = SDL_GetWindowFlags(m_window);
        if (!(flags & SDL_WINDOW_SHOWN) || (flags & SDL_WINDOW_HIDDEN)) return false;
        // The back buffer's alpha is no part of the picture: where the window system would blend
        // the window by it, the frame stays out of the window's framebuffer.
        if (WindowShowsAlpha(m_window)) return false;
        const D3DFORMAT format = m_backBuffer->desc.Format;
        if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8) return false;
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(m_window, &w, &h);
        if (w != static_cast<int>(m_backBuffer->desc.Width) || h != static_cast<int>(m_backBuffer->desc.Height))
            return false;
        auto attachment = [](GLenum which, GLenum what) {
            GLint v = 0;
            glGetNamedFramebufferAttachmentParameteriv(0, which, what, &v);
            return v;
        };
        GLint samples = 0, doubled = 0;
        glGetNamedFramebufferParameteriv(0, GL_SAMPLES, &samples);
        glGetNamedFramebufferParameteriv(0, GL_DOUBLEBUFFER, &doubled);
        bool fits = samples == 0 && doubled && attachment(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE) == 8 &&
                    attachment(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_GREEN_SIZE) == 8 &&
                    attachment(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_BLUE_SIZE) == 8 &&
                    attachment(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE) == 8 &&
                    attachment(GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE) == GL_UNSIGNED_NORMALIZED;
        if (m_depthSurface)
            fits = fits && attachment(GL_DEPTH, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE) == 24 &&
                   attachment(GL_STENCIL, GL_FRAMEBUFFER_ATTACHMENT_STENCIL_SIZE) == 8;
        while (glGetError() != GL_NO_ERROR) {}
        return fits;
    }

    // The back buffer goes back to its texture, and the implicit depth-stencil surface to its
    // storage, with what the window holds, turned over; from then on (until the next reset) the
    // device draws as it does without the window, and Present copies.
    void LeaveWindow() {
        if (!m_windowBackBuffer) return;
        m_windowBackBuffer = false;
        ReleaseDrawFramebuffer();
        AttachColor(m_drawFbo, m_backBuffer);
        GLbitfield mask = GL_COLOR_BUFFER_BIT;
        if (m_depthSurface && m_depthSurface->backend.renderbuffer) {
            glNamedFramebufferRenderbuffer(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                           m_depthSurface->backend.renderbuffer);
            mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        const GLint w = static_cast<GLint>(m_backBuffer->desc.Width), h = static_cast<GLint>(m_backBuffer->desc.Height);
        glDisable(GL_SCISSOR_TEST);
        glBlitNamedFramebuffer(0, m_drawFbo, 0, h, w, 0, 0, 0, w, h, mask, GL_NEAREST);
        ReleaseDrawFramebuffer();
    }

    // A pixel stage that reads its pixel's place or how a value changes down the screen would see
    // both turned over in the window.
    static bool ReadsPixelPlace(const std::string& glsl) {
        if (glsl.find("dFdy") != std::string::npos || glsl.find("fwidth") != std::string::npos) return true;
        for (size_t at = glsl.find("gl_FragCoord"); at != std::string::npos; at = glsl.find("gl_FragCoord", at + 1))
            if (glsl.compare(at, 14, "gl_FragCoord.z") != 0) return true;
        return false;
    }

    void Upload(Surface* s) {
        TextureBase* t = s->container;
        if (!t || !t->backend.object || s->data.empty()) return;
        const GLFormat f = FormatFor(t->format);
        const GLint level = static_cast<GLint>(s->level);
        const GLsizei w = static_cast<GLsizei>(s->desc.Width), h = static_cast<GLsizei>(s->desc.Height);
        const bool cube = t->type == D3DRTYPE_CUBETEXTURE;
        const GLint face = static_cast<GLint>(s->face);
        if (f.compressed) {
            if (cube)
                glCompressedTextureSubImage3D(t->backend.object, level, 0, 0, face, w, h, 1, f.internal,
                                              static_cast<GLsizei>(s->data.size()), s->data.data());
            else
                glCompressedTextureSubImage2D(t->backend.object, level, 0, 0, w, h, f.internal,
                                              static_cast<GLsizei>(s->data.size()), s->data.data());
        } else if (cube) {
            glTextureSubImage3D(t->backend.object, level, 0, 0, face, w, h, 1, f.format, f.type, s->data.data());
        } else {
            glTextureSubImage2D(t->backend.object, level, 0, 0, w, h, f.format, f.type, s->data.data());
        }
    }

    // One step of the rasteriser's sub-pixel grid, in pixels, by which a vertex on a pixel centre
    // moves (kTopLeftRuleFunction). Finer than 1/256 pixel, the float positions of a large window
    // wander by more than a step; GL promises at least four bits.
    static float EdgeStep() {
        GLint bits = 0;
        glGetIntegerv(GL_SUBPIXEL_BITS, &bits);
        return std::ldexp(1.0f, -std::clamp(bits, 4, 8));
    }

    FFProgram* FixedFunctionProgram(DWORD fvf, bool points, std::string* failure);
    FFProgram* StageBesideProgram(GLenum stage, DWORD fvf, bool points, std::string* failure);
    void SetPixelStageUniforms(FFProgram& p);
    void ApplyRasterState();
    void ApplySamplers();
    void SetFixedFunctionUniforms(FFProgram& p, DWORD fvf);

    SDL_Window* m_window;
    bool m_ownsWindow;
    // Present has no window to copy the frame into.
    bool m_windowUnseen = false;
    SDL_GLContext m_context;
    GLuint m_vao = 0, m_scratchVertices = 0, m_scratchIndices = 0, m_drawFbo = 0, m_readFbo = 0;
    // The storages of dynamic buffers (MakeStreamStorage, NextStreamStorage).
    std::unordered_map<const ResourceCommon*, Stream> m_streams;
    GLuint m_samplers[D3DMaxSamplers] = {};
    Surface* m_boundColor = nullptr;
    Surface* m_boundDepth = nullptr;
    bool m_depthAttached = false;
    // The depth-stencil surface the draws in force test against (null: none).
    Surface* m_targetDepth = nullptr;
    // The back buffer lives in the window's framebuffer (WindowCanHoldBackBuffer).
    bool m_windowBackBuffer = false;
    // The clip origin and point sprite coordinates are set for drawing into the window.
    bool m_drawingWindow = false;
    // The rasteriser's sub-pixel step (EdgeStep).
    float m_edgeStep = 1.0f / 256.0f;
    // Programs whose pixel stage reads its place on the screen (ReadsPixelPlace).
    std::unordered_set<GLuint> m_placeReaders;
    // Per program with a pixel stage that only writes colours: its vertex stage linked with an
    // empty pixel stage, drawn while no colour is written.
    std::unordered_map<GLuint, GLuint> m_depthOnlyPrograms;
    GLuint m_resolve = 0; // single-sample scratch a multisampled surface resolves into
    GLsizei m_resolveWidth = 0, m_resolveHeight = 0;
    GLenum m_resolveInternal = 0;
    std::unordered_map<std::string, FFProgram> m_programs;             // by generated text
    std::unordered_map<std::string, FFProgram*> m_keyed;               // by the state it was generated from
    std::unordered_map<std::string, FFProgram> m_stagesBesidePrograms; // separable, by generated text
    std::unordered_map<std::string, FFProgram*> m_stagesBesideKeyed;   // by the state and the stage
    GLuint m_measureQueries[2] = {};
    bool m_measuring = false;
    bool m_noShaderCount = false;
    std::chrono::steady_clock::time_point m_measureStart;
    GLuint m_pipeline = 0; // a program of one stage beside the other, fixed-function stage
    std::vector<DWORD> m_activeLights;
    std::string m_programKey; // FixedFunctionProgram's key, kept between draws for its capacity
    std::unordered_map<GLuint, std::unordered_map<std::string, ProgramUniform>> m_uniforms;
    std::unordered_map<GLuint, DeviceUniforms> m_deviceUniforms;
};

// ---------------------------------------------------------------------------------------------
// Fixed-function emulation

FFProgram* GLDevice::FixedFunctionProgram(DWORD fvf, bool points, std::string* failure) {
    ActiveFixedFunctionLights(m_state, fvf, m_activeLights);
    FixedFunctionKey(m_state, fvf, m_activeLights, m_programKey, points);
    if (auto found = m_keyed.find(m_programKey); found != m_keyed.end()) return found->second;

    // Keys that differ only in states the text ignores (an alpha function with the test off)
    // share one program.
    FixedFunctionSource source = GenerateFixedFunctionSource(m_state, fvf, m_activeLights, points);
    std::string fullKey = source.vertex + source.fragment;
    FFProgram* program = nullptr;
    if (auto it = m_programs.find(fullKey); it != m_programs.end()) {
        program = &it->second;
    } else {
        FFProgram p;
        if (!CompileProgram(source.vertex, source.fragment, p.program, failure)) return nullptr;
        program = &m_programs.emplace(std::move(fullKey), std::move(p)).first->second;
    }
    m_keyed.emplace(m_programKey, program);
    return program;
}

void GLDevice::SetFixedFunctionUniforms(FFProgram& p, DWORD fvf) {
    const auto& st = m_state;
    const D3DMATRIX wv = Multiply(st.world, st.view);
    glUniformMatrix4fv(p.Loc("u_worldView"), 1, GL_FALSE, &wv._11);
    glUniformMatrix4fv(p.Loc("u_projection"), 1, GL_FALSE, &st.projection._11);
    float nm[9];
    NormalMatrix(wv, nm);
    glUniformMatrix3fv(p.Loc("u_normalMatrix"), 1, GL_FALSE, nm);
    const D3DVIEWPORT9& vp = st.viewport;
    glUniform4f(p.Loc("u_viewport"), static_cast<float>(vp.X), static_cast<float>(vp.Y), static_cast<float>(vp.Width),
                static_cast<float>(vp.Height));
    float halfPixel[2];
    HalfPixelShift(vp, halfPixel);
    glUniform2fv(p.Loc("u_halfPixel"), 1, halfPixel);
    glUniform3f(p.Loc("u_pixelGrid"), static_cast<float>(vp.Width), static_cast<float>(vp.Height), m_edgeStep);
    float v[4];
    Vec4(st.material.Diffuse, v);
    glUniform4fv(p.Loc("u_matDiffuse"), 1, v);
    Vec4(st.material.Ambient, v);
    glUniform4fv(p.Loc("u_matAmbient"), 1, v);
    Vec4(st.material.Specular, v);
    glUniform4fv(p.Loc("u_matSpecular"), 1, v);
    Vec4(st.material.Emissive, v);
    glUniform4fv(p.Loc("u_matEmissive"), 1, v);
    glUniform1f(p.Loc("u_matPower"), st.material.Power);
    ColorToVec4(st.rs[D3DRS_AMBIENT], v);
    glUniform4fv(p.Loc("u_ambient"), 1, v);
    glUniform4f(p.Loc("u_fog"), DwordToFloat(st.rs[D3DRS_FOGSTART]), DwordToFloat(st.rs[D3DRS_FOGEND]),
                DwordToFloat(st.rs[D3DRS_FOGDENSITY]), 0.0f);
    ColorToVec4(st.rs[D3DRS_FOGCOLOR], v);
    glUniform3fv(p.Loc("u_fogColor"), 1, v);
    ColorToVec4(st.rs[D3DRS_TEXTUREFACTOR], v);
    glUniform4fv(p.Loc("u_tfactor"), 1, v);
    glUniform1f(p.Loc("u_alphaRef"), static_cast<float>(st.rs[D3DRS_ALPHAREF] & 0xFF));
    for (int s = 0; s < 4; ++s) {
        const GLint l = p.Loc(("u_texture" + std::to_string(s)).c_str());
        if (l >= 0) glUniform1i(l, s);
    }
    if (const GLint l = p.Loc("u_pointSize"); l >= 0) {
        float range[2];
        PointSizeRange(st, m_caps, range);
        glUniform3f(l, DwordToFloat(st.rs[D3DRS_POINTSIZE]), range[0], range[1]);
        glUniform3f(p.Loc("u_pointScale"), DwordToFloat(st.rs[D3DRS_POINTSCALE_A]),
                    DwordToFloat(st.rs[D3DRS_POINTSCALE_B]), DwordToFloat(st.rs[D3DRS_POINTSCALE_C]));
    }
    // The texture transforms, uploaded as the transforms are (the matrix's memory untransposed).
    if (const GLint l = p.Loc("u_textureTransform"); l >= 0)
        glUniformMatrix4fv(l, static_cast<GLsizei>(st.textureTransform.size()), GL_FALSE, &st.textureTransform[0]._11);
    const std::size_t n = m_activeLights.size();
    if (n) {
        std::vector<float> diffuse(n * 4), specular(n * 4), ambient(n * 4), position(n * 3), direction(n * 3),
            attenuation(n * 4), spot(n * 4);
        for (std::size_t k = 0; k < n; ++k) {
            const D3DLIGHT9& l = st.lights.at(m_activeLights[k]);
            Vec4(l.Diffuse, &diffuse[k * 4]);
            Vec4(l.Specular, &specular[k * 4]);
            Vec4(l.Ambient, &ambient[k * 4]);
            TransformPoint(l.Position, st.view, &position[k * 3]);
            float d[3];
            TransformDirection(l.Direction, st.view, d);
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (int i = 0; i < 3; ++i) direction[k * 3 + i] = len > 0 ? -d[i] / len : 0.0f; // towards the light
            attenuation[k * 4 + 0] = l.Attenuation0;
            attenuation[k * 4 + 1] = l.Attenuation1;
            attenuation[k * 4 + 2] = l.Attenuation2;
            attenuation[k * 4 + 3] = l.Range > 0 ? l.Range : 3.4e38f;
            spot[k * 4 + 0] = std::cos(l.Theta * 0.5f);
            spot[k * 4 + 1] = std::cos(l.Phi * 0.5f);
            spot[k * 4 + 2] = l.Falloff;
        }
        const GLsizei count = static_cast<GLsizei>(n);
        glUniform4fv(p.Loc("u_lightDiffuse"), count, diffuse.data());
        glUniform4fv(p.Loc("u_lightSpecular"), count, specular.data());
        glUniform4fv(p.Loc("u_lightAmbient"), count, ambient.data());
        glUniform3fv(p.Loc("u_lightPosition"), count, position.data());
        glUniform3fv(p.Loc("u_lightDirection"), count, direction.data());
        glUniform4fv(p.Loc("u_lightAttenuation"), count, attenuation.data());
        glUniform4fv(p.Loc("u_lightSpot"), count, spot.data());
    }
    (void)fvf;
}

// A fixed-function stage of the state in force, as a separable program for a pipeline with a
// program's other stage. The post effects draw this way every frame: the program is found by the
// same state key as a whole fixed-function program, and its text generated only for a new key.
FFProgram* GLDevice::StageBesideProgram(GLenum stage, DWORD fvf, bool points, std::string* failure) {
    static const std::vector<DWORD> kNoLights;
    const bool pixel = stage == GL_FRAGMENT_SHADER;
    // The pixel stage is generated without the vertex format and the lights; its key likewise.
    FixedFunctionKey(m_state, pixel ? D3DFVF_XYZ : fvf, pixel ? kNoLights : m_activeLights, m_programKey, points);
    m_programKey += pixel ? 'p' : 'v';
    if (auto found = m_stagesBesideKeyed.find(m_programKey); found != m_stagesBesideKeyed.end()) return found->second;
    std::string text = pixel ? GenerateFixedFunctionPixelStage(m_state, points)
                             : GenerateFixedFunctionVertexStage(m_state, fvf, m_activeLights, points);
    if (auto it = m_stagesBesidePrograms.find(text); it != m_stagesBesidePrograms.end()) {
        m_stagesBesideKeyed.emplace(m_programKey, &it->second);
        return &it->second;
    }
    const char* source = text.c_str();
    FFProgram p;
    p.program = glCreateShaderProgramv(stage, 1, &source);
    GLint ok = 0;
    if (p.program) glGetProgramiv(p.program, GL_LINK_STATUS, &ok);
    if (!ok) {
        if (p.program) {
            GLint len = 0;
            glGetProgramiv(p.program, GL_INFO_LOG_LENGTH, &len);
            std::string log(static_cast<std::size_t>(std::max(len, 1)), '\0');
            glGetProgramInfoLog(p.program, len, nullptr, log.data());
            if (failure) *failure += log;
            glDeleteProgram(p.program);
        }
        return nullptr;
    }
    FFProgram* program = &m_stagesBesidePrograms.emplace(std::move(text), std::move(p)).first->second;
    m_stagesBesideKeyed.emplace(m_programKey, program);
    return program;
}

void GLDevice::SetPixelStageUniforms(FFProgram& p) {
    const auto& st = m_state;
    float v[4];
    ColorToVec4(st.rs[D3DRS_TEXTUREFACTOR], v);
    glProgramUniform4fv(p.program, p.Loc("u_tfactor"), 1, v);
    ColorToVec4(st.rs[D3DRS_FOGCOLOR], v);
    glProgramUniform3fv(p.program, p.Loc("u_fogColor"), 1, v);
    glProgramUniform1f(p.program, p.Loc("u_alphaRef"), static_cast<float>(st.rs[D3DRS_ALPHAREF] & 0xFF));
    for (int s = 0; s < 4; ++s) {
        const GLint l = p.Loc(("u_texture" + std::to_string(s)).c_str());
        if (l >= 0) glProgramUniform1i(p.program, l, s);
    }
}

void GLDevice::ApplyRasterState() {
    const auto& rs = m_state.rs;
    const D3DVIEWPORT9& vp = m_state.viewport;
    glViewport(static_cast<GLint>(vp.X),
               m_drawingWindow ? WindowRow(static_cast<LONG>(vp.Y + vp.Height)) : static_cast<GLint>(vp.Y),
               static_cast<GLsizei>(vp.Width), static_cast<GLsizei>(vp.Height));
    glDepthRange(vp.MinZ, vp.MaxZ);
    if (rs[D3DRS_ZENABLE] && m_targetDepth) {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
        glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
    } else {
        glDisable(GL_DEPTH_TEST);
    }
    // The depth buffer always has eight stencil bits beside its depth; the window's own buffer,
    // which no framebuffer of ours binds, is the target's depth too.
    if (rs[D3DRS_STENCILENABLE] && m_targetDepth) {
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(CompareFunc(rs[D3DRS_STENCILFUNC]), static_cast<GLint>(rs[D3DRS_STENCILREF] & 0xFF),
                      rs[D3DRS_STENCILMASK] & 0xFF);
        glStencilOp(StencilOp(rs[D3DRS_STENCILFAIL]), StencilOp(rs[D3DRS_STENCILZFAIL]),
                    StencilOp(rs[D3DRS_STENCILPASS]));
        glStencilMask(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    if (rs[D3DRS_ALPHABLENDENABLE]) {
        glEnable(GL_BLEND);
        GLenum src = BlendFactor(rs[D3DRS_SRCBLEND]), dst = BlendFactor(rs[D3DRS_DESTBLEND]);
        if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHSRCALPHA) dst = GL_ONE_MINUS_SRC_ALPHA;
        if (rs[D3DRS_SRCBLEND] == D3DBLEND_BOTHINVSRCALPHA) {
            src = GL_ONE_MINUS_SRC_ALPHA;
            dst = GL_SRC_ALPHA;
        }
        if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
            glBlendFuncSeparate(src, dst, BlendFactor(rs[D3DRS_SRCBLENDALPHA]), BlendFactor(rs[D3DRS_DESTBLENDALPHA]));
            glBlendEquationSeparate(BlendEquation(rs[D3DRS_BLENDOP]), BlendEquation(rs[D3DRS_BLENDOPALPHA]));
        } else {
            glBlendFunc(src, dst);
            glBlendEquation(BlendEquation(rs[D3DRS_BLENDOP]));
        }
    } else {
        glDisable(GL_BLEND);
    }
    // With the upper-left clip origin, GL's counter-clockwise is clockwise on the screen as the
    // original platform sees it. So it is in the window, drawn with the lower-left origin: GL
    // turns the facing over with the origin, and there the rows run from the bottom, which turns
    // it over again.
    switch (rs[D3DRS_CULLMODE]) {
    case D3DCULL_NONE: glDisable(GL_CULL_FACE); break;
    case D3DCULL_CW:
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(kCullClockwise);
        break;
    default:
        glEnable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glCullFace(kCullCounterClockwise);
        break;
    }
    const DWORD mask = rs[D3DRS_COLORWRITEENABLE];
    glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
    glPolygonMode(GL_FRONT_AND_BACK, rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME ? GL_LINE
                                     : rs[D3DRS_FILLMODE] == D3DFILL_POINT   ? GL_POINT
                                                                             : GL_FILL);
    glDisable(GL_SCISSOR_TEST);
    // Per draw, as the original platform switches it; a single-sample target ignores it.
    if (rs[D3DRS_MULTISAMPLEANTIALIAS])
        glEnable(GL_MULTISAMPLE);
    else
        glDisable(GL_MULTISAMPLE);
}

void GLDevice::ApplySamplers() {
    for (DWORD s = 0; s < D3DMaxTextureStages; ++s) {
        TextureBase* t = m_state.textures[s];
        glBindTextureUnit(s, t ? t->backend.object : 0);
        if (!t) continue;
        const auto& smp = m_state.samp[s];
        const GLuint o = m_samplers[s];
        glSamplerParameteri(o, GL_TEXTURE_WRAP_S, static_cast<GLint>(AddressMode(smp[D3DSAMP_ADDRESSU])));
        glSamplerParameteri(o, GL_TEXTURE_WRAP_T, static_cast<GLint>(AddressMode(smp[D3DSAMP_ADDRESSV])));
        glSamplerParameteri(o, GL_TEXTURE_WRAP_R, static_cast<GLint>(AddressMode(smp[D3DSAMP_ADDRESSW])));
        const bool magLinear = smp[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR;
        const bool minLinear = smp[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
        GLenum minFilter;
        switch (smp[D3DSAMP_MIPFILTER]) {
        case D3DTEXF_POINT: minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST; break;
        case D3DTEXF_LINEAR:
        case D3DTEXF_ANISOTROPIC: minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR; break;
        default: minFilter = minLinear ? GL_LINEAR : GL_NEAREST; break;
        }
        glSamplerParameteri(o, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
        glSamplerParameteri(o, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
        if (m_caps.MaxAnisotropy > 1) {
            const bool aniso =
                smp[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || smp[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
            const float amount =
                aniso ? static_cast<float>(std::clamp<DWORD>(smp[D3DSAMP_MAXANISOTROPY], 1, m_caps.MaxAnisotropy))
                      : 1.0f;
            glSamplerParameterf(o, GL_TEXTURE_MAX_ANISOTROPY, amount);
        }
        glSamplerParameterf(o, GL_TEXTURE_LOD_BIAS, DwordToFloat(smp[D3DSAMP_MIPMAPLODBIAS]));
        glSamplerParameterf(o, GL_TEXTURE_MIN_LOD, static_cast<float>(smp[D3DSAMP_MAXMIPLEVEL]));
        float border[4];
        ColorToVec4(smp[D3DSAMP_BORDERCOLOR], border);
        glSamplerParameterfv(o, GL_TEXTURE_BORDER_COLOR, border);
        glBindSampler(s, o);
    }
}

// KX_GL_TRACE=1 reports GL errors around each draw (a development aid).
static void Check(const char* where) {
    static const bool trace = std::getenv("KX_GL_TRACE") != nullptr;
    if (!trace) return;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        std::fprintf(stderr, "GL error 0x%x at %s\n", e, where);
}

HRESULT GLDevice::BackendDraw(const DrawCall& call) {
    ScopedDriverAllocations driver;
    Check("before draw");
    if (m_windowBackBuffer && m_state.renderTarget == m_backBuffer && m_state.program &&
        m_placeReaders.count(m_state.program->backend.object))
        LeaveWindow();
    if (!BindTarget()) return D3DERR_INVALIDCALL;
    ApplyRasterState();
    Check("raster");
    const DWORD fvf = m_state.fvf;
    const bool points = call.type == D3DPT_POINTLIST;
    // The fixed-function vertex stage sizes points itself; a program's own, when it writes
    // gl_PointSize (a PSIZE output), else every point takes the point size state.
    const bool fixedVertices = !m_state.program || m_state.program->vertexSource.empty();
    if (points && (fixedVertices || m_state.program->writesPointSize)) {
        glEnable(GL_PROGRAM_POINT_SIZE);
    } else if (points) {
        glDisable(GL_PROGRAM_POINT_SIZE);
        glPointSize(std::max(PointSize(m_state, m_caps), 1e-3f));
    }
    if (m_state.program && (m_state.program->pixelSource.empty() || m_state.program->vertexSource.empty())) {
        const bool fixedPixels = m_state.program->pixelSource.empty();
        std::string failure;
        if (!fixedPixels) ActiveFixedFunctionLights(m_state, fvf, m_activeLights);
        FFProgram* stage =
            StageBesideProgram(fixedPixels ? GL_FRAGMENT_SHADER : GL_VERTEX_SHADER, fvf, points, &failure);
        if (!stage) return D3DERR_DRIVERINTERNALERROR;
        if (!m_pipeline) glCreateProgramPipelines(1, &m_pipeline);
        const GLuint own = m_state.program->backend.object;
        glUseProgramStages(m_pipeline, GL_VERTEX_SHADER_BIT, fixedPixels ? own : stage->program);
        glUseProgramStages(m_pipeline, GL_FRAGMENT_SHADER_BIT, fixedPixels ? stage->program : own);
        // A program made current would take the place of the pipeline.
        glUseProgram(0);
        glBindProgramPipeline(m_pipeline);
        if (fixedPixels) {
            SetPixelStageUniforms(*stage);
        } else {
            // The fixed-function uniforms are set as for a current program.
            glActiveShaderProgram(m_pipeline, stage->program);
            SetFixedFunctionUniforms(*stage, fvf);
        }
    } else if (m_state.program) {
        // Nothing of the pixel stage reaches the target while colour writes are off and no alpha
        // is tested: the rasteriser's depth alone is wanted.
        GLuint object = m_state.program->backend.object;
        if (m_state.rs[D3DRS_COLORWRITEENABLE] == 0 && !m_state.rs[D3DRS_ALPHATESTENABLE]) {
            if (auto depthOnly = m_depthOnlyPrograms.find(object); depthOnly != m_depthOnlyPrograms.end()) {
                object = depthOnly->second;
                ++g_depthOnlyProgramDraws;
            }
        }
        glUseProgram(object);
    } else {
        std::string failure;
        FFProgram* p = FixedFunctionProgram(fvf, points, &failure);
        if (!p) return D3DERR_DRIVERINTERNALERROR;
        glUseProgram(p->program);
        SetFixedFunctionUniforms(*p, fvf);
    }
    Check("program");
    ApplySamplers();
    Check("samplers");

    // Vertices.
    glBindVertexArray(m_vao);
    GLuint vbo = 0;
    GLintptr base = 0;
    if (call.vertexBuffer) {
        vbo = call.vertexBuffer->backend.object;
        base = call.vertexOffset;
    } else {
        vbo = m_scratchVertices;
        const std::size_t bytes = static_cast<std::size_t>(call.userVertexCount) * call.stride;
        glNamedBufferData(vbo, static_cast<GLsizeiptr>(bytes), call.userVertices, GL_STREAM_DRAW);
    }
    glBindBuffer(GL_ARRAY_BUFFER, vbo);
    for (GLuint i = 0; i <= kPointSizeAttribute; ++i) glDisableVertexAttribArray(i);
    GLintptr offset = base;
    auto attrib = [&](GLuint index, GLint size, GLenum type, GLboolean norm, GLintptr bytes) {
        glEnableVertexAttribArray(index);
        glVertexAttribPointer(index, size, type, norm, static_cast<GLsizei>(call.stride),
                              reinterpret_cast<const void*>(offset));
        offset += bytes;
    };
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: attrib(0, 3, GL_FLOAT, GL_FALSE, 12); break;
    case D3DFVF_XYZRHW:
    case D3DFVF_XYZW: attrib(0, 4, GL_FLOAT, GL_FALSE, 16); break;
    default:
        attrib(0, 3, GL_FLOAT, GL_FALSE, static_cast<GLintptr>(D3DFVFVertexSize(fvf & D3DFVF_POSITION_MASK)));
        break;
    }
    if (fvf & D3DFVF_NORMAL) attrib(1, 3, GL_FLOAT, GL_FALSE, 12);
    // A vertex's own point size reaches the fixed-function vertex stage; a program's vertex
    // stage reads streams by semantic, and no semantic stands for it.
    if ((fvf & D3DFVF_PSIZE) && fixedVertices)
        attrib(kPointSizeAttribute, 1, GL_FLOAT, GL_FALSE, 4);
    else if (fvf & D3DFVF_PSIZE)
        offset += 4;
    if (fvf & D3DFVF_DIFFUSE) attrib(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    if (fvf & D3DFVF_SPECULAR) attrib(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, 4);
    const UINT texCount = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    for (UINT i = 0; i < texCount && i < 8; ++i) {
        GLint size = 2;
        switch ((fvf >> (16 + 2 * i)) & 3) {
        case D3DFVF_TEXTUREFORMAT1: size = 1; break;
        case D3DFVF_TEXTUREFORMAT3: size = 3; break;
        case D3DFVF_TEXTUREFORMAT4: size = 4; break;
        default: break;
        }
        attrib(4 + i, size, GL_FLOAT, GL_FALSE, size * 4);
    }
    // Absent inputs read as D3D's defaults.
    glVertexAttrib4f(2, 1, 1, 1, 1);
    glVertexAttrib4f(3, 0, 0, 0, 0);

    Check("attributes");
    const GLenum mode = Primitive(call.type);
    if (call.indexed) {
        const GLenum type = call.indexFormat == D3DFMT_INDEX32 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT;
        const UINT size = call.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
        GLuint ibo;
        GLintptr first;
        if (call.indexBuffer) {
            ibo = call.indexBuffer->backend.object;
            first = static_cast<GLintptr>(call.startIndex) * size;
        } else {
            ibo = m_scratchIndices;
            glNamedBufferData(ibo, static_cast<GLsizeiptr>(call.indexCount) * size, call.userIndices, GL_STREAM_DRAW);
            first = 0;
        }
        glVertexArrayElementBuffer(m_vao, ibo);
        glDrawElementsBaseVertex(mode, static_cast<GLsizei>(call.indexCount), type,
                                 reinterpret_cast<const void*>(first), call.baseVertex);
    } else {
        glDrawArrays(mode, static_cast<GLint>(call.startVertex), static_cast<GLsizei>(call.vertexCount));
    }
    glBindVertexArray(0);
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_DRIVERINTERNALERROR;
}

std::uint64_t OpenGLDepthOnlyProgramDraws() { return g_depthOnlyProgramDraws; }

bool ProbeOpenGL(D3DCAPS9& caps, MultisampleLevels& multisample) {
    if (g_probed) {
        caps = g_probedCaps;
        multisample = ProbedMultisampleLevels();
        return g_probeResult;
    }
    g_probed = true;
    if (!InitVideo()) return false;
    ScopedDriverAllocations driver;
    SDL_Window* window = static_cast<SDL_Window*>(CreateGameWindow("", 16, 16, true, true));
    if (!window) return false;
    SDL_GLContext context = nullptr;
    if (MakeContext(window, context)) {
        GLint maxSize = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
        GLfloat pointSizes[2] = {1, 1};
        glGetFloatv(GL_POINT_SIZE_RANGE, pointSizes);
        GLfloat maxAniso = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY, &maxAniso);
        if (glGetError() != GL_NO_ERROR) maxAniso = 1;
        D3DCAPS9 c;
        c.DevCaps = D3DDEVCAPS_HWTRANSFORMANDLIGHT;
        c.TextureCaps = D3DPTEXTURECAPS_MIPMAP | D3DPTEXTURECAPS_CUBEMAP;
        c.MaxTextureWidth = c.MaxTextureHeight = static_cast<DWORD>(std::max(maxSize, 1));
        c.MaxAnisotropy = static_cast<DWORD>(std::max(1.0f, maxAniso));
        c.MaxTextureBlendStages = 4;
        c.MaxSimultaneousTextures = 8;
        c.MaxActiveLights = D3DMaxActiveLights;
        c.MaxPrimitiveCount = 0xFFFFF;
        c.MaxVertexIndex = 0xFFFFFF;
        c.MaxStreams = 1;
        c.MaxStreamStride = 255;
        c.VertexShaderVersion = D3DVS_VERSION(3, 0);
        c.PixelShaderVersion = D3DPS_VERSION(3, 0);
        c.NumSimultaneousRTs = 1;
        c.MaxPointSize = std::max(1.0f, pointSizes[1]);
        g_probedCaps = c;
        ProbeSampleCounts();
        g_probeResult = true;
        SDL_GL_DeleteContext(context);
    }
    DestroyGameWindow(window);
    caps = g_probedCaps;
    multisample = ProbedMultisampleLevels();
    return g_probeResult;
}

HRESULT CreateOpenGLDevice(HWND window, const D3DCAPS9& caps, const D3DPRESENT_PARAMETERS& params,
                           IDirect3DDevice9** out) {
    *out = nullptr;
    if (!InitVideo()) return D3DERR_NOTAVAILABLE;
    ScopedDriverAllocations driver;
    bool owns = false;
    SDL_Window* w = static_cast<SDL_Window*>(window ? window : params.hDeviceWindow);
    if (!w) {
        w = static_cast<SDL_Window*>(CreateGameWindow("", static_cast<int>(std::max(1u, params.BackBufferWidth)),
                                                      static_cast<int>(std::max(1u, params.BackBufferHeight)), true,
                                                      true));
        owns = true;
        if (!w) return D3DERR_NOTAVAILABLE;
    }
    SDL_GLContext context = nullptr;
    if (!MakeContext(w, context)) {
        if (owns) DestroyGameWindow(w);
        return D3DERR_NOTAVAILABLE;
    }
    auto* device = new GLDevice(w, owns, context, caps, params);
    const HRESULT hr = device->Setup();
    if (FAILED(hr)) {
        device->Release();
        return hr;
    }
    *out = device;
    return D3D_OK;
}

} // namespace Platform::GraphicsDetail
