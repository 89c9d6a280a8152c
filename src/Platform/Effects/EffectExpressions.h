#pragma once
// Pass states computed by expressions (AlphaRef = Level * 255; ColorArg2[0] = (Args[Index]);):
// the expression as the parser reads it, its types worked out there, and its value worked out
// on the CPU each time its pass begins, from the parameters' values of that moment, as the
// era's framework did.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform {

// What an expression computes: a scalar, a vector (one row) or a matrix of at most 4 x 4
// numbers, row by row, of one base type. Whole numbers and truth values are kept as doubles,
// which hold every 32-bit value a state takes exactly.
struct ExpressionValue {
    enum class Base : uint8_t { Bool, Int, Float };
    Base base = Base::Float;
    uint8_t rows = 1;
    uint8_t columns = 1;
    double v[16] = {};
    size_t Count() const { return static_cast<size_t>(rows) * columns; }
};

struct ExpressionNode {
    enum class Op : uint8_t {
        Constant,  // value
        Parameter, // the parameter (not an array) whole
        Element,   // parameter[a]: an element of an array parameter
        Component, // a[b]: a vector's component or a matrix's row
        Swizzle,   // a.xzy: components picks from a
        Convert,   // (float4)a, float4(a, b): the operands' components in order, to this type
        Negate,
        Not,
        BitNot,
        Add,
        Subtract,
        Multiply,
        Divide,
        Modulo,
        Less,
        Greater,
        LessEqual,
        GreaterEqual,
        Equal,
        NotEqual,
        LogicalAnd,
        LogicalOr,
        BitAnd,
        BitOr,
        BitXor,
        ShiftLeft,
        ShiftRight,
        Select,    // a ? b : c
        Intrinsic, // sin(a), dot(a, b), lerp(a, b, c): intrinsic of the operand list
    };
    Op op = Op::Constant;
    // The type of the result, known when the expression is read.
    ExpressionValue::Base base = ExpressionValue::Base::Float;
    uint8_t rows = 1, columns = 1;
    // Operands: nodes before this one (a, b, c), or for Convert the operand list.
    uint32_t a = 0, b = 0, c = 0;
    uint32_t firstOperand = 0, operandCount = 0;
    uint32_t parameter = 0;     // Parameter, Element: index into StateExpression::parameters
    uint32_t elements = 0;      // Element: the array's element count
    uint8_t components[4] = {}; // Swizzle
    uint8_t intrinsic = 0;      // Intrinsic: an ExpressionIntrinsic
    ExpressionValue value;      // Constant
};

// The intrinsics an expression may call: the pure ones, which the era's compiler worked out on
// constants and its effect framework on the CPU.
enum class ExpressionIntrinsic : uint8_t {
    // Of each component, one operand.
    Abs,
    Acos,
    Asin,
    Atan,
    Ceil,
    Cos,
    Cosh,
    Degrees,
    Exp,
    Exp2,
    Floor,
    Frac,
    Log,
    Log10,
    Log2,
    Radians,
    Rcp,
    Round,
    Rsqrt,
    Saturate,
    Sign,
    Sin,
    Sinh,
    Sqrt,
    Tan,
    Tanh,
    Trunc,
    // Of each component, two operands.
    Atan2,
    Fmod,
    Ldexp,
    Max,
    Min,
    Pow,
    Step,
    // Of each component, three operands.
    Clamp,
    Lerp,
    Mad,
    Smoothstep,
    // Of whole vectors and matrices.
    All,
    Any,
    Cross,
    Determinant,
    Distance,
    Dot,
    Length,
    Mul,
    Normalize,
    Reflect,
    Transpose,
};

// An expression of a state: its nodes, each after its operands (the last is the result), and
// the parameters it reads, by name.
struct StateExpression {
    std::vector<ExpressionNode> nodes;
    std::vector<uint32_t> operands; // Convert's operand lists
    std::vector<std::string> parameters;
    std::string text; // as written, for messages
};

// Limits on what a state's expression may hold, far beyond what effect files of the era wrote:
// they bound the parser's recursion and the work of each pass.
constexpr int kMaxExpressionNesting = 64;
constexpr size_t kMaxExpressionNodes = 512;

// Works the expression out. numbers[i] is what parameter i holds now (row by row, elements one
// after another), or null for a parameter that is gone (it reads 0). Numbers a parameter does
// not hold read 0, an array index is clamped to the array, and division by zero gives what
// floating-point division gives (whole numbers: 0), so no input reads out of bounds or is
// undefined. scratch is kept by the caller between calls for its capacity.
ExpressionValue EvaluateExpression(const StateExpression& expression,
                                   const std::vector<const std::vector<float>*>& numbers,
                                   std::vector<ExpressionValue>& scratch);

// A value as a state's 32-bit number: a truth value as 0 or 1 (bool states), floats as their
// bits (float states), others as whole numbers, negatives as their two's complement, beyond 32
// bits clamped and NaN as 0. For a colour state, a vector of three or four is packed as the
// device's colours are.
enum class ExpressionTarget { Bool, Dword, Float, Colour };
uint32_t ExpressionStateValue(const ExpressionValue& value, ExpressionTarget target);

// The value's numbers as floats (NaN kept, beyond the float range infinite).
std::vector<float> ExpressionNumbers(const ExpressionValue& value);

} // namespace Platform
