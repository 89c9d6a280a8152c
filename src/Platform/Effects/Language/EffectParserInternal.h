#pragma once
// The effect-language parser's own declarations (internal to the parser). One Parser is defined
// across three files: EffectParser.cpp (the walk over the file, the token helpers it shares,
// references checked at the end), EffectDeclarations.cpp (types, parameters, annotations,
// initial values, HLSL pieces) and EffectTechniques.cpp (techniques, passes, state values,
// shader compile statements and asm blocks).

#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/Language/EffectLexer.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Platform::EffectLanguage {

bool EqualsNoCase(std::string_view a, std::string_view b);
uint32_t FloatBits(float f);
// Numeric type names: float, float4, float4x4, int2, bool, half3, double, dword...
bool NumericType(std::string_view name, EffectType& type, uint32_t& rows, uint32_t& columns);
bool ObjectType(std::string_view name, EffectType& type);
// The pure intrinsics (sin, dot, lerp...) that initial values and states may call.
bool IsFoldableIntrinsic(const std::string& name);
// "name.fxh, line 3: " or "line 12: ".
std::string Where(const std::vector<std::string>& files, int file, int line);
// The name of the lexer's file index ("" for the effect itself).
const std::string& FileName(const std::vector<std::string>& files, int file);

// A type as a declaration names it, after typedefs are followed.
struct TypeSpec {
    std::string typeName; // as the shaders read it ("float3", "matrix<float,3,3>" -> "float3x3")
    EffectType type = EffectType::Void;
    uint32_t rows = 1;
    uint32_t columns = 1;
    bool isVoid = false;
    bool isStruct = false; // a struct of the file (the shaders' own, not a parameter type)
};

struct Qualifiers {
    bool isShared = false, isStatic = false, rowMajor = false, columnMajor = false;
};

class Parser {
public:
    Parser(const char* text, std::vector<Token> tokens, const std::vector<std::string>& files,
           const std::vector<AssemblyBlock>& blocks)
        : m_text(text), m_tokens(std::move(tokens)), m_files(files), m_blocks(blocks) {}

    void Run(ParsedEffect& out);

private:
    // ---- token helpers ----
    const Token& Peek(size_t ahead = 0) const { return m_tokens[std::min(m_pos + ahead, m_tokens.size() - 1)]; }
    const Token& Next() {
        const Token& t = m_tokens[m_pos];
        if (m_pos + 1 < m_tokens.size()) ++m_pos;
        return t;
    }
    bool IsIdent(const char* word, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Ident && EqualsNoCase(t.text, word);
    }
    bool IsPunct(const char* p, size_t ahead = 0) const {
        const Token& t = Peek(ahead);
        return t.kind == Tok::Punct && t.text == p;
    }
    [[noreturn]] void Fail(const std::string& message) const { throw ParseError{Peek().line, message, Peek().file}; }
    [[noreturn]] void FailAt(int line, const std::string& message) const {
        throw ParseError{line, message, Peek().file};
    }
    void Expect(const char* p) {
        if (!IsPunct(p)) Fail(std::string("expected '") + p + "' but found " + Describe(Peek()));
        Next();
    }
    static std::string Describe(const Token& t);
    std::string ExpectIdent(const char* what) {
        if (Peek().kind != Tok::Ident) Fail(std::string("expected ") + what + " but found " + Describe(Peek()));
        return Next().text;
    }
    // Skips a balanced group starting at the current open bracket; answers the index of the
    // closing token.
    size_t SkipBalanced(const char* open, const char* close);
    // Steps to the first of the stops outside nested brackets (not past it).
    void SkipUntil(std::initializer_list<const char*> stops);
    bool ParenthesisedExpression() const;
    // The source text from the first token to the last, as written.
    std::string TextOf(size_t firstToken, size_t lastToken) const;
    HlslChunk& AddVerbatim(size_t firstToken, size_t lastToken, const std::string& function = "",
                           const std::string& prefix = "");
    // One line in the effect's messages about something read past, where the token stands.
    void Note(const Token& at, const std::string& message);
    const ParsedParameter* FindParameter(const std::string& name) const;
    void CheckReferences();

    // ---- declarations (EffectDeclarations.cpp) ----
    bool HasUnnamedParameter(size_t open, size_t close) const;
    void ParseVerbatim();
    void ParseTypedef();
    void ParseDeclaration();
    void ParseConstantBuffer();
    TypeSpec ParseType(int line);
    void ParseFunction(size_t first, const std::string& name);
    void ParseStaticDeclaration(size_t first, const TypeSpec& type, bool makeStatic);
    bool StructParameterAhead(const TypeSpec& type) const;
    void ReadFunctionParameters(size_t open, size_t close, HlslChunk& chunk);
    HlslParameter ReadFunctionParameter(size_t start, size_t end) const;
    void NoteUndeclaredParameterType(size_t start, size_t end, HlslChunk& chunk) const;
    void NoteUndeclaredMemberType(size_t open, size_t close, HlslChunk& chunk, const std::string& structName) const;
    void NoteUndeclaredType(size_t at, HlslChunk& chunk, const std::string& where) const;
    size_t AfterTypeModifiers(size_t start, size_t end) const;
    bool KnownTypeName(const std::string& word) const;
    void ParseStructParameter(size_t first, const TypeSpec& type, const std::string& name, int line);
    struct StructMember;
    std::vector<float> ParseStructValue(ParsedParameter& s, const std::vector<StructMember>& members, bool unsized);
    void AddStructMembers(const std::string& owner, const std::string& hlslPrefix,
                          const std::vector<StructMember>& members, const float* values, HlslChunk& chunk);
    void AddInnerStruct(ParsedParameter s, const std::string& hlslPrefix, const StructMember& member,
                        const float* values, HlslChunk& chunk);
    // The most numbers a struct parameter (or an array of them) holds, each a parameter or a
    // member of one; and the most structs within structs.
    static constexpr size_t kMostStructNumbers = 65536;
    static constexpr uint32_t kMostStructDepth = 8;
    void ParseParameter(const TypeSpec& type, const Qualifiers& q, const std::string& name, int line);
    static ParsedParameter ElementOf(const ParsedParameter& array);
    uint32_t ParseArraySize();
    double ParseConstant(int depth);
    struct ConstantValue {
        double value = 0;
        bool whole = false; // of a whole-number type: divides as whole numbers do
    };
    ConstantValue ParseConstantValue(int depth);
    ConstantValue ParseConstantFactor(int depth);
    ConstantValue ParseConstantOperand(int depth);
    void ParseShaderVariable(EffectType type, const std::string& name, int line);
    void ReadRegisterBinding(size_t open, size_t close, ParsedParameter& p) const;
    static EffectClass ClassOf(const ParsedParameter& p);
    bool ParseGenericType(std::string& typeName, EffectType& type, uint32_t& rows, uint32_t& columns);
    std::vector<ParsedAnnotation> ParseAnnotations();
    void ParseAnnotation(std::vector<ParsedAnnotation>& list);
    void ParseInitializer(ParsedParameter& p, bool unsized = false);
    std::vector<StateAssignment> ParseSamplerState(const std::string& sampler);
    std::vector<StateAssignment> ParseSamplerStateBlock(const std::string& sampler);
    void ParseSamplerArray(ParsedParameter array, bool unsized);
    void ParseNumbers(std::vector<float>& out, int depth);

    // ---- techniques (EffectTechniques.cpp) ----
    void ParseTechnique();
    void SkipLaterTechnique();
    StateAssignment ParseAssignment();
    std::string ParseParameterReference();
    StateAssignment ParseStateValue(const StateInfo& state, int line);
    void ParseShaderValue(StateAssignment& a);
    void ParseRegisterValues(StateAssignment& a);
    void ParseObjectValue(StateAssignment& a);
    void ParseVectorValue(StateAssignment& a);
    void ParseParameterValue(StateAssignment& a);
    void ParseStateTerms(StateAssignment& a);
    void ParseCompile(StateAssignment& a);
    void ReadAssembly(StateAssignment& a);
    static std::string AssemblyVersion(const std::string& text);
    uint32_t ParseStateTerm(const StateInfo& state, StateAssignment& a);

    // ---- state expressions (EffectStateExpressions.cpp) ----
    // A state's value as an expression, from the current token to the ';'. What this runtime
    // cannot work out marks the state unsupported with the reason; a syntax error or an unknown
    // name is the file's error (simpleError, when the plain forms failed first, is the one
    // reported).
    StateAssignment ParseStateExpression(const StateInfo& state, int line, const ParseError* simpleError);
    StateAssignment ParseStateValueOrExpression(const StateInfo& state, int line);
    // (Shaders[Index]) or Shaders[Index] for a shader state: the element a constant index names,
    // or the array with the index's expression.
    bool ShaderChoiceAhead() const;
    void ParseShaderChoice(StateAssignment& a);
    struct ExpressionContext;
    [[noreturn]] void Refuse(const std::string& why) const;
    bool AtOperator(const char* op) const;
    void StepOperator(const char* op);
    uint32_t AddNode(const ExpressionNode& node);
    uint32_t ExpressionConditional();
    uint32_t ExpressionBinary(int level);
    uint32_t ExpressionUnary();
    uint32_t ExpressionPostfix();
    uint32_t ExpressionPrimary();
    uint32_t ExpressionName();
    std::string MemberParameterName(const std::string& word);
    uint32_t ExpressionNamedCall(const Token& name, const std::string& word);
    bool ExpressionNamedValue(const std::string& word, uint32_t& node);
    uint32_t ExpressionParameter(const Token& name, const std::string& word, const ParsedParameter& p);
    uint32_t ExpressionConvert(const std::string& typeName, ExpressionValue::Base base, uint32_t rows, uint32_t columns,
                               std::vector<uint32_t> operands);
    void FoldConstant(StateAssignment& a, const ExpressionValue& value, int line);
    void SharedShape(const ExpressionNode& a, const ExpressionNode& b, uint8_t& rows, uint8_t& columns) const;
    std::vector<uint8_t> MemberComponents(const ExpressionNode& from, const Token& member) const;
    std::vector<uint32_t> ExpressionArguments(const Token& name, size_t most);
    uint32_t ExpressionIntrinsicCall(const Token& name, ExpressionIntrinsic id, int count);
    void TypeIntrinsicResult(const Token& name, ExpressionIntrinsic& id, const std::vector<uint32_t>& operands,
                             ExpressionNode& result);
    void TypeComponentWise(ExpressionIntrinsic id, const ExpressionNode& a, const ExpressionNode& b,
                           const ExpressionNode& c, ExpressionNode& n) const;
    void TypeMul(const ExpressionNode& a, const ExpressionNode& b, ExpressionIntrinsic& id, ExpressionNode& n) const;
    void TypeOfVectors(const Token& name, ExpressionIntrinsic id, const ExpressionNode& a, const ExpressionNode& b,
                       ExpressionNode& n) const;
    // A call of a function of the file, worked out from its body as if written in its place.
    struct FunctionBody;
    uint32_t ExpressionFunctionCall(const Token& name);
    const FunctionBody& InlineDefinitionFor(const std::string& name, size_t arguments, std::string& where);
    void InlineParameters(const FunctionBody& f, const std::vector<uint32_t>& arguments,
                          std::vector<std::pair<std::string, uint32_t>>& frame);
    uint32_t InlineBody(const FunctionBody& f, std::vector<std::pair<std::string, uint32_t>>& frame);
    uint32_t LogicNode(ExpressionNode::Op op, uint32_t a, uint32_t b);
    void InlineStatement(const TypeSpec& returnType, bool& returned, uint32_t& result);
    void InlineBlock(const TypeSpec& returnType, bool& returned, uint32_t& result);
    void InlineReturn(const TypeSpec& returnType, bool& returned, uint32_t& result);
    void InlineIf(const TypeSpec& returnType, bool& returned, uint32_t& result);
    bool InlineDeclarationAhead() const;
    void InlineDeclaration();
    uint32_t InlineListValue(const TypeSpec& type, const std::string& variable);
    void InlineAssignment();
    std::vector<uint8_t> InlineAssignedComponents(const ExpressionNode& whole, const std::string& variable);
    ExpressionNode::Op InlineAssignmentOperator(const Token& variable);
    uint32_t InlineWrittenComponents(const ExpressionNode& whole, uint32_t old, const std::vector<uint8_t>& part,
                                     uint32_t value);
    uint32_t InlineValueOfType(const TypeSpec& type, uint32_t value);
    // An initial value (or a constant's) that calls intrinsics, worked out as the file is read:
    // false, with the position where it was, when it is not one of constants alone.
    bool ParseFoldedConstant(ExpressionValue& value, bool oneTerm);
    // Whether the value from here to its end calls an intrinsic or casts ((float)N, (float2)0.5).
    bool FoldableAhead() const;
    // (float), (int2): a cast to a numeric type at the token at ahead.
    bool CastAhead(size_t ahead, EffectType& type, uint32_t& rows, uint32_t& columns) const;

    const char* m_text;
    std::vector<Token> m_tokens;
    const std::vector<std::string>& m_files;
    const std::vector<AssemblyBlock>& m_blocks;
    size_t m_pos = 0;
    ParsedEffect* m_out = nullptr;
    std::set<std::string> m_structs;
    bool m_sharedBlock = false; // the members of a shared cbuffer are read
    // The members of the structs whose members are all numbers, or structs of numbers, or arrays
    // of them (the game may set a parameter of such a struct), in order.
    struct StructMember {
        std::string name;
        TypeSpec type; // of a struct member, the struct's name and isStruct
        uint32_t elements = 0;
        size_t numbers = 0; // in one element
        uint32_t depth = 0; // of structs within structs below it
    };
    std::unordered_map<std::string, std::vector<StructMember>> m_numericStructs;
    // The structs whose members name a type the file never declares, or such a struct, by the
    // index of their piece.
    std::unordered_map<std::string, size_t> m_flaggedStructs;
    // typedef names and what they stand for.
    std::unordered_map<std::string, TypeSpec> m_typedefs;
    // static const numbers of the file, for array sizes and initial values that name them, with
    // their type (whole numbers divide as whole numbers).
    struct NamedConstant {
        double value = 0;
        EffectType type = EffectType::Float;
    };
    std::unordered_map<std::string, NamedConstant> m_constants;
    // static const vectors and matrices of the file with a constant value, row by row (matrices
    // smaller than 4 x 4 filling the identity's corner), for the states that name them
    // (WorldTransform[0] = <Identity>;).
    std::unordered_map<std::string, std::vector<float>> m_staticValues;
    // Parameters by name, so that files with tens of thousands of them parse in linear time.
    std::unordered_map<std::string, size_t> m_parameterIndex;
    std::vector<StateAssignment> m_references;
    std::unordered_set<std::string> m_functionNames; // the functions so far
    // Definitions of the functions so far by name, for the states that call them: the tokens
    // of the return type's first word, the parameter list's brackets and the body's braces.
    struct FunctionBody {
        size_t first = 0, open = 0, close = 0, bodyOpen = 0, bodyClose = 0;
    };
    std::unordered_multimap<std::string, FunctionBody> m_functionBodies;

    std::unordered_map<std::string, StateAssignment> m_shaders; // shader variables by name
    // Arrays of shaders by name (VertexShader Shaders[4] = { compile ..., ... };).
    std::unordered_map<std::string, std::shared_ptr<const std::vector<StateAssignment>>> m_shaderArrays;
    ExpressionContext* m_expression = nullptr; // the state expression being read
};

} // namespace Platform::EffectLanguage
