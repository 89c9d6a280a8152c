/*
 * Runs a C-style preprocessor over effect source text and writes one string in which directives
 * are resolved, macros are expanded and #line markers show where each run of output came from.
 * PreprocessEffect makes a Preprocessor, which loads the option defines and hands the text to
 * File. File splits it into logical lines and sends each line either to the directive handlers or
 * to TextLines, which tokenizes it and expands it through Expand, Substitute and Paste. #if
 * expressions are parsed by recursive descent over the members m_expr and m_at. The macro table,
 * the file-name list, the current line and the work counter are shared by every included file; any
 * error throws Failure up to PreprocessEffect. Every physical input line gives exactly one output
 * newline, so line numbers stay aligned.
 */
#include "Platform/Effects/EffectPreprocessor.h"
#include "Platform/Effects/Language/HlslTokens.h"

#include "Platform/Effects/EffectParser.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace Platform {

namespace {

// Expansion work is counted in tokens produced; a file may cost at most this many before it is
// refused (macros that double at every level would otherwise run for hours).
constexpr size_t kMaxExpansionTokens = size_t{1} << 18;
// Macros expanding macros, and parentheses in #if expressions, recurse; both stop well before
// the stack does.
constexpr int kMaxExpansionDepth = 200;
// Checked in both Ternary and Unary, so deep chains of unary operators stop here as well as nested
// parentheses.
constexpr int kMaxExpressionDepth = 200;
// A function-like macro call may run over this many lines before its ')' must have come.
constexpr int kMaxCallLines = 256;

// Thrown from any depth. Only PreprocessEffect catches it, and it turns the message into the
// caller's error string.
struct Failure {
    std::string message;
};

enum class PTok { Ident, Number, String, Space, Punct };

// text is the exact slice of source the scanner matched, so concatenating the texts of a token run
// gives back its source.
struct PToken {
    PTok kind;
    std::string text;
};

bool IdentStart(char c) { return HlslIdentStart(c); }
bool IdentChar(char c) { return HlslIdentChar(c); }

// Lines reach here with their comments gone and their joined line ends taken out; the shared
// scanner says where each token ends.
std::vector<PToken> Tokenize(std::string_view s) {
    std::vector<PToken> tokens;
    size_t i = 0;
    while (i < s.size()) {
        // Later code relies on how these flags make the scanner split text: "##" is compared as a
        // single token, while two-character operators such as "||" arrive as two one-character
        // tokens (see AtPair).
        const HlslLexeme l = ScanHlsl(s, i, kHlslPaste | kHlslPreprocessNumbers | kHlslStringEscapes);
        PTok kind = PTok::Punct;
        switch (l.kind) {
        case HlslLex::Space: kind = PTok::Space; break;
        case HlslLex::Ident: kind = PTok::Ident; break;
        case HlslLex::Number: kind = PTok::Number; break;
        case HlslLex::String: kind = PTok::String; break;
        default: kind = PTok::Punct; break;
        }
        // Progress relies on the scanner returning an end past i for every call.
        tokens.push_back({kind, std::string(s.substr(i, l.end - i))});
        i = l.end;
    }
    return tokens;
}

// For a variadic macro, params ends with "__VA_ARGS__". The body is trimmed of outer space tokens,
// but its inner spaces are kept so that output spacing follows the definition.
struct Macro {
    bool function = false;
    bool variadic = false;
    std::vector<std::string> params;
    std::vector<PToken> body;
};

// One logical line: continuation lines joined, comments gone.
struct Line {
    std::string text;
    int number = 0; // of its first physical line
    int extra = 0;  // physical lines joined into it after the first
};

// Whether a backslash at i joins the next line to this one.
bool JoinsLines(std::string_view s, size_t i) {
    // Accepts both "\\\n" and "\\\r\n"; callers skip 2 or 3 characters to match. A backslash that
    // is the last character of the text joins nothing.
    return s[i] == '\\' &&
           (i + 1 < s.size() && (s[i + 1] == '\n' || (s[i + 1] == '\r' && i + 2 < s.size() && s[i + 2] == '\n')));
}

// Splits text into logical lines: a backslash before a newline joins the next line, comments
// become one space (a block comment's newlines stay, so line numbers do too). Strings keep
// their contents: a backslash in one takes the next character with it, so an escaped quote ends
// nothing, and a backslash before a line end joins the lines there too.
std::vector<Line> SplitLines(std::string_view s) {
    std::vector<Line> lines;
    Line cur;
    cur.number = 1;
    int physical = 1;
    size_t i = 0;
    // physical has already been advanced past the newline, so the new line gets the number of the
    // following physical line.
    auto endLine = [&]() {
        lines.push_back(std::move(cur));
        cur = Line{};
        cur.number = physical;
    };
    while (i < s.size()) {
        const char c = s[i];
        if (JoinsLines(s, i)) {
            i += s[i + 1] == '\n' ? 2 : 3;
            ++physical;
            ++cur.extra;
        } else if (c == '\n') {
            ++i;
            ++physical;
            endLine();
        } else if (c == '"') {
            cur.text += c;
            // A raw newline stops the string, so an unterminated string just ends with its line
            // and stays as text.
            for (++i; i < s.size() && s[i] != '"' && s[i] != '\n';) {
                if (JoinsLines(s, i)) {
                    i += s[i + 1] == '\n' ? 2 : 3;
                    ++physical;
                    ++cur.extra;
                } else {
                    // An escape takes two characters, so "\"" does not end the string. A
                    // backslash-newline pair never reaches here because the JoinsLines branch
                    // takes it first.
                    const size_t take = s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '\n' ? 2 : 1;
                    cur.text.append(s.substr(i, take));
                    i += take;
                }
            }
            if (i < s.size() && s[i] == '"') cur.text += s[i++];
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            i = ScanHlsl(s, i, 0).end;
            // A line comment ending in a backslash still continues onto the next line.
            while (i < s.size() && s[i - 1] == '\\') {
                ++physical;
                ++cur.extra;
                ++i;
                while (i < s.size() && s[i] != '\n') ++i;
            }
            cur.text += ' ';
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const HlslLexeme l = ScanHlsl(s, i, 0);
            if (!l.closed) throw Failure{"line " + std::to_string(physical) + ": unterminated comment"};
            for (int k = 0; k < l.newlines; ++k) {
                ++physical;
                cur.text += ' ';
                endLine();
            }
            i = l.end;
            cur.text += ' ';
        } else {
            cur.text += c;
            ++i;
        }
    }
    // Text after the final newline is kept. An empty tail after a last newline adds no line.
    if (!cur.text.empty() || cur.extra) lines.push_back(std::move(cur));
    return lines;
}

// The unsigned char cast keeps bytes above 0x7F from reaching isspace as negative values.
std::string_view Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Only outer Space tokens go, including empty placemarkers; inner spaces stay.
std::vector<PToken> TrimTokens(std::vector<PToken> t) {
    while (!t.empty() && t.back().kind == PTok::Space) t.pop_back();
    size_t b = 0;
    while (b < t.size() && t[b].kind == PTok::Space) ++b;
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(b));
    return t;
}

class Preprocessor {
public:
    // Keeps references to options and out, so both must outlive the object. Output is appended to
    // out as it is produced.
    Preprocessor(const EffectPreprocessOptions& options, std::string& out) : m_options(options), m_out(out) {}

    void Run(std::string_view text) {
        // Each option define becomes an object-like macro; its name is checked only at its first
        // character. A later define with the same name replaces an earlier one.
        for (const EffectMacro& m : m_options.defines) {
            if (m.name.empty() || !IdentStart(m.name[0])) throw Failure{"line 1: bad macro name '" + m.name + "'"};
            Macro macro;
            macro.body = TrimTokens(Tokenize(m.definition));
            m_macros[m.name] = std::move(macro);
        }
        // Index 0 is the top-level text and has an empty name, so Fail leaves the file name out of
        // messages for it.
        m_files.push_back("");
        File(text, 0);
    }

private:
    // active already includes parentActive, so it alone decides whether lines are kept. taken
    // stops later #elif and #else branches once one branch has run, and line is the opening line
    // reported by EndFile.
    struct Conditional {
        bool active; // lines here are kept
        bool taken;  // some branch of this block was kept
        bool seenElse;
        bool parentActive;
        int line;
    };

    [[noreturn]] void Fail(const std::string& message) const {
        const std::string& name = m_files[m_fileIndex];
        // The message has the form "name, line N: message", or "line N: message" when the current
        // file has no name.
        throw Failure{(name.empty() ? std::string() : name + ", ") + "line " + std::to_string(m_line) + ": " + message};
    }

    void Emit(std::string_view s) {
        // The check comes before the append, so out never grows past the limit. Shifting by 20
        // turns the byte limit into whole MiB for the message.
        if (m_out.size() + s.size() > kMaxEffectFileBytes)
            Fail("the preprocessed effect is more than " + std::to_string(kMaxEffectFileBytes >> 20) + " MiB");
        m_out.append(s);
    }

    void Mark(int line, size_t file) {
        Emit("#line " + std::to_string(line) + " \"" + LineMarkText(m_files[file]) + "\"\n");
    }

    // One file being read: its logical lines, its open conditional blocks, and how far #line has
    // moved the numbers of the lines that follow it.
    struct FileReading {
        std::vector<Line> lines;
        int depth; // of #include
        std::vector<Conditional> conditions;
        int lineDelta = 0;

        // Only the innermost block needs checking, because each block's active already folds in
        // its parent's state.
        bool Active() const { return conditions.empty() || conditions.back().active; }
    };

    void File(std::string_view text, int depth) {
        FileReading file{SplitLines(text), depth, {}, 0};
        for (size_t li = 0; li < file.lines.size(); ++li) {
            const Line& line = file.lines[li];
            // m_line is set per logical line, with any #line shift applied, so every Fail during
            // this line reports it.
            m_line = line.number + file.lineDelta;
            const std::string_view t = Trim(line.text);
            // Lines starting with '#' go to Directive even inside skipped blocks, so that
            // conditional nesting is still tracked there.
            if (!t.empty() && t[0] == '#')
                Directive(file, line, Trim(t.substr(1)));
            else if (!file.Active())
                EmitLineEnds(line.extra);
            else
                li = TextLines(file, li);
        }
        EndFile(file);
    }

    // The line ends of a line whose text gives nothing: the physical lines it spans, kept.
    void EmitLineEnds(int extra) {
        // extra + 1 newlines: one for the logical line itself and one for each physical line
        // joined into it.
        for (int k = 0; k <= extra; ++k) Emit("\n");
    }

    // A directive line; t is what follows its '#'.
    void Directive(FileReading& file, const Line& line, std::string_view t) {
        size_t n = 0;
        while (n < t.size() && IdentChar(t[n])) ++n;
        const std::string name(t.substr(0, n));
        const std::string_view rest = Trim(t.substr(n));
        const bool conditional = ConditionalDirective(file, name, rest);
        // Skipped blocks may hold anything, even directives we do not know.
        const bool marked = !conditional && file.Active() && ActiveDirective(file, line, name, rest);
        // #line and #include write their own markers and newlines; every other directive keeps
        // just its line ends.
        if (!marked) EmitLineEnds(line.extra);
    }

    // #if, #ifdef, #ifndef, #elif, #else and #endif, which run in skipped blocks too; false for
    // any other directive.
    bool ConditionalDirective(FileReading& file, const std::string& name, std::string_view rest) {
        if (name == "if" || name == "ifdef" || name == "ifndef")
            OpenConditional(file, name, rest);
        else if (name == "elif")
            Elif(file, rest);
        else if (name == "else")
            Else(file);
        else if (name == "endif")
            Endif(file);
        else
            return false;
        return true;
    }

    void OpenConditional(FileReading& file, const std::string& name, std::string_view rest) {
        // In a skipped region the expression is never evaluated, so errors in it are not reported.
        // value stays false there, and parentActive false keeps every later branch off.
        const bool active = file.Active();
        bool value = false;
        if (active) {
            if (name == "if")
                value = Evaluate(rest);
            else
                value = m_macros.count(MacroName(rest, name)) != 0;
            if (name == "ifndef") value = !value;
        }
        // Limits the number of open blocks per file to 4096.
        if (file.conditions.size() >= 4096) Fail("conditional blocks nest too deep");
        // Example: "#if 0" in a kept block pushes active false, taken false, parentActive true. A
        // later "#else" then turns active on.
        file.conditions.push_back({active && value, value, false, active, m_line});
    }

    void Elif(FileReading& file, std::string_view rest) {
        if (file.conditions.empty()) Fail("#elif without #if");
        Conditional& c = file.conditions.back();
        if (c.seenElse) Fail("#elif after #else");
        // Evaluate runs only when the parent is kept and no branch has been taken yet, so dead
        // #elif expressions are never evaluated.
        if (c.parentActive && !c.taken && Evaluate(rest)) {
            c.active = true;
            c.taken = true;
        } else {
            c.active = false;
        }
    }

    void Else(FileReading& file) {
        if (file.conditions.empty()) Fail("#else without #if");
        Conditional& c = file.conditions.back();
        if (c.seenElse) Fail("#else after #else");
        c.seenElse = true;
        // The #else branch is kept only if the parent is kept and no earlier branch was; taken is
        // then set so any later #elif or #else fails or stays off.
        c.active = c.parentActive && !c.taken;
        c.taken = true;
    }

    void Endif(FileReading& file) {
        if (file.conditions.empty()) Fail("#endif without #if");
        // Popping restores the enclosing block, because each entry holds its own state.
        file.conditions.pop_back();
    }

    // Any other directive, in a block that is kept. True when it marked the place of the lines
    // that follow it itself (#line, #include).
    bool ActiveDirective(FileReading& file, const Line& line, const std::string& name, std::string_view rest) {
        if (name == "define") {
            Define(rest);
        } else if (name == "undef") {
            // Undefining a name that was never defined is not an error.
            m_macros.erase(MacroName(rest, name));
        } else if (name == "error") {
            // The #error text is reported as written, without macro expansion.
            Fail("#error " + std::string(rest));
        } else if (name == "pragma" || name.empty()) {
            // Pragmas tune the era's compiler (pack_matrix, warnings); a lone '#' is allowed.
        } else if (name == "line") {
            LineDirective(file, line, rest);
            return true;
        } else if (name == "include") {
            Include(rest, file.depth);
            const int next = line.number + line.extra + 1 + file.lineDelta;
            Mark(next, m_fileIndex);
            return true;
        } else {
            Fail("unknown preprocessor directive '#" + name + "'");
        }
        return false;
    }

    void LineDirective(FileReading& file, const Line& line, std::string_view rest) {
        // The operands are macro-expanded first, so "#line N" works when N is a macro.
        const std::vector<PToken> tokens = TrimTokens(Expand(Tokenize(rest), 0));
        int number = 0;
        const std::string digits = tokens.empty() ? std::string() : tokens[0].text;
        // The whole first token must parse as a decimal number in 1..2^30.
        auto r = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (tokens.empty() || tokens[0].kind != PTok::Number || r.ec != std::errc() ||
            r.ptr != digits.data() + digits.size() || number < 1 || number > (1 << 30))
            Fail("#line needs a line number");
        size_t i = 1;
        while (i < tokens.size() && tokens[i].kind == PTok::Space) ++i;
        if (i < tokens.size()) {
            // The file name must be a closed string literal; HlslStringValue reads its contents
            // with their escapes. Each named #line adds a new m_files entry, even for a repeated
            // name.
            const HlslLexeme name = ScanHlsl(tokens[i].text, 0, kHlslStringEscapes);
            if (tokens[i].kind != PTok::String || !name.closed || tokens[i].text.size() < 2)
                Fail("bad #line file name");
            m_files.push_back(HlslStringValue(std::string_view(tokens[i].text).substr(1, tokens[i].text.size() - 2)));
            m_fileIndex = m_files.size() - 1;
        }
        // The next physical line is 'number'.
        file.lineDelta = number - (line.number + line.extra + 1);
        // The marker's own newline stands for the directive's first physical line, and the loop
        // adds one for each joined line.
        Mark(number, m_fileIndex);
        for (int k = 0; k < line.extra; ++k) Emit("\n");
    }

    // A line of text in a block that is kept, expanded, with the lines a macro call on it runs
    // over; the index of the last line taken.
    size_t TextLines(const FileReading& file, size_t first) {
        // Joined lines are separated by '\n', so the tokenizer still sees them as separate lines.
        std::string joined = file.lines[first].text;
        int extra = file.lines[first].extra;
        const size_t last = GatherCall(file.lines, first, joined, extra);
        std::string expanded;
        for (const PToken& tok : Expand(Tokenize(joined), 0)) expanded += tok.text;
        // Newlines of a call gathered from several lines move after it, keeping the count.
        for (char& c : expanded)
            if (c == '\n') c = ' ';
        Emit(expanded);
        EmitLineEnds(extra);
        return last;
    }

    // A macro call may run over several lines: the lines after first are joined to it until its
    // parentheses close (or a directive comes); the index of the last line joined.
    size_t GatherCall(const std::vector<Line>& lines, size_t first, std::string& joined, int& extra) const {
        size_t last = first;
        // Joining stops when the call has closed, at the end of the file, or after kMaxCallLines
        // lines. A call that is still open then fails in Expand.
        while (NeedsMoreLines(joined) && last + 1 < lines.size() && static_cast<int>(last - first) < kMaxCallLines) {
            const std::string_view next = Trim(lines[last + 1].text);
            // A directive is never swallowed into a call. The call then fails in Expand, and the
            // directive runs as its own line.
            if (!next.empty() && next[0] == '#') break;
            ++last;
            joined += '\n';
            joined += lines[last].text;
            extra += 1 + lines[last].extra;
        }
        return last;
    }

    void EndFile(const FileReading& file) {
        if (!file.conditions.empty()) {
            // Reports the opening line of the innermost unclosed block, as m_line was when that
            // block was pushed.
            m_line = file.conditions.back().line;
            Fail("#if without #endif");
        }
    }

    // True when the text ends inside the argument list of a function-like macro call.
    bool NeedsMoreLines(const std::string& text) const {
        const std::vector<PToken> tokens = Tokenize(text);
        for (size_t i = 0; i < tokens.size(); ++i) {
            if (tokens[i].kind != PTok::Ident) continue;
            auto it = m_macros.find(tokens[i].text);
            // Only names that are currently function-like macros are looked at.
            if (it == m_macros.end() || !it->second.function) continue;
            size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == PTok::Space) ++j;
            // A macro name at the very end of the text may still have its '(' on the next line, so
            // one more line is asked for.
            if (j == tokens.size()) return true; // the '(' may be on the next line
            if (tokens[j].text != "(") continue;
            int depth = 0;
            for (; j < tokens.size(); ++j) {
                if (tokens[j].text == "(") ++depth;
                // depth counts nested parentheses, and the loop breaks at the ')' that matches the
                // call's '('.
                if (tokens[j].text == ")" && --depth == 0) break;
            }
            if (depth > 0) return true;
            // Resumes after the call's ')' and looks for later calls that are still open.
            i = j;
        }
        return false;
    }

    std::string MacroName(std::string_view rest, const std::string& directive) const {
        size_t n = 0;
        while (n < rest.size() && IdentChar(rest[n])) ++n;
        // A leading digit is rejected, so "1A" is not a name. Any text after the name is ignored.
        if (n == 0 || !IdentStart(rest[0])) Fail("#" + directive + " needs a macro name");
        return std::string(rest.substr(0, n));
    }

    void Define(std::string_view rest) {
        size_t n = 0;
        while (n < rest.size() && IdentChar(rest[n])) ++n;
        if (n == 0 || !IdentStart(rest[0])) Fail("#define needs a macro name");
        const std::string name(rest.substr(0, n));
        // 'defined' is answered in Evaluate before expansion, so a macro with that name could
        // never be reached.
        if (name == "defined") Fail("'defined' cannot be a macro name");
        Macro macro;
        std::string_view body = rest.substr(n);
        // Only a '(' directly after the name makes a function-like macro. "#define F (x)" is
        // object-like, with body "(x)".
        if (!body.empty() && body[0] == '(') {
            macro.function = true;
            // The first ')' ends the parameter list.
            const size_t close = body.find(')');
            if (close == std::string_view::npos) Fail("macro '" + name + "' has no ')' after its parameters");
            std::string_view params = body.substr(1, close - 1);
            body = body.substr(close + 1);
            if (!Trim(params).empty()) {
                size_t start = 0;
                while (true) {
                    const size_t comma = params.find(',', start);
                    const std::string_view p = Trim(
                        params.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
                    // The check runs when the next parameter starts, so anything after "..."
                    // fails. For example, "(..., x)" fails at x.
                    if (macro.variadic) Fail("'...' must be the last parameter of macro '" + name + "'");
                    if (p == "...") {
                        macro.variadic = true;
                        // The variadic arguments are bound under the name __VA_ARGS__, which
                        // Substitute then finds by ParamIndex like any other parameter.
                        macro.params.push_back("__VA_ARGS__");
                    } else {
                        bool ok = !p.empty() && IdentStart(p[0]);
                        for (char c : p) ok = ok && IdentChar(c);
                        if (!ok) Fail("bad parameter '" + std::string(p) + "' of macro '" + name + "'");
                        for (const std::string& q : macro.params)
                            if (q == p) Fail("macro '" + name + "' names parameter '" + q + "' twice");
                        macro.params.emplace_back(p);
                    }
                    if (comma == std::string_view::npos) break;
                    start = comma + 1;
                }
            }
        } else if (!body.empty() && !std::isspace(static_cast<unsigned char>(body[0]))) {
            Fail("macro '" + name + "' needs a space after its name");
        }
        macro.body = TrimTokens(Tokenize(body));
        // A '##' at either end of the body would have nothing on one side to join.
        if (!macro.body.empty() && (macro.body.front().text == "##" || macro.body.back().text == "##"))
            Fail("'##' cannot start or end macro '" + name + "'");
        // Redefining a macro silently replaces the earlier definition.
        m_macros[name] = std::move(macro);
    }

    void Include(std::string_view rest, int depth) {
        std::vector<PToken> tokens = TrimTokens(Tokenize(rest));
        // Anything that is not a plain string is expanded first, so a macro can supply the file
        // name.
        if (tokens.empty() || tokens[0].kind != PTok::String)
            tokens = TrimTokens(Expand(std::move(tokens), 0)); // #include MACRO
        std::string name;
        // Exactly one string token; the name is its raw contents between the quotes, with no
        // escape processing, unlike #line.
        if (!tokens.empty() && tokens[0].kind == PTok::String && tokens.size() == 1 && tokens[0].text.size() >= 2 &&
            tokens[0].text.back() == '"') {
            name = tokens[0].text.substr(1, tokens[0].text.size() - 2);
        } else if (!tokens.empty() && tokens[0].text == "<" && tokens.back().text == ">") {
            // For <...>, the texts of the tokens between the brackets are concatenated, spaces
            // included. Both forms go to the same include callback.
            for (size_t i = 1; i + 1 < tokens.size(); ++i) name += tokens[i].text;
        } else {
            Fail("#include needs a file name in quotes");
        }
        if (name.empty()) Fail("#include names no file");
        if (depth + 1 > kMaxEffectIncludeDepth)
            Fail("#include \"" + name + "\" nests more than " + std::to_string(kMaxEffectIncludeDepth) + " files deep");
        std::string text;
        // options.include fills text for the name and returns false when it cannot. No callback at
        // all counts as failure.
        if (!m_options.include || !m_options.include(name, text)) Fail("cannot open include file \"" + name + "\"");
        // Editors of the era saved files with a UTF-8 mark in front; it is no character of the text.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        // The outer file index and line are saved and restored so that errors and markers after
        // the include refer to the includer. The included file keeps its own conditional stack, so
        // an #if left open inside it fails at its end.
        const size_t outer = m_fileIndex;
        const int outerLine = m_line;
        m_files.push_back(name);
        m_fileIndex = m_files.size() - 1;
        Mark(1, m_fileIndex);
        File(text, depth + 1);
        m_fileIndex = outer;
        m_line = outerLine;
    }

    void Count(size_t n) {
        m_work += n;
        if (m_work > kMaxExpansionTokens) Fail("macro expansion is too large");
    }

    // Every token handed up through a level of expansion is work too: a macro that doubles at
    // each of forty levels is stopped by the copying as much as by the tokens it makes.
    void Append(std::vector<PToken>& out, std::vector<PToken>&& more) {
        Count(more.size());
        for (PToken& t : more) out.push_back(std::move(t));
    }

    // Macros being expanded around the tokens at hand are not expanded again inside themselves.
    bool Expanding(const std::string& name) const {
        // m_expanding works as a stack of the macro names whose bodies are being rescanned.
        for (const std::string& n : m_expanding)
            if (n == name) return true;
        return false;
    }

    // Expands every macro in tokens.
    std::vector<PToken> Expand(std::vector<PToken> tokens, int depth) {
        if (depth > kMaxExpansionDepth) Fail("macros expand more than " + std::to_string(kMaxExpansionDepth) + " deep");
        std::vector<PToken> out;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const PToken& tok = tokens[i];
            // A name being expanded around this point is copied through as a plain token instead
            // of expanding again.
            auto it = tok.kind == PTok::Ident && !Expanding(tok.text) ? m_macros.find(tok.text) : m_macros.end();
            if (it == m_macros.end()) {
                out.push_back(tok);
                continue;
            }
            const Macro& macro = it->second; // no directive runs while a line expands
            if (!macro.function) {
                // Paste runs on object-like bodies too, so '##' works there.
                std::vector<PToken> body = Paste(macro.body);
                // Counted here and again by Append when the rescanned tokens are handed up, as the
                // comment on Append explains.
                Count(body.size());
                m_expanding.push_back(tok.text);
                // The name stays on m_expanding only while its body is rescanned; a Fail exits
                // without popping, but it ends the whole run.
                Append(out, Expand(std::move(body), depth + 1));
                m_expanding.pop_back();
                continue;
            }
            size_t j = i + 1;
            while (j < tokens.size() && tokens[j].kind == PTok::Space) ++j;
            if (j >= tokens.size() || tokens[j].text != "(") {
                // For example, with F function-like, "F + 1" keeps F as a plain name.
                out.push_back(tok); // a function-like macro's name without a call is just a name
                continue;
            }
            // There is always one argument to start with; each comma at parenthesis level 0 starts
            // a new one.
            std::vector<std::vector<PToken>> args(1);
            int level = 0;
            size_t k = j + 1;
            for (; k < tokens.size(); ++k) {
                const std::string& s = tokens[k].text;
                if (s == "(") ++level;
                if (s == ")") {
                    if (level == 0) break;
                    --level;
                }
                // Once a variadic macro has all its named arguments, further commas stay inside
                // the last one. For example, F(a, ...) called as F(1,2,3) gives a = "1" and
                // __VA_ARGS__ = "2,3", with the comma kept.
                if (s == "," && level == 0 && !(macro.variadic && args.size() == macro.params.size())) {
                    args.emplace_back();
                    continue;
                }
                args.back().push_back(tokens[k]);
            }
            // Only the line's tokens, after GatherCall, are searched for the ')'.
            if (k >= tokens.size()) Fail("the call of macro '" + tok.text + "' has no ')'");
            for (auto& a : args) a = TrimTokens(std::move(a));
            // "F()" gives zero arguments when F has no parameters, and one empty argument when it
            // has one.
            if (macro.params.empty() && args.size() == 1 && args[0].empty()) args.clear();
            // A variadic call with no variadic part, such as F(1) for F(a, ...), gets an empty
            // __VA_ARGS__.
            if (macro.variadic && args.size() + 1 == macro.params.size()) args.emplace_back();
            if (args.size() != macro.params.size())
                Fail("macro '" + tok.text + "' takes " + std::to_string(macro.params.size()) + " arguments, not " +
                     std::to_string(args.size()));
            std::vector<PToken> body = Substitute(macro, args, depth);
            Count(body.size());
            m_expanding.push_back(tok.text);
            Append(out, Expand(std::move(body), depth + 1));
            m_expanding.pop_back();
            // Skips past the call's ')'.
            i = k;
        }
        return out;
    }

    int ParamIndex(const Macro& macro, const PToken& t) const {
        if (t.kind != PTok::Ident) return -1;
        for (size_t p = 0; p < macro.params.size(); ++p)
            if (macro.params[p] == t.text) return static_cast<int>(p);
        return -1;
    }

    // Arguments expand as at the call, before the macro itself is marked as expanding.
    std::vector<PToken> Substitute(const Macro& macro, const std::vector<std::vector<PToken>>& args, int depth) {
        std::vector<PToken> out;
        const std::vector<PToken>& body = macro.body;
        // Finds the nearest non-space body token before (step -1) or after (step +1) i, or nullptr
        // at either end.
        auto neighbour = [&](size_t i, int step) -> const PToken* {
            for (ptrdiff_t k = static_cast<ptrdiff_t>(i) + step; k >= 0 && k < static_cast<ptrdiff_t>(body.size());
                 k += step)
                if (body[static_cast<size_t>(k)].kind != PTok::Space) return &body[static_cast<size_t>(k)];
            return nullptr;
        };
        for (size_t i = 0; i < body.size(); ++i) {
            const PToken& t = body[i];
            // '#' stringizes its parameter: the argument's unexpanded tokens with each Space token
            // written as one space, then made into a string literal.
            if (t.text == "#") {
                size_t j = i + 1;
                while (j < body.size() && body[j].kind == PTok::Space) ++j;
                const int p = j < body.size() ? ParamIndex(macro, body[j]) : -1;
                if (p < 0) Fail("'#' in a macro must come before a parameter");
                std::string s;
                for (const PToken& a : args[static_cast<size_t>(p)])
                    s += a.kind == PTok::Space ? std::string(" ") : a.text;
                // The string's value is the argument's text: its quotes and backslashes escaped.
                out.push_back({PTok::String, HlslStringLiteral(s)});
                // Skips the parameter that was just stringized.
                i = j;
                continue;
            }
            const int p = ParamIndex(macro, t);
            if (p < 0) {
                out.push_back(t);
                continue;
            }
            const PToken* before = neighbour(i, -1);
            const PToken* after = neighbour(i, +1);
            // Operands of '##' use the argument as written, without expanding it first.
            const bool pasted = (before && before->text == "##") || (after && after->text == "##");
            if (pasted) {
                for (const PToken& a : args[static_cast<size_t>(p)]) out.push_back(a);
                // An empty argument leaves an empty Space token, so Paste still has an operand
                // there. For example, with B empty, "A ## B" joins "A" and "" into "A".
                if (args[static_cast<size_t>(p)].empty()) out.push_back({PTok::Space, ""}); // a placemarker
            } else {
                // Other parameters are replaced by their fully expanded argument, and that work is
                // counted.
                Count(args[static_cast<size_t>(p)].size());
                Append(out, Expand(args[static_cast<size_t>(p)], depth + 1));
            }
        }
        return Paste(out);
    }

    // Joins the tokens on both sides of each '##'.
    std::vector<PToken> Paste(const std::vector<PToken>& in) const {
        std::vector<PToken> out;
        for (size_t i = 0; i < in.size(); ++i) {
            if (in[i].text != "##") {
                out.push_back(in[i]);
                continue;
            }
            while (!out.empty() && out.back().kind == PTok::Space && !out.back().text.empty()) out.pop_back();
            size_t j = i + 1;
            while (j < in.size() && in[j].kind == PTok::Space && !in[j].text.empty()) ++j;
            // The left and right operand texts are joined and tokenized again, so the result may
            // come out as more than one token. For example, "x" joined with "1" makes the single
            // identifier "x1".
            std::string joined = (out.empty() ? std::string() : out.back().text) + (j < in.size() ? in[j].text : "");
            if (!out.empty()) out.pop_back();
            std::vector<PToken> retoken = Tokenize(joined);
            for (PToken& t : retoken) out.push_back(std::move(t));
            // The right operand is consumed; a '##' at the very end joins the left side with
            // nothing.
            i = j;
        }
        return out;
    }

    // ---- #if expressions ----

    bool Evaluate(std::string_view text) {
        // 'defined' is answered before macros expand, so its operand stays a name.
        std::vector<PToken> raw = Tokenize(text), replaced;
        // Each "defined X" or "defined(X)" becomes the number 1 or 0 before any expansion.
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i].kind != PTok::Ident || raw[i].text != "defined") {
                replaced.push_back(raw[i]);
                continue;
            }
            size_t j = i + 1;
            while (j < raw.size() && raw[j].kind == PTok::Space) ++j;
            bool paren = j < raw.size() && raw[j].text == "(";
            if (paren) {
                ++j;
                while (j < raw.size() && raw[j].kind == PTok::Space) ++j;
            }
            if (j >= raw.size() || raw[j].kind != PTok::Ident) Fail("'defined' needs a macro name");
            const bool value = m_macros.count(raw[j].text) != 0;
            if (paren) {
                ++j;
                while (j < raw.size() && raw[j].kind == PTok::Space) ++j;
                if (j >= raw.size() || raw[j].text != ")") Fail("'defined(' needs a ')'");
            }
            replaced.push_back({PTok::Number, value ? "1" : "0"});
            i = j;
        }
        m_expr.clear();
        // Spaces are dropped so the parser sees only meaningful tokens. m_expr and m_at are the
        // parser state used by At, Ternary, Binary and Unary.
        for (PToken& t : Expand(std::move(replaced), 0))
            if (t.kind != PTok::Space) m_expr.push_back(std::move(t));
        if (m_expr.empty()) Fail("#if has no expression");
        m_at = 0;
        const int64_t v = Ternary(0);
        // Tokens left over after a full expression are an error.
        if (m_at != m_expr.size()) Fail("unexpected '" + m_expr[m_at].text + "' in #if");
        return v != 0;
    }

    bool At(const char* s) const { return m_at < m_expr.size() && m_expr[m_at].text == s; }
    bool AtPair(const char* s) const {
        // Two-character operators arrive as two punctuation tokens.
        return m_at + 1 < m_expr.size() && m_expr[m_at].text == std::string(1, s[0]) &&
               m_expr[m_at + 1].text == std::string(1, s[1]);
    }

    // Right-associative. Both branches are always evaluated, so a division by zero in the branch
    // not chosen still fails.
    int64_t Ternary(int depth) {
        if (depth > kMaxExpressionDepth) Fail("#if expression nests too deep");
        const int64_t c = Binary(0, depth);
        if (!At("?")) return c;
        ++m_at;
        const int64_t a = Ternary(depth + 1);
        if (!At(":")) Fail("'?' without ':' in #if");
        ++m_at;
        const int64_t b = Ternary(depth + 1);
        return c ? a : b;
    }

    // Binary operators by precedence level, lowest first.
    int64_t Binary(int level, int depth) {
        static const std::vector<std::vector<const char*>> levels = {
            {"||"},       {"&&"},     {"|"},           {"^"}, {"&"}, {"==", "!="}, {"<=", ">=", "<", ">"},
            {"<<", ">>"}, {"+", "-"}, {"*", "/", "%"},
        };
        if (level == static_cast<int>(levels.size())) return Unary(depth);
        int64_t left = Binary(level + 1, depth);
        while (true) {
            const char* op = nullptr;
            for (const char* candidate : levels[static_cast<size_t>(level)]) {
                const bool two = candidate[1] != '\0';
                if (two ? AtPair(candidate) : At(candidate)) {
                    // '|' must not take the first half of '||', nor '<' of '<<' or '<='.
                    if (!two && m_at + 1 < m_expr.size()) {
                        const std::string& nx = m_expr[m_at + 1].text;
                        if ((nx == "|" && candidate[0] == '|') || (nx == "&" && candidate[0] == '&') ||
                            (nx == "=" && (candidate[0] == '<' || candidate[0] == '>')) ||
                            (nx == "<" && candidate[0] == '<') || (nx == ">" && candidate[0] == '>'))
                            continue;
                    }
                    op = candidate;
                    break;
                }
            }
            if (!op) return left;
            m_at += op[1] != '\0' ? 2 : 1;
            const int64_t right = Binary(level + 1, depth);
            left = Apply(op, left, right);
        }
    }

    int64_t Apply(std::string_view op, int64_t a, int64_t b) const {
        // +, -, * and << are done on unsigned copies so overflow wraps instead of being undefined.
        // For example, INT64_MAX + 1 gives INT64_MIN.
        const auto ua = static_cast<uint64_t>(a), ub = static_cast<uint64_t>(b);
        // Logical and comparison results are 0 or 1. Both sides were already evaluated, so there
        // is no short-circuit.
        if (op == "||") return a || b;
        if (op == "&&") return a && b;
        if (op == "|") return a | b;
        if (op == "^") return a ^ b;
        if (op == "&") return a & b;
        if (op == "==") return a == b;
        if (op == "!=") return a != b;
        if (op == "<") return a < b;
        if (op == ">") return a > b;
        if (op == "<=") return a <= b;
        if (op == ">=") return a >= b;
        if (op == "<<" || op == ">>") {
            // Shift counts must be in 0..63.
            if (b < 0 || b > 63) Fail("shift by " + std::to_string(b) + " in #if");
            return op == "<<" ? static_cast<int64_t>(ua << b) : (a >> b);
        }
        if (op == "+") return static_cast<int64_t>(ua + ub);
        if (op == "-") return static_cast<int64_t>(ua - ub);
        if (op == "*") return static_cast<int64_t>(ua * ub);
        // Only '/' and '%' reach this point.
        if (b == 0) Fail("division by zero in #if");
        // INT64_MIN / -1 would overflow; it gives INT64_MIN for '/' and 0 for '%'.
        if (a == INT64_MIN && b == -1) return op == "/" ? a : 0;
        return op == "/" ? a / b : a % b;
    }

    int64_t Unary(int depth) {
        if (depth > kMaxExpressionDepth) Fail("#if expression nests too deep");
        if (m_at >= m_expr.size()) Fail("#if expression ends too soon");
        const std::string& s = m_expr[m_at].text;
        if (s == "!" || s == "~" || s == "-" || s == "+") {
            ++m_at;
            const int64_t v = Unary(depth + 1);
            if (s == "!") return !v;
            if (s == "~") return ~v;
            // Negation goes through unsigned, so -INT64_MIN wraps to itself.
            if (s == "-") return static_cast<int64_t>(0 - static_cast<uint64_t>(v));
            return v;
        }
        if (s == "(") {
            ++m_at;
            const int64_t v = Ternary(depth + 1);
            if (!At(")")) Fail("'(' without ')' in #if");
            ++m_at;
            return v;
        }
        const PToken& t = m_expr[m_at++];
        // Identifiers still present after expansion count as 0, except "true", which counts as 1.
        if (t.kind == PTok::Ident) return t.text == "true" ? 1 : 0; // names no macro gives are 0
        if (t.kind != PTok::Number) Fail("unexpected '" + t.text + "' in #if");
        std::string digits = t.text;
        // Trailing u, U, l and L suffixes are stripped in any order and number.
        while (!digits.empty() &&
               (digits.back() == 'u' || digits.back() == 'U' || digits.back() == 'l' || digits.back() == 'L'))
            digits.pop_back();
        int base = 10;
        size_t skip = 0;
        // For example, "0x1F" is read from "1F" in base 16 as 31, "017" from "17" in base 8 as 15,
        // and "0" alone stays base 10.
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
            base = 16;
            skip = 2;
        } else if (digits.size() > 1 && digits[0] == '0') {
            base = 8;
            skip = 1;
        }
        uint64_t v = 0;
        const char* b = digits.data() + skip;
        const char* e = digits.data() + digits.size();
        auto r = std::from_chars(b, e, v, base);
        // from_chars must consume every remaining character, so "1.5" and out-of-range values
        // fail. Values above INT64_MAX wrap when cast.
        if (r.ec != std::errc() || r.ptr != e) Fail("'" + t.text + "' is not an integer in #if");
        return static_cast<int64_t>(v);
    }

    const EffectPreprocessOptions& m_options;
    std::string& m_out;
    // One table for the whole run, so macros defined in an included file stay defined afterwards.
    std::unordered_map<std::string, Macro> m_macros;
    // Every file name used so far: index 0 is the top-level text, and entries are added by each
    // include and each named #line.
    std::vector<std::string> m_files;
    size_t m_fileIndex = 0;
    int m_line = 1;
    size_t m_work = 0;
    // Stack of macro names being rescanned, read by Expanding.
    std::vector<std::string> m_expanding;
    std::vector<PToken> m_expr;
    size_t m_at = 0;
};

// A function-local static holds one reader per process, created on first use and shared by
// SetEffectIncludeReader and GetEffectIncludeReader. PreprocessEffect itself reads includes
// through options.include.
EffectIncludeReader& IncludeReader() {
    static EffectIncludeReader reader;
    return reader;
}

} // namespace

// A quick test for whether any line has '#' as its first character after spaces, tabs and carriage
// returns. Comments and strings are not considered.
bool HasPreprocessorDirectives(const char* text, size_t size) {
    bool lineStart = true;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (c == '\n') {
            lineStart = true;
        } else if (c == '#' && lineStart) {
            return true;
        } else if (c != ' ' && c != '\t' && c != '\r') {
            lineStart = false;
        }
    }
    return false;
}

bool PreprocessEffect(const char* text, size_t size, const EffectPreprocessOptions& options, std::string& out,
                      std::string& error) {
    out.clear();
    error.clear();
    try {
        // Null text is treated as empty. Each call builds a fresh Preprocessor, so macros and the
        // work count do not carry over between calls.
        Preprocessor(options, out).Run(std::string_view(text ? text : "", text ? size : 0));
    } catch (const Failure& f) {
        error = f.message;
        // Partial output is discarded on failure, so out is either complete or empty.
        out.clear();
        return false;
    }
    return true;
}

// Replaces the process-wide reader held by IncludeReader.
void SetEffectIncludeReader(EffectIncludeReader reader) { IncludeReader() = std::move(reader); }

const EffectIncludeReader& GetEffectIncludeReader() { return IncludeReader(); }

} // namespace Platform
