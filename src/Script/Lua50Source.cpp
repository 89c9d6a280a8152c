#include "Script/Lua50Source.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <vector>

namespace Script {

namespace {

// Where a quoted string that opens at `at` ends (just past its closing quote), or where the line
// ends when it is left open, which the compiler reports.
std::size_t SkipQuoted(std::string_view s, std::size_t at) {
    const char quote = s[at];
    std::size_t i = at + 1;
    while (i < s.size()) {
        const char c = s[i];
        if (c == quote) return i + 1;
        if (c == '\n' || c == '\r') return i;
        if (c == '\\' && i + 1 < s.size()) {
            const char next = s[i + 1];
            i += 2;
            // An escaped line end of two characters ("\r\n" or "\n\r") counts as one.
            if ((next == '\n' || next == '\r') && i < s.size() && (s[i] == '\n' || s[i] == '\r') && s[i] != next) ++i;
            continue;
        }
        ++i;
    }
    return s.size();
}

// The level of a long bracket opening at `at` ("[", that many "=", "["), or -1 when none does.
int OpeningLevel(std::string_view s, std::size_t at) {
    std::size_t i = at + 1;
    while (i < s.size() && s[i] == '=') ++i;
    if (i < s.size() && s[i] == '[') return static_cast<int>(i - at - 1);
    return -1;
}

// Past the close of a long bracket with "=" signs whose opening starts at `at`: "]", the same
// number of "=", "]". The end of the text when it is never closed.
std::size_t SkipLeveled(std::string_view s, std::size_t at, int level) {
    std::string closing = "]";
    closing.append(static_cast<std::size_t>(level), '=');
    closing += ']';
    const std::size_t close = s.find(closing, at + static_cast<std::size_t>(level) + 2);
    return close == std::string_view::npos ? s.size() : close + closing.size();
}

// A level-0 long bracket ("[[") read as Lua 5.0 read it: every "[[" inside opens one more
// level and every "]]" closes one, pairs taken left to right; a line feed right after the
// opening is not part of the text.
struct OldLongBracket {
    bool closed = false;
    bool nested = false;         // held a "[[" of its own, which Lua 5.1 refuses
    bool carriageReturn = false; // held a carriage return, which Lua 5.1 reads as a line end
    bool leadingLineFeed = false;
    std::size_t textBegin = 0, textEnd = 0; // its text
    std::size_t end = 0;                    // just past its closing "]]"
};

OldLongBracket ReadOldLongBracket(std::string_view s, std::size_t at) {
    OldLongBracket b;
    std::size_t i = at + 2;
    if (i < s.size() && s[i] == '\n') {
        b.leadingLineFeed = true;
        ++i;
    }
    b.textBegin = i;
    int depth = 0;
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '[') {
            if (i < s.size() && s[i] == '[') {
                ++depth;
                b.nested = true;
                ++i;
            }
        } else if (c == ']') {
            if (i < s.size() && s[i] == ']') {
                if (depth == 0) {
                    b.closed = true;
                    b.textEnd = i - 1;
                    b.end = i + 1;
                    return b;
                }
                --depth;
                ++i;
            }
        } else if (c == '\r') {
            b.carriageReturn = true;
        }
    }
    return b;
}

// The text as a quoted string Lua 5.1 reads back to the same characters, with each line feed
// written as an escaped line break so that the lines of the file stay where they were.
void AppendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += c; break;
        }
    }
    out += '"';
}

// A change to the source: the characters from `from` to `to` give way to `text`.
struct Edit {
    std::size_t from, to;
    std::string text;
};

// An open block of the source ("do", "function", "if" or "repeat", up to its "end" or "until").
struct Block {
    bool repeat = false;
    std::size_t bodyStart = 0;  // just past "repeat"
    bool declaresLocal = false; // a "local" directly in its body
};

// A "for" whose "do" is still to come: generic once its "in" is seen, at the nesting it began.
struct PendingFor {
    bool generic = false;
    std::size_t blocks = 0, brackets = 0;
    std::size_t explistStart = 0; // just past "in"
};

// What a generic for's expressions are handed to (see the header), reached through the string
// metatable so that neither the chunk's environment nor its locals can hide it.
constexpr std::string_view kForIterator = "(\"\")[\"(for)\"](";

bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Past a numeral starting at `at`, as the lexer reads one: digits, letters, points, and a sign
// right after an exponent's "e".
std::size_t SkipNumeral(std::string_view s, std::size_t at) {
    std::size_t i = at;
    while (i < s.size()) {
        const char c = s[i];
        if (IsNameChar(c) || c == '.') {
            ++i;
        } else if ((c == '+' || c == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E')) {
            ++i;
        } else {
            break;
        }
    }
    return i;
}

// "=" signs one more than the longest run of them in the text: a long bracket of that level
// cannot be closed by anything in it.
std::string EqualsBeyond(std::string_view text) {
    std::size_t longest = 0, run = 0;
    for (const char c : text) {
        run = c == '=' ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return std::string(longest + 1, '=');
}

} // namespace

std::optional<std::string> RewriteLua50Source(std::string_view s) {
    std::vector<Edit> edits;
    std::vector<Block> blocks;
    std::vector<PendingFor> fors;
    std::size_t brackets = 0; // open "(", "[" and "{"
    // A pending for at the current nesting; loops left open inside a block or bracket that
    // closed are dropped.
    const auto currentFor = [&]() -> PendingFor* {
        while (!fors.empty() && (fors.back().blocks > blocks.size() || fors.back().brackets > brackets))
            fors.pop_back();
        if (fors.empty() || fors.back().blocks != blocks.size() || fors.back().brackets != brackets) return nullptr;
        return &fors.back();
    };
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            i = SkipQuoted(s, i);
            continue;
        }
        if (IsNameStart(c)) {
            std::size_t end = i;
            while (end < s.size() && IsNameChar(s[end])) ++end;
            const std::string_view word = s.substr(i, end - i);
            if (word == "for") {
                fors.push_back(PendingFor{false, blocks.size(), brackets, 0});
            } else if (word == "in") {
                if (PendingFor* loop = currentFor(); loop && !loop->generic) {
                    loop->generic = true;
                    loop->explistStart = end;
                }
            } else if (word == "repeat") {
                blocks.push_back(Block{true, end, false});
            } else if (word == "do") {
                if (PendingFor* loop = currentFor()) {
                    std::size_t first = loop->explistStart;
                    while (first < i && std::isspace(static_cast<unsigned char>(s[first]))) ++first;
                    if (loop->generic && s.substr(first, kForIterator.size()) != kForIterator) {
                        edits.push_back(Edit{loop->explistStart, loop->explistStart, " " + std::string(kForIterator)});
                        edits.push_back(Edit{i, i, ") "});
                    }
                    fors.pop_back();
                }
                blocks.push_back(Block{});
            } else if (word == "function" || word == "if") {
                blocks.push_back(Block{});
            } else if (word == "end" && !blocks.empty()) {
                blocks.pop_back();
            } else if (word == "until" && !blocks.empty()) {
                const Block block = blocks.back();
                blocks.pop_back();
                if (block.repeat && block.declaresLocal) {
                    edits.push_back(Edit{block.bodyStart, block.bodyStart, " do "});
                    edits.push_back(Edit{i, i, " end "});
                }
            } else if (word == "local" && !blocks.empty()) {
                blocks.back().declaresLocal = true;
            }
            i = end;
            continue;
        }
        if (std::isdigit(static_cast<unsigned char>(c))) {
            i = SkipNumeral(s, i);
            continue;
        }
        const bool comment = c == '-' && i + 1 < s.size() && s[i + 1] == '-';
        const std::size_t bracket = comment ? i + 2 : i;
        if (bracket < s.size() && s[bracket] == '[') {
            const int level = OpeningLevel(s, bracket);
            if (level > 0) {
                i = SkipLeveled(s, bracket, level);
                continue;
            }
            if (level == 0) {
                const OldLongBracket b = ReadOldLongBracket(s, bracket);
                if (!b.closed) {
                    // Left open: 5.1 would stop at the first nested "[[" with a message about
                    // nesting. Opened with "=" signs it runs to the end and is reported as 5.0
                    // reported it, as unfinished.
                    if (b.nested)
                        edits.push_back(Edit{bracket, bracket + 2, "[" + EqualsBeyond(s.substr(bracket)) + "["});
                    break;
                }
                if (comment && b.nested) {
                    // A blank that still separates the tokens around it, and the comment's lines.
                    const auto lines = static_cast<std::size_t>(std::count(s.begin() + i, s.begin() + b.end, '\n'));
                    edits.push_back(Edit{i, b.end, " " + std::string(lines, '\n')});
                } else if (!comment && (b.nested || b.carriageReturn)) {
                    std::string text = b.leadingLineFeed ? "\n" : "";
                    AppendQuoted(text, s.substr(b.textBegin, b.textEnd - b.textBegin));
                    edits.push_back(Edit{i, b.end, std::move(text)});
                }
                i = b.end;
                continue;
            }
        }
        if (comment) {
            const std::size_t lineEnd = s.find('\n', i);
            i = lineEnd == std::string_view::npos ? s.size() : lineEnd;
            continue;
        }
        if (c == '(' || c == '[' || c == '{') {
            ++brackets;
        } else if ((c == ')' || c == ']' || c == '}') && brackets > 0) {
            --brackets;
        } else if (c == '=') {
            // A numeric for.
            if (PendingFor* loop = currentFor(); loop && !loop->generic) fors.pop_back();
        }
        ++i;
    }
    if (edits.empty()) return std::nullopt;
    // A loop's "do" is found after the edits inside its body; where a long string starts right
    // after "repeat", the "do" goes before it.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const Edit& a, const Edit& b) { return a.from < b.from || (a.from == b.from && a.to < b.to); });
    std::string out;
    std::size_t copied = 0;
    for (const Edit& edit : edits) {
        out.append(s.substr(copied, edit.from - copied));
        out += edit.text;
        copied = edit.to;
    }
    out.append(s.substr(copied));
    return out;
}

} // namespace Script
