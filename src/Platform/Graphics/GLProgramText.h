#pragma once
// What the OpenGL device adds to the text of a program's own vertex stage (internal to the
// graphics library). Text only: compiling the programs is the device's.

#include <string>

namespace Platform::GraphicsDetail {

struct ProgramVertexText {
    std::string text;
    // gl_Position is declared invariant: the stage computes the same positions whichever pixel
    // stage it is linked with (its own, or the empty one of a depth pass).
    bool invariantPosition = false;
};

// A program's vertex stage that ends as the fixed-function one does: after the stage's own main
// has run, however it returns, its point size is clamped to the range of the point size states
// (kx_PointSizeRange, when clampPointSize) and a vertex on a pixel centre moves to this API's
// side of it (kTopLeftRuleFunction, by the grid in kx_PixelGrid). The text's main is not looked
// for: a macro the compiler expands renames it, wherever and however it is written, and a main of
// the device's, appended, calls it. Every line of the text keeps its number, so the driver's
// messages still name the lines of the text the program was made from.
ProgramVertexText WithDeviceVertexEnd(const std::string& source, bool clampPointSize);

} // namespace Platform::GraphicsDetail
