// The lexer of shader assembly and the text helpers the translator shares with it.

#include "Platform/Effects/ShaderAssembly.h"
#include "Platform/Effects/ShaderAssembly/AssemblyInstructions.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace Platform::AssemblyDetail {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::vector<std::string> SplitUnderscores(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        const size_t at = s.find('_', start);
        parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}

std::vector<Token> Tokenize(const std::string& s) {
    std::vector<Token> tokens;
    int line = 1;
    size_t i = 0;
    const size_t n = s.size();
    while (true) {
        while (i < n) {
            const char c = s[i];
            if (c == '\n') {
                ++line;
                ++i;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == ';' || (c == '/' && i + 1 < n && s[i + 1] == '/')) {
                while (i < n && s[i] != '\n') ++i;
            } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
                const int start = line;
                i += 2;
                while (i + 1 < n && !(s[i] == '*' && s[i + 1] == '/')) {
                    if (s[i] == '\n') ++line;
                    ++i;
                }
                if (i + 1 >= n) throw Failure{start, "a comment is never closed"};
                i += 2;
            } else {
                break;
            }
        }
        Token t;
        t.line = line;
        if (i >= n) {
            tokens.push_back(t);
            return tokens;
        }
        const size_t start = i;
        const char c = s[i];
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            while (i < n && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '_')) ++i;
            t.kind = Tk::Ident;
        } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                   (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            if (i < n && s[i] == '.') {
                ++i;
                while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
            }
            if (i < n && (s[i] == 'e' || s[i] == 'E')) {
                size_t p = i + 1;
                if (p < n && (s[p] == '+' || s[p] == '-')) ++p;
                if (p < n && std::isdigit(static_cast<unsigned char>(s[p]))) {
                    i = p;
                    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
                }
            }
            if (i < n && (s[i] == 'f' || s[i] == 'F')) ++i;
            t.kind = Tk::Number;
        } else if (std::strchr(",.[]+-()!", c) && c != '\0') {
            ++i;
            t.kind = Tk::Punct;
        } else {
            const unsigned char u = static_cast<unsigned char>(c);
            char shown[16];
            if (u >= 32 && u < 127)
                std::snprintf(shown, sizeof shown, "'%c'", c);
            else
                std::snprintf(shown, sizeof shown, "byte 0x%02X", u);
            throw Failure{line, std::string("unexpected character ") + shown};
        }
        t.text = s.substr(start, i - start);
        tokens.push_back(std::move(t));
        if (tokens.size() > kMaxAssemblyInstructions * 24) throw Failure{line, "the shader is too long"};
    }
}

} // namespace Platform::AssemblyDetail
