#pragma once
// The fixed-function pipeline as GLSL (internal to the graphics library): the program text the
// OpenGL device generates for the state in force at a draw, and the compact key of every state
// that text depends on, by which the device finds the program again without generating it.
// Text only: compiling and caching the programs is the device's.

#include <string>
#include <vector>

#include "Platform/Graphics/DeviceCore.h"

namespace Platform::GraphicsDetail {

// The attribute slot a vertex's own point size (D3DFVF_PSIZE) feeds in the fixed-function vertex
// stage.
constexpr unsigned kPointSizeAttribute = 12;

// This API draws a pixel whose centre lies on a triangle's edge when the edge is the triangle's
// top or left one, never when it is its bottom or right one; GL leaves that to the implementation,
// and Mesa's draws the bottom edge's row instead of the top's. A quad whose edges lie on pixel
// centres (a layout scaled to 480 lines puts many there) would come out a row low, its last row
// sampling the texels just past its picture: the next picture of an atlas. So every vertex stage
// ends by moving a vertex that lies on a pixel centre, across or down, up or to the left by one
// step of the rasteriser's sub-pixel grid: the centre then lies on this API's side of every edge
// through it, whatever GL's rule, and the first row and column inside sample the picture's own
// texels. A vertex anywhere else keeps its position to the last bit. The GLSL function
// kx_TopLeftRule takes the clip position and the grid: the viewport's width and height and the
// step, in pixels.
extern const char* const kTopLeftRuleFunction;
// The statement that moves gl_Position so, with the grid from the vec3 uniform of that name.
std::string TopLeftRuleStatement(const char* grid);

// The lights a draw of this vertex format uses: the enabled ones in index order, at most
// D3DMaxActiveLights; none when lighting is off or the vertices are pre-transformed.
void ActiveFixedFunctionLights(const DeviceState& state, DWORD fvf, std::vector<DWORD>& lights);

// Replaces key with every state the generated text depends on, in a fixed order. Runs on every
// draw, so the caller keeps one buffer for it. points: the draw is a point list, whose vertex
// stage sizes its points and whose pixel stage, with point sprites on, reads the coordinates
// across each point in place of texture coordinate set 0.
void FixedFunctionKey(const DeviceState& state, DWORD fvf, const std::vector<DWORD>& lights, std::string& key,
                      bool points = false);

struct FixedFunctionSource {
    std::string vertex;
    std::string fragment;
};

// The vertex and fragment shaders (GLSL 4.50) that draw vertices of this format as the
// fixed-function pipeline would with this state and these active lights.
FixedFunctionSource GenerateFixedFunctionSource(const DeviceState& state, DWORD fvf, const std::vector<DWORD>& lights,
                                                bool points = false);

// The fragment shader of the fixed-function pixel stage behind a program's own vertex stage: it
// reads the vertex stage's varyings (vec4 at location 0 diffuse, 1 specular, 2 + n texture
// coordinate set n, 10 fog factor in x) where the generated vertex shader hands its own.
std::string GenerateFixedFunctionPixelStage(const DeviceState& state, bool points = false);

// The vertex shader of the fixed-function vertex stage before a program's own pixel stage: it
// hands the varyings at those locations (the coordinates of stage n at 2 + n, as the stage's
// coordinate index picks them).
std::string GenerateFixedFunctionVertexStage(const DeviceState& state, DWORD fvf, const std::vector<DWORD>& lights,
                                             bool points = false);

} // namespace Platform::GraphicsDetail
