#pragma once
// The effect runtime's own types (internal to the effects library). One Effect is defined
// across four files: D3DXEffect.cpp (creation, lifetime, device and pool),
// D3DXEffectBuild.cpp (the runtime built from the parsed file: parameters, techniques checked
// against the device, shaders compiled into programs), D3DXEffectParameters.cpp (descriptions,
// handles and values) and D3DXEffectPasses.cpp (techniques chosen, passes applied to the
// device, state saved at Begin and put back at End).

#include "Platform/Effects/D3DXEffect.h"
#include "Platform/Effects/EffectParser.h"
#include "Platform/Effects/HlslCompiler.h"
#include "Platform/Effects/ShaderAssembly.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Platform::EffectDetail {

template <class Interface>
class RefCounted : public Interface {
public:
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG left = --m_refs;
        if (left == 0) delete this;
        return left;
    }

private:
    ULONG m_refs = 1;
};

// The value of a parameter; shared parameters of pooled effects point at one of these.
struct ParamValue {
    std::vector<float> numbers;
    std::string text;
    IDirect3DBaseTexture9* texture = nullptr; // referenced
    ~ParamValue() {
        if (texture) texture->Release();
    }
};

class EffectPool final : public RefCounted<ID3DXEffectPool> {
public:
    struct Entry {
        std::string signature;
        std::shared_ptr<ParamValue> value;
    };
    std::map<std::string, Entry> shared;
};

struct Param;

struct Annotation {
    std::unique_ptr<Param> param; // its handle is the parameter's
};

struct Param {
    char handleTag[2] = {'P', '\0'}; // handles are C strings, as names are
    ParsedParameter decl;
    std::shared_ptr<ParamValue> value;
    std::vector<Annotation> annotations;
    const char* deviceUniform = nullptr; // device-state semantic (shader passes read the device)
    std::vector<Param*> members;         // a struct's, in order (owned by the effect's list)
    std::vector<Param*> elements;        // an array of samplers' or structs', each a parameter of its own
};

// Registers an assembly shader reads, filled at every pass from a parameter or from numbers
// written in the pass, from register first on: the parameter's register(c#) binding or one of
// the pass's shader-constant states, in the order they apply.
struct RegisterSource {
    char space = 'c';   // c, i or b
    uint32_t first = 0; // the first register
    uint32_t count = 0; // registers at most; 0 for as many as the value fills
    std::string parameter;
    std::vector<float> numbers;
    std::shared_ptr<const StateExpression> expression; // worked out at every pass
};

// One compiled shader stage of a pass, with where each parameter goes in its constants.
struct StageCode {
    CompiledShader shader;
    bool assembly = false;
    std::vector<RegisterSource> registers; // assembly shaders
};

struct Pass {
    char handleTag[2] = {'S', '\0'}; // handles are C strings, as names are
    ParsedPass decl;
    std::vector<Annotation> annotations;
    bool usesShaders = false;
    StageCode vertex, pixel;
    IDirect3DProgram9* program = nullptr; // created on the device
    // A pixel shader of shader model 3 that writes no colour leaves the render targets as they
    // were (it may write only depth): the pass masks colour writes while it draws.
    bool writesNoColour = false;
    // A pass that picks its shaders from arrays: the states that choose (indexes into
    // decl.states, -1 for a stage without a choice) and the shaders built for each pair of
    // elements met so far, by (vertex element, pixel element). Each is a pass of its own for
    // the shaders' part; one that could not be built holds no program.
    int vertexChoice = -1, pixelChoice = -1;
    std::map<std::pair<uint32_t, uint32_t>, std::unique_ptr<Pass>> choices;
};

struct Technique {
    char handleTag[2] = {'T', '\0'}; // handles are C strings, as names are
    ParsedTechnique decl;
    std::vector<Annotation> annotations;
    std::vector<std::unique_ptr<Pass>> passes;
    bool valid = false;
    std::string invalidReason;
};

// Whole numbers of float values, which an effect file (float a = 1e30;) or the game's SetFloat
// can put anywhere: values beyond the integer's range stop at its ends and NaN reads as 0, where
// a plain cast would be undefined.
int32_t ToInt32(float v);

class Effect final : public RefCounted<ID3DXEffect> {
public:
    Effect(IDirect3DDevice9* device, EffectPool* pool);
    ~Effect() override;

    // Builds the runtime from the parsed file; messages go to log. False: creation fails.
    bool Build(ParsedEffect parsed, std::string& log);

    // ---- descriptions ----
    HRESULT GetDesc(D3DXEFFECT_DESC* desc) override;
    HRESULT GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) override;
    HRESULT GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) override;
    HRESULT GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) override;

    // ---- handles ----
    D3DXHANDLE GetParameter(D3DXHANDLE parent, UINT index) override;
    D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) override;
    D3DXHANDLE GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) override;
    D3DXHANDLE GetParameterElement(D3DXHANDLE array, UINT element) override;
    D3DXHANDLE GetAnnotation(D3DXHANDLE object, UINT index) override;
    D3DXHANDLE GetAnnotationByName(D3DXHANDLE object, LPCSTR name) override;
    D3DXHANDLE GetTechnique(UINT index) override;
    D3DXHANDLE GetTechniqueByName(LPCSTR name) override;
    D3DXHANDLE GetPass(D3DXHANDLE technique, UINT index) override;
    D3DXHANDLE GetPassByName(D3DXHANDLE technique, LPCSTR name) override;

    // ---- values ----
    HRESULT SetValue(D3DXHANDLE handle, const void* data, UINT bytes) override;
    HRESULT GetValue(D3DXHANDLE handle, void* data, UINT bytes) override;
    HRESULT SetBool(D3DXHANDLE h, BOOL value) override;
    HRESULT GetBool(D3DXHANDLE h, BOOL* value) override;
    HRESULT SetInt(D3DXHANDLE h, INT value) override;
    HRESULT GetInt(D3DXHANDLE h, INT* value) override;
    HRESULT SetFloat(D3DXHANDLE h, float value) override;
    HRESULT GetFloat(D3DXHANDLE h, float* value) override;
    HRESULT SetFloatArray(D3DXHANDLE h, const float* values, UINT count) override;
    HRESULT GetFloatArray(D3DXHANDLE h, float* values, UINT count) override;
    HRESULT SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) override;
    HRESULT GetVector(D3DXHANDLE h, D3DXVECTOR4* v) override;
    HRESULT SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) override;
    HRESULT GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) override;
    HRESULT SetString(D3DXHANDLE h, LPCSTR value) override;
    HRESULT GetString(D3DXHANDLE h, LPCSTR* value) override;
    HRESULT SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) override;
    HRESULT GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) override;

    // ---- techniques ----
    HRESULT SetTechnique(D3DXHANDLE handle) override;
    D3DXHANDLE GetCurrentTechnique() override;
    HRESULT ValidateTechnique(D3DXHANDLE handle) override;
    HRESULT FindNextValidTechnique(D3DXHANDLE handle, D3DXHANDLE* next) override;

    // ---- drawing ----
    HRESULT Begin(UINT* passes, DWORD flags) override;
    HRESULT BeginPass(UINT index) override;
    HRESULT CommitChanges() override;
    HRESULT EndPass() override;
    HRESULT End() override;

    HRESULT GetDevice(IDirect3DDevice9** device) override;
    HRESULT GetPool(ID3DXEffectPool** pool) override;
    HRESULT OnLostDevice() override;
    HRESULT OnResetDevice() override;

private:
    // ---- building (D3DXEffectBuild.cpp) ----
    static std::shared_ptr<ParamValue> InitialValue(const ParsedParameter& p);
    std::vector<Annotation> MakeAnnotations(const std::vector<ParsedAnnotation>& parsed);
    bool EntryHasUnnamedParameter(const std::string& entry) const;
    // Marks the technique valid, or gives the reason it cannot run here.
    void Validate(Technique& t);
    // Why a pass's shaders cannot run on this device, found before compiling ("" when they may).
    std::string ShaderRefusal(const D3DCAPS9& caps, const StateAssignment* vs, const StateAssignment* ps) const;
    // Compiles a pass's shaders, fits them together and makes the device's program; false with
    // the reason when any step fails.
    // A pass without a pixel shader pairs its vertex shader with the fixed-function pixel stage.
    bool BuildShaders(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason);
    // The steps of BuildShaders. The HLSL stages compiled to GLSL (assembly ones are translated
    // before); what each stage takes in and hands over checked against what the device and the
    // stage's shader model can; the stages fitted to each other (or to the fixed-function stage
    // standing in for a missing one); the device's matrices, the assembly registers and the
    // vertex stage's half-pixel shift put in.
    bool CompileStages(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason);
    bool CheckStageInterfaces(const Pass& pass, const StateAssignment* vs, const StateAssignment* ps,
                              std::string& reason);
    bool JoinStages(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason);
    void FinishStages(Pass& pass, const StateAssignment* vs, const StateAssignment* ps);
    // The shaders of a pass that picks them from arrays, for one pair of elements: built on
    // first use (null with the reason when they cannot be).
    Pass* BuildChoice(Pass& pass, uint32_t vertexElement, uint32_t pixelElement, std::string& reason);
    // The pair the pass's expressions choose now, built when first met.
    Pass& ChosenShaders(Pass& pass);
    bool CheckUnfedInputs(const StateAssignment& vs, const CompiledShader& shader, std::string& reason);
    void RouteDeviceConstants(CompiledShader& shader);
    // Translates the pass's asm blocks; false (and the effect's failure noted) when one cannot be.
    bool TranslateAssembly(Pass& pass, const StateAssignment* vs, const StateAssignment* ps, std::string& reason);
    // Which parameters and pass states fill an assembly stage's registers and samplers.
    void BindRegisters(const Pass& pass, StageCode& code, int stage);
    static void AddHalfPixelOffset(CompiledShader& shader);
    bool CreateProgram(Pass& pass);
    void ReleasePrograms();

    // ---- handles and values (D3DXEffectParameters.cpp) ----
    static float Convert(EffectType type, float v);
    void Register(const char* handle) { m_handles.insert(handle); }
    bool Ours(D3DXHANDLE h) const { return m_handles.count(h) != 0; }
    Param* FindParam(D3DXHANDLE h);
    Technique* FindTechnique(D3DXHANDLE h);
    Pass* FindPass(D3DXHANDLE h);
    std::vector<Annotation>* AnnotationsOf(D3DXHANDLE h);
    Param* ParamNamed(const std::string& name);
    HRESULT SetScalar(D3DXHANDLE h, float v);
    HRESULT GetScalar(D3DXHANDLE h, float& v);

    // ---- passes (D3DXEffectPasses.cpp) ----
    // A state's expression worked out from the parameters' values of the moment.
    ExpressionValue Evaluate(const StateExpression& expression);
    DWORD StateValue(const StateAssignment& a);
    IDirect3DBaseTexture9* TextureOf(const std::string& name);
    void ApplySampler(const Param& sampler, DWORD unit);
    static size_t ValueBytes(const Param& p);
    static const std::vector<Param*>& StructParts(const Param& p);
    void ApplyPass(Pass& pass);
    void UnmaskColourWrites();
    const std::vector<float>& StateNumbers(const StateAssignment& a);
    void ApplyLight(const StateAssignment& a);
    void ApplyMaterial(const StateAssignment& a);
    void ApplyTransform(const StateAssignment& a);
    static D3DTRANSFORMSTATETYPE TransformOf(const StateAssignment& a);
    void UploadConstants(const CompiledShader& shader);
    void UploadAssemblyConstants(const StageCode& code);

    // ---- state save and restore (D3DXEffectPasses.cpp) ----
    enum class SavedKind { Render, Stage, Sampler };
    struct SavedState {
        SavedKind kind;
        DWORD index;
        DWORD id;
        DWORD value;
    };
    void SaveState(DWORD flags);
    void RestoreState();

    IDirect3DDevice9* m_device;
    EffectPool* m_pool;
    std::string m_creator;
    // The parsed file, while the shaders are built; kept for an effect whose passes pick shaders
    // from arrays, since a pair of them first met at a draw is built then.
    ParsedEffect m_parsedForShaders;
    bool m_keepShaderSource = false;
    std::vector<std::unique_ptr<Param>> m_params;
    std::vector<Param*> m_topLevel; // the parameters not members of a struct, as GetParameter counts them
    // The same by name: shaders and passes look parameters up by name at every build and draw.
    std::unordered_map<std::string, Param*> m_paramsByName;
    std::vector<std::unique_ptr<Technique>> m_techniques;
    std::set<const char*> m_handles;
    std::map<const char*, Param*> m_paramHandles; // parameters and annotations
    Technique* m_current = nullptr;
    Pass* m_activePass = nullptr;
    bool m_begun = false;
    bool m_lost = false;
    bool m_usedProgram = false;
    // The colour write mask a pass whose pixel shader writes no colour set aside, given back when
    // the effect draws with another pass or the pass ends.
    bool m_colourWritesMasked = false;
    DWORD m_maskedColourWrites = 0;
    bool m_restoreProgram = true;
    std::vector<SavedState> m_saved;
    std::vector<float> m_registers; // UploadConstants' register array, kept for its capacity
    // Evaluate's working storage, kept for its capacity: the nodes' values, the parameters'
    // numbers, and the numbers a light, material or transform state's expression gave.
    std::vector<ExpressionValue> m_expressionValues;
    std::vector<const std::vector<float>*> m_expressionNumbers;
    std::vector<float> m_expressionResult;
    std::vector<std::pair<DWORD, IDirect3DBaseTexture9*>> m_savedTextures;
    struct SavedLight {
        DWORD index;
        D3DLIGHT9 light;
        bool existed; // the device held the light before Begin
        bool enabled;
    };
    std::vector<SavedLight> m_savedLights;
    std::vector<std::pair<D3DTRANSFORMSTATETYPE, D3DMATRIX>> m_savedTransforms;
    D3DMATERIAL9 m_savedMaterial;
    bool m_materialSaved = false;
    DWORD m_savedFvf = 0;
    bool m_fvfSaved = false;
    std::string m_lastProgramError;
    // The first asm block that could not be translated, with its place: it fails the effect.
    std::string m_assemblyFailure;
    // Messages about techniques that load but draw otherwise than written, each once.
    std::set<std::string> m_notes;
    std::set<std::string> m_warned; // the kinds of warning the notes already hold
};

// A parameter's value laid out in registers as the shaders of the era read it: vectors one
// register each, matrices one register per column (per row when row_major), array elements one
// after another; for the boolean registers one value each.
std::vector<float> RegisterImage(const ParsedParameter& decl, const std::vector<float>& value, char space);

} // namespace Platform::EffectDetail
