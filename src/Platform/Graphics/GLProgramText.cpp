#include "Platform/Graphics/GLProgramText.h"

#include <cctype>
#include <cstddef>
#include <string>

#include "Platform/Graphics/GLFixedFunction.h"

namespace Platform::GraphicsDetail {
namespace {

// A reader of GLSL text as its preprocessor sees it: a backslash that ends a line joins the next
// line to it wherever it stands.
class GlslReader {
public:
    explicit GlslReader(const std::string& text) : m_text(text) {}

    std::size_t Place() {
        Join();
        return m_at;
    }
    bool AtEnd() { return Place() >= m_text.size(); }
    char Peek() { return AtEnd() ? '\0' : m_text[m_at]; }
    char PeekSecond() {
        const std::size_t first = Place();
        ++m_at;
        const char c = Peek();
        m_at = first;
        return c;
    }
    void Advance() {
        if (!AtEnd()) ++m_at;
    }

    // Skips spaces and comments (a comment stands for one space, the lines it spans included),
    // up to the next line's start unless withinLine. True when a line ended among them.
    bool SkipBlank(bool withinLine) {
        bool lineEnded = false;
        while (!AtEnd()) {
            const char c = Peek();
            if (c == '\n') {
                if (withinLine) return true;
                lineEnded = true;
                Advance();
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
                Advance();
            } else if (c == '/' && PeekSecond() == '/') {
                while (!AtEnd() && Peek() != '\n') Advance();
            } else if (c == '/' && PeekSecond() == '*') {
                Advance();
                Advance();
                while (!AtEnd() && !(Peek() == '*' && PeekSecond() == '/')) Advance();
                Advance();
                Advance();
            } else {
                break;
            }
        }
        return lineEnded;
    }

    // The name of the directive whose '#' stands here; the reader ends past its line.
    std::string Directive() {
        Advance();
        SkipBlank(true);
        std::string name;
        while (!AtEnd() && (std::isalnum(static_cast<unsigned char>(Peek())) || Peek() == '_')) {
            name += Peek();
            Advance();
        }
        while (!AtEnd()) {
            if (SkipBlank(true)) {
                Advance();
                break;
            }
            Advance();
        }
        return name;
    }

private:
    void Join() {
        while (m_at < m_text.size()) {
            if (m_text.compare(m_at, 2, "\\\n") == 0)
                m_at += 2;
            else if (m_text.compare(m_at, 3, "\\\r\n") == 0)
                m_at += 3;
            else
                return;
        }
    }

    const std::string& m_text;
    std::size_t m_at = 0;
};

// What stands before a text's first declaration: comments and directives only.
struct GlslOpening {
    std::size_t afterVersion = 0; // past the line of #version, 0 without one
    std::size_t firstDeclaration = std::string::npos;
    // The first declaration stands where every conditional directive before it has ended, and so
    // is compiled whatever their conditions.
    bool unconditional = false;
};

GlslOpening ReadOpening(const std::string& text) {
    GlslOpening opening;
    GlslReader reader(text);
    int conditionals = 0;
    // Each directive ends its line, so every '#' met here starts one.
    for (bool first = true;; first = false) {
        reader.SkipBlank(false);
        if (reader.AtEnd()) return opening;
        if (reader.Peek() != '#') break;
        const std::string name = reader.Directive();
        if (first && name == "version") opening.afterVersion = reader.Place();
        if (name == "if" || name == "ifdef" || name == "ifndef") ++conditionals;
        if (name == "endif") --conditionals;
    }
    opening.firstDeclaration = reader.Place();
    opening.unconditional = conditionals == 0;
    return opening;
}

// The number of the line a place of the text stands on, from 1.
std::size_t LineAt(const std::string& text, std::size_t at) {
    std::size_t line = 1;
    for (std::size_t i = 0; i < at && i < text.size(); ++i) line += text[i] == '\n';
    return line;
}

} // namespace

ProgramVertexText WithDeviceVertexEnd(const std::string& source, bool clampPointSize) {
    const GlslOpening opening = ReadOpening(source);
    ProgramVertexText out;
    std::string& t = out.text;
    // The macro stands right after #version, before anything a condition could leave out; the
    // line directive gives the next line its own number again.
    t.append(source, 0, opening.afterVersion);
    if (!t.empty() && t.back() != '\n') t += '\n';
    t += "#define main kx_VertexStage\n#line " + std::to_string(LineAt(source, opening.afterVersion)) + "\n";
    // Invariance must be declared before the first use of gl_Position and after the last
    // #extension, so it goes on the first declaration's line; where a condition might leave that
    // line out, the stage stays as it was written.
    std::size_t copied = opening.afterVersion;
    if (opening.firstDeclaration != std::string::npos && opening.unconditional) {
        t.append(source, copied, opening.firstDeclaration - copied);
        t += "invariant gl_Position; ";
        copied = opening.firstDeclaration;
        out.invariantPosition = true;
    }
    t.append(source, copied, std::string::npos);
    // Two line ends: a backslash ending the text joins only the first.
    t += "\n\n#undef main\nuniform vec3 kx_PixelGrid;\n";
    if (clampPointSize) t += "uniform vec2 kx_PointSizeRange;\n";
    t += kTopLeftRuleFunction;
    t += "\nvoid kx_VertexStage();\nvoid main() { kx_VertexStage(); ";
    if (clampPointSize) t += "gl_PointSize = clamp(gl_PointSize, kx_PointSizeRange.x, kx_PointSizeRange.y); ";
    t += TopLeftRuleStatement("kx_PixelGrid");
    t += "}\n";
    return out;
}

} // namespace Platform::GraphicsDetail
