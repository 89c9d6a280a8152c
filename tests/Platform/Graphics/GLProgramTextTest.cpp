// What the OpenGL device adds to a program's vertex stage, without OpenGL: where the invariance
// of the position can be declared (after every directive, where no condition can leave it out),
// and texts cut short or made of directives alone read without running past their end.

#include <gtest/gtest.h>

#include <string>

#include "Platform/Graphics/GLProgramText.h"

using namespace Platform::GraphicsDetail;

namespace {

TEST(ProgramVertexTextTest, ThePositionIsDeclaredInvariantOnTheFirstDeclarationsLineWhereNoConditionCanDropIt) {
    const struct {
        const char* shape;
        const char* source;
        const char* invariantBefore; // null: no invariance declared
    } rows[] = {
        {"plain", "#version 450 core\nvoid main() {}\n", "void main"},
        {"after an extension and a version continued over two lines",
         "#version 450 \\\ncore\n#extension GL_ARB_separate_shader_objects : enable\nlayout(location = 0) in vec4 p;\n",
         "layout"},
        {"after comments and a directive with a comment running over lines",
         "// #if\n#version 450 core\n#define A 1 /* #if\n */\n/* float x; */ float y;\n", "float y"},
        {"after a closed condition", "#version 450 core\n#ifdef A\n#define B\n#endif\nfloat y;\n", "float y"},
        {"a declaration under a condition", "#version 450 core\n#ifdef A\nfloat y;\n#endif\nvoid main() {}\n", nullptr},
        {"no declaration", "#version 450 core\n#define A\n", nullptr},
        {"an empty text", "", nullptr},
        {"an unterminated comment", "#version 450 core\n/* void main() {", nullptr},
        {"a lone '#'", "#", nullptr},
        {"a backslash at the end", "#version 450 core\\", nullptr},
        {"a backslash and a carriage return at the end", "#version 450 core\\\r", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.shape);
        const ProgramVertexText out = WithDeviceVertexEnd(row.source, false);
        EXPECT_EQ(out.invariantPosition, row.invariantBefore != nullptr);
        if (row.invariantBefore) {
            EXPECT_NE(out.text.find(std::string("invariant gl_Position; ") + row.invariantBefore), std::string::npos)
                << out.text;
        }
        // The device's main comes last, after the text's own.
        EXPECT_NE(out.text.find("#define main kx_VertexStage\n"), std::string::npos);
        EXPECT_EQ(out.text.rfind("void main() { kx_VertexStage(); "),
                  out.text.find("void main() { kx_VertexStage(); "));
    }
}

} // namespace
