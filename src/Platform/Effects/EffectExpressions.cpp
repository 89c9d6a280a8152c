// Working out a state's expression when its pass begins. The nodes stand each after its
// operands, so one walk from the first to the last computes them all without recursion, however
// long the expression; the types were settled when the file was read, so every operand has the
// components an operation reads.

#include "Platform/Effects/EffectExpressions.h"

#include "Platform/Effects/EffectStates.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Platform {

namespace {

using Base = ExpressionValue::Base;
using Op = ExpressionNode::Op;

float ToFloat(double d) {
    if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
    constexpr double most = std::numeric_limits<float>::max();
    if (d > most) return std::numeric_limits<float>::infinity();
    if (d < -most) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

// Toward zero, within the range a double holds every whole number of; NaN is 0.
double Whole(double d) {
    if (std::isnan(d)) return 0;
    constexpr double most = 9007199254740992.0; // 2^53
    if (d > most) return most;
    if (d < -most) return -most;
    return std::trunc(d);
}

// A whole number as 32 bits: negatives as their two's complement, beyond the range clamped.
uint32_t Bits32(double d) {
    d = Whole(d);
    if (d >= 4294967295.0) return 0xFFFFFFFFu;
    if (d <= -2147483648.0) return 0x80000000u;
    if (d < 0) return static_cast<uint32_t>(static_cast<int32_t>(d));
    return static_cast<uint32_t>(d);
}

double As(Base base, double v) {
    switch (base) {
    case Base::Bool: return !std::isnan(v) && v != 0 ? 1.0 : 0.0;
    case Base::Int: return Whole(v);
    default: return v;
    }
}

// An index into count places: clamped to them, NaN as 0.
size_t Clamped(double index, size_t count) {
    if (count == 0 || std::isnan(index) || index < 1) return 0;
    if (index >= static_cast<double>(count - 1)) return count - 1;
    return static_cast<size_t>(index);
}

double Divide(double a, double b, bool whole) {
    if (whole) return b == 0 ? 0.0 : Whole(a / b);
    if (b != 0) return a / b;
    if (a == 0 || std::isnan(a)) return std::numeric_limits<double>::quiet_NaN();
    return (std::signbit(a) != std::signbit(b) ? -1.0 : 1.0) * std::numeric_limits<double>::infinity();
}

double Modulo(double a, double b, bool whole) {
    if (whole) return b == 0 ? 0.0 : std::fmod(a, b);
    if (b == 0) return std::numeric_limits<double>::quiet_NaN();
    return std::fmod(a, b);
}

double Binary(Op op, double a, double b, bool whole) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Subtract: return a - b;
    case Op::Multiply: return a * b;
    case Op::Divide: return Divide(a, b, whole);
    case Op::Modulo: return Modulo(a, b, whole);
    case Op::Less: return a < b;
    case Op::Greater: return a > b;
    case Op::LessEqual: return a <= b;
    case Op::GreaterEqual: return a >= b;
    case Op::Equal: return a == b;
    case Op::NotEqual: return a != b;
    case Op::LogicalAnd: return As(Base::Bool, a) != 0 && As(Base::Bool, b) != 0;
    case Op::LogicalOr: return As(Base::Bool, a) != 0 || As(Base::Bool, b) != 0;
    case Op::BitAnd: return Bits32(a) & Bits32(b);
    case Op::BitOr: return Bits32(a) | Bits32(b);
    case Op::BitXor: return Bits32(a) ^ Bits32(b);
    case Op::ShiftLeft: return static_cast<uint32_t>(Bits32(a) << (Bits32(b) & 31));
    case Op::ShiftRight: return Bits32(a) >> (Bits32(b) & 31);
    default: return 0;
    }
}

// One of an operand's components; a scalar stands for every component.
double At(const ExpressionValue& value, size_t k) {
    const size_t count = value.Count();
    return count == 1 ? value.v[0] : (k < count ? value.v[k] : 0.0);
}

void Convert(const StateExpression& e, const ExpressionNode& n, const std::vector<ExpressionValue>& values,
             ExpressionValue& out) {
    const size_t count = out.Count();
    if (n.operandCount == 1) {
        const ExpressionValue& from = values[e.operands[n.firstOperand]];
        if (from.rows > 1 && out.rows > 1) {
            // (float3x3)m: the upper-left corner.
            for (size_t r = 0; r < out.rows; ++r)
                for (size_t c = 0; c < out.columns; ++c)
                    out.v[r * out.columns + c] = r < from.rows && c < from.columns ? from.v[r * from.columns + c] : 0;
            return;
        }
        for (size_t k = 0; k < count; ++k) out.v[k] = At(from, k);
        return;
    }
    size_t k = 0;
    for (uint32_t i = 0; i < n.operandCount && k < count; ++i) {
        const ExpressionValue& from = values[e.operands[n.firstOperand + i]];
        for (size_t j = 0; j < from.Count() && k < count; ++j) out.v[k++] = from.v[j];
    }
}

using In = ExpressionIntrinsic;

double Saturated(double x) { return x < 0 ? 0.0 : (x > 1 ? 1.0 : x); }

double OfOne(In f, double x) {
    switch (f) {
    case In::Abs: return std::fabs(x);
    case In::Acos: return std::acos(x);
    case In::Asin: return std::asin(x);
    case In::Atan: return std::atan(x);
    case In::Ceil: return std::ceil(x);
    case In::Cos: return std::cos(x);
    case In::Cosh: return std::cosh(x);
    case In::Degrees: return x * (180.0 / 3.14159265358979323846);
    case In::Exp: return std::exp(x);
    case In::Exp2: return std::exp2(x);
    case In::Floor: return std::floor(x);
    case In::Frac: return x - std::floor(x);
    case In::Log: return std::log(x);
    case In::Log10: return std::log10(x);
    case In::Log2: return std::log2(x);
    case In::Radians: return x * (3.14159265358979323846 / 180.0);
    case In::Rcp: return Divide(1.0, x, false);
    case In::Round: return std::round(x);
    case In::Rsqrt: return Divide(1.0, std::sqrt(x), false);
    case In::Saturate: return Saturated(x);
    case In::Sign: return x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
    case In::Sin: return std::sin(x);
    case In::Sinh: return std::sinh(x);
    case In::Sqrt: return std::sqrt(x);
    case In::Tan: return std::tan(x);
    case In::Tanh: return std::tanh(x);
    case In::Trunc: return std::trunc(x);
    default: return 0;
    }
}

double OfTwo(In f, double a, double b, bool whole) {
    switch (f) {
    case In::Atan2: return std::atan2(a, b);
    case In::Fmod: return Modulo(a, b, whole);
    case In::Ldexp: return a * std::exp2(b);
    case In::Max: return std::isnan(a) ? b : (std::isnan(b) ? a : std::max(a, b));
    case In::Min: return std::isnan(a) ? b : (std::isnan(b) ? a : std::min(a, b));
    case In::Pow: return std::pow(a, b);
    case In::Step: return b >= a ? 1.0 : 0.0;
    default: return 0;
    }
}

double OfThree(In f, double a, double b, double c) {
    switch (f) {
    case In::Clamp: return std::min(std::max(a, b), c);
    case In::Lerp: return a + (b - a) * c;
    case In::Mad: return a * b + c;
    case In::Smoothstep: {
        const double t = Saturated(Divide(c - a, b - a, false));
        return std::isnan(t) ? 0.0 : t * t * (3 - 2 * t);
    }
    default: return 0;
    }
}

double Dot(const ExpressionValue& a, const ExpressionValue& b) {
    const size_t count = std::min(a.Count(), b.Count());
    double sum = 0;
    for (size_t k = 0; k < count; ++k) sum += a.v[k] * b.v[k];
    return sum;
}

double Determinant(const double* m, size_t n, size_t stride) {
    if (n == 1) return m[0];
    double sum = 0, sign = 1;
    double minor[9];
    for (size_t c = 0; c < n; ++c) {
        // The minor without row 0 and column c, n - 1 square, tightly packed.
        size_t k = 0;
        for (size_t r = 1; r < n; ++r)
            for (size_t j = 0; j < n; ++j)
                if (j != c) minor[k++] = m[r * stride + j];
        sum += sign * m[c] * Determinant(minor, n - 1, n - 1);
        sign = -sign;
    }
    return sum;
}

// An intrinsic's value; the parser gave out the shape its operands make.
void Intrinsic(const StateExpression& e, const ExpressionNode& n, const std::vector<ExpressionValue>& values,
               ExpressionValue& out) {
    const In f = static_cast<In>(n.intrinsic);
    const size_t count = out.Count();
    auto operand = [&](uint32_t i) -> const ExpressionValue& { return values[e.operands[n.firstOperand + i]]; };
    const bool whole = n.base == Base::Int;
    if (f <= In::Trunc) {
        for (size_t k = 0; k < count; ++k) out.v[k] = OfOne(f, At(operand(0), k));
        return;
    }
    if (f <= In::Step) {
        for (size_t k = 0; k < count; ++k) out.v[k] = OfTwo(f, At(operand(0), k), At(operand(1), k), whole);
        return;
    }
    if (f <= In::Smoothstep) {
        for (size_t k = 0; k < count; ++k)
            out.v[k] = OfThree(f, At(operand(0), k), At(operand(1), k), At(operand(2), k));
        return;
    }
    const ExpressionValue& a = operand(0);
    switch (f) {
    case In::All:
    case In::Any: {
        bool all = true, any = false;
        for (size_t k = 0; k < a.Count(); ++k) {
            const bool on = As(Base::Bool, a.v[k]) != 0;
            all = all && on;
            any = any || on;
        }
        out.v[0] = (f == In::All ? all : any) ? 1.0 : 0.0;
        return;
    }
    case In::Cross: {
        const ExpressionValue& b = operand(1);
        out.v[0] = a.v[1] * b.v[2] - a.v[2] * b.v[1];
        out.v[1] = a.v[2] * b.v[0] - a.v[0] * b.v[2];
        out.v[2] = a.v[0] * b.v[1] - a.v[1] * b.v[0];
        return;
    }
    case In::Determinant: out.v[0] = Determinant(a.v, a.rows, a.columns); return;
    case In::Distance: {
        const ExpressionValue& b = operand(1);
        double sum = 0;
        for (size_t k = 0; k < std::min(a.Count(), b.Count()); ++k) sum += (a.v[k] - b.v[k]) * (a.v[k] - b.v[k]);
        out.v[0] = std::sqrt(sum);
        return;
    }
    case In::Dot: out.v[0] = Dot(a, operand(1)); return;
    case In::Length: out.v[0] = std::sqrt(Dot(a, a)); return;
    case In::Normalize: {
        const double length = std::sqrt(Dot(a, a));
        for (size_t k = 0; k < count; ++k) out.v[k] = Divide(a.v[k], length, false);
        return;
    }
    case In::Reflect: {
        // i - 2 n dot(n, i)
        const ExpressionValue& normal = operand(1);
        const double d = Dot(a, normal);
        for (size_t k = 0; k < count; ++k) out.v[k] = a.v[k] - 2 * d * normal.v[k];
        return;
    }
    case In::Transpose:
        for (size_t r = 0; r < out.rows; ++r)
            for (size_t c = 0; c < out.columns; ++c) out.v[r * out.columns + c] = a.v[c * a.columns + r];
        return;
    case In::Mul: {
        // A vector is a row on the left and a column on the right; the parser settled the inner
        // size the two share.
        const ExpressionValue& b = operand(1);
        if (a.Count() == 1 || b.Count() == 1) {
            for (size_t k = 0; k < count; ++k) out.v[k] = At(a, k) * At(b, k);
            return;
        }
        const bool aRow = a.rows == 1, bColumn = b.rows == 1;
        const size_t aRows = aRow ? 1 : a.rows;
        const size_t inner = aRow ? a.columns : a.columns;
        const size_t bColumns = bColumn ? 1 : b.columns;
        const size_t shared = std::min(inner, bColumn ? static_cast<size_t>(b.columns) : static_cast<size_t>(b.rows));
        for (size_t r = 0; r < aRows; ++r)
            for (size_t c = 0; c < bColumns; ++c) {
                double sum = 0;
                for (size_t k = 0; k < shared; ++k)
                    sum += a.v[r * a.columns + k] * (bColumn ? b.v[k] : b.v[k * b.columns + c]);
                out.v[r * bColumns + c] = sum;
            }
        return;
    }
    default: return;
    }
}

} // namespace

ExpressionValue EvaluateExpression(const StateExpression& e, const std::vector<const std::vector<float>*>& numbers,
                                   std::vector<ExpressionValue>& values) {
    if (e.nodes.empty()) return {};
    values.assign(e.nodes.size(), ExpressionValue{});
    for (size_t i = 0; i < e.nodes.size(); ++i) {
        const ExpressionNode& n = e.nodes[i];
        ExpressionValue& out = values[i];
        out.base = n.base;
        out.rows = n.rows;
        out.columns = n.columns;
        const size_t count = out.Count();
        const bool whole = n.base == Base::Int;
        switch (n.op) {
        case Op::Constant: out = n.value; break;
        case Op::Parameter:
        case Op::Element: {
            const std::vector<float>* held = n.parameter < numbers.size() ? numbers[n.parameter] : nullptr;
            size_t first = 0;
            if (n.op == Op::Element) first = Clamped(values[n.a].v[0], n.elements) * count;
            for (size_t k = 0; k < count; ++k)
                out.v[k] = held && first + k < held->size() ? static_cast<double>((*held)[first + k]) : 0.0;
            break;
        }
        case Op::Component: {
            const ExpressionValue& from = values[n.a];
            if (from.rows == 1) {
                out.v[0] = from.v[Clamped(values[n.b].v[0], from.columns)];
            } else {
                const size_t row = Clamped(values[n.b].v[0], from.rows);
                for (size_t k = 0; k < count; ++k) out.v[k] = from.v[row * from.columns + k];
            }
            break;
        }
        case Op::Swizzle: {
            const ExpressionValue& from = values[n.a];
            for (size_t k = 0; k < count; ++k) out.v[k] = At(from, n.components[k]);
            break;
        }
        case Op::Convert: Convert(e, n, values, out); break;
        case Op::Intrinsic: Intrinsic(e, n, values, out); break;
        case Op::Negate:
            for (size_t k = 0; k < count; ++k) out.v[k] = -values[n.a].v[k];
            break;
        case Op::Not:
            for (size_t k = 0; k < count; ++k) out.v[k] = As(Base::Bool, values[n.a].v[k]) != 0 ? 0.0 : 1.0;
            break;
        case Op::BitNot:
            for (size_t k = 0; k < count; ++k) out.v[k] = ~Bits32(values[n.a].v[k]);
            break;
        case Op::Select: {
            const ExpressionValue& condition = values[n.a];
            for (size_t k = 0; k < count; ++k)
                out.v[k] = As(Base::Bool, At(condition, k)) != 0 ? At(values[n.b], k) : At(values[n.c], k);
            break;
        }
        default:
            for (size_t k = 0; k < count; ++k) out.v[k] = Binary(n.op, At(values[n.a], k), At(values[n.b], k), whole);
            break;
        }
        for (size_t k = 0; k < count; ++k) out.v[k] = As(out.base, out.v[k]);
    }
    return values.back();
}

uint32_t ExpressionStateValue(const ExpressionValue& value, ExpressionTarget target) {
    switch (target) {
    case ExpressionTarget::Bool: return As(Base::Bool, value.v[0]) != 0 ? 1u : 0u;
    case ExpressionTarget::Float: {
        const float f = ToFloat(value.v[0]);
        uint32_t bits;
        std::memcpy(&bits, &f, sizeof bits);
        return bits;
    }
    case ExpressionTarget::Colour:
        if (value.Count() >= 3) {
            float numbers[4];
            const size_t count = value.Count() < 4 ? value.Count() : 4;
            for (size_t k = 0; k < count; ++k) numbers[k] = ToFloat(value.v[k]);
            return PackColour(numbers, count);
        }
        return Bits32(value.v[0]);
    default: return Bits32(value.v[0]);
    }
}

std::vector<float> ExpressionNumbers(const ExpressionValue& value) {
    std::vector<float> out(value.Count());
    for (size_t k = 0; k < out.size(); ++k) out[k] = ToFloat(value.v[k]);
    return out;
}

} // namespace Platform
