// Damaged render descriptions are told in the log: one line for each load that refused or skipped
// something, naming the description and the first fault, with the count of the others; a good
// description tells nothing, and a missing one is told once per library.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DescriptionFixture.h"
#include "Framework/PLog.h"
#include "support/MeshFileWriter.h"

namespace desctest {
namespace {

class DescriptionFaultsTest : public DescriptionFixture {
protected:
    void SetUp() override {
        DescriptionFixture::SetUp();
        root->Write("Data/Meshes/box.msh",
                    kxtest::MeshFileWriter(false).AddNode(kxtest::TriangleNode("box")).Build().bytes);
        // Bytes no mesh reader takes: a node count far beyond the file.
        root->Write("Data/Meshes/junk.msh", std::string("\xff\xff\xff\x7f", 4));
    }
    // The log lines about render descriptions.
    std::vector<std::string> DescriptionLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log->Lines())
            if (line.rfind("Render description ", 0) == 0) lines.push_back(line);
        return lines;
    }
};

struct FaultCase {
    const char* what;
    const char* content;
    // The one line the load tells (without its line end); empty: none.
    const char* line;
};

class DescriptionFaults : public DescriptionFaultsTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DescriptionFaults, TellTheFileAndTheFirstFaultOnce) {
    const FaultCase& c = GetParam();
    WriteMeshes("thing.rdf", c.content);
    Load("thing.rdf");
    const std::vector<std::string> lines = DescriptionLines();
    if (*c.line == '\0') {
        EXPECT_TRUE(lines.empty()) << lines.front();
        return;
    }
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], std::string(c.line) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, DescriptionFaults,
    ::testing::Values(
        FaultCase{"good mesh description",
                  "h = box.msh\nsprite = s, 1, 2, 3, 0.5\nlight = l, box, , 0, 0, 1, 1, 1, 1, 0.1, 20\n"
                  "psystem = p, box, 0, 0, 0, 0.5, fire\nlod = null, 300\nlinekeypoint = 1, 2, 3\nlinecolor = ff00ff\n",
                  ""},
        FaultCase{"good empty description", "h = empty\nsprite = s, 0, 0, 0, 1\n", ""},
        FaultCase{"missing mesh file", "h = gone.msh\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": its mesh file \"Data\\Meshes\\gone.msh\" cannot be "
                  "read; nothing is built"},
        FaultCase{"refused mesh file", "h = junk.msh\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": its mesh file \"Data\\Meshes\\junk.msh\" is "
                  "refused; nothing is built"},
        FaultCase{"header naming no file", "h = ab\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": its first line names no mesh file (\"ab\"); nothing "
                  "is built"},
        FaultCase{
            "empty file", "",
            "Render description \"Data\\Meshes\\thing.rdf\": its first line names no mesh file (\"\"); nothing is "
            "built"},
        FaultCase{
            "word for a sprite size", "h = empty\nsprite = s, 0, 0, 0, big\n",
            "Render description \"Data\\Meshes\\thing.rdf\": sprite \"s\", field 5: \"big\" is no number, read as "
            "0"},
        FaultCase{"not a number in the tail", "h = empty\nsprite = s, 0, 0, 2.5cm, 1\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": sprite \"s\", field 4: \"2.5cm\" is no number, read "
                  "as 2.5"},
        FaultCase{"nan position", "h = empty\nsprite = s, nan, 0, 0, 1\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": sprite \"s\", field 2: \"nan\" is no finite number, "
                  "read as 0"},
        FaultCase{"infinite light range", "h = box.msh\nlight = l, box, , 0, 0, 1, 1, 1, 1, 0.1, inf\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": light \"l\", field 11: \"inf\" is no finite number, "
                  "read as 0"},
        FaultCase{"beyond the float range", "h = box.msh\nlinekeypoint = 1e39, 0, 0\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": linekeypoint 1, field 1: \"1e39\" is no finite "
                  "number, read as 0"},
        FaultCase{"word for a lod distance", "h = box.msh\nlod = null, far\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": lod \"null\", field 2: \"far\" is no whole number, "
                  "read as 0"},
        FaultCase{"light without its parent", "h = box.msh\nlight = l, nowhere, , 0, 0, 1, 1, 1, 1, 0.1, 20\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": light \"l\": its parent \"nowhere\" is not there; "
                  "the light is left out"},
        FaultCase{
            "particle system without its parent", "h = box.msh\npsystem = p, nowhere, 0, 0, 0, 0.5, fire\n",
            "Render description \"Data\\Meshes\\thing.rdf\": particle system \"p\": its parent \"nowhere\" is not "
            "there; the system is left out"},
        FaultCase{"bad line colour", "h = box.msh\nlinecolor = purple\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": linecolor \"purple\" is no hexadecimal colour; the "
                  "colour stays"},
        FaultCase{"lod of itself", "h = box.msh\nlod = thing.rdf, 100\n",
                  "Render description \"Data\\Meshes\\thing.rdf\": lod \"thing.rdf\" is a description being loaded "
                  "already; its entry has no object"},
        FaultCase{
            "missing animation file", "h = anim;run,gone.anm\n",
            "Render description \"Data\\Meshes\\thing.rdf\": its animation file \"Data\\Meshes\\gone.anm\" cannot "
            "be read; it is left out (and 1 more fault)"},
        FaultCase{
            "many faults, one line",
            "h = empty\nsprite = a, x, 0, 0, 1\nsprite = b, 0, y, 0, 1\nsprite = c, 0, 0, nan, 1\n",
            "Render description \"Data\\Meshes\\thing.rdf\": sprite \"a\", field 2: \"x\" is no number, read as 0 "
            "(and 2 more faults)"}),
    [](const auto& info) {
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ' || ch == ',') ch = '_';
        return n;
    });

TEST_F(DescriptionFaultsTest, NonFiniteNumbersReachNoObject) {
    WriteMeshes("thing.rdf", "h = empty\nsprite = s, nan, inf, -inf, 1e39\n");
    auto tree = Load("thing.rdf");
    ASSERT_TRUE(tree);
    auto sprite = Named(tree, "s");
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->GetPosition(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(sprite->GetOwnBox().GetHalfSize(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

TEST_F(DescriptionFaultsTest, AMissingDescriptionIsToldOncePerLibrary) {
    WriteMeshes("wrong.rdf", "h = empty\n");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Load("gone.rdf"));
    EXPECT_EQ(DescriptionLines(),
              std::vector<std::string>{"Render description \"Data\\Meshes\\gone.rdf\" cannot be read; \"wrong.rdf\" "
                                       "stands in\n"});
    // A new library (a new game) hears of it again.
    library = std::make_unique<CPAnimationLibrary>();
    log->Clear();
    EXPECT_TRUE(Load("gone.rdf"));
    EXPECT_EQ(DescriptionLines().size(), 1u);
}

TEST_F(DescriptionFaultsTest, AMissingFallBackIsToldToo) {
    EXPECT_FALSE(Load("gone.rdf"));
    EXPECT_EQ(DescriptionLines(),
              (std::vector<std::string>{
                  "Render description \"Data\\Meshes\\gone.rdf\" cannot be read; \"wrong.rdf\" stands in\n",
                  "Render description \"Data\\Meshes\\wrong.rdf\" cannot be read; nothing is built\n"}));
}

TEST_F(DescriptionFaultsTest, ANestedDescriptionNamesItsOwnFile) {
    WriteMeshes("far.rdf", "h = empty\nsprite = s, 0, 0, 0, huge\n");
    WriteMeshes("thing.rdf", "h = box.msh\nlod = far.rdf, 100\n");
    EXPECT_TRUE(Load("thing.rdf"));
    EXPECT_EQ(DescriptionLines(),
              std::vector<std::string>{"Render description \"Data\\Meshes\\far.rdf\": sprite \"s\", field 5: \"huge\" "
                                       "is no number, read as 0\n"});
}

} // namespace
} // namespace desctest
