/*
 * Collects the faults met while reading one data file and logs them as a single line. Note keeps
 * only the first message and counts the rest. Report, called directly or by the destructor, prints
 * that line and resets the count so it is printed once. Int and Float parse a field as the plain
 * parsers do, then check the text against stricter grammars. Text the parser took only in part, or
 * that is out of range, gets a note.
 */
#include "Framework/LoadFaults.h"

#include <charconv>
#include <cmath>
#include <cstdarg>
#include <limits>

#include "Framework/PLog.h"
#include "Platform/System/NumberText.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsWholeNumberText(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

// Whole-number text whose value lies in the int range.
bool FitsAnInt(std::string_view text) {
    text = Trimmed(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    long long value = 0;
    // from_chars refuses a leading '+', hence the strip above. Reading into long long lets
    // 3000000000 be seen as beyond the int range; text beyond long long fails and also counts as
    // not fitting.
    const std::from_chars_result result = std::from_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc() && value >= std::numeric_limits<int>::min() &&
           value <= std::numeric_limits<int>::max();
}

// Decimal text: a sign, digits with at most one point (at least one digit), an exponent.
bool IsDecimalNumberText(std::string_view text) {
    text = Trimmed(text);
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    bool digits = false;
    while (i < text.size() && IsDigit(text[i])) {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && IsDigit(text[i])) {
            ++i;
            digits = true;
        }
    }
    // A sign alone or a lone point is refused, while "5." and ".5" are accepted.
    if (!digits) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent needs at least one digit, so "1e" and "1e+" fail.
        if (i >= text.size() || !IsDigit(text[i])) return false;
        while (i < text.size() && IsDigit(text[i])) ++i;
    }
    return i == text.size();
}

std::string Quoted(std::string_view text) {
    // A hostile field may be long or hold control characters: the log shows a short, printable
    // piece of it.
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    }
    if (text.size() > kShown) out += "...";
    return out + "\"";
}

} // namespace

CPLoadFaults::CPLoadFaults(std::string kind, std::string path) : m_kind(std::move(kind)), m_path(std::move(path)) {}

CPLoadFaults::~CPLoadFaults() { Report(); }

void CPLoadFaults::Note(const char* format, ...) {
    // Only the first fault's text is formatted; later calls only raise the count.
    if (m_count++ > 0) return;
    va_list args;
    va_start(args, format);
    m_first = Platform::FormatCV(format, args);
    va_end(args);
}

void CPLoadFaults::Report() {
    if (m_count == 0) return;
    if (m_count == 1)
        CPLog::Instance().Print(0, "%s \"%s\": %s\n", m_kind.c_str(), m_path.c_str(), m_first.c_str());
    else
        CPLog::Instance().Print(0, "%s \"%s\": %s (and %d more fault%s)\n", m_kind.c_str(), m_path.c_str(),
                                m_first.c_str(), m_count - 1, m_count == 2 ? "" : "s");
    // Resetting the count keeps the destructor's Report silent after an explicit one.
    m_count = 0;
}

int CPLoadFaults::Int(std::string_view text, int field) {
    const int value = Platform::ParseInt(text);
    // Blank text is not noted; it returns whatever ParseInt gave for it.
    if (Trimmed(text).empty()) return value;
    // Syntax is checked before range. "12abc" is told as no whole number and "99999999999" as
    // beyond the whole numbers; either way ParseInt's value is returned.
    if (!IsWholeNumberText(text))
        Note("%s, field %d: %s is no whole number, read as %d", m_place.c_str(), field, Quoted(text).c_str(), value);
    else if (!FitsAnInt(text))
        Note("%s, field %d: %s is beyond the whole numbers, read as %d", m_place.c_str(), field, Quoted(text).c_str(),
             value);
    return value;
}

float CPLoadFaults::Float(std::string_view text, int field) {
    if (Trimmed(text).empty()) return 0.0f;
    const double value = Platform::ParseDouble(text);
    // A value beyond the float range counts as not finite, because it would not fit a float once
    // narrowed.
    const bool finite = std::isfinite(value) && std::fabs(value) <= std::numeric_limits<float>::max();
    if (!finite) {
        Note("%s, field %d: %s is no finite number, read as 0", m_place.c_str(), field, Quoted(text).c_str());
        return 0.0f;
    }
    // Text that is not a number in full, such as "1.5cm", is noted, but the value ParseDouble gave
    // is still returned.
    if (!IsDecimalNumberText(text))
        Note("%s, field %d: %s is no number, read as %s", m_place.c_str(), field, Quoted(text).c_str(),
             Platform::FormatG(value).c_str());
    return static_cast<float>(value);
}
