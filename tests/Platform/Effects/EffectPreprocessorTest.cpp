/*
 * Runs effect source through PreprocessEffect and ParseEffect and checks the result as text: Lines
 * reduces the output to trimmed non-blank lines joined by '|', so the blank lines that directives
 * leave behind drop out of the comparison. Files serves #include from an in-memory map through the
 * options' include callback. The tests cover macro expansion, conditional blocks, keeping each
 * output line at its input line number, and error messages with the line and file name. They also
 * cover limits that stop runaway input, and defines passed in by the caller.
 */
#include "Platform/Effects/EffectPreprocessor.h"
#include "Platform/Effects/EffectParser.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Platform;

namespace {

// The non-blank lines of the preprocessed text, each trimmed, joined by '|'.
std::string Lines(const std::string& text) {
    // Trims each line and skips empty ones. For example, "  a \n\nb" gives "a|b".
    std::string out;
    size_t start = 0;
    // The loop runs while start <= size, so text after the last '\n' is still read. If the text
    // ends in '\n', the last pass sees an empty line and adds nothing; start then moves past size
    // and the loop ends.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
        size_t b = 0;
        while (b < line.size() && (line[b] == ' ' || line[b] == '\t')) ++b;
        line = line.substr(b);
        if (!line.empty()) out += (out.empty() ? "" : "|") + line;
        start = end + 1;
    }
    return out;
}

// Include files keyed by the name exactly as written in the directive. A name not in the map makes
// the callback return false, which the preprocessor reports as "cannot open include file".
struct Files {
    std::map<std::string, std::string> files;
    EffectPreprocessOptions Options() const {
        EffectPreprocessOptions o;
        // The lambda captures this, so the Files object must outlive every use of the options it
        // returns.
        o.include = [this](const std::string& name, std::string& text) {
            auto it = files.find(name);
            if (it == files.end()) return false;
            text = it->second;
            return true;
        };
        return o;
    }
};

// The return value of PreprocessEffect is not used. Each test judges the call by the error string
// and the output text.
std::string Preprocess(const std::string& text, std::string& error, const EffectPreprocessOptions& options = {}) {
    std::string out;
    PreprocessEffect(text.data(), text.size(), options, out, error);
    return out;
}

} // namespace

TEST(EffectPreprocessor, ExpandsAndChoosesAsTheEraCompilersDid) {
    // Every text is preprocessed with default options and must give no error. lines is what Lines
    // makes of the output.
    struct Case {
        const char* name;
        const char* text;
        const char* lines; // non-blank output lines
    } cases[] = {
        {"object macro", "#define N 4\nfloat a[N];", "float a[4];"},
        {"macro of macros", "#define A B\n#define B 7\nint x = A;", "int x = 7;"},
        {"function macro", "#define MUL(a, b) ((a) * (b))\nfloat x = MUL(2, 3 + 1);", "float x = ((2) * (3 + 1));"},
        {"nested call argument", "#define F(x) x + 1\n#define G(y) F(y) * 2\nint v = G(F(1));",
         "int v = 1 + 1 + 1 * 2;"},
        {"parentheses in arguments", "#define P(a, b) a|b\nP(f(1, 2), (3, 4))", "f(1, 2)|(3, 4)"},
        {"name without call", "#define F(x) x\nint F;", "int F;"},
        {"self reference stops", "#define X X + 1\nint v = X;", "int v = X + 1;"},
        {"stringize", "#define S(x) #x\nstring s = S(a  +  b);", "string s = \"a + b\";"},
        {"paste", "#define CAT(a, b) a##b\nfloat CAT(light, 2);", "float light2;"},
        {"paste then expand", "#define light2 99\n#define CAT(a, b) a ## b\nint v = CAT(light, 2);", "int v = 99;"},
        {"variadic", "#define V(f, ...) f(__VA_ARGS__)\nV(g, 1, 2)", "g(1, 2)"},
        {"call over lines", "#define ADD(a, b) a + b\nint v = ADD(1,\n 2);\nint w;", "int v = 1 + 2;|int w;"},
        {"continued define", "#define LONG 1 + \\\n 2\nint v = LONG;", "int v = 1 +  2;"},
        {"comment in define", "#define N 3 // three\nint v = N;", "int v = 3;"},
        {"undef", "#define N 3\n#undef N\nint v = N;", "int v = N;"},
        {"ifdef", "#define Q\n#ifdef Q\nyes\n#else\nno\n#endif", "yes"},
        {"ifndef", "#ifndef Q\nyes\n#else\nno\n#endif", "yes"},
        {"if arithmetic", "#define L 3\n#if L * 2 > 5 && !(L == 4)\nyes\n#endif", "yes"},
        {"elif chain", "#define L 2\n#if L == 1\none\n#elif L == 2\ntwo\n#elif L == 2\nagain\n#else\nother\n#endif",
         "two"},
        {"defined forms", "#define A\n#if defined(A) && !defined B\nyes\n#endif", "yes"},
        {"unknown names are 0", "#if UNKNOWN\nno\n#else\nyes\n#endif", "yes"},
        {"hex and shifts", "#if (0x10 >> 2) == 4 && (1 << 3) == 8 && 7 % 4 == 3\nyes\n#endif", "yes"},
        {"ternary", "#if (1 ? 0 : 1)\nno\n#else\nyes\n#endif", "yes"},
        {"nested skipped blocks", "#if 0\n#if 1\nno\n#else\nno\n#endif\n#bogus\n#endif\nyes", "yes"},
        {"pragma dropped", "#pragma pack_matrix(row_major)\nfloat4 v;", "float4 v;"},
        {"strings untouched", "#define N 4\nstring s = \"N\";", "string s = \"N\";"},
        {"an escaped quote ends no string", "#define N 4\nstring s = \"say \\\"N\\\" // N\"; int v = N;",
         "string s = \"say \\\"N\\\" // N\"; int v = 4;"},
        {"stringize quotes and backslashes", "#define S(x) #x\nstring s = S(\"a\\\\b\" c);",
         "string s = \"\\\"a\\\\\\\\b\\\" c\";"},
        {"comments untouched by macros", "#define N 4\n/* N\n N */ int v = N;", "int v = 4;"},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::string out = Preprocess(c.text, error);
        EXPECT_EQ(error, "") << c.name;
        EXPECT_EQ(Lines(out), c.lines) << c.name;
    }
}

TEST(EffectPreprocessor, KeepsEveryLineInItsPlace) {
    std::string error;
    const std::string text = "#define A 1\n/* two\nlines */\n#if A\nfour\n#endif\nsix \\\n seven\neight";
    const std::string out = Preprocess(text, error);
    ASSERT_EQ(error, "");
    // Line i of the output is line i of the input.
    std::vector<std::string> lines;
    size_t s = 0;
    // Only lines ended by '\n' are collected, so a count of 9 also requires the output to end with
    // a newline after "eight".
    for (size_t e; (e = out.find('\n', s)) != std::string::npos; s = e + 1) lines.push_back(out.substr(s, e - s));
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[4], "four");
    EXPECT_EQ(lines[6], "six  seven");
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8], "eight");
}

TEST(EffectPreprocessor, RefusesWithTheLineAndTheFile) {
    // error is the whole expected message. It carries a file name only once #line has named one;
    // otherwise it starts with "line N: ".
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    } cases[] = {
        {"error directive", "\n\n#error quality 3 is not built", "line 3: #error quality 3 is not built"},
        {"unknown directive", "#frobnicate", "line 1: unknown preprocessor directive '#frobnicate'"},
        {"open if", "int a;\n#if 1\nint b;", "line 2: #if without #endif"},
        {"endif alone", "#endif", "line 1: #endif without #if"},
        {"else twice", "#if 1\n#else\n#else\n#endif", "line 3: #else after #else"},
        {"division by zero", "#if 1 / 0\n#endif", "line 1: division by zero in #if"},
        {"shift too far", "#if 1 << 99\n#endif", "line 1: shift by 99 in #if"},
        {"float in if", "#if 1.5\n#endif", "line 1: '1.5' is not an integer in #if"},
        {"wrong argument count", "#define F(a, b) a\nF(1)", "line 2: macro 'F' takes 2 arguments, not 1"},
        {"open call", "#define F(a) a\nF(1", "line 2: the call of macro 'F' has no ')'"},
        {"missing include", "\n#include \"nothing.fxh\"", "line 2: cannot open include file \"nothing.fxh\""},
        {"open comment", "int a; /* never\nclosed", "line 1: unterminated comment"},
        {"line directive moves numbers", "#line 40\n#error here", "line 40: #error here"},
        {"line directive's file name never closed", "#line 40 \"open \\\"\n", "line 1: bad #line file name"},
        {"line directive names a file written with escapes",
         "#line 40 \"C:\\\\My Shaders\\\\a \\\"quoted\\\" name.fx\"\n#error here",
         "C:\\My Shaders\\a \"quoted\" name.fx, line 40: #error here"},
    };
    for (const Case& c : cases) {
        std::string error;
        Preprocess(c.text, error);
        EXPECT_EQ(error, c.error) << c.name;
    }
}

TEST(EffectPreprocessor, IncludesNameTheirFileInErrorsAndLines) {
    Files f;
    f.files["lights.fxh"] = "#define LIGHTS 3\nfloat4 lightColour[LIGHTS];\n";
    f.files["broken.fxh"] = "\n\n#error the broken header\n";
    f.files["bad.fxh"] = "float4 a;\nfloat4 b = ;\n";
    f.files["self.fxh"] = "#include \"self.fxh\"\n";
    std::string error;
    const std::string out = Preprocess("#include \"lights.fxh\"\nint n = LIGHTS;", error, f.Options());
    EXPECT_EQ(error, "");
    EXPECT_EQ(Lines(out), "#line 1 \"lights.fxh\"|float4 lightColour[3];|#line 2 \"\"|int n = 3;");

    Preprocess("int a;\n#include \"broken.fxh\"", error, f.Options());
    EXPECT_EQ(error, "broken.fxh, line 3: #error the broken header");

    // A file that includes itself stops at the nesting limit of 16 files instead of recursing
    // without end.
    Preprocess("#include \"self.fxh\"", error, f.Options());
    EXPECT_NE(error.find("nests more than 16 files deep"), std::string::npos) << error;

    // The parser counts lines through the include too.
    ParsedEffect parsed;
    const std::string text = "float4 x;\n#include \"bad.fxh\"\ntechnique T { pass { } }";
    EXPECT_FALSE(ParseEffect(text.data(), text.size(), f.Options(), parsed, error));
    EXPECT_EQ(error.rfind("bad.fxh, line 2: ", 0), 0u) << error;
    const std::string after = "\n#include \"lights.fxh\"\n\nfloat4 y = ;\ntechnique T { pass { } }";
    EXPECT_FALSE(ParseEffect(after.data(), after.size(), f.Options(), parsed, error));
    EXPECT_EQ(error.rfind("line 4: ", 0), 0u) << error;
    // An include's name is as written, backslashes and all, as the file's name in messages.
    f.files["sub\\bad.fxh"] = f.files["bad.fxh"];
    const std::string below = "#include \"sub\\bad.fxh\"\ntechnique T { pass { } }";
    EXPECT_FALSE(ParseEffect(below.data(), below.size(), f.Options(), parsed, error));
    EXPECT_EQ(error.rfind("sub\\bad.fxh, line 2: ", 0), 0u) << error;
}

TEST(EffectPreprocessor, HostileFilesStopQuickly) {
    std::string error;
    // Each level doubles the one below: 2^40 tokens unless the work is bounded.
    std::string bomb = "#define L0 x\n";
    for (int i = 1; i <= 40; ++i)
        bomb += "#define L" + std::to_string(i) + " L" + std::to_string(i - 1) + " L" + std::to_string(i - 1) + "\n";
    bomb += "L40\n";
    Preprocess(bomb, error);
    EXPECT_NE(error.find("macro expansion is too large"), std::string::npos) << error;

    // 5000 opening parentheses in one #if expression must hit the nesting limit.
    std::string deep = "#if ";
    for (int i = 0; i < 5000; ++i) deep += "(";
    deep += "1\n#endif\n";
    Preprocess(deep, error);
    EXPECT_NE(error.find("nests too deep"), std::string::npos) << error;

    // M0 expands to M1, M1 to M2, and so on up to M1000, which is never defined: a chain 1000
    // macros deep that must trip the limit on expansion depth.
    std::string chain;
    for (int i = 0; i < 1000; ++i) chain += "#define M" + std::to_string(i) + " M" + std::to_string(i + 1) + "\n";
    chain += "M0\n";
    Preprocess(chain, error);
    EXPECT_NE(error.find("expand more than"), std::string::npos) << error;
}

TEST(EffectPreprocessor, MacrosFromTheCallerAndTheParser) {
    EffectPreprocessOptions options;
    // With QUALITY defined as 2, the test QUALITY > 1 holds and the red colour {1, 0, 0, 1} is
    // kept.
    options.defines.push_back({"QUALITY", "2"});
    const std::string text = R"(
#if QUALITY > 1
float4 colour = {1, 0, 0, 1};
#else
float4 colour = {0, 1, 0, 1};
#endif
technique T { pass { } }
)";
    ParsedEffect parsed;
    std::string error;
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), options, parsed, error)) << error;
    ASSERT_EQ(parsed.parameters.size(), 1u);
    EXPECT_EQ(parsed.parameters[0].value, (std::vector<float>{1, 0, 0, 1}));
    // Without the macro the other branch holds.
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), parsed, error)) << error;
    EXPECT_EQ(parsed.parameters[0].value, (std::vector<float>{0, 1, 0, 1}));
}
