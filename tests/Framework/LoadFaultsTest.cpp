// The fault list of one file read: which field texts are numbers, what a damaged one reads as,
// and the one log line it gives (none for a good file).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Framework/LoadFaults.h"
#include "Framework/PLog.h"
#include "support/LogCapture.h"

namespace {

class LoadFaultsTest : public ::testing::Test {
protected:
    void SetUp() override { log.Clear(); }
    void TearDown() override { log.Stop(); }
    LogCapture log;
};

struct NumberCase {
    const char* text;
    bool whole;       // read as a whole number
    double value;     // what it reads as
    const char* note; // the note, after "here, field 1: "; empty: none
};

TEST_F(LoadFaultsTest, FieldTextsReadAsAtoiAndAtofWithTheirNotes) {
    const NumberCase cases[] = {
        {"", true, 0, ""},
        {"  ", false, 0, ""},
        {"42", true, 42, ""},
        {" -7 ", true, -7, ""},
        {"+3", true, 3, ""},
        {"2147483647", true, 2147483647, ""},
        {"-2147483648", true, -2147483648.0, ""},
        {"2147483648", true, 2147483647, "\"2147483648\" is beyond the whole numbers, read as 2147483647"},
        {"12abc", true, 12, "\"12abc\" is no whole number, read as 12"},
        {"1.5", true, 1, "\"1.5\" is no whole number, read as 1"},
        {"abc", true, 0, "\"abc\" is no whole number, read as 0"},
        {"1.5", false, 1.5, ""},
        {"-.5e2", false, -50, ""},
        {"3.", false, 3, ""},
        {"1e", false, 1, "\"1e\" is no number, read as 1"},
        {"0x10", false, 16, "\"0x10\" is no number, read as 16"},
        {"nan", false, 0, "\"nan\" is no finite number, read as 0"},
        {"-inf", false, 0, "\"-inf\" is no finite number, read as 0"},
        {"1e39", false, 0, "\"1e39\" is no finite number, read as 0"},
        {"x", false, 0, "\"x\" is no number, read as 0"},
        {"\x01\xff", false, 0, "\"??\" is no number, read as 0"},
    };
    for (const NumberCase& c : cases) {
        log.Clear();
        {
            CPLoadFaults faults("Table", "Data\\t.dat");
            faults.SetPlace("here");
            const double value =
                c.whole ? static_cast<double>(faults.Int(c.text, 1)) : static_cast<double>(faults.Float(c.text, 1));
            // A number field's value is a float's.
            const double expected = c.whole ? c.value : static_cast<double>(static_cast<float>(c.value));
            EXPECT_EQ(value, expected) << c.text;
            EXPECT_EQ(faults.Count(), *c.note ? 1 : 0) << c.text;
        }
        if (*c.note == '\0')
            EXPECT_TRUE(log.Lines().empty()) << c.text;
        else
            EXPECT_EQ(log.Lines(),
                      std::vector<std::string>{"Table \"Data\\t.dat\": here, field 1: " + std::string(c.note) + "\n"})
                << c.text;
    }
}

TEST_F(LoadFaultsTest, OneLineForTheFileWithTheFirstFaultAndTheCount) {
    {
        CPLoadFaults faults("Table", "t.dat");
        for (int i = 0; i < 100000; ++i) faults.Note("fault %d", i);
    }
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Table \"t.dat\": fault 0 (and 99999 more faults)\n"});
    log.Clear();
    {
        CPLoadFaults faults("Table", "t.dat");
        faults.Note("one");
        faults.Note("two");
        faults.Report();
        EXPECT_EQ(faults.Count(), 0);
    }
    // Told once: the report came before the end.
    EXPECT_EQ(log.Lines(), std::vector<std::string>{"Table \"t.dat\": one (and 1 more fault)\n"});
}

TEST_F(LoadFaultsTest, LongFieldsAreShortenedInTheNote) {
    {
        CPLoadFaults faults("Table", "t.dat");
        faults.SetPlace("row 1");
        faults.Float(std::string(10000, 'z'), 2);
    }
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0],
              "Table \"t.dat\": row 1, field 2: \"" + std::string(40, 'z') + "...\" is no number, read as 0\n");
}

} // namespace
