// XML descriptions read through the file layer: a document nested deeper than the bound is
// refused before the recursive parser sees it, and every refusal names the file in the log.
#include "Framework/XmlDocument.h"
#include "Framework/PLog.h"

#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string Nested(int depth, const std::string& open = "<a>", const std::string& close = "</a>") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

class XmlDocumentTest : public ::testing::Test {
protected:
    void SetUp() override { log.Clear(); }
    void TearDown() override { log.Stop(); }
    bool LogHas(const std::string& part) const { return log.Contains(part); }
    kxtest::TempGameRoot root;
    LogCapture log;
};

TEST(XmlNestingDepth, CountsElementsNotCommentsQuotesOrClosedTags) {
    struct Case {
        std::string text;
        int depth;
    };
    const Case cases[] = {
        {"", 0},
        {"<a/>", 0},
        {"<a></a><b></b>", 1},
        {"<?xml version=\"1.0\"?><a><b x=\"<c>\" y='>'><c/></b></a>", 2},
        {"<a><!-- <b><c><d> --><![CDATA[<e><f>]]></a>", 1},
        {"<!DOCTYPE a><a>< b>1 < 2</a>", 1},
        {Nested(3), 3},
        {Nested(10, "<e k='v'>", "</e>"), 10},
        // Never closed: every start tag still opens a level, as the parser would recurse.
        {std::string(40, 'x') + "<a><a><a><a", 4},
    };
    for (const Case& c : cases) EXPECT_EQ(XmlNestingDepth(c.text), c.depth) << c.text;
    // The scan stops soon after it passes its limit.
    EXPECT_EQ(XmlNestingDepth(Nested(60000), 100), 101);
}

TEST_F(XmlDocumentTest, DeepDocumentsAreRefusedWithTheFileNamedAndTheBoundStillReads) {
    // 60,000 levels (about 420 KB) overflowed the stack inside the parser.
    root.Write("Data/Descriptions/deep.xml", Nested(60000, "<part>", "</part>"));
    root.Write("Data/Descriptions/unclosed.xml", std::string(100000, '<') + Nested(20000, "<b>", ""));
    root.Write("Data/Descriptions/limit.xml", Nested(kMaxXmlDepth, "<part>", "</part>"));
    TiXmlDocument document;
    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\deep.xml"));
    EXPECT_TRUE(document.Error());
    EXPECT_TRUE(LogHas("XML file \"Data\\Descriptions\\deep.xml\" nests its elements deeper than 256 levels"));
    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\unclosed.xml"));
    EXPECT_TRUE(LogHas("\"Data\\Descriptions\\unclosed.xml\" nests its elements deeper"));
    EXPECT_TRUE(LoadXmlDocument(document, "Data\\Descriptions\\limit.xml"));
    EXPECT_FALSE(document.Error());
}

TEST_F(XmlDocumentTest, DamagedAndEmptyFilesAreNamedInTheLog) {
    root.Write("Data/Descriptions/cut.xml", "<car><body mass=\"12");
    root.Write("Data/Descriptions/empty.xml", "");
    root.Write("Data/Descriptions/fine.xml", "<car><body mass=\"12\"/></car>");
    TiXmlDocument document;
    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\cut.xml"));
    EXPECT_TRUE(LogHas("XML file \"Data\\Descriptions\\cut.xml\" cannot be read: "));
    EXPECT_FALSE(LoadXmlDocument(document, "Data\\Descriptions\\empty.xml"));
    EXPECT_TRUE(LogHas("XML file \"Data\\Descriptions\\empty.xml\" is empty"));
    log.Clear();
    EXPECT_TRUE(LoadXmlDocument(document, "Data\\Descriptions\\fine.xml"));
    EXPECT_TRUE(log.Lines().empty());
}

} // namespace
