// The declaration forms of the effect language as the parameters they make: names, types, array
// sizes and values, without a device.

#include "Platform/Effects/EffectParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Platform;

namespace {

struct Expected {
    const char* name;
    EffectType type;
    uint32_t rows, columns, elements;
    std::vector<float> value;
};

const ParsedParameter* Find(const ParsedEffect& e, const std::string& name) {
    for (const ParsedParameter& p : e.parameters)
        if (p.name == name) return &p;
    return nullptr;
}

} // namespace

TEST(EffectDeclarations, EachFormMakesTheParametersItNames) {
    const std::string text = R"(
typedef vector<float, 3> V3;
typedef float SCALE, WEIGHT;
static const int N = 2;
static const float HALF = N / 4.0;
texture t0, t1;
float a = 1, b, c = HALF;
matrix m;
vector v = {1, 2, 3, 4};
matrix<float, 2, 3> m23;
V3 d = {0, 1, 0};
WEIGHT w = 3;
float4 arr[N * 2];
float u[] = {1, 2, 3};
float2 pairs[] = { {1, 2}, float2(3, 4) };
int whole = 7 / 2;
float root = sqrt(4.0) + 1 / 2;
float3 dir = normalize(float3(0, 0, 5));
technique T { pass P { } }
)";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), e, error)) << error;
    const Expected cases[] = {
        {"t0", EffectType::Texture, 1, 1, 0, {}},
        {"t1", EffectType::Texture, 1, 1, 0, {}},
        {"a", EffectType::Float, 1, 1, 0, {1}},
        {"b", EffectType::Float, 1, 1, 0, {0}},
        {"c", EffectType::Float, 1, 1, 0, {0.5f}},
        {"m", EffectType::Float, 4, 4, 0, std::vector<float>(16, 0.0f)},
        {"v", EffectType::Float, 1, 4, 0, {1, 2, 3, 4}},
        {"m23", EffectType::Float, 2, 3, 0, std::vector<float>(6, 0.0f)},
        {"d", EffectType::Float, 1, 3, 0, {0, 1, 0}},
        {"w", EffectType::Float, 1, 1, 0, {3}},
        {"arr", EffectType::Float, 1, 4, 4, std::vector<float>(16, 0.0f)},
        {"u", EffectType::Float, 1, 1, 3, {1, 2, 3}},
        {"pairs", EffectType::Float, 1, 2, 2, {1, 2, 3, 4}},
        {"whole", EffectType::Int, 1, 1, 0, {3}},
        {"root", EffectType::Float, 1, 1, 0, {2}},
        {"dir", EffectType::Float, 1, 3, 0, {0, 0, 1}},
    };
    for (const Expected& x : cases) {
        SCOPED_TRACE(x.name);
        const ParsedParameter* p = Find(e, x.name);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->type, x.type);
        EXPECT_EQ(p->rows, x.rows);
        EXPECT_EQ(p->columns, x.columns);
        EXPECT_EQ(p->elements, x.elements);
        EXPECT_EQ(p->value, x.value);
    }
    // Statics and typedefs are the shaders' own, not parameters.
    EXPECT_EQ(Find(e, "N"), nullptr);
    EXPECT_EQ(Find(e, "V3"), nullptr);
}

TEST(EffectDeclarations, WhatCannotBeAParameterIsRefusedWithItsLine) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"float a[0];", "line 1: array size must be a whole number from 1 to 1024"},
        {"static const int N = 0;\nfloat a[N];", "line 2: array size must be a whole number from 1 to 1024"},
        {"float a[];", "line 1: the array 'a' has neither a size nor an initial value"},
        {"float2 a[] = {1, 2, 3};", "line 1: 'a' needs a whole number of 2-value elements"},
        {"float a[2][2];", "line 1: arrays of arrays are not supported here"},
        {"float a = 1 / 0;", "line 1: division by zero in a constant"},
        {"float a = 1, a = 2;", "line 1: parameter 'a' is declared twice"},
        {"unknown a;", "line 1: unknown type 'unknown'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string text = std::string(c.text) + "\ntechnique T { pass P { } }\n";
        ParsedEffect e;
        std::string error;
        EXPECT_FALSE(ParseEffect(text.data(), text.size(), e, error));
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
}

// A call in a static global's initial value is left to the entry point, which the compile
// statement's source then assigns first.
TEST(EffectDeclarations, StaticValuesThatCallFunctionsAreAssignedByTheEntryPoint) {
    const std::string text = "float4 Green() { return float4(0, 1, 0, 1); }\n"
                             "static const float4 g_a = Green(), g_b = 2;\n"
                             "float4 PS() : COLOR0 { return g_a * g_b; }\n"
                             "technique T { pass P { PixelShader = compile ps_2_0 PS(); } }\n";
    ParsedEffect e;
    std::string error;
    ASSERT_TRUE(ParseEffect(text.data(), text.size(), e, error)) << error;
    std::string source, entry;
    ASSERT_TRUE(ShaderSourceForCall(e, e.techniques[0].passes[0].states[0], source, entry, error)) << error;
    EXPECT_NE(entry, "PS");
    EXPECT_NE(source.find("static float4 g_a , g_b = 2;"), std::string::npos) << source;
    EXPECT_NE(source.find("g_a = Green();"), std::string::npos) << source;
}
