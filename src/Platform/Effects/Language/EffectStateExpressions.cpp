// States set by expressions: AlphaRef = Level * 255;, BumpEnvLScale[1] = <0.25f * 0.75f>;,
// ColorArg2[0] = (Args[Index]);. The expression is read into nodes with their types, as the
// era's compiler typed them; one of constants alone is worked out here, one that reads
// parameters when its pass begins. The pure intrinsics are nodes of their own; a function of
// the file is worked out from its body into nodes where it is called, so the evaluator never
// recurses. Valid text this runtime cannot work out (a function that loops or calls itself, a
// whole array) leaves out only the technique, with one line saying where and why; a syntax error
// or a name the file never declares is the file's error, as it was the era's compiler's. The
// same reader, given no state, works out the initial values that call intrinsics.

#include "Platform/Effects/Language/EffectParserInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Platform::EffectLanguage {

namespace {

using Base = ExpressionValue::Base;
using Op = ExpressionNode::Op;

// Text of the era that this runtime does not work out. named: the reason already names the
// function of the file it stands in.
struct ExpressionRefusal {
    std::string what;
    bool named = false;
};

// The statements worked out for one state, over all the calls of functions of the file in it:
// far beyond what the era's functions for states held, a bound on the work of hostile text
// (a function calling another twice, which calls another twice...).
constexpr size_t kMaxInlinedStatements = 4096;

Base BaseOf(EffectType type) {
    if (type == EffectType::Bool) return Base::Bool;
    if (type == EffectType::Int) return Base::Int;
    return Base::Float;
}

// + - * / % of two operands: floats when either is, whole numbers otherwise (truth values count
// as whole numbers).
Base Arithmetic(Base a, Base b) { return a == Base::Float || b == Base::Float ? Base::Float : Base::Int; }

size_t CountOf(const ExpressionNode& n) { return static_cast<size_t>(n.rows) * n.columns; }

struct BinaryLevel {
    const char* operators[4];
    Op ops[4];
};

// From the loosest binding to the tightest, as in the shaders' language.
const BinaryLevel kLevels[] = {
    {{"||"}, {Op::LogicalOr}},
    {{"&&"}, {Op::LogicalAnd}},
    {{"|"}, {Op::BitOr}},
    {{"^"}, {Op::BitXor}},
    {{"&"}, {Op::BitAnd}},
    {{"==", "!="}, {Op::Equal, Op::NotEqual}},
    {{"<=", ">=", "<", ">"}, {Op::LessEqual, Op::GreaterEqual, Op::Less, Op::Greater}},
    {{"<<", ">>"}, {Op::ShiftLeft, Op::ShiftRight}},
    {{"+", "-"}, {Op::Add, Op::Subtract}},
    {{"*", "/", "%"}, {Op::Multiply, Op::Divide, Op::Modulo}},
};
constexpr int kLevelCount = static_cast<int>(sizeof kLevels / sizeof kLevels[0]);

// An index as a message writes it: a whole number as written, any other (1e100, 2.5) as the
// nearest short form, never through a conversion the number does not fit.
std::string IndexText(double v) {
    if (std::isfinite(v) && std::fabs(v) < 1e15 && v == std::trunc(v)) return std::to_string(static_cast<long long>(v));
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

using In = ExpressionIntrinsic;

struct IntrinsicName {
    const char* name;
    In id;
    int operands;
};

const IntrinsicName kIntrinsics[] = {
    {"abs", In::Abs, 1},
    {"acos", In::Acos, 1},
    {"asin", In::Asin, 1},
    {"atan", In::Atan, 1},
    {"ceil", In::Ceil, 1},
    {"cos", In::Cos, 1},
    {"cosh", In::Cosh, 1},
    {"degrees", In::Degrees, 1},
    {"exp", In::Exp, 1},
    {"exp2", In::Exp2, 1},
    {"floor", In::Floor, 1},
    {"frac", In::Frac, 1},
    {"log", In::Log, 1},
    {"log10", In::Log10, 1},
    {"log2", In::Log2, 1},
    {"radians", In::Radians, 1},
    {"rcp", In::Rcp, 1},
    {"round", In::Round, 1},
    {"rsqrt", In::Rsqrt, 1},
    {"saturate", In::Saturate, 1},
    {"sign", In::Sign, 1},
    {"sin", In::Sin, 1},
    {"sinh", In::Sinh, 1},
    {"sqrt", In::Sqrt, 1},
    {"tan", In::Tan, 1},
    {"tanh", In::Tanh, 1},
    {"trunc", In::Trunc, 1},
    {"atan2", In::Atan2, 2},
    {"fmod", In::Fmod, 2},
    {"ldexp", In::Ldexp, 2},
    {"max", In::Max, 2},
    {"min", In::Min, 2},
    {"pow", In::Pow, 2},
    {"step", In::Step, 2},
    {"clamp", In::Clamp, 3},
    {"lerp", In::Lerp, 3},
    {"mad", In::Mad, 3},
    {"smoothstep", In::Smoothstep, 3},
    {"all", In::All, 1},
    {"any", In::Any, 1},
    {"cross", In::Cross, 2},
    {"determinant", In::Determinant, 1},
    {"distance", In::Distance, 2},
    {"dot", In::Dot, 2},
    {"length", In::Length, 1},
    {"mul", In::Mul, 2},
    {"normalize", In::Normalize, 1},
    {"reflect", In::Reflect, 2},
    {"transpose", In::Transpose, 1},
};

const IntrinsicName* FindIntrinsic(const std::string& name) {
    for (const IntrinsicName& f : kIntrinsics)
        if (name == f.name) return &f;
    return nullptr;
}

} // namespace

bool IsFoldableIntrinsic(const std::string& name) { return FindIntrinsic(name) != nullptr; }

struct Parser::ExpressionContext {
    StateExpression* out = nullptr;
    // The state whose value this is; null for an initial value, which takes constants alone.
    const StateInfo* state = nullptr;
    int depth = 0;
    // Inside <...> a '>' outside brackets closes the value rather than comparing.
    bool stopAtAngle = false;
    // Inside a function of the file being worked out: its variables (name, node), the latest
    // of a name the one it reads, and the functions on the way there, innermost last.
    std::vector<std::pair<std::string, uint32_t>>* locals = nullptr;
    std::vector<std::string> calling;
    size_t statements = 0;
    // The function being worked out: the condition under which the statement being read runs
    // (none at its top level), and whether a return under a condition came before (returnFlag
    // the node that says whether one was taken).
    static constexpr uint32_t kAlways = UINT32_MAX;
    uint32_t path = kAlways;
    bool conditionalReturn = false;
    uint32_t returnFlag = 0;
};

namespace {

// Counts the parser's nesting while it reads one level deeper.
class NestingGuard {
public:
    NestingGuard(int& depth, bool& tooDeep) : m_depth(depth) { tooDeep = ++m_depth > kMaxExpressionNesting; }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& m_depth;
};

// Reads a bracketed part with '>' an operator again, and puts the outer rule back after.
class AngleGuard {
public:
    explicit AngleGuard(bool& stop) : m_stop(stop), m_saved(stop) { m_stop = false; }
    ~AngleGuard() { m_stop = m_saved; }
    AngleGuard(const AngleGuard&) = delete;
    AngleGuard& operator=(const AngleGuard&) = delete;

private:
    bool& m_stop;
    bool m_saved;
};

// A numeric type's name as a cast or constructor names it (float4, int, DWORD, a typedef).
bool NumericTypeNamed(const std::string& name, const std::unordered_map<std::string, TypeSpec>& typedefs, Base& base,
                      uint32_t& rows, uint32_t& columns) {
    EffectType type;
    if (name == "DWORD") {
        base = Base::Int;
        rows = columns = 1;
        return true;
    }
    if (NumericType(name, type, rows, columns)) {
        base = BaseOf(type);
        return true;
    }
    const auto t = typedefs.find(name);
    if (t == typedefs.end() || t->second.isStruct || t->second.isVoid || t->second.type == EffectType::Void ||
        t->second.type > EffectType::Float)
        return false;
    base = BaseOf(t->second.type);
    rows = t->second.rows;
    columns = t->second.columns;
    return true;
}

} // namespace

void Parser::Refuse(const std::string& why) const { throw ExpressionRefusal{why}; }

// Operators of two characters are two tokens written together.
bool Parser::AtOperator(const char* op) const {
    const Token& first = Peek();
    if (first.kind != Tok::Punct || first.text[0] != op[0]) return false;
    auto joined = [&](char c) {
        const Token& next = Peek(1);
        return next.kind == Tok::Punct && next.text[0] == c && next.file == first.file && next.begin == first.end;
    };
    if (op[1] != '\0') return joined(op[1]);
    static const char* const kLonger[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>"};
    for (const char* longer : kLonger)
        if (longer[0] == op[0] && joined(longer[1])) return false;
    return true;
}

void Parser::StepOperator(const char* op) {
    Next();
    if (op[1] != '\0') Next();
}

// A node whose operands are all constants is worked out at once and kept as a constant, as the
// era's compiler folded them (so that Args[-1] is seen to be past the array's end).
uint32_t Parser::AddNode(const ExpressionNode& node) {
    StateExpression& e = *m_expression->out;
    if (e.nodes.size() >= kMaxExpressionNodes)
        Refuse("it has more than " + std::to_string(kMaxExpressionNodes) + " terms");
    std::vector<uint32_t> operands;
    switch (node.op) {
    case Op::Constant:
    case Op::Parameter:
    case Op::Element: break;
    case Op::Convert:
    case Op::Intrinsic:
        operands.assign(e.operands.begin() + node.firstOperand,
                        e.operands.begin() + node.firstOperand + node.operandCount);
        break;
    case Op::Negate:
    case Op::Not:
    case Op::BitNot:
    case Op::Swizzle: operands = {node.a}; break;
    case Op::Select: operands = {node.a, node.b, node.c}; break;
    default: operands = {node.a, node.b}; break;
    }
    const bool constant = !operands.empty() && std::all_of(operands.begin(), operands.end(),
                                                           [&](uint32_t i) { return e.nodes[i].op == Op::Constant; });
    ExpressionNode added = node;
    if (constant) {
        // The node alone over copies of its operands.
        StateExpression alone;
        for (uint32_t i : operands) alone.nodes.push_back(e.nodes[i]);
        ExpressionNode copy = node;
        copy.a = 0;
        copy.b = 1;
        copy.c = 2;
        copy.firstOperand = 0;
        for (uint32_t i = 0; i < operands.size(); ++i) alone.operands.push_back(i);
        alone.nodes.push_back(copy);
        std::vector<ExpressionValue> scratch;
        added = ExpressionNode{};
        added.base = node.base;
        added.rows = node.rows;
        added.columns = node.columns;
        added.value = EvaluateExpression(alone, {}, scratch);
    }
    e.nodes.push_back(added);
    return static_cast<uint32_t>(e.nodes.size() - 1);
}

uint32_t Parser::ExpressionConditional() {
    bool tooDeep = false;
    NestingGuard nesting(m_expression->depth, tooDeep);
    if (tooDeep) Refuse("it nests deeper than " + std::to_string(kMaxExpressionNesting) + " levels");
    const uint32_t condition = ExpressionBinary(0);
    if (!IsPunct("?")) return condition;
    Next();
    uint32_t yes;
    {
        AngleGuard angle(m_expression->stopAtAngle);
        yes = ExpressionConditional();
    }
    Expect(":");
    const uint32_t no = ExpressionConditional();
    const std::vector<ExpressionNode>& nodes = m_expression->out->nodes;
    const ExpressionNode c = nodes[condition], a = nodes[yes], b = nodes[no];
    ExpressionNode n;
    n.op = Op::Select;
    n.a = condition;
    n.b = yes;
    n.c = no;
    if (CountOf(a) == 1) {
        n.rows = b.rows;
        n.columns = b.columns;
    } else if (CountOf(b) == 1 || (a.rows == b.rows && a.columns == b.columns)) {
        n.rows = a.rows;
        n.columns = a.columns;
    } else {
        Refuse("the two sides of its ?: differ in size");
    }
    if (CountOf(c) != 1 && CountOf(c) != CountOf(n)) Refuse("the condition of its ?: differs in size from its sides");
    n.base = a.base == Base::Float || b.base == Base::Float ? Base::Float
             : a.base == Base::Int || b.base == Base::Int   ? Base::Int
                                                            : Base::Bool;
    return AddNode(n);
}

uint32_t Parser::ExpressionBinary(int level) {
    if (level == kLevelCount) return ExpressionUnary();
    uint32_t left = ExpressionBinary(level + 1);
    while (true) {
        if (m_expression->stopAtAngle && IsPunct(">")) return left;
        const BinaryLevel& l = kLevels[level];
        int found = -1;
        for (int i = 0; i < 4 && l.operators[i]; ++i)
            if (AtOperator(l.operators[i])) {
                found = i;
                break;
            }
        if (found < 0) return left;
        StepOperator(l.operators[found]);
        const uint32_t right = ExpressionBinary(level + 1);
        const std::vector<ExpressionNode>& nodes = m_expression->out->nodes;
        const ExpressionNode a = nodes[left], b = nodes[right];
        ExpressionNode n;
        n.op = l.ops[found];
        n.a = left;
        n.b = right;
        // A scalar stands for every component; two vectors (or two matrices) meet in the
        // components both have, as the shaders' language truncates.
        if (CountOf(a) == 1) {
            n.rows = b.rows;
            n.columns = b.columns;
        } else if (CountOf(b) == 1) {
            n.rows = a.rows;
            n.columns = a.columns;
        } else if ((a.rows == 1) == (b.rows == 1)) {
            n.rows = std::min(a.rows, b.rows);
            n.columns = std::min(a.columns, b.columns);
        } else {
            Refuse("it combines a vector with a matrix");
        }
        switch (n.op) {
        case Op::Add:
        case Op::Subtract:
        case Op::Multiply:
        case Op::Divide:
        case Op::Modulo: n.base = Arithmetic(a.base, b.base); break;
        case Op::BitAnd:
        case Op::BitOr:
        case Op::BitXor:
        case Op::ShiftLeft:
        case Op::ShiftRight:
            if (a.base == Base::Float || b.base == Base::Float) Refuse("its bitwise operator is given a float");
            n.base = Base::Int;
            break;
        default: n.base = Base::Bool; break;
        }
        left = AddNode(n);
    }
}

uint32_t Parser::ExpressionUnary() {
    bool tooDeep = false;
    NestingGuard nesting(m_expression->depth, tooDeep);
    if (tooDeep) Refuse("it nests deeper than " + std::to_string(kMaxExpressionNesting) + " levels");
    if (IsPunct("+")) {
        Next();
        return ExpressionUnary();
    }
    Op op = Op::Constant;
    if (IsPunct("-"))
        op = Op::Negate;
    else if (IsPunct("!"))
        op = Op::Not;
    else if (IsPunct("~"))
        op = Op::BitNot;
    if (op != Op::Constant) {
        Next();
        const uint32_t operand = ExpressionUnary();
        ExpressionNode n = m_expression->out->nodes[operand];
        n.op = op;
        n.a = operand;
        if (op == Op::Negate && n.base == Base::Bool) n.base = Base::Int;
        if (op == Op::Not) n.base = Base::Bool;
        if (op == Op::BitNot) {
            if (n.base == Base::Float) Refuse("its bitwise operator is given a float");
            n.base = Base::Int;
        }
        return AddNode(n);
    }
    // (float)Level, (DWORD)Flags: a cast.
    Base base;
    uint32_t rows, columns;
    if (IsPunct("(") && Peek(1).kind == Tok::Ident && IsPunct(")", 2) &&
        NumericTypeNamed(Peek(1).text, m_typedefs, base, rows, columns)) {
        Next();
        const std::string typeName = Next().text;
        Next();
        const uint32_t operand = ExpressionUnary();
        return ExpressionConvert(typeName, base, rows, columns, {operand});
    }
    return ExpressionPostfix();
}

uint32_t Parser::ExpressionPostfix() {
    uint32_t node = ExpressionPrimary();
    while (true) {
        if (IsPunct("[")) {
            // A vector's component or a matrix's row, by a number or a parameter.
            Next();
            uint32_t index;
            {
                AngleGuard angle(m_expression->stopAtAngle);
                index = ExpressionConditional();
            }
            Expect("]");
            const ExpressionNode from = m_expression->out->nodes[node];
            if (CountOf(from) == 1) Refuse("it indexes a scalar");
            if (CountOf(m_expression->out->nodes[index]) != 1) Refuse("its index is not a scalar");
            ExpressionNode n;
            n.op = Op::Component;
            n.base = from.base;
            n.a = node;
            n.b = index;
            n.rows = 1;
            n.columns = from.rows == 1 ? 1 : from.columns;
            node = AddNode(n);
        } else if (IsPunct(".") && Peek(1).kind == Tok::Ident) {
            Next();
            const Token& member = Next();
            const ExpressionNode from = m_expression->out->nodes[node];
            ExpressionNode n;
            n.op = Op::Swizzle;
            n.base = from.base;
            n.a = node;
            n.rows = 1;
            const std::vector<uint8_t> picked = MemberComponents(from, member);
            n.columns = static_cast<uint8_t>(picked.size());
            std::copy(picked.begin(), picked.end(), n.components);
            node = AddNode(n);
        } else {
            return node;
        }
    }
}

// The components a member names, as places in the value's numbers row by row: .xzy or .rgba
// of a vector, ._m00_m11 (from 0) or ._11_22 (from 1) of a matrix, at most four.
std::vector<uint8_t> Parser::MemberComponents(const ExpressionNode& from, const Token& member) const {
    const std::string& letters = member.text;
    std::vector<uint8_t> picked;
    auto wrong = [&] { FailAt(member.line, "no such component '" + letters + "'"); };
    if (!letters.empty() && letters[0] == '_') {
        for (size_t i = 0; i < letters.size();) {
            if (letters[i] != '_' || picked.size() == 4) wrong();
            ++i;
            int base = 1;
            if (i < letters.size() && letters[i] == 'm') {
                base = 0;
                ++i;
            }
            if (i + 2 > letters.size() || letters[i] < '0' || letters[i] > '9' || letters[i + 1] < '0' ||
                letters[i + 1] > '9')
                wrong();
            const int row = letters[i] - '0' - base, column = letters[i + 1] - '0' - base;
            i += 2;
            // A vector is a matrix of one row here, as the era's compiler read v._m01.
            if (row < 0 || column < 0 || row >= from.rows || column >= from.columns) wrong();
            picked.push_back(static_cast<uint8_t>(row * from.columns + column));
        }
        return picked;
    }
    if (from.rows > 1) Refuse("it reads a matrix's member '" + letters + "'");
    if (letters.empty() || letters.size() > 4) wrong();
    const char* set = letters.find_first_of("xyzw") != std::string::npos ? "xyzw" : "rgba";
    for (char letter : letters) {
        const char* at = std::strchr(set, letter);
        if (!at || letter == '\0' || at - set >= from.columns) wrong();
        picked.push_back(static_cast<uint8_t>(at - set));
    }
    return picked;
}

uint32_t Parser::ExpressionPrimary() {
    const Token& t = Peek();
    if (t.kind == Tok::Number) {
        Next();
        ExpressionNode n;
        n.base = t.isFloat ? Base::Float : Base::Int;
        n.value.base = n.base;
        n.value.v[0] = t.number;
        return AddNode(n);
    }
    if (IsPunct("(")) {
        Next();
        uint32_t inner;
        {
            AngleGuard angle(m_expression->stopAtAngle);
            inner = ExpressionConditional();
        }
        Expect(")");
        return inner;
    }
    if (t.kind == Tok::Ident) return ExpressionName();
    if (!m_expression->state) Fail("expected a value but found " + Describe(t));
    Fail("expected a value for state '" + std::string(m_expression->state->name) + "' but found " + Describe(t));
}

uint32_t Parser::ExpressionName() {
    const Token name = Next();
    const std::string word = MemberParameterName(name.text);
    if (m_expression->locals && !IsPunct("(")) {
        // A variable of the function being worked out, or one of its parameters.
        const auto& locals = *m_expression->locals;
        for (auto at = locals.rbegin(); at != locals.rend(); ++at)
            if (at->first == word) return at->second;
    }
    if (IsPunct("(")) return ExpressionNamedCall(name, word);
    uint32_t node = 0;
    if (ExpressionNamedValue(word, node)) return node;
    if (const ParsedParameter* p = FindParameter(word)) return ExpressionParameter(name, word, *p);
    if (const auto c = m_constants.find(word); c != m_constants.end()) {
        ExpressionNode constant;
        constant.base = constant.value.base = BaseOf(c->second.type);
        constant.value.v[0] = c->second.value;
        return AddNode(constant);
    }
    if (m_shaders.count(word)) Refuse("it names the shader '" + word + "'");
    if (!m_expression->state) FailAt(name.line, "unknown value '" + word + "'");
    FailAt(name.line, "unknown value '" + word + "' for state '" + m_expression->state->name + "'");
}

// fog.bEnabled, lights[1].range, scene.lights[1].range: a member of a struct parameter, or of the
// element of an array of them that a number chooses, is a parameter of its own, and so is each
// struct on the way to it; the longest such name that begins with word.
std::string Parser::MemberParameterName(const std::string& word) {
    std::string name = word;
    while (true) {
        if (IsPunct("[") && Peek(1).kind == Tok::Number && !Peek(1).isFloat && IsPunct("]", 2) && IsPunct(".", 3) &&
            Peek(4).kind == Tok::Ident && Peek(1).number < 1024) {
            const std::string member =
                name + "[" + std::to_string(static_cast<uint32_t>(Peek(1).number)) + "]." + Peek(4).text;
            if (FindParameter(member)) {
                for (int i = 0; i < 5; ++i) Next();
                name = member;
                continue;
            }
        }
        if (IsPunct(".") && Peek(1).kind == Tok::Ident && FindParameter(name + "." + Peek(1).text)) {
            Next();
            name += "." + Next().text;
            continue;
        }
        return name;
    }
}

// word(...): a function of the file, an intrinsic, or a numeric type's constructor.
uint32_t Parser::ExpressionNamedCall(const Token& name, const std::string& word) {
    Base base;
    uint32_t rows, columns;
    if (!NumericTypeNamed(word, m_typedefs, base, rows, columns)) {
        // A function of the file is its own even where it shares an intrinsic's name.
        if (m_expression->state && m_functionBodies.count(word)) return ExpressionFunctionCall(name);
        if (const IntrinsicName* f = FindIntrinsic(word)) return ExpressionIntrinsicCall(name, f->id, f->operands);
        Refuse("it calls '" + word + "'");
    }
    Next();
    std::vector<uint32_t> operands;
    size_t components = 0;
    {
        AngleGuard angle(m_expression->stopAtAngle);
        while (!IsPunct(")")) {
            if (!operands.empty()) Expect(",");
            operands.push_back(ExpressionConditional());
            components += CountOf(m_expression->out->nodes[operands.back()]);
            if (components > 16) FailAt(name.line, "too many values for " + word);
        }
    }
    Next();
    return ExpressionConvert(word, base, rows, columns, std::move(operands));
}

// true and false, and a state value's name (ADD, CCW) where a state is being set: their node.
bool Parser::ExpressionNamedValue(const std::string& word, uint32_t& node) {
    ExpressionNode constant;
    uint32_t value = 0;
    if (EqualsNoCase(word, "true") || EqualsNoCase(word, "false")) {
        constant.base = constant.value.base = Base::Bool;
        constant.value.v[0] = EqualsNoCase(word, "true") ? 1 : 0;
    } else if (m_expression->state && FindStateValue(*m_expression->state, word, value)) {
        constant.base = constant.value.base = Base::Int;
        constant.value.v[0] = value;
    } else {
        return false;
    }
    node = AddNode(constant);
    return true;
}

// A parameter read by a state: its value as the pass begins, or an element of an array by a
// number or a parameter (Args[Index]).
uint32_t Parser::ExpressionParameter(const Token& name, const std::string& word, const ParsedParameter& p) {
    // An initial value is a constant: the era's compiler did not let one read a parameter.
    if (!m_expression->state) Refuse("it reads the parameter '" + word + "'");
    if (p.cls == EffectClass::Struct)
        FailAt(name.line, "'" + word + "' is a struct, which a state reads member by member (" + word +
                              (p.elements ? "[1].member: an element a number chooses)" : ".member)"));
    if (!p.IsNumeric()) FailAt(name.line, "'" + word + "' is not a number");
    std::vector<std::string>& names = m_expression->out->parameters;
    const auto known = std::find(names.begin(), names.end(), word);
    ExpressionNode n;
    n.parameter = static_cast<uint32_t>(known - names.begin());
    if (known == names.end()) names.push_back(word);
    n.base = BaseOf(p.type);
    n.rows = static_cast<uint8_t>(p.rows);
    n.columns = static_cast<uint8_t>(p.columns);
    if (p.elements == 0) {
        n.op = Op::Parameter;
        return AddNode(n);
    }
    if (!IsPunct("[")) Refuse("it reads the whole array '" + word + "'");
    Next();
    {
        AngleGuard angle(m_expression->stopAtAngle);
        n.a = ExpressionConditional();
    }
    Expect("]");
    const ExpressionNode& index = m_expression->out->nodes[n.a];
    if (CountOf(index) != 1) Refuse("its index into '" + word + "' is not a scalar");
    // The era's compiler refused a constant index past the array; one a parameter gives is
    // clamped when the pass begins.
    if (index.op == Op::Constant && (index.value.v[0] < 0 || index.value.v[0] >= p.elements))
        Refuse("its index " + IndexText(index.value.v[0]) + " is past the end of '" + word + "' (" +
               std::to_string(p.elements) + " elements)");
    n.op = Op::Element;
    n.elements = p.elements;
    return AddNode(n);
}

// The shape two operands of a component-wise operation make: a scalar stands for every
// component, two vectors (or two matrices) meet in the components both have.
void Parser::SharedShape(const ExpressionNode& a, const ExpressionNode& b, uint8_t& rows, uint8_t& columns) const {
    if (CountOf(a) == 1) {
        rows = b.rows;
        columns = b.columns;
    } else if (CountOf(b) == 1) {
        rows = a.rows;
        columns = a.columns;
    } else if ((a.rows == 1) == (b.rows == 1)) {
        rows = std::min(a.rows, b.rows);
        columns = std::min(a.columns, b.columns);
    } else {
        Refuse("it combines a vector with a matrix");
    }
}

// The arguments of a call from its '(' to its ')', at most most of them.
std::vector<uint32_t> Parser::ExpressionArguments(const Token& name, size_t most) {
    Next(); // (
    std::vector<uint32_t> arguments;
    {
        AngleGuard angle(m_expression->stopAtAngle);
        while (!IsPunct(")")) {
            if (!arguments.empty()) Expect(",");
            if (arguments.size() >= most) FailAt(name.line, "too many arguments to '" + name.text + "'");
            arguments.push_back(ExpressionConditional());
        }
    }
    Next();
    return arguments;
}

// sin(Level), dot(a, b), lerp(a, b, t), mul(v, M): the pure intrinsics, typed as the shaders'
// language types them.
uint32_t Parser::ExpressionIntrinsicCall(const Token& name, ExpressionIntrinsic id, int count) {
    const std::vector<uint32_t> operands = ExpressionArguments(name, 3);
    if (operands.size() != static_cast<size_t>(count))
        FailAt(name.line, "'" + name.text + "' takes " + std::to_string(count) + " argument" + (count == 1 ? "" : "s") +
                              ", not " + std::to_string(operands.size()));
    ExpressionNode n;
    TypeIntrinsicResult(name, id, operands, n);
    n.op = Op::Intrinsic;
    n.intrinsic = static_cast<uint8_t>(id);
    n.firstOperand = static_cast<uint32_t>(m_expression->out->operands.size());
    n.operandCount = static_cast<uint32_t>(operands.size());
    m_expression->out->operands.insert(m_expression->out->operands.end(), operands.begin(), operands.end());
    return AddNode(n);
}

// The kind and shape of an intrinsic's value: a float of the first operand's shape unless the
// intrinsic says otherwise (mul of two vectors is their dot product).
void Parser::TypeIntrinsicResult(const Token& name, ExpressionIntrinsic& id, const std::vector<uint32_t>& operands,
                                 ExpressionNode& n) {
    const std::vector<ExpressionNode>& nodes = m_expression->out->nodes;
    const ExpressionNode a = nodes[operands[0]];
    const ExpressionNode b = operands.size() > 1 ? nodes[operands[1]] : a;
    const ExpressionNode c = operands.size() > 2 ? nodes[operands[2]] : b;
    n.base = Base::Float;
    n.rows = a.rows;
    n.columns = a.columns;
    switch (id) {
    case In::Abs: n.base = a.base == Base::Float ? Base::Float : Base::Int; break;
    case In::Sign: n.base = Base::Int; break;
    case In::Max:
    case In::Min:
    case In::Fmod:
    case In::Atan2:
    case In::Ldexp:
    case In::Pow:
    case In::Step:
    case In::Clamp:
    case In::Lerp:
    case In::Mad:
    case In::Smoothstep: TypeComponentWise(id, a, b, c, n); break;
    case In::Mul: TypeMul(a, b, id, n); break;
    default: TypeOfVectors(name, id, a, b, n); break;
    }
}

// The intrinsics that work component by component: their operands meet in a shared shape.
void Parser::TypeComponentWise(ExpressionIntrinsic id, const ExpressionNode& a, const ExpressionNode& b,
                               const ExpressionNode& c, ExpressionNode& n) const {
    switch (id) {
    case In::Max:
    case In::Min:
    case In::Fmod:
        SharedShape(a, b, n.rows, n.columns);
        n.base = Arithmetic(a.base, b.base);
        break;
    case In::Clamp:
    case In::Lerp:
    case In::Mad:
    case In::Smoothstep: {
        uint8_t rows, columns;
        SharedShape(a, b, rows, columns);
        ExpressionNode ab = a;
        ab.rows = rows;
        ab.columns = columns;
        SharedShape(ab, c, n.rows, n.columns);
        if (id == In::Clamp || id == In::Mad) n.base = Arithmetic(Arithmetic(a.base, b.base), c.base);
        break;
    }
    default: SharedShape(a, b, n.rows, n.columns); break; // atan2, ldexp, pow, step
    }
}

// mul: a row times a column is their dot product, a row times a matrix a row, a matrix times a
// column a column, two matrices their product; a scalar scales the other.
void Parser::TypeMul(const ExpressionNode& a, const ExpressionNode& b, ExpressionIntrinsic& id,
                     ExpressionNode& n) const {
    n.base = Arithmetic(a.base, b.base);
    if (CountOf(a) == 1 || CountOf(b) == 1) {
        SharedShape(a, b, n.rows, n.columns);
    } else if (a.rows == 1 && b.rows == 1) {
        id = In::Dot;
        n.rows = n.columns = 1;
    } else if (a.rows == 1) {
        n.rows = 1;
        n.columns = b.columns;
    } else if (b.rows == 1) {
        n.rows = 1;
        n.columns = a.rows;
    } else {
        n.rows = a.rows;
        n.columns = b.columns;
    }
}

// The intrinsics of vectors and matrices as wholes, and the tests of all or any component.
void Parser::TypeOfVectors(const Token& name, ExpressionIntrinsic id, const ExpressionNode& a, const ExpressionNode& b,
                           ExpressionNode& n) const {
    const bool vectors = a.rows == 1 && b.rows == 1;
    switch (id) {
    case In::All:
    case In::Any:
        n.base = Base::Bool;
        n.rows = n.columns = 1;
        break;
    case In::Cross:
        if (!vectors || a.columns != 3 || b.columns != 3) Refuse("its cross is not of two three-vectors");
        break;
    case In::Determinant:
        if (a.rows != a.columns) Refuse("its determinant is not of a square matrix");
        n.rows = n.columns = 1;
        break;
    case In::Dot:
    case In::Distance:
        if (!vectors) Refuse("its " + name.text + " is given a matrix");
        if (id == In::Dot) n.base = Arithmetic(a.base, b.base);
        n.rows = n.columns = 1;
        break;
    case In::Length:
    case In::Normalize:
    case In::Reflect:
        if (!vectors) Refuse("its " + name.text + " is given a matrix");
        if (id == In::Length) n.columns = 1;
        break;
    case In::Transpose:
        n.base = a.base;
        n.rows = a.columns;
        n.columns = a.rows;
        break;
    default: break;
    }
}

// float4(a, b), (float3)v: the operands' components in order (a single scalar stands for all of
// them; a single vector or matrix may give more than the type takes, the rest left out).
uint32_t Parser::ExpressionConvert(const std::string& typeName, Base base, uint32_t rows, uint32_t columns,
                                   std::vector<uint32_t> operands) {
    const std::vector<ExpressionNode>& nodes = m_expression->out->nodes;
    const size_t wanted = static_cast<size_t>(rows) * columns;
    size_t given = 0;
    for (uint32_t operand : operands) given += CountOf(nodes[operand]);
    if (operands.empty()) Fail("'" + typeName + "' is given no value");
    if (operands.size() == 1) {
        const ExpressionNode& from = nodes[operands[0]];
        const bool fits = given == 1 || given >= wanted;
        const bool matrices = from.rows > 1 && rows > 1;
        if (!fits || (matrices && (rows > from.rows || columns > from.columns)))
            Refuse("it makes a " + typeName + " of " + std::to_string(given) + " values");
    } else if (given != wanted) {
        Fail("'" + typeName + "' takes " + std::to_string(wanted) + " values, not " + std::to_string(given));
    }
    ExpressionNode n;
    n.op = Op::Convert;
    n.base = base;
    n.rows = static_cast<uint8_t>(rows);
    n.columns = static_cast<uint8_t>(columns);
    n.firstOperand = static_cast<uint32_t>(m_expression->out->operands.size());
    n.operandCount = static_cast<uint32_t>(operands.size());
    m_expression->out->operands.insert(m_expression->out->operands.end(), operands.begin(), operands.end());
    return AddNode(n);
}

// A value as a variable, parameter or return value of the type takes it: the same when it is of
// that type already, converted otherwise (a scalar standing for every component, a longer vector
// cut short, as the shaders' language takes them).
uint32_t Parser::InlineValueOfType(const TypeSpec& type, uint32_t value) {
    const ExpressionNode& n = m_expression->out->nodes[value];
    Base base;
    uint32_t rows, columns;
    if (type.isStruct || type.isVoid || !NumericTypeNamed(type.typeName, m_typedefs, base, rows, columns)) {
        if (type.isStruct || type.isVoid || type.type == EffectType::Void || type.type > EffectType::Float)
            Refuse("it uses the type '" + type.typeName + "'");
        base = BaseOf(type.type);
        rows = type.rows;
        columns = type.columns;
    }
    if (n.base == base && n.rows == rows && n.columns == columns) return value;
    return ExpressionConvert(type.typeName, base, rows, columns, {value});
}

// A call of a function of the file: its arguments read, the definition that takes as many
// chosen, its parameters bound to them and its body worked out as if written in its place.
uint32_t Parser::ExpressionFunctionCall(const Token& name) {
    ExpressionContext& context = *m_expression;
    const std::string word = name.text;
    const std::vector<uint32_t> arguments = ExpressionArguments(name, 32);
    const size_t resume = m_pos;
    if (std::find(context.calling.begin(), context.calling.end(), word) != context.calling.end())
        Refuse("it calls '" + word + "' from within itself");
    std::string where;
    const FunctionBody& chosen = InlineDefinitionFor(word, arguments.size(), where);
    // The caller's reading of the expression, put back once the body has been worked out.
    std::vector<std::pair<std::string, uint32_t>>* const outerLocals = context.locals;
    const bool outerAngle = context.stopAtAngle;
    const uint32_t outerPath = context.path, outerFlag = context.returnFlag;
    const bool outerConditional = context.conditionalReturn;
    context.stopAtAngle = false;
    context.path = ExpressionContext::kAlways;
    context.conditionalReturn = false;
    context.calling.push_back(word);
    auto restore = [&] {
        context.locals = outerLocals;
        context.path = outerPath;
        context.returnFlag = outerFlag;
        context.conditionalReturn = outerConditional;
        context.stopAtAngle = outerAngle;
        context.calling.pop_back();
        m_pos = resume;
    };
    std::vector<std::pair<std::string, uint32_t>> frame;
    uint32_t result = 0;
    try {
        InlineParameters(chosen, arguments, frame);
        result = InlineBody(chosen, frame);
    } catch (const ExpressionRefusal& refusal) {
        restore();
        if (refusal.named) throw;
        throw ExpressionRefusal{where + ", whose body this runtime cannot work out: " + refusal.what, true};
    } catch (const ParseError& error) {
        restore();
        throw ExpressionRefusal{where + ", whose body this runtime cannot work out: " + error.message, true};
    }
    restore();
    return result;
}

// The one definition of the function that takes that many arguments; where says which it is,
// for the messages about its body.
const Parser::FunctionBody& Parser::InlineDefinitionFor(const std::string& word, size_t arguments, std::string& where) {
    const FunctionBody* chosen = nullptr;
    int matching = 0;
    const auto [from, to] = m_functionBodies.equal_range(word);
    for (auto it = from; it != to; ++it) {
        const FunctionBody& f = it->second;
        size_t count = 0;
        int depth = 0;
        for (size_t i = f.open + 1; i < f.close; ++i) {
            const Token& t = m_tokens[i];
            if (count == 0) count = 1;
            if (t.kind != Tok::Punct) continue;
            if (t.text == "(" || t.text == "[" || t.text == "{" || t.text == "<")
                ++depth;
            else if (t.text == ")" || t.text == "]" || t.text == "}" || t.text == ">")
                --depth;
            else if (t.text == "," && depth == 0)
                ++count;
        }
        if (f.close == f.open + 2 && m_tokens[f.open + 1].kind == Tok::Ident && m_tokens[f.open + 1].text == "void")
            count = 0;
        if (count == arguments) {
            chosen = &f;
            ++matching;
        }
    }
    where = "it calls '" + word + "' (line " + std::to_string(m_tokens[chosen ? chosen->first : m_pos].line) + ")";
    if (!chosen)
        Refuse("it calls '" + word + "' with " + std::to_string(arguments) +
               " arguments, which no definition of it takes");
    if (matching > 1) Refuse(where + ", whose overloads this runtime does not tell apart");
    return *chosen;
}

// Each parameter of the definition, in the frame, holding its argument as its type takes it.
void Parser::InlineParameters(const FunctionBody& f, const std::vector<uint32_t>& arguments,
                              std::vector<std::pair<std::string, uint32_t>>& frame) {
    m_pos = f.open + 1;
    for (size_t i = 0; i < arguments.size(); ++i) {
        while (IsIdent("in") || IsIdent("uniform") || IsIdent("const")) Next();
        if (IsIdent("out") || IsIdent("inout")) Refuse("it writes its parameter '" + Peek(2).text + "'");
        const TypeSpec type = ParseType(Peek().line);
        const std::string parameter = ExpectIdent("a parameter name");
        if (IsPunct("[")) Refuse("its parameter '" + parameter + "' is an array");
        SkipUntil({",", ")"});
        if (IsPunct(",")) Next();
        frame.emplace_back(parameter, InlineValueOfType(type, arguments[i]));
    }
}

// The value the body returns, its statements worked out over the frame's variables.
uint32_t Parser::InlineBody(const FunctionBody& f, std::vector<std::pair<std::string, uint32_t>>& frame) {
    m_pos = f.first;
    while (IsIdent("inline") || IsIdent("static") || IsIdent("const") || IsIdent("precise") || IsIdent("row_major") ||
           IsIdent("column_major"))
        Next();
    const TypeSpec returnType = ParseType(Peek().line);
    if (returnType.isVoid) Refuse("it returns nothing");
    m_expression->locals = &frame;
    m_pos = f.bodyOpen;
    bool returned = false;
    uint32_t result = 0;
    InlineStatement(returnType, returned, result);
    if (!returned) Refuse("it ends without returning a value");
    return result;
}

// A node of two (or one) scalar truth values.
uint32_t Parser::LogicNode(ExpressionNode::Op op, uint32_t a, uint32_t b) {
    ExpressionNode n;
    n.op = op;
    n.base = Base::Bool;
    n.a = a;
    n.b = b;
    return AddNode(n);
}

// One statement of a function being worked out: a block, a declaration, an assignment to a
// variable, if / else, or return. Each variable holds the node of its value of the moment, so
// that the function becomes nodes of the expression, worked out with it each time.
void Parser::InlineStatement(const TypeSpec& returnType, bool& returned, uint32_t& result) {
    ExpressionContext& context = *m_expression;
    bool tooDeep = false;
    NestingGuard nesting(context.depth, tooDeep);
    if (tooDeep) Refuse("it nests deeper than " + std::to_string(kMaxExpressionNesting) + " levels");
    if (++context.statements > kMaxInlinedStatements)
        Refuse("it takes more than " + std::to_string(kMaxInlinedStatements) + " statements");
    const Token& first = Peek();
    if (first.kind == Tok::End) Fail("a function's body is never closed");
    if (IsPunct(";")) {
        Next();
    } else if (IsPunct("{")) {
        InlineBlock(returnType, returned, result);
    } else if (first.kind != Tok::Ident) {
        Refuse("it holds a statement this runtime does not work out (line " + std::to_string(first.line) + ")");
    } else if (first.text == "return") {
        InlineReturn(returnType, returned, result);
    } else if (first.text == "if") {
        InlineIf(returnType, returned, result);
    } else {
        static const char* const kRefused[] = {"for", "while", "do", "switch", "discard", "break", "continue", "clip"};
        for (const char* refused : kRefused)
            if (first.text == refused)
                Refuse("it holds '" + first.text + "' (line " + std::to_string(first.line) + ")");
        if (InlineDeclarationAhead())
            InlineDeclaration();
        else
            InlineAssignment();
    }
}

// { statements }: the variables declared inside end with it; what follows a return is never
// reached.
void Parser::InlineBlock(const TypeSpec& returnType, bool& returned, uint32_t& result) {
    std::vector<std::pair<std::string, uint32_t>>& locals = *m_expression->locals;
    Next();
    const size_t scope = locals.size();
    while (!IsPunct("}")) {
        if (Peek().kind == Tok::End) Fail("a function's body is never closed");
        if (returned) {
            if (IsPunct("{"))
                SkipBalanced("{", "}");
            else
                Next();
            continue;
        }
        InlineStatement(returnType, returned, result);
    }
    Next();
    locals.resize(scope);
}

// return value;: a return under a condition wins over those that follow it, so the result is the
// value of the first return its path takes.
void Parser::InlineReturn(const TypeSpec& returnType, bool& returned, uint32_t& result) {
    ExpressionContext& context = *m_expression;
    Next();
    const uint32_t value = InlineValueOfType(returnType, ExpressionConditional());
    Expect(";");
    uint32_t chosen = value;
    if (context.conditionalReturn) {
        const ExpressionNode& v = context.out->nodes[value];
        ExpressionNode n;
        n.op = Op::Select;
        n.base = v.base;
        n.rows = v.rows;
        n.columns = v.columns;
        n.a = context.returnFlag;
        n.b = result;
        n.c = value;
        chosen = AddNode(n);
    }
    result = chosen;
    if (context.path != ExpressionContext::kAlways) {
        context.returnFlag =
            context.conditionalReturn ? LogicNode(Op::LogicalOr, context.returnFlag, context.path) : context.path;
        context.conditionalReturn = true;
    }
    returned = true; // what follows it on its path is not reached
}

// if (condition) statement [else statement]: both ways are worked out, each on its own path (a
// return inside a branch is taken on that branch's path only); each variable then takes its
// value of the way the condition chooses.
void Parser::InlineIf(const TypeSpec& returnType, bool& returned, uint32_t& result) {
    ExpressionContext& context = *m_expression;
    std::vector<std::pair<std::string, uint32_t>>& locals = *context.locals;
    Next();
    Expect("(");
    const uint32_t condition = ExpressionConditional();
    Expect(")");
    if (CountOf(context.out->nodes[condition]) != 1) Refuse("its if tests a vector");
    const uint32_t outer = context.path;
    const uint32_t negated = LogicNode(Op::Not, condition, condition);
    const uint32_t yes = outer == ExpressionContext::kAlways ? condition : LogicNode(Op::LogicalAnd, outer, condition);
    const uint32_t no = outer == ExpressionContext::kAlways ? negated : LogicNode(Op::LogicalAnd, outer, negated);
    const std::vector<std::pair<std::string, uint32_t>> before = locals;
    bool thenReturned = false, elseReturned = false;
    context.path = yes;
    InlineStatement(returnType, thenReturned, result);
    std::vector<std::pair<std::string, uint32_t>> taken = locals;
    taken.resize(before.size());
    locals = before;
    if (IsIdent("else")) {
        Next();
        context.path = no;
        InlineStatement(returnType, elseReturned, result);
        locals.resize(before.size());
    }
    context.path = outer;
    // Both ways returned: nothing after the if is reached on this path.
    if (thenReturned && elseReturned) returned = true;
    for (size_t i = 0; i < locals.size(); ++i) {
        if (taken[i].second == locals[i].second) continue;
        const ExpressionNode& a = context.out->nodes[taken[i].second];
        ExpressionNode n;
        n.op = Op::Select;
        n.base = a.base;
        n.rows = a.rows;
        n.columns = a.columns;
        n.a = condition;
        n.b = taken[i].second;
        n.c = locals[i].second;
        locals[i].second = AddNode(n);
    }
}

// Whether a declaration starts here: [const] [static] a numeric type, vector<>, matrix<> or a
// struct of the file, then a name.
bool Parser::InlineDeclarationAhead() const {
    size_t at = 0;
    while (IsIdent("const", at) || IsIdent("static", at)) ++at;
    Base base;
    uint32_t rows, columns;
    const Token& typeWord = Peek(at);
    if (typeWord.kind != Tok::Ident) return false;
    const bool vectorOrMatrix = EqualsNoCase(typeWord.text, "vector") || EqualsNoCase(typeWord.text, "matrix");
    if (vectorOrMatrix && IsPunct("<", at + 1)) return true;
    return Peek(at + 1).kind == Tok::Ident && (NumericTypeNamed(typeWord.text, m_typedefs, base, rows, columns) ||
                                               vectorOrMatrix || m_structs.count(typeWord.text));
}

// [const] type name [= value] [, name [= value]] ;: each variable holds its value, zeros until
// it is assigned when it is given none.
void Parser::InlineDeclaration() {
    std::vector<std::pair<std::string, uint32_t>>& locals = *m_expression->locals;
    while (IsIdent("const") || IsIdent("static")) Next();
    const TypeSpec type = ParseType(Peek().line);
    while (true) {
        const std::string variable = ExpectIdent("a variable name");
        if (IsPunct("[")) Refuse("it declares the array '" + variable + "'");
        uint32_t value;
        if (IsPunct("=")) {
            Next();
            value = IsPunct("{") ? InlineListValue(type, variable) : ExpressionConditional();
        } else {
            ExpressionNode zero;
            zero.base = zero.value.base = BaseOf(type.type);
            value = AddNode(zero);
        }
        locals.emplace_back(variable, InlineValueOfType(type, value));
        if (!IsPunct(",")) break;
        Next();
    }
    Expect(";");
}

// float3x3 m = { ... }: the values in order.
uint32_t Parser::InlineListValue(const TypeSpec& type, const std::string& variable) {
    Next();
    std::vector<uint32_t> operands;
    while (!IsPunct("}")) {
        if (!operands.empty()) Expect(",");
        if (IsPunct("}")) break;
        if (operands.size() >= 16) Fail("too many values for '" + variable + "'");
        operands.push_back(ExpressionConditional());
    }
    Next();
    Base base;
    uint32_t rows, columns;
    if (!NumericTypeNamed(type.typeName, m_typedefs, base, rows, columns))
        Refuse("it uses the type '" + type.typeName + "'");
    return ExpressionConvert(type.typeName, base, rows, columns, std::move(operands));
}

// name = value, name += value..., and v.xy = ..., m._m30 = ..., v[1] = ..., m[2] = ...: the
// variable takes the value in the components written, or whole.
void Parser::InlineAssignment() {
    ExpressionContext& context = *m_expression;
    std::vector<std::pair<std::string, uint32_t>>& locals = *context.locals;
    const Token first = Peek();
    const std::string& word = first.text;
    auto local = std::find_if(locals.rbegin(), locals.rend(), [&](const auto& l) { return l.first == word; });
    if (local == locals.rend())
        Refuse("it holds a statement this runtime does not work out (line " + std::to_string(first.line) + ")");
    Next();
    const ExpressionNode whole = context.out->nodes[local->second];
    const std::vector<uint8_t> part = InlineAssignedComponents(whole, word);
    const Op op = InlineAssignmentOperator(first);
    uint32_t value = ExpressionConditional();
    uint32_t old = local->second;
    if (!part.empty()) {
        ExpressionNode n;
        n.op = Op::Swizzle;
        n.base = whole.base;
        n.a = local->second;
        n.columns = static_cast<uint8_t>(part.size());
        std::copy(part.begin(), part.end(), n.components);
        old = AddNode(n);
    }
    const ExpressionNode target = context.out->nodes[old];
    if (op != Op::Constant) {
        const ExpressionNode right = context.out->nodes[value];
        ExpressionNode n;
        n.op = op;
        n.a = old;
        n.b = value;
        SharedShape(target, right, n.rows, n.columns);
        n.base = Arithmetic(target.base, right.base);
        value = AddNode(n);
    }
    TypeSpec type;
    type.typeName = "the variable's type";
    type.type = target.base == Base::Bool  ? EffectType::Bool
                : target.base == Base::Int ? EffectType::Int
                                           : EffectType::Float;
    type.rows = target.rows;
    type.columns = target.columns;
    value = InlineValueOfType(type, value);
    local->second = part.empty() ? value : InlineWrittenComponents(whole, local->second, part, value);
    Expect(";");
}

// The components an assignment writes (.xy, ._m30, [1]): none when it writes the whole variable.
std::vector<uint8_t> Parser::InlineAssignedComponents(const ExpressionNode& whole, const std::string& variable) {
    std::vector<uint8_t> part;
    if (IsPunct(".") && Peek(1).kind == Tok::Ident) {
        Next();
        part = MemberComponents(whole, Next());
    } else if (IsPunct("[")) {
        Next();
        const uint32_t index = ExpressionConditional();
        Expect("]");
        const ExpressionNode& i = m_expression->out->nodes[index];
        if (i.op != Op::Constant || CountOf(i) != 1 || !(i.value.v[0] >= 0) ||
            i.value.v[0] >= (whole.rows > 1 ? whole.rows : whole.columns))
            Refuse("it writes '" + variable + "' at an index that is not a constant within it");
        const auto at = static_cast<uint8_t>(i.value.v[0]);
        if (whole.rows > 1)
            for (uint8_t c = 0; c < whole.columns; ++c) part.push_back(static_cast<uint8_t>(at * whole.columns + c));
        else
            part.push_back(at);
    }
    return part;
}

// = (Op::Constant), +=, -=, *= or /=, stepped past.
ExpressionNode::Op Parser::InlineAssignmentOperator(const Token& variable) {
    static const struct {
        const char* text;
        Op op;
    } kAssignments[] = {{"+=", Op::Add}, {"-=", Op::Subtract}, {"*=", Op::Multiply}, {"/=", Op::Divide}};
    for (const auto& a : kAssignments)
        if (AtOperator(a.text)) {
            StepOperator(a.text);
            return a.op;
        }
    if (!IsPunct("=") || IsPunct("=", 1))
        Refuse("it writes part of the variable '" + variable.text + "' or steps it (line " +
               std::to_string(variable.line) + ")");
    Next();
    return Op::Constant;
}

// The variable again, each component from the value written or as it was.
uint32_t Parser::InlineWrittenComponents(const ExpressionNode& whole, uint32_t old, const std::vector<uint8_t>& part,
                                         uint32_t value) {
    std::vector<uint32_t> operands;
    for (uint8_t k = 0; k < CountOf(whole); ++k) {
        const auto written = std::find(part.begin(), part.end(), k);
        ExpressionNode n;
        n.op = Op::Swizzle;
        n.base = whole.base;
        n.a = written == part.end() ? old : value;
        n.components[0] = written == part.end() ? k : static_cast<uint8_t>(written - part.begin());
        operands.push_back(AddNode(n));
    }
    return ExpressionConvert("the variable's type", whole.base, whole.rows, whole.columns, std::move(operands));
}

bool Parser::ParseFoldedConstant(ExpressionValue& value, bool oneTerm) {
    const size_t start = m_pos;
    StateExpression expression;
    ExpressionContext context;
    context.out = &expression;
    ExpressionContext* const outer = m_expression;
    m_expression = &context;
    bool folded = false;
    try {
        const uint32_t result = oneTerm ? ExpressionPostfix() : ExpressionConditional();
        folded = expression.nodes[result].op == Op::Constant;
        if (folded) value = expression.nodes[result].value;
    } catch (const ExpressionRefusal&) {
    } catch (const ParseError&) {}
    m_expression = outer;
    if (!folded) m_pos = start;
    return folded;
}

// Whether the value from here to the next ',', ';' or closing bracket outside brackets calls
// one of the intrinsics or casts.
bool Parser::FoldableAhead() const {
    int depth = 0;
    EffectType type;
    uint32_t rows, columns;
    for (size_t i = m_pos; i < m_tokens.size(); ++i) {
        const Token& t = m_tokens[i];
        if (t.kind == Tok::End) return false;
        if (t.kind == Tok::Punct) {
            if (t.text == "(" && CastAhead(i - m_pos, type, rows, columns)) return true;
            if (t.text == "(" || t.text == "[" || t.text == "{") {
                ++depth;
            } else if (t.text == ")" || t.text == "]" || t.text == "}") {
                if (--depth < 0) return false;
            } else if (depth == 0 && (t.text == "," || t.text == ";")) {
                return false;
            }
        } else if (t.kind == Tok::Ident && i + 1 < m_tokens.size() && m_tokens[i + 1].kind == Tok::Punct &&
                   m_tokens[i + 1].text == "(" && FindIntrinsic(t.text)) {
            return true;
        }
    }
    return false;
}

bool Parser::CastAhead(size_t ahead, EffectType& type, uint32_t& rows, uint32_t& columns) const {
    if (!IsPunct("(", ahead) || Peek(ahead + 1).kind != Tok::Ident || !IsPunct(")", ahead + 2)) return false;
    const std::string& name = Peek(ahead + 1).text;
    if (NumericType(name, type, rows, columns)) return true;
    const auto alias = m_typedefs.find(name);
    if (alias == m_typedefs.end() || alias->second.isStruct || alias->second.isVoid ||
        alias->second.type < EffectType::Bool || alias->second.type > EffectType::Float)
        return false;
    type = alias->second.type;
    rows = alias->second.rows;
    columns = alias->second.columns;
    return true;
}

// An expression of constants alone, worked out now and kept as the plain forms keep theirs,
// with the same range check as a number written alone.
void Parser::FoldConstant(StateAssignment& a, const ExpressionValue& value, int line) {
    const StateInfo& state = *a.state;
    if (state.kind == StateKind::Transform && value.rows > 1 && (value.rows < 4 || value.columns < 4)) {
        // A smaller matrix (float3x3 for a texture's 2D transform) fills the identity's corner,
        // as the pass places one it works out.
        ExpressionValue square;
        square.rows = square.columns = 4;
        for (uint8_t k = 0; k < 4; ++k) square.v[k * 5] = 1;
        for (uint8_t r = 0; r < value.rows; ++r)
            for (uint8_t c = 0; c < value.columns; ++c) square.v[r * 4 + c] = value.v[r * value.columns + c];
        a.numbers = ExpressionNumbers(square);
        return;
    }
    if (state.kind == StateKind::ShaderConstant || state.value == ValueKind::Vector) {
        a.numbers = ExpressionNumbers(value);
        return;
    }
    switch (state.value) {
    case ValueKind::Float: a.value = ExpressionStateValue(value, ExpressionTarget::Float); return;
    case ValueKind::Bool: a.value = ExpressionStateValue(value, ExpressionTarget::Bool); return;
    case ValueKind::Colour:
        if (value.Count() >= 3) {
            a.value = ExpressionStateValue(value, ExpressionTarget::Colour);
            return;
        }
        break;
    default: break;
    }
    const double v = value.v[0];
    if (std::isnan(v) || v <= -2147483649.0 || v >= 4294967296.0)
        FailAt(line, "value out of range for state '" + std::string(state.name) + "'");
    a.value = ExpressionStateValue(value, ExpressionTarget::Dword);
}

bool Parser::ShaderChoiceAhead() const {
    const size_t at = IsPunct("(") ? 1 : 0;
    return Peek(at).kind == Tok::Ident && IsPunct("[", at + 1) && m_shaderArrays.count(Peek(at).text);
}

// VertexShader = (Shaders[CurNumBones]);: a constant index names its element once and for all;
// one that reads parameters leaves the choice to each time the pass begins. An index past the
// array's end is refused when it is a constant, as the era's compiler refused it, and clamped
// to the array when a parameter gives it.
void Parser::ParseShaderChoice(StateAssignment& a) {
    const StateInfo& state = *a.state;
    const int line = a.line;
    const std::string file = a.file;
    const size_t start = m_pos;
    const Token first = Peek();
    const bool bracket = IsPunct("(");
    if (bracket) Next();
    const Token name = Next();
    const auto array = m_shaderArrays.find(name.text);
    if (array->second->front().state->kind != state.kind)
        FailAt(name.line, "'" + name.text + "' is not an array of " +
                              (state.kind == StateKind::VertexShader ? "vertex" : "pixel") + " shaders");
    const std::shared_ptr<const std::vector<StateAssignment>> elements = array->second;
    auto expression = std::make_shared<StateExpression>();
    ExpressionContext context;
    context.out = expression.get();
    context.state = &state;
    ExpressionContext* const outer = m_expression;
    m_expression = &context;
    try {
        Next(); // [
        const uint32_t index = ExpressionConditional();
        Expect("]");
        if (bracket) Expect(")");
        const ExpressionNode& n = expression->nodes[index];
        if (CountOf(n) != 1) Refuse("its index into '" + name.text + "' is not a scalar");
        if (n.op == Op::Constant && !(n.value.v[0] >= 0 && n.value.v[0] < static_cast<double>(elements->size())))
            Refuse("its index " + IndexText(n.value.v[0]) + " is past the end of '" + name.text + "' (" +
                   std::to_string(elements->size()) + " shaders)");
    } catch (const ExpressionRefusal& refusal) {
        m_expression = outer;
        m_pos = start;
        SkipUntil({";"});
        a.unsupported = true;
        a.refusal = Where(m_files, first.file, first.line) + "state '" + state.name +
                    "' chooses its shader by an expression this runtime cannot work out: " + refusal.what;
        return;
    } catch (const ParseError&) {
        m_expression = outer;
        throw;
    }
    m_expression = outer;
    expression->text = TextOf(start, m_pos - 1);
    const ExpressionNode& result = expression->nodes.back();
    if (result.op == Op::Constant) {
        a = (*elements)[static_cast<size_t>(result.value.v[0])];
        a.state = &state;
        a.line = line;
        a.file = file;
        return;
    }
    a.choices = elements;
    a.expression = std::move(expression);
}

StateAssignment Parser::ParseStateExpression(const StateInfo& state, int line, const ParseError* simpleError) {
    StateAssignment a;
    a.state = &state;
    a.line = line;
    a.file = FileName(m_files, Peek().file);
    const size_t start = m_pos;
    const Token first = Peek();
    auto expression = std::make_shared<StateExpression>();
    ExpressionContext context;
    context.out = expression.get();
    context.state = &state;
    ExpressionContext* const outer = m_expression;
    m_expression = &context;
    try {
        const bool angle = IsPunct("<");
        if (angle) {
            Next();
            context.stopAtAngle = true;
        }
        ExpressionConditional();
        if (angle) Expect(">");
        if (!IsPunct(";"))
            Fail("expected ';' after the value of state '" + std::string(state.name) + "' but found " +
                 Describe(Peek()));
        const ExpressionNode& result = expression->nodes.back();
        if (state.value == ValueKind::Colour && state.kind != StateKind::ShaderConstant && CountOf(result) != 1 &&
            CountOf(result) != 3 && CountOf(result) != 4)
            Refuse("a colour takes one, three or four values, not " + std::to_string(CountOf(result)));
    } catch (const ExpressionRefusal& refusal) {
        m_expression = outer;
        m_pos = start;
        SkipUntil({";"});
        a.unsupported = true;
        a.refusal = Where(m_files, first.file, first.line) + "state '" + state.name +
                    "' is set by an expression this runtime cannot work out: " + refusal.what;
        return a;
    } catch (const ParseError&) {
        m_expression = outer;
        // Not an expression from its first token on ({1, 0} for a colour): the plain forms'
        // message says what is wrong.
        if (simpleError && m_pos == start) throw *simpleError;
        throw;
    }
    m_expression = outer;
    expression->text = TextOf(start, m_pos - 1);
    if (expression->parameters.empty()) {
        std::vector<ExpressionValue> scratch;
        FoldConstant(a, EvaluateExpression(*expression, {}, scratch), line);
        return a;
    }
    a.expression = std::move(expression);
    return a;
}

} // namespace Platform::EffectLanguage
