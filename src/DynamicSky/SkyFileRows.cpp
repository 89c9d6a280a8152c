/*
 * Hands out a sky data file one row at a time. Load or LoadText fills the lines and rewinds. Each
 * Next splits the following line into tokens, and Text, Int and Float read those tokens with the
 * leading label skipped. Only Load attaches a fault record, which Next tags with the row number so
 * that Int and Float can note bad numbers; text from memory is parsed without notes.
 */
#include "DynamicSky/SkyFileRows.h"

#include "Framework/PStringSplitter.h"
#include "Framework/PTextReader.h"
#include "Platform/System/NumberText.h"

std::string SkyFileRows::PathOf(const std::string& name) { return "Data" + std::string("\\Clouds\\") + name; }

bool SkyFileRows::Load(const std::string& name) {
    m_next = 0;
    m_tokens.clear();
    m_faults.reset();
    if (!ReadTextFileLines(PathOf(name), m_lines)) {
        m_lines.clear();
        return false;
    }
    // Made only after a successful read, so a failed Load leaves no fault record.
    m_faults = std::make_shared<CPLoadFaults>("Sky file", PathOf(name));
    return true;
}

void SkyFileRows::LoadText(const std::string& text) {
    m_faults.reset();
    m_lines.clear();
    m_next = 0;
    m_tokens.clear();
    CPTextReader reader(text.data(), static_cast<int>(text.size()));
    std::string line;
    while (reader.ReadLine(line)) m_lines.push_back(line);
}

SkyFileRows& SkyFileRows::Next() {
    m_tokens.clear();
    if (m_next >= m_lines.size()) return *this;
    CPStringSplitter splitter(m_lines[m_next++], " ", true);
    // m_next is already advanced here, so rows in the notes are numbered from 1.
    if (m_faults) m_faults->SetPlace("row " + std::to_string(m_next));
    std::string token;
    // Runs of blanks between values separate them once: no empty values from aligned columns.
    while (splitter.NextToken(token))
        if (!token.empty()) m_tokens.push_back(token);
    return *this;
}

std::string SkyFileRows::Text(int index) const {
    // Token 0 is the row's label, so value 0 is token 1. A negative index, or one past the last
    // token, gives the empty string.
    const std::size_t at = static_cast<std::size_t>(index) + 1;
    return index >= 0 && at < m_tokens.size() ? m_tokens[at] : std::string();
}

int SkyFileRows::Int(int index) const {
    return m_faults ? m_faults->Int(Text(index), index + 1) : Platform::ParseInt(Text(index));
}

float SkyFileRows::Float(int index) const {
    return m_faults ? m_faults->Float(Text(index), index + 1) : Platform::ParseFloat(Text(index));
}
