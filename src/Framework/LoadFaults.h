#pragma once
// The faults one load of a data file met, told in the log once, when the load ends: the first
// fault in full and how many more there were. A file with ten thousand bad lines gives one
// line of the log, and a good file none.

#include <string>
#include <string_view>

class CPLoadFaults {
public:
    // kind: what the file is ("Render description"); path: the game path it was read from.
    CPLoadFaults(std::string kind, std::string path);
    ~CPLoadFaults();
    CPLoadFaults(const CPLoadFaults&) = delete;
    CPLoadFaults& operator=(const CPLoadFaults&) = delete;

    // One fault; the text says what was refused or skipped and what stands in for it.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)));
    int Count() const { return m_count; }
    // The log line now (none without faults); the destructor then tells nothing more.
    void Report();

    // Where in the file the fields read next are ("line 3", "sprite \"lamp\""), for the notes.
    void SetPlace(std::string place) { m_place = std::move(place); }

    // The value of a whole-number field (numbered from 1) as atoi reads it; a field that is not
    // empty and not a whole number (a sign, digits and blanks around them) is noted, with the
    // value taken.
    int Int(std::string_view text, int field);
    // The value of a number field as atof reads it; a field that is not empty and not a number
    // in full is noted. A number that is not finite (nan, inf, beyond the float range) reads
    // as 0, also noted: nothing downstream meets it.
    float Float(std::string_view text, int field);

private:
    std::string m_kind;
    std::string m_path;
    std::string m_place;
    std::string m_first;
    int m_count = 0;
};
