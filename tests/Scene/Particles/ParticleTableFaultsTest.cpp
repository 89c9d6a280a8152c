// Damaged particle tables are told in the log: a table that cannot be read, and for each table
// read, one line naming it with its first fault (a field that is no number, a number that is not
// finite, an atlas refused) and the count of the others; good tables tell nothing.

#include <optional>
#include <string>
#include <vector>

#include "Framework/PLog.h"
#include "Scene/PParticleTables.h"
#include "Scene/Particles/ParticleFixture.h"
#include "support/LogCapture.h"

namespace particletest {
namespace {

class ParticleTableLog : public ParticleFixture {
protected:
    void SetUp() override {
        ParticleFixture::SetUp();
        told.emplace("Particle table ");
    }
    void TearDown() override {
        told.reset();
        ParticleFixture::TearDown();
    }
    // The particle tables' reports from the end of SetUp to TearDown.
    std::optional<LogCapture> told;
};

const char* const kGoodBatch = "p t.tga particle.fx 2 2 1 0 5 1:1:1:1:1,0:0.5:0.5:0.5:2";
const char* const kGoodSystem = "fire p 1 0.5 0.2 1 2 30 0 0 1 0 0 -1 0.1 0.1 0";
const char* const kGoodFlame = "fire;0.5;3;1";

struct TableFaultCase {
    const char* what;
    Tables tables;
    bool loads;
    // The lines told, without their line ends.
    std::vector<std::string> told;
};

class ParticleTableFaults : public ParticleTableLog, public ::testing::WithParamInterface<TableFaultCase> {};

TEST_P(ParticleTableFaults, AreToldOncePerTableWithTheFileAndTheFirstFault) {
    const TableFaultCase& c = GetParam();
    EXPECT_EQ(Load(c.tables), c.loads);
    std::vector<std::string> expected;
    for (const std::string& line : c.told) expected.push_back(line + "\n");
    EXPECT_EQ(told->Lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParticleTableFaults,
    ::testing::Values(
        TableFaultCase{"good tables", {kGoodBatch, kGoodBatch, kGoodSystem, kGoodFlame}, true, {}},
        TableFaultCase{
            "one by one atlas and comments", {"// note\np t.tga particle.fx 1 1 0 0 0\n", "", "a b", ""}, true, {}},
        TableFaultCase{"missing particles",
                       {nullptr, "", "", ""},
                       false,
                       {"Particle table \"Data\\particles.dat\" cannot be read; no particles are shown"}},
        TableFaultCase{"missing flames",
                       {kGoodBatch, "", kGoodSystem, nullptr},
                       false,
                       {"Particle table \"Data\\flames.dat\" cannot be read; no particles are shown"}},
        TableFaultCase{
            "word for the rows",
            {"p t e 2 two 0 0 0", "", "", ""},
            true,
            {"Particle table \"Data\\particles.dat\": entry 1, field 5: \"two\" is no whole number, read as 0 "
             "(and 1 more fault)"}},
        TableFaultCase{"fraction for a whole number",
                       {"", "s t e 1 1 0 0 2.5", "", ""},
                       true,
                       {"Particle table \"Data\\spots.dat\": entry 1, field 8: \"2.5\" is no whole number, read as 2"}},
        TableFaultCase{"priority beyond the whole numbers",
                       {"p t e 1 1 0 0 99999999999", "", "", ""},
                       true,
                       {"Particle table \"Data\\particles.dat\": entry 1, field 8: \"99999999999\" is beyond the whole "
                        "numbers, read as 2147483647"}},
        TableFaultCase{
            "atlas refused",
            {"ok t e 1 1 0 0 0\nbig t e 100000 100000 1 0 5", "", "", ""},
            true,
            {"Particle table \"Data\\particles.dat\": entry 2: an atlas of 100000 x 100000 frames is refused; "
             "the batch has none"}},
        TableFaultCase{"word in a colour key",
                       {"k t e 1 1 0 0 0 1:red:1:1:1", "", "", ""},
                       true,
                       {"Particle table \"Data\\particles.dat\": entry 1, field 9: \"red\" is no number, read as 0"}},
        TableFaultCase{"nan life",
                       {kGoodBatch, "", "fire p nan 1 0 1 1 0 0 0 1 0 0 0 0 0 0", ""},
                       true,
                       {"Particle table \"Data\\particlesystems.dat\": entry 1, field 3: \"nan\" is no finite number, "
                        "read as 0"}},
        TableFaultCase{
            "infinite interval",
            {kGoodBatch, "", kGoodSystem, "fire;inf;3;1"},
            true,
            {"Particle table \"Data\\flames.dat\": entry 1, field 2: \"inf\" is no finite number, read as 0"}},
        TableFaultCase{
            "damage beyond the float range",
            {kGoodBatch, "", kGoodSystem, "fire;0.5;3;1e39"},
            true,
            {"Particle table \"Data\\flames.dat\": entry 1, field 4: \"1e39\" is no finite number, read as 0"}},
        TableFaultCase{"two damaged tables, a line each",
                       {"p t e x 1 0 0 0", "", "fire p 1 1 0 1 1 0 0 0 1 0 0 0 0 0 z", ""},
                       true,
                       {"Particle table \"Data\\particles.dat\": entry 1, field 4: \"x\" is no whole number, read as 0 "
                        "(and 1 more fault)",
                        "Particle table \"Data\\particlesystems.dat\": entry 1, field 17: \"z\" is no number, read as "
                        "0"}}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ' || ch == ',') ch = '_';
        return n;
    });

TEST_F(ParticleTableLog, TenThousandBadLinesGiveOneLine) {
    std::string particles;
    for (int i = 0; i < 10000; ++i) particles += "p" + std::to_string(i) + " t e 1 1 0 0 high\n";
    ASSERT_TRUE(Load({particles.c_str(), "", "", ""}));
    EXPECT_EQ(manager->GetBatchCount(), 10000u);
    EXPECT_EQ(told->Lines(),
              std::vector<std::string>{"Particle table \"Data\\particles.dat\": entry 1, field 8: \"high\" is "
                                       "no whole number, read as 0 (and 9999 more faults)\n"});
}

TEST_F(ParticleTableLog, NonFiniteNumbersReadAsZero) {
    ASSERT_TRUE(Load({kGoodBatch, "", "fire p inf nan 1e39 1 -inf 0 nan 0 1 0 0 0 0 0 0", ""}));
    const SPParticleSystemDesc* desc = manager->FindSystemDesc("fire");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->life, 0.0f);
    EXPECT_EQ(desc->size, 0.0f);
    EXPECT_EQ(desc->growth, 0.0f);
    EXPECT_EQ(desc->speed, 0.0f);
    EXPECT_EQ(desc->direction, D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(told->Lines().size(), 1u);
}

// Without a fault list the line readers keep atoi's and atof's readings.
TEST(ParticleTableLines, WithoutAFaultListNumbersReadAsAtofDoes) {
    std::string name;
    EXPECT_EQ(ParseParticleSystemLine("fire p 2.5cm", name).life, 2.5f);
    CPLoadFaults faults("Particle table", "x");
    EXPECT_EQ(ParseParticleSystemLine("fire p 2.5cm", name, &faults).life, 2.5f);
    EXPECT_EQ(faults.Count(), 1);
    faults.Report();
}

} // namespace
} // namespace particletest
