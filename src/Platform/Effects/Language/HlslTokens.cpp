#include "Platform/Effects/Language/HlslTokens.h"

#include <cctype>
#include <cstring>

namespace Platform {

bool HlslIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool HlslIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

namespace {

bool Digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool JoinedLineEnd(std::string_view s, size_t i) {
    return s[i] == '\\' && i + 1 < s.size() &&
           (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n'));
}

HlslLexeme Number(std::string_view s, size_t i, unsigned flags) {
    HlslLexeme l;
    l.kind = HlslLex::Number;
    const size_t n = s.size();
    if (flags & kHlslPreprocessNumbers) {
        ++i;
        while (i < n) {
            if ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))
                ++i;
            else if (HlslIdentChar(s[i]) || s[i] == '.')
                ++i;
            else
                break;
        }
        l.end = i;
        return l;
    }
    if (s[i] == '0' && i + 1 < n && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
        i += 2;
        while (i < n && std::isxdigit(static_cast<unsigned char>(s[i]))) ++i;
    } else {
        while (i < n && Digit(s[i])) ++i;
        if (i < n && s[i] == '.') {
            l.isFloat = true;
            ++i;
            while (i < n && Digit(s[i])) ++i;
        }
        if (i < n && (s[i] == 'e' || s[i] == 'E')) {
            size_t at = i + 1;
            if (at < n && (s[at] == '+' || s[at] == '-')) ++at;
            if (at < n && Digit(s[at])) {
                l.isFloat = true;
                i = at;
                while (i < n && Digit(s[i])) ++i;
            }
        }
    }
    while (i < n && s[i] != '\0' && std::strchr("fFhHlLuU", s[i])) {
        if (s[i] == 'f' || s[i] == 'F' || s[i] == 'h' || s[i] == 'H') l.isFloat = true;
        ++i;
    }
    l.end = i;
    return l;
}

} // namespace

HlslLexeme ScanHlsl(std::string_view s, size_t i, unsigned flags) {
    HlslLexeme l;
    const size_t n = s.size();
    const char c = s[i];
    const char next = i + 1 < n ? s[i + 1] : '\0';
    if (std::isspace(static_cast<unsigned char>(c)) || JoinedLineEnd(s, i)) {
        l.kind = HlslLex::Space;
        while (i < n) {
            if (s[i] == '\n') {
                ++l.newlines;
                ++i;
            } else if (std::isspace(static_cast<unsigned char>(s[i]))) {
                ++i;
            } else if (JoinedLineEnd(s, i)) {
                ++i; // the line end itself is counted next
            } else {
                break;
            }
        }
    } else if (c == '/' && next == '/') {
        l.kind = HlslLex::LineComment;
        while (i < n && s[i] != '\n') ++i;
    } else if (c == '/' && next == '*') {
        l.kind = HlslLex::BlockComment;
        i += 2;
        while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
            if (s[i] == '\n') ++l.newlines;
            ++i;
        }
        if (i + 1 >= n) {
            if (i < n && s[i] == '\n') ++l.newlines;
            l.closed = false;
            i = n;
        } else {
            i += 2;
        }
    } else if (HlslIdentStart(c)) {
        l.kind = HlslLex::Ident;
        while (i < n && HlslIdentChar(s[i])) ++i;
    } else if (Digit(c) || (c == '.' && Digit(next))) {
        return Number(s, i, flags);
    } else if (c == '"') {
        l.kind = HlslLex::String;
        ++i;
        while (i < n && s[i] != '"' && s[i] != '\n') {
            if ((flags & kHlslStringEscapes) && s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') ++l.newlines;
            i += (flags & kHlslStringEscapes) && s[i] == '\\' && i + 1 < n ? 2 : 1;
        }
        if (i < n && s[i] == '"')
            ++i;
        else
            l.closed = false;
    } else if (c != '\0' && std::strchr("{}()[]<>;,=:|-+*/.!&^?~%#", c)) {
        l.kind = HlslLex::Punct;
        size_t length = 1;
        if ((flags & kHlslPaste) && c == '#' && next == '#') length = 2;
        if (flags & kHlslOperators) {
            static const char* const kLong[] = {"<<=", ">>=", "++", "--", "&&", "||", "==", "!=", "<=", ">=", "+=",
                                                "-=",  "*=",  "/=", "%=", "&=", "|=", "^=", "<<", ">>", "::"};
            for (const char* p : kLong)
                if (p[0] == c && s.compare(i, std::strlen(p), p) == 0) {
                    length = std::strlen(p);
                    break;
                }
        }
        i += length;
    } else {
        l.kind = HlslLex::Other;
        ++i;
    }
    l.end = i;
    return l;
}

std::vector<HlslToken> HlslCodeTokens(std::string_view text) {
    std::vector<HlslToken> tokens;
    bool lineStart = true;
    for (size_t i = 0; i < text.size();) {
        const HlslLexeme l = ScanHlsl(text, i, kHlslOperators | kHlslStringEscapes);
        if (l.kind == HlslLex::Space || l.kind == HlslLex::LineComment || l.kind == HlslLex::BlockComment) {
            if (l.newlines > 0) lineStart = true;
        } else if (text[i] == '#' && lineStart) {
            const size_t eol = text.find('\n', i);
            i = eol == std::string_view::npos ? text.size() : eol;
            continue;
        } else {
            lineStart = false;
            tokens.push_back({l.kind, i, l.end});
        }
        i = l.end;
    }
    return tokens;
}

std::string HlslStringValue(std::string_view quoted) {
    std::string value;
    value.reserve(quoted.size());
    for (size_t i = 0; i < quoted.size(); ++i) {
        if (quoted[i] == '\\' && i + 1 < quoted.size()) {
            const char next = quoted[i + 1];
            if (next == '\\' || next == '"') {
                value += next;
                ++i;
                continue;
            }
            if (next == '\n' || (next == '\r' && i + 2 < quoted.size() && quoted[i + 2] == '\n')) {
                i += next == '\n' ? 1 : 2;
                continue;
            }
        }
        value += quoted[i];
    }
    return value;
}

std::string HlslStringLiteral(std::string_view value) {
    std::string literal = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') literal += '\\';
        literal += c;
    }
    return literal + "\"";
}

std::string LineMarkText(std::string_view name) {
    std::string text;
    for (char c : name) {
        if (c == '%')
            text += "%25";
        else if (c == '"')
            text += "%22";
        else if (c == '\\')
            text += "%5C";
        else
            text += c;
    }
    return text;
}

std::string LineMarkName(std::string_view text) {
    std::string name;
    for (size_t i = 0; i < text.size(); ++i) {
        const std::string_view code = text.substr(i, 3);
        if (code == "%25" || code == "%22" || code == "%5C") {
            name += code == "%25" ? '%' : code == "%22" ? '"' : '\\';
            i += 2;
        } else {
            name += text[i];
        }
    }
    return name;
}

} // namespace Platform
