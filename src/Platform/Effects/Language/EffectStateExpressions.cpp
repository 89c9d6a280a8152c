// States set by expressions: AlphaRef = Level * 255;, BumpEnvLScale[1] = <0.25f * 0.75f>;,
// ColorArg2[0] = (Args[Index]);. The expression is read into nodes with their types, as the
// era's compiler typed them; one of constants alone is worked out here, one that reads
// parameters when its pass begins. Valid text this runtime cannot work out (a function call, a
// whole array, a matrix's members) leaves out only the technique, with one line saying where
// and why; a syntax error or a name the file never declares is the file's error, as it was the
// era's compiler's.

#include "Platform/Effects/Language/EffectParserInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace Platform::EffectLanguage {

namespace {

using Base = ExpressionValue::Base;
using Op = ExpressionNode::Op;

// Text of the era that this runtime does not work out.
struct ExpressionRefusal {
    std::string what;
};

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

} // namespace

struct Parser::ExpressionContext {
    StateExpression* out = nullptr;
    const StateInfo* state = nullptr;
    int depth = 0;
    // Inside <...> a '>' outside brackets closes the value rather than comparing.
    bool stopAtAngle = false;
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
            const std::string& letters = member.text;
            if (from.rows > 1) Refuse("it reads a matrix's member '" + letters + "'");
            const char* set = letters.find_first_of("xyzw") != std::string::npos ? "xyzw" : "rgba";
            ExpressionNode n;
            n.op = Op::Swizzle;
            n.base = from.base;
            n.a = node;
            n.rows = 1;
            n.columns = static_cast<uint8_t>(letters.size());
            if (letters.empty() || letters.size() > 4) FailAt(member.line, "no such component '" + letters + "'");
            for (size_t k = 0; k < letters.size(); ++k) {
                const char* at = std::strchr(set, letters[k]);
                if (!at || letters[k] == '\0' || at - set >= from.columns)
                    FailAt(member.line, "no such component '" + letters + "'");
                n.components[k] = static_cast<uint8_t>(at - set);
            }
            node = AddNode(n);
        } else {
            return node;
        }
    }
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
    Fail("expected a value for state '" + std::string(m_expression->state->name) + "' but found " + Describe(t));
}

uint32_t Parser::ExpressionName() {
    const Token name = Next();
    const std::string& word = name.text;
    ExpressionNode constant;
    if (IsPunct("(")) {
        Base base;
        uint32_t rows, columns;
        if (!NumericTypeNamed(word, m_typedefs, base, rows, columns)) Refuse("it calls '" + word + "'");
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
    uint32_t value = 0;
    if (EqualsNoCase(word, "true") || EqualsNoCase(word, "false")) {
        constant.base = constant.value.base = Base::Bool;
        constant.value.v[0] = EqualsNoCase(word, "true") ? 1 : 0;
        return AddNode(constant);
    }
    if (FindStateValue(*m_expression->state, word, value)) {
        constant.base = constant.value.base = Base::Int;
        constant.value.v[0] = value;
        return AddNode(constant);
    }
    if (const ParsedParameter* p = FindParameter(word)) {
        if (!p->IsNumeric()) FailAt(name.line, "'" + word + "' is not a number");
        std::vector<std::string>& names = m_expression->out->parameters;
        const auto known = std::find(names.begin(), names.end(), word);
        ExpressionNode n;
        n.parameter = static_cast<uint32_t>(known - names.begin());
        if (known == names.end()) names.push_back(word);
        n.base = BaseOf(p->type);
        n.rows = static_cast<uint8_t>(p->rows);
        n.columns = static_cast<uint8_t>(p->columns);
        if (p->elements == 0) {
            n.op = Op::Parameter;
            return AddNode(n);
        }
        // Args[Index]: an element, by a number or a parameter.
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
        if (index.op == Op::Constant && (index.value.v[0] < 0 || index.value.v[0] >= p->elements))
            Refuse("its index " + IndexText(index.value.v[0]) + " is past the end of '" + word + "' (" +
                   std::to_string(p->elements) + " elements)");
        n.op = Op::Element;
        n.elements = p->elements;
        return AddNode(n);
    }
    if (const auto c = m_constants.find(word); c != m_constants.end()) {
        const bool whole = c->second == std::trunc(c->second);
        constant.base = constant.value.base = whole ? Base::Int : Base::Float;
        constant.value.v[0] = c->second;
        return AddNode(constant);
    }
    if (m_shaders.count(word)) Refuse("it names the shader '" + word + "'");
    FailAt(name.line, "unknown value '" + word + "' for state '" + m_expression->state->name + "'");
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

// An expression of constants alone, worked out now and kept as the plain forms keep theirs,
// with the same range check as a number written alone.
void Parser::FoldConstant(StateAssignment& a, const ExpressionValue& value, int line) {
    const StateInfo& state = *a.state;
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
        return;
    }
    a.choices = elements;
    a.expression = std::move(expression);
}

StateAssignment Parser::ParseStateExpression(const StateInfo& state, int line, const ParseError* simpleError) {
    StateAssignment a;
    a.state = &state;
    a.line = line;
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
