// An effect file created on the Recording device as the renderer creates its materials: parsed,
// every technique validated (its HLSL compiled), each technique's passes begun and ended, and
// every parameter (a struct's members, an array's elements too) read and written back.

#include "FuzzDevice.h"
#include "Platform/Effects/D3DXEffect.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A struct's members one by one (named under the struct and by their whole name), then the whole
// struct read and written back; an array of structs' elements each as a struct of its own, and a
// member that is a struct (or an array of them) as one too.
void VisitStruct(ID3DXEffect* effect, D3DXHANDLE parameter, const D3DXPARAMETER_DESC& pd, std::vector<float>& values) {
    if (pd.Elements == 0) {
        for (UINT m = 0; m < pd.StructMembers; ++m) {
            D3DXHANDLE member = effect->GetParameter(parameter, m);
            D3DXPARAMETER_DESC md{};
            if (FAILED(effect->GetParameterDesc(member, &md))) std::abort();
            if (effect->GetParameterByName(parameter, md.Name) != member &&
                effect->GetParameterByName(nullptr, md.Name) != member)
                std::abort();
            const UINT memberCount = std::min<UINT>(static_cast<UINT>(values.size()), md.Bytes / 4);
            effect->GetFloatArray(member, values.data(), memberCount);
            effect->SetFloatArray(member, values.data(), memberCount);
            if (md.Class == D3DXPC_STRUCT) VisitStruct(effect, member, md, values);
        }
    }
    for (UINT e = 0; e < pd.Elements; ++e) {
        D3DXHANDLE element = effect->GetParameterElement(parameter, e);
        D3DXPARAMETER_DESC ed{};
        if (FAILED(effect->GetParameterDesc(element, &ed)) || ed.Class != D3DXPC_STRUCT || ed.Elements != 0 ||
            ed.StructMembers != pd.StructMembers || ed.Bytes * pd.Elements != pd.Bytes ||
            effect->GetParameterByName(nullptr, ed.Name) != element)
            std::abort();
        VisitStruct(effect, element, ed, values);
    }
    std::vector<std::uint8_t> whole(pd.Bytes);
    if (FAILED(effect->GetValue(parameter, whole.data(), pd.Bytes))) std::abort();
    if (FAILED(effect->SetValue(parameter, whole.data(), pd.Bytes))) std::abort();
    std::vector<std::uint8_t> again(pd.Bytes);
    effect->GetValue(parameter, again.data(), pd.Bytes);
    if (again != whole) std::abort(); // what was read back is what was written
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    IDirect3DDevice9* device = kxfuzz::RecordingDevice();
    if (!device) return 0;
    ID3DXEffect* effect = nullptr;
    ID3DXBuffer* errors = nullptr;
    const HRESULT made =
        D3DXCreateEffect(device, data, static_cast<UINT>(size), nullptr, nullptr, 0, nullptr, &effect, &errors);
    if (errors) errors->Release();
    if (FAILED(made) || !effect) return 0;

    D3DXEFFECT_DESC desc{};
    effect->GetDesc(&desc);
    std::vector<float> values(64);
    for (UINT i = 0; i < desc.Parameters; ++i) {
        D3DXHANDLE parameter = effect->GetParameter(nullptr, i);
        D3DXPARAMETER_DESC pd{};
        if (FAILED(effect->GetParameterDesc(parameter, &pd))) continue;
        const UINT count = std::min<UINT>(static_cast<UINT>(values.size()), pd.Bytes / 4);
        effect->GetFloatArray(parameter, values.data(), count);
        effect->SetFloatArray(parameter, values.data(), count);
        for (UINT a = 0; a < pd.Annotations; ++a) effect->GetAnnotation(parameter, a);
        if (pd.Class == D3DXPC_STRUCT) {
            VisitStruct(effect, parameter, pd, values);
            continue;
        }
        // An array of samplers: each element a sampler parameter of its own, named after it.
        for (UINT e = 0; e < pd.Elements; ++e) {
            D3DXHANDLE element = effect->GetParameterElement(parameter, e);
            if (!element) {
                if (pd.Type >= D3DXPT_SAMPLER && pd.Type <= D3DXPT_SAMPLERCUBE) std::abort();
                break;
            }
            D3DXPARAMETER_DESC ed{};
            if (FAILED(effect->GetParameterDesc(element, &ed)) || ed.Type != pd.Type ||
                effect->GetParameterByName(nullptr, ed.Name) != element)
                std::abort();
        }
    }
    for (UINT t = 0; t < desc.Techniques; ++t) {
        D3DXHANDLE technique = effect->GetTechnique(t);
        if (FAILED(effect->ValidateTechnique(technique))) continue;
        effect->SetTechnique(technique);
        UINT passes = 0;
        if (FAILED(effect->Begin(&passes, 0))) continue;
        for (UINT p = 0; p < passes; ++p) {
            if (SUCCEEDED(effect->BeginPass(p))) {
                effect->CommitChanges();
                effect->EndPass();
            }
        }
        effect->End();
    }
    D3DXHANDLE next = nullptr;
    effect->FindNextValidTechnique(nullptr, &next);
    effect->Release();
    return 0;
}
