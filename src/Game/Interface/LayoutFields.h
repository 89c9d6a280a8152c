#pragma once
// Fields of the interface's text files (layouts, fonts, lens flares): a missing field reads as
// empty text or 0, so a short line never reads outside its fields.

#include <cstddef>
#include <string>
#include <vector>

#include "Framework/LoadFaults.h"
#include "Framework/PStringSplitter.h"
#include "Platform/System/NumberText.h"

namespace LayoutFields {

inline const std::string& Field(const std::vector<std::string>& fields, std::size_t index) {
    static const std::string empty;
    return index < fields.size() ? fields[index] : empty;
}

// The fault list of the layout file being read, if any: its number fields are checked there
// (text that is no number is noted, a number that is not finite reads as 0).
inline CPLoadFaults*& LayoutFaults() {
    static CPLoadFaults* faults = nullptr;
    return faults;
}

// Makes a fault list the current one for its scope; the one before comes back after it.
class CPLayoutFaultsScope {
public:
    explicit CPLayoutFaultsScope(CPLoadFaults* faults) : m_before(LayoutFaults()) { LayoutFaults() = faults; }
    ~CPLayoutFaultsScope() { LayoutFaults() = m_before; }
    CPLayoutFaultsScope(const CPLayoutFaultsScope&) = delete;
    CPLayoutFaultsScope& operator=(const CPLayoutFaultsScope&) = delete;

private:
    CPLoadFaults* m_before;
};

// Where the fields read next are, for the current fault list's notes.
inline void SetLayoutPlace(const std::string& place) {
    if (CPLoadFaults* faults = LayoutFaults()) faults->SetPlace(place);
}

inline float FieldFloat(const std::vector<std::string>& fields, std::size_t index) {
    if (index >= fields.size()) return 0.0f;
    if (CPLoadFaults* faults = LayoutFaults()) return faults->Float(fields[index], static_cast<int>(index + 1));
    return Platform::ParseFloat(fields[index]);
}

// A line "name a,b,c": the name before the first blank and the list after it, cut at ",".
inline void SplitNamedLine(const std::string& line, std::string& name, std::vector<std::string>& fields) {
    const std::vector<std::string> parts = SplitTokens(line, " ", true);
    name = Field(parts, 0);
    fields = parts.size() > 1 ? SplitTokens(parts[1], ",", true) : std::vector<std::string>();
}

} // namespace LayoutFields
