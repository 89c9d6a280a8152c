// The sky's update: the sphere it builds, the keyframe rates, the values it hands to the
// renderer, the overcast tint and the weather cycle, with the step the game uses (0) and others.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "DynamicSky/SkyFixture.h"
#include "Platform/Math/D3DXMath.h"
#include "Platform/System/Random.h"
#include "support/Near.h"
#include "support/TestDevices.h"

using namespace skytest;

namespace {

constexpr float kRadiansPerDegree = 0.017453292f;

// Fixture that loads skies from specs through the SkyFixture helpers and reads values back from
// the recording device.
class SkyUpdate : public SkyFixture {
protected:
    // A sky with two layers and the given phases.
    std::unique_ptr<CPDynamicSky> SkyWithPhases(const std::vector<PhaseSpec>& phases, SkySpec spec = SkySpec()) {
        // The weather file is written before LoadSky runs, so the phases are already on disk when
        // the sky loads.
        WriteCloudFile("weather.txt", WeatherText(phases));
        return LoadSky(spec);
    }
    // Both keyframes get the same angles (90 and 120 degrees), effect choices (1 for layer 0, 0
    // for layer 1), scales (1 and 2) and no texture advance. With no difference between keyframes,
    // every layer rate stays zero unless a test changes one keyframe.
    static SkySpec TwoLayers() {
        SkySpec spec;
        spec.layers = {SkyLayerSpec(), SkyLayerSpec()};
        for (SkyKeySpec& k : spec.keys) {
            k.angles = {90.0f, 120.0f};
            k.effects = {1, 0};
            k.scales = {1.0f, 2.0f};
            k.advance = {0, 0};
        }
        return spec;
    }
    // Reads a render state from the fake device; v starts at 0, so a state that was never set
    // reads as 0.
    DWORD State(D3DRENDERSTATETYPE state) const {
        DWORD v = 0;
        render->GetDevice()->GetRenderState(state, &v);
        return v;
    }
};

// Radius 10 and 8 segments give n / 2 + 1 = 5 rows of n + 1 = 9 vertices, which is 45. The index
// count is 4 bands × 8 columns × 2 triangles × 3 = 192 = 3 × 8 × 8.
TEST_F(SkyUpdate, SphereOfEightSegments) {
    CPDynamicSky sky;
    const D3DXVECTOR3 centre(0, 0, 0);
    sky.BuildSphere(10.0f, 8, 1.0f, centre);
    const std::vector<SPVertex>& v = sky.GetSourceVertices();
    ASSERT_EQ(v.size(), 5u * 9u); // (n / 2 + 1) rows of n + 1
    ASSERT_EQ(sky.GetIndices().size(), 3u * 8u * 8u);
    // Row 0 is the pole below, the last row the pole above.
    for (int j = 0; j <= 8; ++j) {
        // Every vertex of row 0 (indices 0 to 8) sits at the lower pole (0, 0, -10), and every
        // vertex of row 4 (starting at 4 × 9 = 36) sits at the upper pole.
        EXPECT_TRUE(kxtest::Near(D3DXVECTOR3(v[j].x, v[j].y, v[j].z), D3DXVECTOR3(0, 0, -10), 1e-4f)) << j;
        EXPECT_TRUE(kxtest::Near(D3DXVECTOR3(v[36 + j].x, v[36 + j].y, v[36 + j].z), D3DXVECTOR3(0, 0, 10), 1e-4f));
    }
    // The horizon row: on the circle, u from 0 to 2, v 0.
    const SPVertex& h = v[2 * 9 + 2];
    // Vertex 2 × 9 + 2 is row 2, the middle of the five rows, at column 2 of 8, a quarter turn
    // round the circle, so it lies at (0, 10, 0).
    EXPECT_NEAR(h.x, 0.0f, 1e-4f);
    EXPECT_NEAR(h.y, 10.0f, 1e-4f);
    EXPECT_NEAR(h.z, 0.0f, 1e-4f);
    // u runs from 0 to 2 across the 8 columns, so column 2 has 2 / 8 × 2 = 0.5.
    EXPECT_FLOAT_EQ(h.tu, 0.5f);
    EXPECT_FLOAT_EQ(h.tv, 0.0f);
    // Column 8 repeats column 0's position but ends the u range at 2, so the texture does not wrap
    // back at the seam.
    EXPECT_FLOAT_EQ(v[8].tu, 2.0f);
    // The expected value works out to -2/3 × 1.5 = -1 for the lower pole.
    EXPECT_FLOAT_EQ(v[0].tv, -2.0f / 3.0f * 1.5f);
    // The dot product of normal and position equals -10 only when the normal has unit length and
    // points straight at the centre of this radius-10 sphere.
    for (const SPVertex& s : v) {
        // Normals point inward.
        EXPECT_NEAR(s.nx * s.x + s.ny * s.y + s.nz * s.z, -10.0f, 1e-3f);
        // Before any update colours it, each source vertex carries alpha 0x80 over white.
        EXPECT_EQ(s.diffuse, 0x80FFFFFFu);
    }
    // The first band's two triangles.
    const std::vector<std::uint16_t> first(sky.GetIndices().begin(), sky.GetIndices().begin() + 6);
    // The first quad joins vertices 0 and 1 of row 0 with vertices 9 and 10 of row 1, and is split
    // into the triangles (0, 9, 10) and (0, 10, 1).
    EXPECT_EQ(first, (std::vector<std::uint16_t>{0, 9, 10, 0, 10, 1}));
    EXPECT_EQ(sky.GetIndices().back(), 35); // last band, k = 7: d + 1 = 7 + 3 * 9 + 1
}

// Zero and negative counts build nothing, and 4 segments give 3 rows of 5 vertices. Counts of 400
// and above are refused and must leave a log line.
TEST_F(SkyUpdate, SphereGuards) {
    const struct {
        int n;
        std::size_t vertices;
    } cases[] = {{0, 0}, {-8, 0}, {4, 3u * 5u}, {400, 0}, {2000000000, 0}};
    for (const auto& c : cases) {
        CPDynamicSky sky;
        log->Clear();
        sky.BuildSphere(10.0f, c.n, 1.0f, D3DXVECTOR3(0, 0, 0));
        EXPECT_EQ(sky.GetSourceVertices().size(), c.vertices) << c.n;
        // Only the large counts are checked for a log line; zero and negative counts may be
        // refused without one.
        if (c.n >= 400) {
            EXPECT_FALSE(log->Lines().empty()) << c.n;
        }
    }
}

TEST_F(SkyUpdate, ASegmentCountAtTheIntegerLimitDrawsNoSphere) {
    // The lowest int is written as -2147483647 - 1 because the literal 2147483648 does not fit in
    // an int.
    for (int n : {2147483647, -2147483647 - 1, 401}) {
        SkySpec spec;
        spec.segments = n;
        auto sky = LoadSky(spec);
        ASSERT_TRUE(sky->IsLoaded()) << n;
        EXPECT_TRUE(sky->GetSourceVertices().empty()) << n;
        // The recorded calls are cleared so that Count sees only the draws of this Update and
        // Advance.
        Control()->ClearCalls();
        sky->Update(0.016f);
        sky->Advance(0.0f, 1.0f);
        // Only the layer draws (two passes of effect B, twice).
        EXPECT_EQ(Count("DrawIndexedPrimitive"), 4u) << n;
    }
}

// Each rate is (next keyframe − current) / duration. For stops[0], ((30, 20, 0) − (10, 20, 30)) /
// 10 = (2, 0, -3). For the sun, ((200, 50, 100) − (100, 100, 100)) / 10 = (10, -5, 0). For alpha,
// (200 − 100) / 10 = 10. For layer 0's scale, (3 − 1) / 10 = 0.2.
TEST_F(SkyUpdate, KeyframeRatesAndLayerChoices) {
    SkySpec spec = TwoLayers();
    spec.layers[1].textures = {"data\\textures\\a.tga", "data\\textures\\b.tga", "data\\textures\\c.tga"};
    spec.keys[0].duration = 10.0f;
    spec.keys[0].stops = {{10, 20, 30}, {100, 110, 120}};
    spec.keys[1].stops = {{30, 20, 0}, {100, 110, 220}};
    spec.keys[0].sun = D3DXVECTOR3(100, 100, 100);
    spec.keys[1].sun = D3DXVECTOR3(200, 50, 100);
    spec.keys[0].alpha = 100.0f;
    spec.keys[1].alpha = 200.0f;
    spec.keys[1].fogEnd = 900.0f;
    spec.keys[1].scales = {3.0f, 2.0f};
    spec.keys[1].effects = {0, 5};
    spec.keys[1].advance = {0, 1};
    auto sky = LoadSky(spec);
    const SkyKeyframe& r = sky->GetRates();
    EXPECT_TRUE(kxtest::Near(r.stops[0], D3DXVECTOR3(2, 0, -3)));
    EXPECT_TRUE(kxtest::Near(r.stops[1], D3DXVECTOR3(0, 0, 10)));
    EXPECT_TRUE(kxtest::Near(r.sun, D3DXVECTOR3(10, -5, 0)));
    EXPECT_FLOAT_EQ(r.alpha, 10.0f);
    EXPECT_FLOAT_EQ(r.fogEnd, 40.0f);
    EXPECT_FLOAT_EQ(r.layerScales[0], 0.2f);
    // Both keyframes keep layer 0 at 90 degrees, so its angle rate is zero.
    EXPECT_NEAR(r.layerAngles[0], 0.0f, 1e-6f);
    // Keyframe 0: layer 0 uses effect B, layer 1 effect A; no texture advance.
    EXPECT_EQ(sky->GetLayers()[0]->GetEffectChoice(), 1);
    EXPECT_EQ(sky->GetLayers()[1]->GetEffectChoice(), 0);
    EXPECT_EQ(sky->GetLayers()[1]->GetTextureIndex(), 0);

    // With a step the keyframe runs out and the next one begins: choices and the texture advance.
    sky->Advance(0.0f, 10.5f);
    EXPECT_EQ(sky->GetKeyframeIndex(), 1);
    EXPECT_EQ(sky->GetLayers()[0]->GetEffectChoice(), 0);
    EXPECT_EQ(sky->GetLayers()[1]->GetEffectChoice(), 5);
    UINT passes = 0;
    ASSERT_NE(sky->GetLayers()[1]->GetEffect(), nullptr);
    sky->GetLayers()[1]->GetEffect()->Begin(&passes, 0);
    sky->GetLayers()[1]->GetEffect()->End();
    EXPECT_EQ(passes, 2u); // any choice but 0 is effect B (two passes)
    // Layer 1's advance flag in keyframe 1 moves it from the first of its three textures to the
    // second.
    EXPECT_EQ(sky->GetLayers()[1]->GetTextureIndex(), 1);
}

// Keyframe 1 is the last of the two, so its 330 degrees is held as 330 − 360 = -30 degrees.
// Heading to keyframe 0's 30 degrees is then +60 degrees over 5 s, about 0.209 rad/s, rather than
// a turn of -300 degrees.
TEST_F(SkyUpdate, TheLastKeyframeWrapsItsAnglesByAFullTurn) {
    SkySpec spec;
    spec.startKeyframe = 1;
    spec.keys[0].angles = {30.0f};
    spec.keys[1].angles = {330.0f};
    spec.keys[1].duration = 5.0f;
    auto sky = LoadSky(spec);
    EXPECT_NEAR(sky->GetCurrent().layerAngles[0], 330.0f * kRadiansPerDegree - 6.2831855f, 1e-5f);
    // Onward to 30 degrees: 60 degrees over 5 seconds, the same way round.
    EXPECT_NEAR(sky->GetRates().layerAngles[0], 60.0f * kRadiansPerDegree / 5.0f, 1e-5f);
}

// Update with step 0 leaves the keyframe values, keyframe timer and ramp untouched. The weather
// clock still gains 10 × 0.5 × 4 = 20 s.
TEST_F(SkyUpdate, StepZeroRestsWhileTheWeatherClockRuns) {
    SkySpec spec;
    spec.keys[1].stops = {{110, 120, 130}, {100, 110, 120}};
    auto sky = SkyWithPhases({PhaseSpec(), PhaseSpec()}, spec);
    const SkyKeyframe before = sky->GetCurrent();
    for (int i = 0; i < 10; ++i) sky->Update(0.5f);
    EXPECT_TRUE(kxtest::Near(sky->GetCurrent().stops[0], before.stops[0]));
    EXPECT_FLOAT_EQ(sky->GetKeyframeTimer(), 0.0f);
    EXPECT_FLOAT_EQ(sky->GetRamp(), 0.0f);
    EXPECT_EQ(sky->GetKeyframeIndex(), 0);
    EXPECT_FLOAT_EQ(sky->GetPhaseTimer(), 10 * 0.5f * 4.0f); // frame time x time scale

    // A step moves every value by its rate.
    sky->Advance(0.0f, 2.0f);
    // Advance's step moves the current values along the keyframe rates and adds the same 2 s to
    // the keyframe timer.
    EXPECT_TRUE(kxtest::Near(sky->GetCurrent().stops[0], D3DXVECTOR3(30, 40, 50), 1e-4f));
    EXPECT_FLOAT_EQ(sky->GetKeyframeTimer(), 2.0f);
}

// A negative duration has already run out, so even a zero-length Update moves on to keyframe 1.
TEST_F(SkyUpdate, NegativeDurationIsLeftOnTheNextUpdateAndZeroDurationHasNoRates) {
    SkySpec spec;
    spec.keys[0].duration = -1.0f;
    auto sky = LoadSky(spec);
    sky->Update(0.0f);
    EXPECT_EQ(sky->GetKeyframeIndex(), 1);
    SkySpec still;
    still.keys[0].duration = 0.0f;
    still.keys[1].stops = {{200, 200, 200}, {0, 0, 0}};
    // The second sky is loaded under its own file name so the two loads stay separate.
    auto zero = LoadSky(still, "skyscape2.txt");
    // With a zero duration, the rates are left at zero; the isfinite check rules out a division by
    // zero.
    EXPECT_TRUE(kxtest::Near(zero->GetRates().stops[0], D3DXVECTOR3(0, 0, 0)));
    EXPECT_FLOAT_EQ(zero->GetRates().layerAngles[0], 0.0f);
    EXPECT_TRUE(std::isfinite(zero->GetRates().sun.x));
}

// The overcast target puts the chosen channel's value in the third component and that value minus
// 20, floored at 0, in the first two. So 20 gives 0, 21 gives 1, 0 gives 0 and 255 gives 235.
TEST_F(SkyUpdate, OvercastTargetsFromTheChosenChannel) {
    const struct {
        float component;
        float grey;
    } cases[] = {{20, 0}, {21, 1}, {0, 0}, {255, 235}};
    for (const auto& c : cases) {
        SkySpec spec;
        spec.keys[0].overcastChannel = 3; // blue
        spec.keys[0].stops = {{7, 8, c.component}, {1, 2, 3}};
        spec.keys[0].fog = D3DXVECTOR3(c.component, 0, 0);
        spec.keys[0].overcastChannel = 3;
        PhaseSpec overcast;
        overcast.overcast = 1;
        auto sky = SkyWithPhases({overcast}, spec);
        sky->Update(0.0f);
        EXPECT_TRUE(kxtest::Near(sky->GetOvercastTargets().stops[0], D3DXVECTOR3(c.grey, c.grey, c.component)))
            << c.component;
        // The fog's blue channel is 0: its target is black.
        EXPECT_TRUE(kxtest::Near(sky->GetOvercastTargets().fog, D3DXVECTOR3(0, 0, 0)));
    }
    // Red as the channel.
    SkySpec red;
    // Channel 1 is red: 50 gives grey 50 − 20 = 30, and 50 lands in the third component, giving
    // (30, 30, 50).
    red.keys[0].overcastChannel = 1;
    red.keys[0].stops = {{50, 8, 9}, {1, 2, 3}};
    PhaseSpec overcast;
    overcast.overcast = 1;
    auto sky = SkyWithPhases({overcast}, red);
    sky->Update(0.0f);
    EXPECT_TRUE(kxtest::Near(sky->GetOvercastTargets().stops[0], D3DXVECTOR3(30, 30, 50)));
}

// After the step each colour channel is held to 0..255: the sun's 300 stays at 255, the fall
// toward -1000 stops at 0, and alpha rising from 250 toward 400 stops at 255.
TEST_F(SkyUpdate, ColoursAreClampedToTheByteRange) {
    SkySpec spec;
    spec.keys[0].brighten = 1;
    spec.keys[0].sun = D3DXVECTOR3(300, 10, 100);
    spec.keys[1].sun = D3DXVECTOR3(0, -1000, 100);
    spec.keys[0].alpha = 250.0f;
    spec.keys[1].alpha = 400.0f;
    auto sky = LoadSky(spec);
    sky->Advance(0.0f, 1.0f);
    EXPECT_TRUE(kxtest::Near(sky->GetCurrent().sun, D3DXVECTOR3(255, 0, 190)));
    EXPECT_FLOAT_EQ(sky->GetCurrent().alpha, 255.0f);
}

// The light value becomes a byte (anything from 1 up gives 255, 0.5 gives 128, 0.002 gives 1,
// 0.001 and below give 0), and each light channel is that byte over 256.
TEST_F(SkyUpdate, SunLightBytesAndTheLightList) {
    const struct {
        float value;
        float expected;
    } cases[] = {{1.0f, 255.0f / 256.0f}, {2.0f, 255.0f / 256.0f}, {0.5f, 128.0f / 256.0f}, {0.0f, 0.0f},
                 {-1.0f, 0.0f},           {0.001f, 0.0f},          {0.002f, 1.0f / 256.0f}};
    for (const auto& c : cases) {
        Control()->ClearCalls();
        SetSkySunLight(D3DXVECTOR3(0, 0, -2), c.value, 1.0f, 0.0f, 1.0f);
        const D3DLIGHT9& sun = sunWorld.sun;
        EXPECT_FLOAT_EQ(sun.Diffuse.r, c.expected) << c.value;
        EXPECT_FLOAT_EQ(sun.Specular.r, c.expected) << c.value;
        // The third argument, 1.0, gives byte 255, so green is 255 / 256 = 0.99609375.
        EXPECT_FLOAT_EQ(sun.Diffuse.g, 0.99609375f);
        EXPECT_FLOAT_EQ(sun.Diffuse.b, 0.0f);
        EXPECT_FLOAT_EQ(sun.Diffuse.a, 0.0f);
        // The direction (0, 0, -2) is normalised to unit length.
        EXPECT_FLOAT_EQ(sun.Direction.z, -1.0f);
        // Into the list and up to the device at once: the renderer keeps it as its sun.
        EXPECT_EQ(Count("SetLight"), 1u);
        EXPECT_FLOAT_EQ(render->GetSunLight().Diffuse.r, c.expected);
    }
    // Without a level there is no record to write; the renderer still uploads its list.
    sunWorld.level = false;
    sunWorld.sun.Diffuse.r = 0.25f;
    SetSkySunLight(D3DXVECTOR3(1, 0, 0), 1, 1, 1, 1);
    EXPECT_FLOAT_EQ(sunWorld.sun.Diffuse.r, 0.25f);
}

// Ambient channels are truncated and only their low 8 bits are kept: 300 gives 300 & 0xFF = 0x2C,
// 128.9 gives 0x80 and 1.2 gives 0x01, under alpha 0xFF. The vector keeps the unrounded values
// over 255.
TEST_F(SkyUpdate, AmbientAndFogPacking) {
    SetSkyAmbient(300.7f, 128.9f, 1.2f);
    EXPECT_EQ(render->GetAmbientColour(), 0xFF2C8001u); // 300 keeps its low 8 bits
    EXPECT_TRUE(kxtest::Near(render->GetAmbientVector(), D3DXVECTOR4(300.7f / 255, 128.9f / 255, 1.2f / 255, 1)));
    EXPECT_EQ(State(D3DRS_AMBIENT), 0xFF2C8001u);
    // Fog is packed the same way, (10.5, 20, 30.9) giving 0x0A, 0x14, 0x1E, while the fog start
    // and end go to the device as raw float bits.
    SetSkyFog(10.5f, 20.0f, 30.9f, 100.0f, 500.0f);
    EXPECT_EQ(render->fogColour, 0xFF0A141Eu);
    EXPECT_EQ(State(D3DRS_FOGCOLOR), 0xFF0A141Eu);
    EXPECT_EQ(State(D3DRS_FOGSTART), kxtest::FloatBits(100.0f));
    EXPECT_EQ(State(D3DRS_FOGEND), kxtest::FloatBits(500.0f));
    // Values no conversion may meet.
    SetSkyAmbient(std::nanf(""), 1e30f, -1e30f);
    SetSkyFog(std::nanf(""), 1e30f, -5.0f, 0.0f, 1.0f);
    EXPECT_EQ(render->fogColour >> 24, 0xFFu);
}

// One Update passes the keyframe's ambient (50, 60, 70) = 0xFF323C46, its fog (100, 150, 200) =
// 0xFF6496C8 and its sun bytes over 256 to the renderer.
TEST_F(SkyUpdate, TheUpdateHandsOverAndDraws) {
    SkySpec spec = TwoLayers();
    spec.keys[0].ambient = D3DXVECTOR3(50, 60, 70);
    spec.keys[0].fog = D3DXVECTOR3(100, 150, 200);
    spec.keys[0].sun = D3DXVECTOR3(255, 128, 0);
    spec.keys[0].alpha = 200.0f;
    auto sky = LoadSky(spec);
    Control()->ClearCalls();
    sky->Update(0.016f);
    EXPECT_EQ(render->GetAmbientColour(), 0xFF323C46u);
    EXPECT_EQ(render->fogColour, 0xFF6496C8u);
    EXPECT_FLOAT_EQ(sunWorld.sun.Diffuse.r, 255.0f / 256.0f);
    EXPECT_FLOAT_EQ(sunWorld.sun.Diffuse.g, 128.0f / 256.0f);
    // The sun shines from layer 0 toward the centre.
    D3DXVECTOR3 toCentre = -sky->GetLayers()[0]->worldPosition;
    D3DXVec3Normalize(&toCentre, &toCentre);
    EXPECT_TRUE(kxtest::Near(D3DXVECTOR3(sunWorld.sun.Direction.x, sunWorld.sun.Direction.y, sunWorld.sun.Direction.z),
                             toCentre, 1e-5f));
    // Sphere (one pass) and two layers (B: two passes, A: one), then the depth clear last.
    EXPECT_EQ(Count("DrawIndexedPrimitive"), 4u);
    const auto names = CallNames();
    std::size_t lastDraw = 0, clear = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == "DrawIndexedPrimitive") lastDraw = i;
        if (names[i] == "Clear") clear = i;
    }
    // The depth clear must come after the last draw, so nothing drawn next is hidden behind the
    // sky.
    EXPECT_GT(clear, lastDraw);
    const auto clears = CallsNamed("Clear");
    ASSERT_EQ(clears.size(), 1u);
    // There is exactly one clear, and it touches only the depth buffer.
    EXPECT_EQ(clears[0].args[1], static_cast<std::int64_t>(D3DCLEAR_ZBUFFER));
    // The gradient: the sphere's rows carry the alpha and the running colour.
    const std::vector<SPVertex>& v = sky->GetDrawnVertices();
    // The bottom row takes the keyframe alpha of 200, while the top vertex lies above the gradient
    // and keeps its source colour.
    EXPECT_EQ(v[0].diffuse >> 24, 200u);
    EXPECT_EQ(v.back().diffuse, 0x80FFFFFFu); // above the gradient rows
}

// 16 segments give 9 rows of 17 vertices. With stops (0, 0, 0) and (40, 80, 120), each row adds
// (10, 20, 30): row 0 gets (10, 20, 30) and row 4 gets (50, 100, 150).
TEST_F(SkyUpdate, GradientRowsRunFromStopToStop) {
    SkySpec spec;
    spec.segments = 16; // 9 rows; 4 rows per segment with 2 stops
    spec.keys[0].stops = {{0, 0, 0}, {40, 80, 120}};
    auto sky = LoadSky(spec);
    sky->Update(0.0f);
    const std::vector<SPVertex>& v = sky->GetSourceVertices();
    const int width = 17;
    // Row r gets stop 0 + (r + 1) steps; the gradient covers rows 0 to 4.
    for (int row = 0; row <= 4; ++row) {
        const int k = row + 1;
        EXPECT_EQ(v[static_cast<std::size_t>(row * width)].diffuse, Argb(255, 10 * k, 20 * k, 30 * k)) << row;
        // Column 16, the seam, gets the same colour as column 0.
        EXPECT_EQ(v[static_cast<std::size_t>(row * width + 16)].diffuse, Argb(255, 10 * k, 20 * k, 30 * k));
    }
    // Row 5 is past the gradient and keeps the source colour 0x80FFFFFF.
    EXPECT_EQ(v[5u * width].diffuse, 0x80FFFFFFu);
}

// Over a 10 s transition, layer 0's alpha falls from 255 to 55 and the other layer's from 255 to
// 0. Half-way gives 255 − 100 = 155 and 127. At 20 s the values stay those of 10 s because the
// ramp stops at its end. The low byte 0x14 stays the same in every case.
TEST_F(SkyUpdate, LayerAlphasFollowTheOvercastRamp) {
    PhaseSpec overcast;
    overcast.overcast = 1;
    overcast.transition = 10.0f;
    const struct {
        float step;
        D3DCOLOR first, others;
    } cases[] = {{0.0f, 255, 255}, {5.0f, 155, 127}, {10.0f, 55, 0}, {20.0f, 55, 0}};
    for (const auto& c : cases) {
        auto sky = SkyWithPhases({overcast}, TwoLayers());
        sky->Advance(0.0f, c.step);
        EXPECT_EQ(sky->GetLayers()[0]->GetDrawnVertices()[0].diffuse, (c.first << 24) | 0x14u) << c.step;
        EXPECT_EQ(sky->GetLayers()[1]->GetDrawnVertices()[3].diffuse, (c.others << 24) | 0x14u) << c.step;
    }
    // Without the overcast flag the layers keep their colour.
    auto clear = SkyWithPhases({PhaseSpec()}, TwoLayers());
    clear->Advance(0.0f, 5.0f);
    // Without the overcast flag the ramp leaves the alpha at 0xFF.
    EXPECT_EQ(clear->GetLayers()[1]->GetDrawnVertices()[0].diffuse, 0xFF000014u);
}

// The fog target for channel 3 is (200 − 20, 200 − 20, 200) = (180, 180, 200). Half-way from (100,
// 100, 200) gives (140, 140, 200) = 0xFF8C8CC8. Ambient goes half-way from (0, 0, 100) to (80, 80,
// 100), giving (40, 40, 100) = 0xFF282864.
TEST_F(SkyUpdate, OvercastRampTintsFogAmbientAndSun) {
    PhaseSpec overcast;
    overcast.overcast = 1;
    overcast.transition = 10.0f;
    SkySpec spec;
    spec.keys[0].overcastChannel = 3;
    spec.keys[0].fog = D3DXVECTOR3(100, 100, 200);
    spec.keys[0].ambient = D3DXVECTOR3(0, 0, 100);
    // Keyframe 1 copies keyframe 0, so keyframe motion adds nothing to the ramp's change.
    spec.keys[1] = spec.keys[0];
    auto sky = SkyWithPhases({overcast}, spec);
    sky->Advance(0.0f, 5.0f); // half-way: fog (100, 100, 200) toward (180, 180, 200)
    EXPECT_EQ(render->fogColour, 0xFF8C8CC8u);
    EXPECT_EQ(render->GetAmbientColour(), 0xFF282864u); // (0, 0, 100) toward (80, 80, 100)
}

// The duration is mean − mean × variation, plus 0.1 × (draw mod int(mean × variation × 20)) when
// that modulus is positive. For 100 and 0.5 this is 50 + 0.1 × (draw mod 1000). For 1 and 0.04,
// int(0.8) is 0, so no draw is made.
TEST_F(SkyUpdate, PhaseDurationFormulaWithTheEngineGenerator) {
    const struct {
        float mean, variation;
        bool random;
    } cases[] = {{100, 0.5f, true}, {10, 0.1f, true}, {100, 0.0f, false}, {1, 0.04f, false}, {-10, 0.5f, false}};
    for (const auto& c : cases) {
        PhaseSpec p;
        p.mean = c.mean;
        p.variation = c.variation;
        // Seeding the engine and a separate generator with the same 77 makes expected.Next() equal
        // the sky's own first draw.
        Platform::EngineSeed(77);
        auto sky = SkyWithPhases({p});
        Platform::EngineRandom expected(77);
        float want = c.mean - c.mean * c.variation;
        if (c.random) want += 0.1f * static_cast<float>(expected.Next() % static_cast<int>(c.mean * c.variation * 20));
        EXPECT_FLOAT_EQ(sky->GetPhaseDuration(), want) << c.mean << " " << c.variation;
        // Without a random part the generator is not drawn from.
        if (!c.random) {
            // A generator that was not drawn from still reports its seed as its state.
            EXPECT_EQ(Platform::Random().State(), 77u);
        }
    }
}

// Each Update of 0.3 s is 1.2 s of weather time, past every 1 s duration, so a phase change is due
// each time. Phase 2 has probability 0 and the current phase is never chosen again, so the sky
// alternates between phases 0 and 1.
TEST_F(SkyUpdate, PhasesChangeByProbabilityNeverToTheSameOne) {
    // Both cloud files describe an empty set with no items.
    WriteCloudFile("a.txt", "offset 0 0 0\nk 0\nk 0\nk 0 0 0\nk 0\nitems 0\n");
    WriteCloudFile("b.txt", "offset 0 0 0\nk 0\nk 0\nk 0 0 0\nk 0\nitems 0\n");
    PhaseSpec a, b, never;
    a.cloudSet = "a.txt";
    b.cloudSet = "b.txt";
    never.cloudSet = "a.txt";
    never.probability = 0.0f;
    a.mean = b.mean = never.mean = 1.0f;
    a.variation = b.variation = never.variation = 0.0f;
    SkySpec spec;
    spec.cloudSets = {"a.txt", "b.txt"};
    Platform::EngineSeed(5);
    auto sky = SkyWithPhases({a, b, never}, spec);
    std::vector<int> visited;
    for (int i = 0; i < 50; ++i) {
        const int before = sky->GetPhaseIndex();
        sky->Update(0.3f); // 1.2 s of weather time: past the 1 s duration
        EXPECT_NE(sky->GetPhaseIndex(), before) << i;
        EXPECT_NE(sky->GetPhaseIndex(), 2) << i;
        EXPECT_FLOAT_EQ(sky->GetPhaseTimer(), 0.0f);
        // Each new phase starts with its ramp rising.
        EXPECT_TRUE(sky->IsRampRising());
        visited.push_back(sky->GetPhaseIndex());
    }
    // Alternating between the two sets: the shown one active, the other fading.
    CloudSet* setA = sky->GetCloudSets().at("a.txt");
    CloudSet* setB = sky->GetCloudSets().at("b.txt");
    const bool onA = sky->GetPhaseIndex() == 0;
    // The shown set belongs to the current phase and the fading set to the previous one, so after
    // alternating both are in the active list.
    EXPECT_EQ(sky->GetShownCloudSet(), onA ? setA : setB);
    EXPECT_EQ(sky->GetFadingCloudSet(), onA ? setB : setA);
    EXPECT_TRUE(sky->GetShownCloudSet()->active);
    EXPECT_TRUE(sky->GetFadingCloudSet()->fading);
    EXPECT_EQ(sky->GetActiveCloudSets().size(), 2u);
    // No phase sets the hook, so it is never called.
    EXPECT_EQ(sky->GetHookCalls(), 0);
}

// Updates are given as weather seconds / 4 because of the 4× time scale. The phase lasts 100 s
// with a 10 s transition, so the ramp falls once fewer than 10 s remain.
TEST_F(SkyUpdate, TheRampFallsInThePhasesLastTransitionSeconds) {
    PhaseSpec p, q;
    p.mean = 100.0f;
    p.variation = 0.0f;
    p.transition = 10.0f;
    auto sky = SkyWithPhases({p, q});
    sky->Update(89.0f / 4.0f);
    EXPECT_TRUE(sky->IsRampRising());
    sky->Update(2.0f / 4.0f); // 91 s: 9 s left, within the transition
    EXPECT_FALSE(sky->IsRampRising());
    // After 89 + 2 + 10 = 101 s the 100 s phase is over, and phase 1 starts with its ramp at 0 and
    // rising.
    sky->Update(10.0f / 4.0f); // over: the next phase ramps up again
    EXPECT_EQ(sky->GetPhaseIndex(), 1);
    EXPECT_TRUE(sky->IsRampRising());
    EXPECT_FLOAT_EQ(sky->GetRamp(), 0.0f);
}

// Whether there is one phase, or the only other one has probability 0, the same phase restarts
// with its timer reset once its 1 s (4 s of weather time) has passed.
TEST_F(SkyUpdate, APhaseWithoutSuccessorRunsAgain) {
    PhaseSpec p, zero;
    p.mean = 1.0f;
    p.variation = 0.0f;
    zero.probability = 0.0f;
    const std::vector<std::vector<PhaseSpec>> lists = {{p}, {p, zero}};
    for (const auto& phases : lists) {
        auto sky = SkyWithPhases(phases);
        sky->Update(1.0f);
        EXPECT_EQ(sky->GetPhaseIndex(), 0);
        EXPECT_FLOAT_EQ(sky->GetPhaseTimer(), 0.0f);
    }
}

// Item i.txt is placed at the set's offset (1, 2, 3) plus its p (1, 0, 0), giving (2, 2, 3).
TEST_F(SkyUpdate, AMissingCloudSetNeverBecomesActiveAndTheHookIsCounted) {
    WriteCloudFile("a.txt", "offset 1 2 3\nk 0\nk 0\nk 0 0 0\nk 0\nitems 1\nitem i.txt\np 1 0 0\ns 1\nr 0\nw 1\n");
    WriteCloudFile("i.txt", "anchors 0\npuffs 0\n");
    PhaseSpec a, missing;
    a.cloudSet = "a.txt";
    a.mean = missing.mean = 1.0f;
    a.variation = missing.variation = 0.0f;
    missing.cloudSet = "nowhere.txt";
    missing.hook = 1;
    SkySpec spec;
    spec.cloudSets = {"a.txt"};
    auto sky = SkyWithPhases({a, missing}, spec);
    CloudSet* setA = sky->GetCloudSets().at("a.txt");
    ASSERT_EQ(sky->GetShownCloudSet(), setA);
    // 1.2 s of weather time passes the 1 s phase, so the sky moves to the phase with the missing
    // set.
    sky->Update(0.3f);
    ASSERT_EQ(sky->GetPhaseIndex(), 1);
    EXPECT_EQ(sky->GetShownCloudSet(), nullptr);
    // The missing name shows nothing and adds no entry, while set a fades out and its one item
    // starts fading out.
    EXPECT_EQ(sky->GetCloudSets().size(), 1u); // no entry made for the missing name
    EXPECT_EQ(sky->GetActiveCloudSets(), std::vector<CloudSet*>{setA});
    EXPECT_TRUE(setA->fading);
    EXPECT_TRUE(setA->items[0]->fadingOut);
    // The hook of the phase just entered is counted once.
    EXPECT_EQ(sky->GetHookCalls(), 1);
    sky->Update(0.3f); // back to a: placed and activated with its fades reset
    EXPECT_EQ(sky->GetShownCloudSet(), setA);
    EXPECT_TRUE(setA->active);
    // Reactivating the set restarts its item's fade from 255.
    EXPECT_FLOAT_EQ(setA->items[0]->fadeStart, 255.0f);
    EXPECT_TRUE(kxtest::Near(setA->items[0]->worldPosition, D3DXVECTOR3(2, 2, 3)));
}

// The three layers are placed at the centre (distance 0), straight down the axis, and at the
// default position, which is more than 99 from the centre.
TEST_F(SkyUpdate, LayersArePlacedAtLoadAndAVerticalOrbitStaysFinite) {
    SkySpec spec;
    spec.layers[0].axis = D3DXVECTOR3(0, 0, 1);
    spec.layers[0].distance = 0.0f; // at the centre: every direction is a zero vector
    auto centred = LoadSky(spec);
    SkySpec up;
    up.layers[0].axis = D3DXVECTOR3(0, 0, -1);
    auto down = LoadSky(up, "skyscape4.txt");
    auto normal = LoadSky(SkySpec(), "skyscape5.txt");
    EXPECT_GT(D3DXVec3Length(&normal->GetLayers()[0]->worldPosition), 99.0f);
    // A zero vector or a vertical axis must still give finite layer vertices and a finite sun
    // direction after an update.
    for (CPDynamicSky* sky : {centred.get(), down.get(), normal.get()}) {
        sky->Update(0.1f);
        for (const SPVertex& v : sky->GetLayers()[0]->GetDrawnVertices()) {
            EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z));
        }
        EXPECT_TRUE(std::isfinite(sunWorld.sun.Direction.x));
    }
}

} // namespace
