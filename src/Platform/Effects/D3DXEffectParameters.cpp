// An effect's descriptions, handles and parameter values. Handles are C strings: the address
// of an object's tag, or a parameter's or technique's name.

#include "Platform/Effects/D3DXEffectInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace Platform::EffectDetail {

// Truncates toward zero, so -3.7 gives -3 and 2.9 gives 2. 2147483648.0f is 2^31, the first float
// past INT32_MAX; the largest float below it, 2147483520, still fits the cast.
int32_t ToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return INT32_MIN;
    if (v >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// ---- descriptions ----
HRESULT Effect::GetParameterDesc(D3DXHANDLE handle, D3DXPARAMETER_DESC* desc) {
    // Name and Semantic point into the parameter's own strings, so they stay readable as long as
    // the effect holds the parameter.
    Param* p = FindParam(handle);
    if (!p || !desc) return D3DERR_INVALIDCALL;
    const ParsedParameter& d = p->decl;
    desc->Name = d.name.c_str();
    desc->Semantic = d.semantic.empty() ? nullptr : d.semantic.c_str();
    desc->Class = static_cast<D3DXPARAMETER_CLASS>(d.cls);
    desc->Type = static_cast<D3DXPARAMETER_TYPE>(d.type);
    desc->Rows = d.IsNumeric() ? d.rows : 0;
    desc->Columns = d.IsNumeric() ? d.columns : 0;
    desc->Elements = d.elements;
    desc->Annotations = static_cast<UINT>(p->annotations.size());
    // An array of structs has the members of its struct type, reached through its elements.
    desc->StructMembers = d.cls == EffectClass::Struct ? d.structMembers : static_cast<UINT>(p->members.size());
    desc->Flags = d.shared ? D3DX_PARAMETER_SHARED : 0;
    // Four bytes per stored number, so a float4x4 gives 64. Any other non-struct gets a pointer's
    // size, the size of what SetValue moves for a texture.
    desc->Bytes = d.IsNumeric() ? static_cast<UINT>(p->value->numbers.size() * 4) : static_cast<UINT>(sizeof(void*));
    // A struct's members' numbers one after another, as SetValue takes the whole struct.
    if (d.cls == EffectClass::Struct) desc->Bytes = static_cast<UINT>(ValueBytes(*p));
    return D3D_OK;
}

HRESULT Effect::GetTechniqueDesc(D3DXHANDLE handle, D3DXTECHNIQUE_DESC* desc) {
    Technique* t = FindTechnique(handle);
    if (!t || !desc) return D3DERR_INVALIDCALL;
    desc->Name = t->decl.name.c_str();
    desc->Passes = static_cast<UINT>(t->passes.size());
    desc->Annotations = static_cast<UINT>(t->annotations.size());
    return D3D_OK;
}

HRESULT Effect::GetPassDesc(D3DXHANDLE handle, D3DXPASS_DESC* desc) {
    Pass* p = FindPass(handle);
    if (!p || !desc) return D3DERR_INVALIDCALL;
    desc->Name = p->decl.name.c_str();
    desc->Annotations = static_cast<UINT>(p->annotations.size());
    return D3D_OK;
}

// ---- handles ----
// Under a parent, a struct's members: by index, and by their own name ("bEnabled"); at the top,
// the parameters, and a member by its whole name ("fog.bEnabled").
D3DXHANDLE Effect::GetParameter(D3DXHANDLE parent, UINT index) {
    if (parent) {
        Param* s = FindParam(parent);
        if (!s || index >= s->members.size()) return nullptr;
        return s->members[index]->handleTag;
    }
    if (index >= m_topLevel.size()) return nullptr;
    return m_topLevel[index]->handleTag;
}

D3DXHANDLE Effect::GetParameterByName(D3DXHANDLE parent, LPCSTR name) {
    if (!name) return nullptr;
    if (parent) {
        Param* s = FindParam(parent);
        if (!s || s->members.empty()) return nullptr;
        // Members sit in the name table under their whole name, so the member is found by joining
        // the parent's name to the one asked for. The parent check then keeps the match to a
        // direct member of this struct.
        Param* p = ParamNamed(s->decl.name + "." + name);
        return p && p->decl.parent == s->decl.name ? p->handleTag : nullptr;
    }
    Param* p = ParamNamed(name);
    return p && p->decl.hlslName != name ? p->handleTag : nullptr;
}

D3DXHANDLE Effect::GetParameterBySemantic(D3DXHANDLE parent, LPCSTR semantic) {
    // Only top-level parameters are searched, and any parent gives null. Case is ignored,
    // parameters without a semantic never match, and the first match in m_topLevel order wins.
    if (parent || !semantic) return nullptr;
    for (Param* p : m_topLevel)
        if (!p->decl.semantic.empty() && strcasecmp(p->decl.semantic.c_str(), semantic) == 0) return p->handleTag;
    return nullptr;
}

D3DXHANDLE Effect::GetParameterElement(D3DXHANDLE array, UINT element) {
    Param* p = FindParam(array);
    // Only arrays that have element parameters of their own answer; for any other parameter,
    // elements is empty and every index gives null.
    if (!p || element >= p->elements.size()) return nullptr;
    return p->elements[element]->handleTag;
}

D3DXHANDLE Effect::GetAnnotation(D3DXHANDLE object, UINT index) {
    std::vector<Annotation>* list = AnnotationsOf(object);
    if (!list || index >= list->size()) return nullptr;
    // An annotation's handle is the tag of the parameter it holds, so the value calls read it like
    // any parameter.
    return (*list)[index].param->handleTag;
}

D3DXHANDLE Effect::GetAnnotationByName(D3DXHANDLE object, LPCSTR name) {
    std::vector<Annotation>* list = AnnotationsOf(object);
    if (!list || !name) return nullptr;
    for (Annotation& a : *list)
        if (a.param->decl.name == name) return a.param->handleTag;
    return nullptr;
}

D3DXHANDLE Effect::GetTechnique(UINT index) {
    return index < m_techniques.size() ? m_techniques[index]->handleTag : nullptr;
}

D3DXHANDLE Effect::GetTechniqueByName(LPCSTR name) {
    if (!name) return nullptr;
    // An exact, case-sensitive comparison; of two techniques with one name, the first in file
    // order is returned.
    for (auto& t : m_techniques)
        if (t->decl.name == name) return t->handleTag;
    return nullptr;
}

D3DXHANDLE Effect::GetPass(D3DXHANDLE technique, UINT index) {
    Technique* t = FindTechnique(technique);
    if (!t || index >= t->passes.size()) return nullptr;
    return t->passes[index]->handleTag;
}

D3DXHANDLE Effect::GetPassByName(D3DXHANDLE technique, LPCSTR name) {
    Technique* t = FindTechnique(technique);
    if (!t || !name) return nullptr;
    for (auto& p : t->passes)
        if (p->decl.name == name) return p->handleTag;
    return nullptr;
}

// ---- values ----
// The bytes SetValue and GetValue move for a parameter: a texture's pointer, a number's 4 bytes
// each, a struct's members one after another (an array of structs' elements one after another);
// 0 for what they do not take.
size_t Effect::ValueBytes(const Param& p) {
    // Worked example: struct {float3 a; float b;} gives 12 + 4 = 16 bytes, and an array of two of
    // them gives 32. Strings and any other parameter without numbers give 0, which SetValue and
    // GetValue refuse.
    if (p.decl.IsTexture()) return sizeof(IDirect3DBaseTexture9*);
    if (p.decl.cls == EffectClass::Struct) {
        size_t bytes = 0;
        for (const Param* part : StructParts(p)) bytes += ValueBytes(*part);
        return bytes;
    }
    return p.decl.IsNumeric() ? p.value->numbers.size() * 4 : 0;
}

// What a struct's value is made of, in order: its members, or an array's elements.
const std::vector<Param*>& Effect::StructParts(const Param& p) { return p.elements.empty() ? p.members : p.elements; }

// bytes is the size of the caller's buffer: one at least the parameter's size holds the whole value
// (D3DX_DEFAULT, the largest size, says so without a size), and only the parameter's bytes are
// read; a smaller one is refused with nothing set.
HRESULT Effect::SetValue(D3DXHANDLE handle, const void* data, UINT bytes) {
    Param* p = FindParam(handle);
    if (!p || !data) return D3DERR_INVALIDCALL;
    const size_t need = ValueBytes(*p);
    if (need == 0 || bytes < need) return D3DERR_INVALIDCALL;
    if (p->decl.IsTexture()) {
        IDirect3DBaseTexture9* texture;
        // The buffer holds a texture pointer, not texture data; SetTexture then takes its own
        // reference on it.
        std::memcpy(&texture, data, sizeof texture);
        return SetTexture(handle, texture);
    }
    if (p->decl.cls == EffectClass::Struct) {
        // The whole struct: each member's numbers in turn (each element's, of an array).
        size_t used = 0;
        // Each part is given exactly its own size at its running offset. The part's result is not
        // checked, and a part that moves no bytes leaves the offset where it was.
        for (Param* part : StructParts(*p)) {
            const size_t size = ValueBytes(*part);
            SetValue(part->handleTag, static_cast<const uint8_t*>(data) + used, static_cast<UINT>(size));
            used += size;
        }
        return D3D_OK;
    }
    std::vector<float>& n = p->value->numbers;
    for (size_t i = 0; i < n.size(); ++i) {
        if (p->decl.type == EffectType::Float) {
            // Floats are copied bit for bit. Int and bool parameters read each 4 bytes as an
            // int32, and a bool keeps any non-zero as 1.
            std::memcpy(&n[i], static_cast<const uint8_t*>(data) + i * 4, 4);
        } else {
            int32_t v;
            std::memcpy(&v, static_cast<const uint8_t*>(data) + i * 4, 4);
            n[i] = p->decl.type == EffectType::Bool ? (v != 0 ? 1.0f : 0.0f) : static_cast<float>(v);
        }
    }
    return D3D_OK;
}

// As SetValue: a buffer smaller than the parameter is refused with nothing written, and a larger
// one takes the parameter's bytes and keeps the rest.
HRESULT Effect::GetValue(D3DXHANDLE handle, void* data, UINT bytes) {
    Param* p = FindParam(handle);
    if (!p || !data) return D3DERR_INVALIDCALL;
    const size_t need = ValueBytes(*p);
    if (need == 0 || bytes < need) return D3DERR_INVALIDCALL;
    if (p->decl.IsTexture()) {
        IDirect3DBaseTexture9* texture = p->value->texture;
        // The caller receives a reference of its own and must release it.
        if (texture) texture->AddRef();
        std::memcpy(data, &texture, sizeof texture);
        return D3D_OK;
    }
    if (p->decl.cls == EffectClass::Struct) {
        size_t used = 0;
        for (Param* part : StructParts(*p)) {
            const size_t size = ValueBytes(*part);
            GetValue(part->handleTag, static_cast<uint8_t*>(data) + used, static_cast<UINT>(size));
            used += size;
        }
        return D3D_OK;
    }
    const std::vector<float>& n = p->value->numbers;
    for (size_t i = 0; i < n.size(); ++i) {
        if (p->decl.type == EffectType::Float) {
            std::memcpy(static_cast<uint8_t*>(data) + i * 4, &n[i], 4);
        } else {
            // Int and bool numbers are written back as int32 through ToInt32, so a stored 1e30
            // comes out as INT32_MAX.
            const int32_t v = ToInt32(n[i]);
            std::memcpy(static_cast<uint8_t*>(data) + i * 4, &v, 4);
        }
    }
    return D3D_OK;
}

HRESULT Effect::SetBool(D3DXHANDLE h, BOOL value) { return SetScalar(h, value ? 1.0f : 0.0f); }

HRESULT Effect::GetBool(D3DXHANDLE h, BOOL* value) {
    float f;
    const HRESULT hr = GetScalar(h, f);
    if (SUCCEEDED(hr) && value) *value = f != 0.0f;
    // A null out pointer is refused even when the read succeeded. Only the first number is read,
    // so for a float4 this gives its x.
    return value ? hr : D3DERR_INVALIDCALL;
}

// Above 2^24 a float cannot hold every integer: 16777217 is stored as 16777216.
HRESULT Effect::SetInt(D3DXHANDLE h, INT value) { return SetScalar(h, static_cast<float>(value)); }

HRESULT Effect::GetInt(D3DXHANDLE h, INT* value) {
    float f;
    const HRESULT hr = GetScalar(h, f);
    if (SUCCEEDED(hr) && value) *value = ToInt32(f);
    return value ? hr : D3DERR_INVALIDCALL;
}

HRESULT Effect::SetFloat(D3DXHANDLE h, float value) { return SetScalar(h, value); }

HRESULT Effect::GetFloat(D3DXHANDLE h, float* value) {
    float f;
    const HRESULT hr = GetScalar(h, f);
    if (SUCCEEDED(hr) && value) *value = f;
    return value ? hr : D3DERR_INVALIDCALL;
}

HRESULT Effect::SetFloatArray(D3DXHANDLE h, const float* values, UINT count) {
    Param* p = FindParam(h);
    if (!p || !p->decl.IsNumeric() || (!values && count)) return D3DERR_INVALIDCALL;
    std::vector<float>& n = p->value->numbers;
    // Copies min(stored numbers, count). Extra values are ignored and a short array leaves the
    // rest unchanged; for an int parameter 2.9 becomes 2. A count of 0 with null values succeeds
    // and does nothing.
    for (size_t i = 0; i < std::min<size_t>(n.size(), count); ++i) n[i] = Convert(p->decl.type, values[i]);
    return D3D_OK;
}

HRESULT Effect::GetFloatArray(D3DXHANDLE h, float* values, UINT count) {
    Param* p = FindParam(h);
    if (!p || !p->decl.IsNumeric() || (!values && count)) return D3DERR_INVALIDCALL;
    const std::vector<float>& n = p->value->numbers;
    for (size_t i = 0; i < std::min<size_t>(n.size(), count); ++i) values[i] = n[i];
    return D3D_OK;
}

HRESULT Effect::SetVector(D3DXHANDLE h, const D3DXVECTOR4* v) {
    Param* p = FindParam(h);
    // rows must be 1, so only scalars, vectors and arrays of them qualify. Only the first four
    // numbers are written: a float2 takes x and y, and a float4[3] only its first element.
    if (!p || !v || !p->decl.IsNumeric() || p->decl.rows != 1) return D3DERR_INVALIDCALL;
    const float in[4] = {v->x, v->y, v->z, v->w};
    std::vector<float>& n = p->value->numbers;
    for (size_t i = 0; i < std::min<size_t>(n.size(), 4); ++i) n[i] = Convert(p->decl.type, in[i]);
    return D3D_OK;
}

HRESULT Effect::GetVector(D3DXHANDLE h, D3DXVECTOR4* v) {
    Param* p = FindParam(h);
    if (!p || !v || !p->decl.IsNumeric() || p->decl.rows != 1) return D3DERR_INVALIDCALL;
    float out[4] = {0, 0, 0, 0};
    const std::vector<float>& n = p->value->numbers;
    // Components the parameter lacks read as 0: a float2 holding (3, 5) gives (3, 5, 0, 0).
    for (size_t i = 0; i < std::min<size_t>(n.size(), 4); ++i) out[i] = n[i];
    *v = D3DXVECTOR4(out[0], out[1], out[2], out[3]);
    return D3D_OK;
}

HRESULT Effect::SetMatrix(D3DXHANDLE h, const D3DXMATRIX* m) {
    Param* p = FindParam(h);
    // Parameters with fewer than two rows are refused, vectors included.
    if (!p || !m || !p->decl.IsNumeric() || p->decl.rows < 2) return D3DERR_INVALIDCALL;
    const uint32_t rows = p->decl.rows, cols = p->decl.columns;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) p->value->numbers[r * cols + c] = Convert(p->decl.type, m->m[r][c]);
    return D3D_OK;
}

HRESULT Effect::GetMatrix(D3DXHANDLE h, D3DXMATRIX* m) {
    Param* p = FindParam(h);
    if (!p || !m || !p->decl.IsNumeric() || p->decl.rows < 2) return D3DERR_INVALIDCALL;
    *m = D3DXMATRIX();
    const uint32_t rows = p->decl.rows, cols = p->decl.columns;
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) m->m[r][c] = p->value->numbers[r * cols + c];
    return D3D_OK;
}

HRESULT Effect::SetString(D3DXHANDLE h, LPCSTR value) {
    Param* p = FindParam(h);
    if (!p || !value || p->decl.type != EffectType::String) return D3DERR_INVALIDCALL;
    // The text is copied. A pointer from an earlier GetString may not survive the assignment.
    p->value->text = value;
    return D3D_OK;
}

HRESULT Effect::GetString(D3DXHANDLE h, LPCSTR* value) {
    Param* p = FindParam(h);
    if (!p || !value || p->decl.type != EffectType::String) return D3DERR_INVALIDCALL;
    *value = p->value->text.c_str();
    return D3D_OK;
}

HRESULT Effect::SetTexture(D3DXHANDLE h, IDirect3DBaseTexture9* texture) {
    Param* p = FindParam(h);
    if (!p || !p->decl.IsTexture()) return D3DERR_INVALIDCALL;
    // AddRef comes before Release so that setting the texture already held never lets its count
    // reach zero in between. A null texture clears the parameter.
    if (texture) texture->AddRef();
    if (p->value->texture) p->value->texture->Release();
    p->value->texture = texture;
    return D3D_OK;
}

HRESULT Effect::GetTexture(D3DXHANDLE h, IDirect3DBaseTexture9** texture) {
    Param* p = FindParam(h);
    if (!p || !texture || !p->decl.IsTexture()) return D3DERR_INVALIDCALL;
    *texture = p->value->texture;
    if (*texture) (*texture)->AddRef();
    return D3D_OK;
}

float Effect::Convert(EffectType type, float v) {
    // Ints truncate through ToInt32, so -1.5 gives -1. Bools keep any non-zero as 1, NaN included,
    // since NaN compares unequal to 0.
    if (type == EffectType::Int) return static_cast<float>(ToInt32(v));
    if (type == EffectType::Bool) return v != 0.0f ? 1.0f : 0.0f;
    return v;
}

Param* Effect::FindParam(D3DXHANDLE h) {
    if (!h) return nullptr;
    // A registered handle is looked up only among parameter and annotation handles. A registered
    // technique or pass tag therefore gives null instead of being read as a name.
    if (Ours(h)) {
        auto found = m_paramHandles.find(h);
        return found == m_paramHandles.end() ? nullptr : found->second;
    }
    // Any other pointer is read as a C string and compared with every parameter's full name,
    // struct members included.
    for (auto& p : m_params)
        if (p->decl.name == h) return p.get();
    return nullptr;
}

Technique* Effect::FindTechnique(D3DXHANDLE h) {
    if (!h) return nullptr;
    // Technique tags are matched by address first. A registered handle that is no technique tag is
    // not then read as a name.
    for (auto& t : m_techniques)
        if (t->handleTag == h) return t.get();
    if (Ours(h)) return nullptr;
    for (auto& t : m_techniques)
        if (t->decl.name == h) return t.get();
    return nullptr;
}

Pass* Effect::FindPass(D3DXHANDLE h) {
    // Passes are found by tag address only, never by name. A null handle matches no tag.
    for (auto& t : m_techniques)
        for (auto& p : t->passes)
            if (p->handleTag == h) return p.get();
    return nullptr;
}

std::vector<Annotation>* Effect::AnnotationsOf(D3DXHANDLE h) {
    // Tried in this order, so a string naming both a parameter and a technique gives the
    // parameter's annotations.
    if (Param* p = FindParam(h)) return &p->annotations;
    if (Technique* t = FindTechnique(h)) return &t->annotations;
    if (Pass* p = FindPass(h)) return &p->annotations;
    return nullptr;
}

Param* Effect::ParamNamed(const std::string& name) {
    const auto it = m_paramsByName.find(name);
    return it == m_paramsByName.end() ? nullptr : it->second;
}

HRESULT Effect::SetScalar(D3DXHANDLE h, float v) {
    Param* p = FindParam(h);
    if (!p || !p->decl.IsNumeric() || p->value->numbers.empty()) return D3DERR_INVALIDCALL;
    // Only the first number changes: SetFloat on a float4 sets x and leaves y, z and w as they
    // were.
    p->value->numbers[0] = Convert(p->decl.type, v);
    return D3D_OK;
}

HRESULT Effect::GetScalar(D3DXHANDLE h, float& v) {
    Param* p = FindParam(h);
    if (!p || !p->decl.IsNumeric() || p->value->numbers.empty()) return D3DERR_INVALIDCALL;
    v = p->value->numbers[0];
    return D3D_OK;
}

} // namespace Platform::EffectDetail
