/*
 * Implements an in-memory Direct3D 9 device and its resources: vertex and index buffers, textures
 * made of per-level surfaces, and programs, each registering with DeviceCore when built and
 * unregistering when destroyed, which also clears any device state still pointing at them.
 * DeviceCore checks every API call, appends it to a call log when logging is enabled, keeps all
 * pipeline state in one DeviceState, and passes the real work to Backend* hooks; StretchRect,
 * Clear and ReadRenderTarget have byte-copy versions here that work on the surfaces' CPU storage.
 * Device loss and Reset are simulated, and LoseDevice, FailNextResets and strict reset make Reset
 * fail in controlled ways. Initialise must run after construction, because it creates the implicit
 * back buffer and depth surface and then the default state that binds them. Free helpers compute
 * format row sizes, FVF vertex sizes, point-size ranges and the per-draw values handed to
 * programs.
 */
#include "Platform/Graphics/DeviceCore.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <utility>

namespace Platform {

// Formats the call as its name with its arguments in parentheses. For example, name Clear with
// args {1, 2} gives "Clear(1, 2)", and an empty argument list gives "Clear()".
std::string RecordedCall::ToString() const {
    std::ostringstream out;
    out << name << '(';
    // The separator is written only before the second and later arguments, so there is never a
    // leading or trailing comma.
    for (std::size_t i = 0; i < args.size(); ++i) out << (i ? ", " : "") << args[i];
    out << ')';
    return out.str();
}

} // namespace Platform

// Bytes in one row of width pixels. For DXT formats a row is one row of 4x4 blocks, at 8 bytes per
// DXT1 block and 16 for the others. Unknown formats return 0, and callers pass a width of 1 to
// test whether a format is supported at all.
UINT D3DFormatRowBytes(D3DFORMAT format, UINT width) {
    switch (format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8:
    case D3DFMT_R32F:
    case D3DFMT_D32:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8: return width * 4;
    case D3DFMT_R8G8B8: return width * 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_D16:
    case D3DFMT_R16F: return width * 2;
    case D3DFMT_A8:
    case D3DFMT_L8: return width;
    case D3DFMT_A16B16G16R16F: return width * 8;
    case D3DFMT_A32B32G32R32F: return width * 16;
    // A width of 0 still counts one block, since (0+3)/4 is 0 and max lifts it to 1. A width of 10
    // gives (13/4)=3 blocks, or 24 bytes.
    case D3DFMT_DXT1: return std::max(1u, (width + 3) / 4) * 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return std::max(1u, (width + 3) / 4) * 16;
    default: return 0;
    }
}

// Rows of storage for a surface of this height: block formats count 4-pixel block rows (height 5
// gives 2, height 1 gives 1), and every other supported format counts pixel rows. Unknown formats
// give 0, so RowBytes times RowCount is 0 for them.
UINT D3DFormatRowCount(D3DFORMAT format, UINT height) {
    switch (format) {
    case D3DFMT_DXT1:
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return std::max(1u, (height + 3) / 4);
    // A nonzero byte count for one pixel is the test that the format is known here.
    default: return D3DFormatRowBytes(format, 1) ? height : 0;
    }
}

// Sums the bytes of each component the FVF names. For example, XYZ plus NORMAL plus DIFFUSE plus
// one two-float texture set gives 12+12+4+8 = 36. It returns 0 for an unknown position type or for
// more than 8 texture sets, and callers such as SetFVF read 0 as an invalid FVF.
UINT D3DFVFVertexSize(DWORD fvf) {
    UINT size = 0;
    switch (fvf & D3DFVF_POSITION_MASK) {
    case D3DFVF_XYZ: size = 12; break;
    case D3DFVF_XYZRHW: size = 16; break;
    case D3DFVF_XYZW: size = 16; break;
    // The blended positions are 12 bytes of position plus 4 bytes per blend weight, so 16, 20, 24,
    // 28 and 32 for one to five weights.
    case 0x6: size = 16; break; // XYZB1
    case 0x8: size = 20; break; // XYZB2
    case 0xA: size = 24; break; // XYZB3
    case 0xC: size = 28; break; // XYZB4
    case 0xE: size = 32; break; // XYZB5
    default: return 0;
    }
    if (fvf & D3DFVF_NORMAL) size += 12;
    if (fvf & D3DFVF_PSIZE) size += 4;
    if (fvf & D3DFVF_DIFFUSE) size += 4;
    if (fvf & D3DFVF_SPECULAR) size += 4;
    // The texture set count sits in its own bit field, so it is masked and shifted down before
    // use.
    const UINT count = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (count > 8) return 0;
    for (UINT i = 0; i < count; ++i) {
        // Set i keeps its coordinate size in a 2-bit field at bit 16+2i. The three named formats
        // give one, two or three floats, and the remaining value gives four floats (16 bytes).
        switch ((fvf >> (16 + 2 * i)) & 3) {
        case D3DFVF_TEXTUREFORMAT1: size += 4; break;
        case D3DFVF_TEXTUREFORMAT2: size += 8; break;
        case D3DFVF_TEXTUREFORMAT3: size += 12; break;
        default: size += 16; break;
        }
    }
    return size;
}

namespace Platform::GraphicsDetail {

// The matrix is value-initialised to all zeros, and only the diagonal is then set to 1.
D3DMATRIX IdentityMatrix() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

// Render states keep floats as their raw 32-bit patterns, such as FOGEND and POINTSIZE. memcpy
// moves the bits without a type-punning cast, so 1.0f and 0x3F800000 map to each other.
float DwordToFloat(DWORD value) {
    float f;
    std::memcpy(&f, &value, 4);
    return f;
}

// This is the reverse of DwordToFloat. ResetState uses it to store float defaults in the DWORD
// render-state array.
DWORD FloatToDword(float value) {
    DWORD d;
    std::memcpy(&d, &value, 4);
    return d;
}

namespace {
// These are the depth formats known here. Surfaces in them get no CPU storage, and CreateTexture
// and CreateCubeTexture refuse them.
bool IsDepthFormat(D3DFORMAT f) { return f == D3DFMT_D16 || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 || f == D3DFMT_D32; }
// Counts mip levels down to 1x1, halving each side and clamping it at 1. For example, 8x2 runs
// 8x2, 4x1, 2x1, 1x1, which is 4 levels.
UINT FullChain(UINT w, UINT h) {
    UINT levels = 1;
    while (w > 1 || h > 1) {
        w = std::max(1u, w / 2);
        h = std::max(1u, h / 2);
        ++levels;
    }
    return levels;
}
} // namespace

// --------------------------------------------------------------------------------------------
// Resources

// Every resource's GetDevice: a new reference to the device it belongs to, none once detached.
static HRESULT HandOutDevice(DeviceCore* owner, IDirect3DDevice9** device) {
    if (!device || !owner) return D3DERR_INVALIDCALL;
    // The reference is added before the pointer is handed out, so the caller owns one device
    // reference and must Release it.
    owner->AddRef();
    *device = owner;
    return D3D_OK;
}

// Takes a fresh id from the device and registers, so the device can unbind and detach the resource
// later. When holdsDevice is set it also adds a device reference, so the device outlives the
// resource; every resource built in this file passes true.
ResourceCommon::ResourceCommon(DeviceCore* device, Kind kind_, D3DPOOL pool, bool holdsDevice)
    : kind(kind_), m_device(device), m_pool(pool), m_holdsDevice(holdsDevice), m_id(device->NextId()) {
    device->Register(this);
    if (m_holdsDevice) device->AddRef();
}

ResourceCommon::~ResourceCommon() {
    // A null device means the device's destructor has already detached this resource, so there is
    // nothing left to unregister or release.
    if (m_device) {
        DeviceCore* device = m_device;
        // Unregister comes before Release. The release may drop the last device reference, and
        // unregistering afterwards would touch a destroyed device.
        device->Unregister(this);
        if (m_holdsDevice) device->Release();
    }
}

// data holds length bytes of CPU storage that Lock hands out when the device offers no memory of
// its own.
VertexBuffer::VertexBuffer(DeviceCore* device, UINT length, DWORD usage, DWORD fvf, D3DPOOL pool)
    : ResourceCommon(device, Kind::VertexBuffer, pool, true), data(length) {
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Size = length;
    desc.FVF = fvf;
}

VertexBuffer::~VertexBuffer() = default;

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

// Shared Lock for both buffer kinds. It checks the range, records the lock so Unlock can report
// it, and returns either memory from the device or a pointer into data. A size of 0 means
// everything from offset to the end: in a 100-byte buffer, offset 40 with size 0 locks 60 bytes,
// while offset 40 with size 70 fails. A second lock before Unlock is refused.
template <class Buffer>
static HRESULT LockBuffer(Buffer& b, UINT offset, UINT size, void** out, DWORD flags, const char* name) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    const UINT total = static_cast<UINT>(b.data.size());
    if (b.locked || offset > total) return D3DERR_INVALIDCALL;
    if (size == 0) size = total - offset;
    // The check compares against total - offset rather than offset + size, so large UINT values
    // cannot wrap. Offset is known to be at most total here, so the subtraction cannot underflow.
    if (size > total - offset) return D3DERR_INVALIDCALL;
    b.locked = true;
    b.lockFlags = flags;
    b.lockOffset = offset;
    b.lockSize = size;
    // The written count starts at the whole locked size, and D3DSetLockWritten can narrow it
    // before Unlock.
    b.lockWritten = size;
    if (b.Device()) b.Device()->Log(name, {b.Id(), offset, size, flags});
    // When OnBufferLocking returns a pointer, the caller writes there and not into data.
    void* direct = b.Device() ? b.Device()->OnBufferLocking(&b, offset, size, flags) : nullptr;
    *out = direct ? direct : b.data.data() + offset;
    return D3D_OK;
}

// Passes the locked offset, the written byte count and the lock flags to OnBufferUnlocked.
template <class Buffer>
static HRESULT UnlockBuffer(Buffer& b, const char* name) {
    if (!b.locked) return D3DERR_INVALIDCALL;
    b.locked = false;
    if (b.Device()) {
        b.Device()->Log(name, {b.Id()});
        b.Device()->OnBufferUnlocked(&b, b.lockOffset, b.lockWritten, b.lockFlags);
    }
    return D3D_OK;
}

template <class Buffer>
HRESULT SetLockWritten(Buffer* b, UINT bytes) {
    if (!b || !b->locked || bytes > b->lockSize) return D3DERR_INVALIDCALL;
    b->lockWritten = bytes;
    return D3D_OK;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** out, DWORD flags) {
    return LockBuffer(*this, offset, size, out, flags, "VertexBuffer::Lock");
}
HRESULT VertexBuffer::Unlock() { return UnlockBuffer(*this, "VertexBuffer::Unlock"); }
HRESULT VertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

// Index buffers use the same byte storage and locking as vertex buffers, and desc.Format later
// tells draws whether indices are 2 or 4 bytes wide.
IndexBuffer::IndexBuffer(DeviceCore* device, UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : ResourceCommon(device, Kind::IndexBuffer, pool, true), data(length) {
    desc.Format = format;
    desc.Usage = usage;
    desc.Pool = pool;
    desc.Size = length;
}

IndexBuffer::~IndexBuffer() = default;

HRESULT IndexBuffer::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }
HRESULT IndexBuffer::Lock(UINT offset, UINT size, void** out, DWORD flags) {
    return LockBuffer(*this, offset, size, out, flags, "IndexBuffer::Lock");
}
HRESULT IndexBuffer::Unlock() { return UnlockBuffer(*this, "IndexBuffer::Unlock"); }
HRESULT IndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

// Texture levels point at their container, and device-owned surfaces have a null container.
// Storage is RowBytes times RowCount: 16x16 A8R8G8B8 gives 64*16 = 1024 bytes, and 16x16 DXT1
// gives 32*4 = 128. Depth formats get no storage, so LockRect refuses them. Surfaces register in
// the device's separate surface set, not as resources.
Surface::Surface(DeviceCore* device, TextureBase* owner, UINT level_, UINT face_, const D3DSURFACE_DESC& d)
    : container(owner), level(level_), face(face_), desc(d), m_device(device), m_id(device->NextId()) {
    if (!IsDepthFormat(desc.Format))
        data.assign(static_cast<std::size_t>(D3DFormatRowBytes(desc.Format, desc.Width)) *
                        D3DFormatRowCount(desc.Format, desc.Height),
                    0);
    device->RegisterSurface(this);
}

Surface::~Surface() {
    if (m_device) m_device->UnregisterSurface(this);
}

// A texture level shares its texture's reference count, so holding a level keeps the texture
// alive. A device-owned surface counts its external holders in m_external, which ResetBlockers
// reports, and also adds a device reference.
ULONG Surface::AddRef() {
    if (container) return container->Interface()->AddRef();
    ++m_external;
    return m_device ? m_device->AddRef() : m_external;
}

ULONG Surface::Release() {
    if (container) return container->Interface()->Release();
    // The guard keeps the external count from wrapping below zero on an unbalanced Release.
    if (m_external) --m_external;
    if (m_device) return m_device->Release();
    // A device surface replaced by a reset while still held: the last holder deletes it.
    const ULONG left = m_external;
    if (left == 0) delete this;
    return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = desc;
    return D3D_OK;
}

// Gives the caller a pitch and a pointer straight into data at the rect's first byte, with no
// copy, so writes land in the surface at once. The device hears of them through OnSurfaceUnlocked
// at unlock. A second lock before unlock is refused.
HRESULT Surface::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
    if (!out || locked || data.empty()) return D3DERR_INVALIDCALL;
    // A multisampled surface holds samples, not pixels: it is read only through a resolve.
    if (desc.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    // Render targets in the default pool are not lockable, as on the original platform.
    if ((desc.Usage & D3DUSAGE_RENDERTARGET) && desc.Pool == D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    std::size_t offset = 0;
    if (rect) {
        // The rect is in pixels, with right and bottom exclusive, and it must be non-empty and
        // inside the surface.
        if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<LONG>(desc.Width) ||
            rect->bottom > static_cast<LONG>(desc.Height) || rect->left >= rect->right || rect->top >= rect->bottom)
            return D3DERR_INVALIDCALL;
        // A block format's row count differs from its height for every height except 1. For
        // example, height 8 gives 2 block rows. The explicit DXT1, DXT3 and DXT5 checks catch the
        // height-1 case, where the two counts match.
        const bool blocks = D3DFormatRowCount(desc.Format, desc.Height) != desc.Height || desc.Format == D3DFMT_DXT1 ||
                            desc.Format == D3DFMT_DXT3 || desc.Format == D3DFMT_DXT5;
        if (blocks) {
            // The offset is counted in whole blocks. For DXT5 with a 64-byte pitch, a rect at left
            // 8 and top 4 gives block row 1 times 64 plus block column 2 times 16, which is 96.
            offset = static_cast<std::size_t>(rect->top / 4) * Pitch() +
                     static_cast<std::size_t>(rect->left / 4) * (desc.Format == D3DFMT_DXT1 ? 8 : 16);
        } else {
            // For A8R8G8B8 16 pixels wide with a 64-byte pitch, left 2 and top 3 give 3*64 + 2*4 =
            // 200.
            offset = static_cast<std::size_t>(rect->top) * Pitch() +
                     static_cast<std::size_t>(rect->left) * D3DFormatRowBytes(desc.Format, 1);
        }
    }
    locked = true;
    out->Pitch = static_cast<INT>(Pitch());
    out->pBits = data.data() + offset;
    if (m_device) m_device->Log("Surface::LockRect", {m_id, flags});
    return D3D_OK;
}

// Unlocking tells the device the bytes may have changed, so the device can act on the new content.
HRESULT Surface::UnlockRect() {
    if (!locked) return D3DERR_INVALIDCALL;
    locked = false;
    if (m_device) {
        m_device->Log("Surface::UnlockRect", {m_id});
        m_device->OnSurfaceUnlocked(this);
    }
    return D3D_OK;
}

// Builds the surfaces face by face, with every level of face 0 before face 1, so SurfaceAt can
// find a surface at face*levels+level. Each level halves both sides and clamps them at 1: 8x4 with
// 3 levels gives 8x4, 4x2 and 2x1. A cube texture makes 6 faces.
TextureBase::TextureBase(DeviceCore* device, D3DRESOURCETYPE type_, UINT w, UINT h, UINT levels_, DWORD usage_,
                         D3DFORMAT format_, D3DPOOL pool)
    : ResourceCommon(device, Kind::Texture, pool, true), type(type_), width(w), height(h), levels(levels_),
      faces(type_ == D3DRTYPE_CUBETEXTURE ? 6 : 1), usage(usage_), format(format_) {
    for (UINT f = 0; f < faces; ++f) {
        UINT lw = w, lh = h;
        for (UINT l = 0; l < levels; ++l) {
            D3DSURFACE_DESC d;
            d.Format = format;
            d.Type = D3DRTYPE_SURFACE;
            d.Usage = usage;
            d.Pool = pool;
            d.Width = lw;
            d.Height = lh;
            surfaces.push_back(new Surface(device, this, l, f, d));
            lw = std::max(1u, lw / 2);
            lh = std::max(1u, lh / 2);
        }
    }
}

// The texture owns its level surfaces outright, and deleting each one unregisters it from the
// device.
TextureBase::~TextureBase() {
    for (Surface* s : surfaces) delete s;
}

// Out-of-range face or level gives null, which the Texture and CubeTexture wrappers turn into
// D3DERR_INVALIDCALL.
Surface* TextureBase::SurfaceAt(UINT face, UINT level) const {
    if (face >= faces || level >= levels) return nullptr;
    return surfaces[face * levels + level];
}

// The dynamic_cast gives null for a texture interface not built from TextureBase, and SetTexture
// refuses those.
TextureBase* AsTexture(IDirect3DBaseTexture9* texture) { return dynamic_cast<TextureBase*>(texture); }

Texture::Texture(DeviceCore* device, UINT w, UINT h, UINT levels_, DWORD usage_, D3DFORMAT format_, D3DPOOL pool)
    : TextureBase(device, D3DRTYPE_TEXTURE, w, h, levels_, usage_, format_, pool) {}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

// Returns the previous LOD. Only managed textures change. The new value is clamped to the last
// level, so with 5 levels a request of 9 stores 4, but the log records the requested 9.
static DWORD ChangeLod(TextureBase& t, DWORD newLod) {
    const DWORD old = t.lod;
    if (t.Pool() != D3DPOOL_MANAGED) return 0; // only managed textures have a level of detail
    t.lod = std::min<DWORD>(newLod, t.levels - 1);
    if (t.Device()) {
        t.Device()->Log("SetLOD", {t.Id(), newLod});
        t.Device()->OnTextureLodChanged(&t);
    }
    return old;
}

DWORD Texture::SetLOD(DWORD newLod) { return ChangeLod(*this, newLod); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* out) {
    Surface* s = SurfaceAt(0, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    *out = s->desc;
    return D3D_OK;
}

// The AddRef goes through the surface to its texture, so the caller's later Release on the surface
// balances it.
HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** out) {
    Surface* s = SurfaceAt(0, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    s->AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
    Surface* s = SurfaceAt(0, level);
    return s ? s->LockRect(out, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT Texture::UnlockRect(UINT level) {
    Surface* s = SurfaceAt(0, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

CubeTexture::CubeTexture(DeviceCore* device, UINT edge, UINT levels_, DWORD usage_, D3DFORMAT format_, D3DPOOL pool)
    : TextureBase(device, D3DRTYPE_CUBETEXTURE, edge, edge, levels_, usage_, format_, pool) {}

HRESULT CubeTexture::GetDevice(IDirect3DDevice9** device) { return HandOutDevice(m_device, device); }

DWORD CubeTexture::SetLOD(DWORD newLod) { return ChangeLod(*this, newLod); }

// Every cube face has the same size at a given level, so face 0 stands for all of them.
HRESULT CubeTexture::GetLevelDesc(UINT level, D3DSURFACE_DESC* out) {
    Surface* s = SurfaceAt(0, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    *out = s->desc;
    return D3D_OK;
}

// The face enum is used directly as the face index, so values 0 to 5 select a face and anything
// else gives null.
HRESULT CubeTexture::GetCubeMapSurface(D3DCUBEMAP_FACES face, UINT level, IDirect3DSurface9** out) {
    Surface* s = SurfaceAt(face, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    s->AddRef();
    *out = s;
    return D3D_OK;
}

HRESULT CubeTexture::LockRect(D3DCUBEMAP_FACES face, UINT level, D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
    Surface* s = SurfaceAt(face, level);
    return s ? s->LockRect(out, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT CubeTexture::UnlockRect(D3DCUBEMAP_FACES face, UINT level) {
    Surface* s = SurfaceAt(face, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

// writesPointSize is found by a plain substring search of the vertex source. Programs sit in the
// managed pool, so they never count among ResetBlockers.
Program::Program(DeviceCore* device, std::string vs, std::string ps)
    : ResourceCommon(device, Kind::Program, D3DPOOL_MANAGED, true), vertexSource(std::move(vs)),
      pixelSource(std::move(ps)), writesPointSize(vertexSource.find("gl_PointSize") != std::string::npos) {}

Program::~Program() = default;

// --------------------------------------------------------------------------------------------
// Device

DWORD MultisampleLevels::For(D3DFORMAT format) const {
    // Formats without their own entry share the otherFormats count.
    const auto it = byFormat.find(format);
    return it == byFormat.end() ? otherFormats : it->second;
}

// Reports how many quality levels a sample type offers for a format. NONE is always available with
// 1 level. NONMASKABLE uses the format's count, and a count of 0 means not available. The output
// is zeroed first, so it reads 0 on any failure.
HRESULT MultisampleQualityLevels(const MultisampleLevels& levels, D3DFORMAT format, D3DMULTISAMPLE_TYPE type,
                                 DWORD* qualityLevels) {
    if (qualityLevels) *qualityLevels = 0;
    if (type == D3DMULTISAMPLE_NONE) {
        if (qualityLevels) *qualityLevels = 1;
        return D3D_OK;
    }
    if (type == D3DMULTISAMPLE_NONMASKABLE) {
        const DWORD n = levels.For(format);
        if (n == 0) return D3DERR_NOTAVAILABLE;
        if (qualityLevels) *qualityLevels = n;
        return D3D_OK;
    }
    // 2 to 16 samples name real types that this adapter does not offer; beyond is no type at all.
    return type <= 16 ? D3DERR_NOTAVAILABLE : D3DERR_INVALIDCALL;
}

// The quality must be below the available count, so with NONE (1 level) only quality 0 passes. A
// multisampled back buffer also needs the DISCARD swap effect and must not be lockable.
HRESULT CheckPresentMultisample(const MultisampleLevels& levels, const D3DPRESENT_PARAMETERS& params) {
    DWORD available = 0;
    if (FAILED(MultisampleQualityLevels(levels, params.BackBufferFormat, params.MultiSampleType, &available)))
        return D3DERR_INVALIDCALL;
    if (params.MultiSampleQuality >= available) return D3DERR_INVALIDCALL;
    if (params.MultiSampleType != D3DMULTISAMPLE_NONE &&
        (params.SwapEffect != D3DSWAPEFFECT_DISCARD || (params.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER)))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// The constructor only stores its settings; Initialise must run before the device is usable.
DeviceCore::DeviceCore(const D3DCAPS9& caps, const D3DPRESENT_PARAMETERS& params, bool strictReset, bool logCalls,
                       MultisampleLevels multisample)
    : m_caps(caps), m_multisample(std::move(multisample)), m_params(params), m_strictReset(strictReset),
      m_logCalls(logCalls) {}

DeviceCore::~DeviceCore() {
    // Resources still alive hold the device, so only device-owned surfaces and objects that
    // do not hold it can remain; detach them so their later destruction is harmless.
    ReleaseImplicitSurfaces();
    // Detach clears each object's device pointer, so its destructor skips Unregister and Release
    // on the device being destroyed.
    for (ResourceCommon* r : m_resources) r->Detach();
    for (Surface* s : m_surfaces) s->Detach();
}

// Zero or unknown fields fall back to 640x480 X8R8G8B8 before the multisample check. ResetState
// runs last because it binds the implicit surfaces this step creates.
HRESULT DeviceCore::Initialise() {
    if (m_params.BackBufferWidth == 0) m_params.BackBufferWidth = 640;
    if (m_params.BackBufferHeight == 0) m_params.BackBufferHeight = 480;
    if (m_params.BackBufferFormat == D3DFMT_UNKNOWN) m_params.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (FAILED(CheckPresentMultisample(m_multisample, m_params))) return D3DERR_INVALIDCALL;
    const HRESULT hr = CreateImplicitSurfaces();
    if (FAILED(hr)) return hr;
    ResetState();
    return D3D_OK;
}

// The back buffer is a default-pool render target, so LockRect refuses it. The optional depth
// surface shares its size and multisample settings and falls back to D16. The backend is told only
// after both surfaces exist.
HRESULT DeviceCore::CreateImplicitSurfaces() {
    D3DSURFACE_DESC d;
    d.Format = m_params.BackBufferFormat;
    d.Usage = D3DUSAGE_RENDERTARGET;
    d.Pool = D3DPOOL_DEFAULT;
    d.MultiSampleType = m_params.MultiSampleType;
    d.MultiSampleQuality = m_params.MultiSampleQuality;
    d.Width = m_params.BackBufferWidth;
    d.Height = m_params.BackBufferHeight;
    m_backBuffer = new Surface(this, nullptr, 0, 0, d);
    if (m_params.EnableAutoDepthStencil) {
        d.Format = m_params.AutoDepthStencilFormat == D3DFMT_UNKNOWN ? D3DFMT_D16 : m_params.AutoDepthStencilFormat;
        d.Usage = D3DUSAGE_DEPTHSTENCIL;
        m_depthSurface = new Surface(this, nullptr, 0, 0, d);
    }
    return BackendCreateDefaultSurfaces();
}

void DeviceCore::ReleaseImplicitSurfaces() { DestroyImplicitSurfaces(); }

// Both pointers are nulled after deletion, so a later Reset or the destructor does not delete them
// twice.
void DeviceCore::DestroyImplicitSurfaces() {
    BackendDestroyDefaultSurfaces();
    if (m_backBuffer) BackendDestroySurface(m_backBuffer);
    if (m_depthSurface) BackendDestroySurface(m_depthSurface);
    delete m_backBuffer;
    delete m_depthSurface;
    m_backBuffer = m_depthSurface = nullptr;
}

// Builds a fresh DeviceState and replaces m_state in one assignment. Every field not written here,
// including bindings and lights, takes DeviceState's own default. Depth testing starts enabled
// only when an automatic depth surface exists.
void DeviceCore::ResetState() {
    DeviceState s;
    auto& rs = s.rs;
    rs[D3DRS_ZENABLE] = m_params.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_FOGEND] = FloatToDword(1.0f);
    rs[D3DRS_FOGDENSITY] = FloatToDword(1.0f);
    // A value of 1 is D3DSTENCILOP_KEEP, so stencil contents stay as they are by default.
    rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = 1;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_CLIPPING] = TRUE;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_LOCALVIEWER] = TRUE;
    rs[D3DRS_DIFFUSEMATERIALSOURCE] = D3DMCS_COLOR1;
    rs[D3DRS_SPECULARMATERIALSOURCE] = D3DMCS_COLOR2;
    rs[D3DRS_POINTSIZE] = FloatToDword(1.0f);
    rs[D3DRS_POINTSIZE_MIN] = FloatToDword(1.0f);
    rs[D3DRS_POINTSCALE_A] = FloatToDword(1.0f);
    rs[D3DRS_POINTSIZE_MAX] = FloatToDword(64.0f);
    rs[D3DRS_MULTISAMPLEANTIALIAS] = TRUE;
    rs[D3DRS_MULTISAMPLEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
    rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
    // Stage 0 modulates the texture colour with the current colour and passes texture alpha
    // through. Every later stage is disabled, and each stage reads the texture coordinate set with
    // its own number.
    for (DWORD i = 0; i < D3DMaxTextureStages; ++i) {
        auto& t = s.tss[i];
        t[D3DTSS_COLOROP] = i == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
        t[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        t[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        t[D3DTSS_ALPHAOP] = i == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
        t[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        t[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        t[D3DTSS_TEXCOORDINDEX] = i;
        t[D3DTSS_COLORARG0] = t[D3DTSS_ALPHAARG0] = t[D3DTSS_RESULTARG] = D3DTA_CURRENT;
    }
    for (auto& smp : s.samp) {
        smp[D3DSAMP_ADDRESSU] = smp[D3DSAMP_ADDRESSV] = smp[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
        smp[D3DSAMP_MAGFILTER] = smp[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
        smp[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
        smp[D3DSAMP_MAXANISOTROPY] = 1;
    }
    s.world = s.view = s.projection = IdentityMatrix();
    for (auto& m : s.textureTransform) m = IdentityMatrix();
    s.viewport.Width = m_params.BackBufferWidth;
    s.viewport.Height = m_params.BackBufferHeight;
    // Render target and depth bindings point back at the implicit surfaces, which is why these
    // must exist before this runs.
    s.renderTarget = m_backBuffer;
    s.depthStencil = m_depthSurface;
    m_state = s;
}

// When logging is off nothing is stored, so CountCalls returns 0 and CallNames is empty.
void DeviceCore::Log(const char* name, std::initializer_list<std::int64_t> args) {
    if (m_logCalls) m_calls.push_back(RecordedCall{name, std::vector<std::int64_t>(args)});
}

// Returns 0 when logging is off, which skips the casts for arguments that will not be recorded.
std::int64_t DeviceCore::IdOf(const IUnknown* object) const {
    if (!object || !m_logCalls) return 0;
    return ObjectId(object);
}

std::uint32_t DeviceCore::ObjectId(const IUnknown* object) const {
    if (!object) return 0;
    // Surface is not a ResourceCommon, so it needs its own cast. Any other object has id 0.
    if (auto* r = dynamic_cast<const ResourceCommon*>(object)) return r->Id();
    if (auto* s = dynamic_cast<const Surface*>(object)) return s->Id();
    return 0;
}

void DeviceCore::Register(ResourceCommon* r) {
    if (r) m_resources.insert(r);
}

// Removes the resource from the registry, lets the backend free its part, then clears every state
// binding to it, so no later draw or Get call sees a destroyed object.
void DeviceCore::Unregister(ResourceCommon* r) {
    if (!r) return;
    m_resources.erase(r);
    BackendDestroy(r);
    // Unbind anything that pointed at it so no state refers to a dead object.
    for (auto& t : m_state.textures)
        if (t == r) t = nullptr;
    if (m_state.stream == r) m_state.stream = nullptr;
    if (m_state.indices == r) m_state.indices = nullptr;
    if (m_state.program == r) m_state.program = nullptr;
}

void DeviceCore::RegisterSurface(Surface* s) { m_surfaces.insert(s); }

// If the removed surface was the render target, state falls back to the back buffer, or to null if
// the back buffer itself went. With no target, Clear and draws then fail.
void DeviceCore::UnregisterSurface(Surface* s) {
    m_surfaces.erase(s);
    BackendDestroySurface(s);
    if (m_state.renderTarget == s) m_state.renderTarget = s == m_backBuffer ? nullptr : m_backBuffer;
    if (m_state.depthStencil == s) m_state.depthStencil = nullptr;
}

std::size_t DeviceCore::CountCalls(const std::string& name) const {
    return static_cast<std::size_t>(
        std::count_if(m_calls.begin(), m_calls.end(), [&](const RecordedCall& c) { return c.name == name; }));
}

std::vector<std::string> DeviceCore::CallNames() const {
    std::vector<std::string> names;
    names.reserve(m_calls.size());
    for (const auto& c : m_calls) names.push_back(c.name);
    return names;
}

// Simulates device loss. canReset chooses whether TestCooperativeLevel reports DEVICENOTRESET or
// DEVICELOST, and any open scene ends.
void DeviceCore::LoseDevice(bool canReset) {
    m_lost = true;
    m_canReset = canReset;
    m_inScene = false;
}

void DeviceCore::SetCanReset(bool canReset) { m_canReset = canReset; }

// The next count Reset calls return result and leave the device lost, after the log and the early
// parameter checks.
void DeviceCore::FailNextResets(int count, HRESULT result) {
    m_failResets = count;
    m_failResult = result;
}

// Counts only default-pool resources, the ones that make a strict Reset fail.
int DeviceCore::LiveDefaultPoolResources() const {
    int n = 0;
    for (ResourceCommon* r : m_resources)
        if (r->Pool() == D3DPOOL_DEFAULT) ++n;
    return n;
}

// Returns one readable reason per default-pool resource and per held implicit surface. An empty
// list means a strict Reset may go ahead.
std::vector<std::string> DeviceCore::ResetBlockers() const {
    std::vector<std::string> why;
    for (ResourceCommon* r : m_resources)
        if (r->Pool() == D3DPOOL_DEFAULT) why.push_back("default-pool resource " + std::to_string(r->Id()));
    if (m_backBuffer && m_backBuffer->ExternalRefs())
        why.push_back("back buffer held " + std::to_string(m_backBuffer->ExternalRefs()) + " time(s)");
    if (m_depthSurface && m_depthSurface->ExternalRefs())
        why.push_back("depth surface held " + std::to_string(m_depthSurface->ExternalRefs()) + " time(s)");
    return why;
}

HRESULT DeviceCore::TestCooperativeLevel() {
    Log("TestCooperativeLevel", {});
    if (!m_lost) return D3D_OK;
    return m_canReset ? D3DERR_DEVICENOTRESET : D3DERR_DEVICELOST;
}

// Runs its checks in order: null params, lost and not resettable, injected failures, strict
// blockers, then the multisample check on the filled-in params. Every failure after the early
// checks leaves the device lost. Zero or unknown fields are copied from the current params, and
// the filled-in values are written back to the caller.
HRESULT DeviceCore::Reset(D3DPRESENT_PARAMETERS* params) {
    Log("Reset", {params ? params->BackBufferWidth : 0, params ? params->BackBufferHeight : 0});
    if (!params) return D3DERR_INVALIDCALL;
    if (m_lost && !m_canReset) return D3DERR_DEVICELOST;
    if (m_failResets > 0) {
        --m_failResets;
        m_lost = true;
        return m_failResult;
    }
    // In strict mode any default-pool resource or held implicit surface makes the reset fail, and
    // the device stays lost.
    if (m_strictReset && !ResetBlockers().empty()) {
        m_lost = true;
        return D3DERR_INVALIDCALL;
    }
    D3DPRESENT_PARAMETERS next = *params;
    if (next.BackBufferWidth == 0) next.BackBufferWidth = m_params.BackBufferWidth;
    if (next.BackBufferHeight == 0) next.BackBufferHeight = m_params.BackBufferHeight;
    if (next.BackBufferFormat == D3DFMT_UNKNOWN) next.BackBufferFormat = m_params.BackBufferFormat;
    // Refused before anything is released, so the old buffers survive for the next attempt.
    if (FAILED(CheckPresentMultisample(m_multisample, next))) {
        m_lost = true;
        return D3DERR_INVALIDCALL;
    }
    // Surfaces still referenced (only possible when not strict) stay valid but detached.
    for (Surface** held : {&m_backBuffer, &m_depthSurface}) {
        // A surface the application still holds is taken out of the registry and detached, so it
        // stays valid, and Surface::Release deletes it when the last holder lets go. Nulling the
        // member keeps DestroyImplicitSurfaces from deleting it.
        if (*held && (*held)->ExternalRefs()) {
            BackendDestroySurface(*held);
            m_surfaces.erase(*held);
            (*held)->Detach();
            *held = nullptr;
        }
    }
    DestroyImplicitSurfaces();
    m_params = next;
    *params = next;
    HRESULT hr = CreateImplicitSurfaces();
    // The backend reset runs only after the new implicit surfaces exist, and either failure leaves
    // the device lost with the old state.
    if (SUCCEEDED(hr)) hr = BackendReset();
    if (FAILED(hr)) {
        m_lost = true;
        return hr;
    }
    ResetState();
    m_lost = false;
    m_inScene = false;
    return D3D_OK;
}

// Presenting while lost or inside a scene is refused, and m_presents counts only presents that
// reach the backend.
HRESULT DeviceCore::Present(const RECT*, const RECT*, HWND, const void*) {
    Log("Present", {});
    if (m_lost) return D3DERR_DEVICELOST;
    if (m_inScene) return D3DERR_INVALIDCALL;
    ++m_presents;
    return BackendPresent();
}

HRESULT DeviceCore::GetDeviceCaps(D3DCAPS9* caps) {
    if (!caps) return D3DERR_INVALIDCALL;
    *caps = m_caps;
    return D3D_OK;
}

HRESULT DeviceCore::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE, IDirect3DSurface9** out) {
    // Only swap chain 0 and buffer 0 exist. The AddRef adds an external hold that blocks a strict
    // Reset until it is released.
    if (!out || swapChain != 0 || index != 0 || !m_backBuffer) return D3DERR_INVALIDCALL;
    m_backBuffer->AddRef();
    *out = m_backBuffer;
    return D3D_OK;
}

// The end of every Create call: the new object goes to the caller once its backend made it,
// and is released when the backend refused it.
template <class Made, class Interface>
static HRESULT HandOver(Made* made, HRESULT backendResult, Interface** out) {
    if (FAILED(backendResult)) {
        // The object is released rather than deleted, so it goes through its normal teardown,
        // which unregisters it from the device.
        made->Release();
        return backendResult;
    }
    *out = made;
    return D3D_OK;
}

// Levels of 0, or more than the full chain, become the full chain. For example, 256x64 with levels
// 0 gives 9 levels, from 256x64 down to 1x1. Render targets must be in the default pool, and
// dynamic textures cannot be managed.
HRESULT DeviceCore::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** out, HANDLE*) {
    Log("CreateTexture", {width, height, levels, usage, format, pool});
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (width == 0 || height == 0 || width > m_caps.MaxTextureWidth || height > m_caps.MaxTextureHeight ||
        D3DFormatRowBytes(format, 1) == 0 || IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    const UINT chain = FullChain(width, height);
    if (levels == 0 || levels > chain) levels = chain;
    auto* t = new Texture(this, width, height, levels, usage, format, pool);
    return HandOver(t, BackendCreateTexture(t), out);
}

HRESULT DeviceCore::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** out, HANDLE*) {
    Log("CreateCubeTexture", {edge, levels, usage, format, pool});
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // A cube has one edge, so only MaxTextureWidth bounds it.
    if (edge == 0 || edge > m_caps.MaxTextureWidth || D3DFormatRowBytes(format, 1) == 0 || IsDepthFormat(format))
        return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_RENDERTARGET) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    const UINT chain = FullChain(edge, edge);
    if (levels == 0 || levels > chain) levels = chain;
    auto* t = new CubeTexture(this, edge, levels, usage, format, pool);
    return HandOver(t, BackendCreateTexture(t), out);
}

HRESULT DeviceCore::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out,
                                       HANDLE*) {
    Log("CreateVertexBuffer", {length, usage, fvf, pool});
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // With an FVF, the buffer must hold at least one vertex: an FVF of 32 bytes refuses a length
    // of 16.
    if (length == 0 || (fvf && length < D3DFVFVertexSize(fvf))) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    auto* b = new VertexBuffer(this, length, usage, fvf, pool);
    return HandOver(b, BackendCreateBuffer(b, false), out);
}

HRESULT DeviceCore::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** out, HANDLE*) {
    Log("CreateIndexBuffer", {length, usage, format, pool});
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // Only 16-bit and 32-bit index formats are accepted, and draws later read indices by that
    // width.
    if (length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    auto* b = new IndexBuffer(this, length, usage, format, pool);
    return HandOver(b, BackendCreateBuffer(b, true), out);
}

static Surface* AsSurface(IDirect3DSurface9* s) { return dynamic_cast<Surface*>(s); }

// Null rects mean the whole surface, and the two rects may differ in size, which scales the copy.
// Only default-pool sources are accepted, and checks still run while the device is lost, though
// the copy is then skipped.
HRESULT DeviceCore::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
    Log("StretchRect", {IdOf(source), IdOf(dest), filter});
    Surface* src = AsSurface(source);
    Surface* dst = AsSurface(dest);
    if (!src || !dst || src == dst || src->Device() != this || dst->Device() != this) return D3DERR_INVALIDCALL;
    // The destination must be a render target (as on the original platform).
    if (!(dst->desc.Usage & D3DUSAGE_RENDERTARGET) || src->desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    // A multisampled surface is only ever resolved from, never copied into.
    if (dst->desc.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    const RECT full{0, 0, static_cast<LONG>(src->desc.Width), static_cast<LONG>(src->desc.Height)};
    const RECT fullDst{0, 0, static_cast<LONG>(dst->desc.Width), static_cast<LONG>(dst->desc.Height)};
    const RECT s = sourceRect ? *sourceRect : full;
    const RECT d = destRect ? *destRect : fullDst;
    // A rect counts as inside when it is non-empty, starts at or after 0, and its exclusive right
    // and bottom edges do not pass the bounds.
    auto inside = [](const RECT& r, const RECT& bounds) {
        return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && r.right <= bounds.right &&
               r.bottom <= bounds.bottom;
    };
    if (!inside(s, full) || !inside(d, fullDst)) return D3DERR_INVALIDCALL;
    if (m_lost) return D3D_OK;
    return BackendStretchRect(src, s, dst, d, filter);
}

// Copies only between 4-byte formats with CPU storage and reports success without copying
// otherwise. Each destination pixel takes the source pixel at a proportional position: a 4-wide
// source stretched to 8 wide reads columns 0,0,1,1,2,2,3,3.
HRESULT DeviceCore::BackendStretchRect(Surface* src, const RECT& s, Surface* dst, const RECT& d, D3DTEXTUREFILTERTYPE) {
    // CPU copy with nearest sampling: enough for tests to see that content moved.
    if (src->data.empty() || dst->data.empty() || D3DFormatRowBytes(src->desc.Format, 1) != 4 ||
        D3DFormatRowBytes(dst->desc.Format, 1) != 4)
        return D3D_OK;
    const LONG dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
    for (LONG y = 0; y < dh; ++y) {
        const LONG sy = s.top + (y * sh) / dh;
        for (LONG x = 0; x < dw; ++x) {
            const LONG sx = s.left + (x * sw) / dw;
            std::memcpy(&dst->data[(static_cast<std::size_t>(d.top + y) * dst->desc.Width + d.left + x) * 4],
                        &src->data[(static_cast<std::size_t>(sy) * src->desc.Width + sx) * 4], 4);
        }
    }
    return D3D_OK;
}

// Only target 0 exists, and nulling another index is accepted as a no-op. Target 0 cannot be set
// to null.
HRESULT DeviceCore::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    Log("SetRenderTarget", {index, IdOf(surface)});
    Surface* s = AsSurface(surface);
    if (index != 0) return surface ? D3DERR_INVALIDCALL : D3D_OK;
    if (!s || s->Device() != this || !(s->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    m_state.renderTarget = s;
    // Setting render target 0 resets the viewport to the whole target.
    m_state.viewport = D3DVIEWPORT9{0, 0, s->desc.Width, s->desc.Height, 0.0f, 1.0f};
    return D3D_OK;
}

HRESULT DeviceCore::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    // The returned target carries a new reference that the caller must Release.
    if (index != 0 || !m_state.renderTarget) return D3DERR_NOTFOUND;
    m_state.renderTarget->AddRef();
    *out = m_state.renderTarget;
    return D3D_OK;
}

HRESULT DeviceCore::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    Log("SetDepthStencilSurface", {IdOf(surface)});
    Surface* s = AsSurface(surface);
    // Null is allowed and unbinds the depth surface. Otherwise the surface must belong to this
    // device and be a depth-stencil.
    if (surface && (!s || s->Device() != this || !(s->desc.Usage & D3DUSAGE_DEPTHSTENCIL))) return D3DERR_INVALIDCALL;
    m_state.depthStencil = s;
    return D3D_OK;
}

HRESULT DeviceCore::GetDepthStencilSurface(IDirect3DSurface9** out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = nullptr;
    if (!m_state.depthStencil) return D3DERR_NOTFOUND;
    m_state.depthStencil->AddRef();
    *out = m_state.depthStencil;
    return D3D_OK;
}

HRESULT DeviceCore::BeginScene() {
    Log("BeginScene", {});
    // Scenes cannot nest; a second BeginScene before EndScene fails.
    if (m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT DeviceCore::EndScene() {
    Log("EndScene", {});
    if (!m_inScene) return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

// A nonzero count needs rects, and flags cannot be 0. Depth or stencil flags need a bound depth
// surface, and a render target must be bound. While lost, the checks still run but nothing is
// cleared.
HRESULT DeviceCore::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
    Log("Clear", {count, flags, colour, FloatToDword(z), stencil});
    if ((count && !rects) || flags == 0) return D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !m_state.depthStencil) return D3DERR_INVALIDCALL;
    if (!m_state.renderTarget) return D3DERR_INVALIDCALL;
    if (m_lost) return D3D_OK;
    BackendClear(count, rects, flags, colour, z, stencil);
    return D3D_OK;
}

// Only the colour target of a 4-byte format is written here, and the z and stencil values are
// ignored. Each rect is clipped to the viewport and the target: with viewport X 10 and width 20 on
// a 64-wide target, a rect from 0 to 100 fills columns 10 to 29.
void DeviceCore::BackendClear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR colour, float, DWORD) {
    Surface* rt = m_state.renderTarget;
    if (!(flags & D3DCLEAR_TARGET) || !rt || rt->data.empty() || D3DFormatRowBytes(rt->desc.Format, 1) != 4) return;
    const auto& vp = m_state.viewport;
    auto fill = [&](LONG x1, LONG y1, LONG x2, LONG y2) {
        x1 = std::max<LONG>(x1, static_cast<LONG>(vp.X));
        y1 = std::max<LONG>(y1, static_cast<LONG>(vp.Y));
        x2 = std::min<LONG>(x2, static_cast<LONG>(std::min(vp.X + vp.Width, rt->desc.Width)));
        y2 = std::min<LONG>(y2, static_cast<LONG>(std::min(vp.Y + vp.Height, rt->desc.Height)));
        for (LONG y = y1; y < y2; ++y)
            for (LONG x = x1; x < x2; ++x)
                std::memcpy(&rt->data[(static_cast<std::size_t>(y) * rt->desc.Width + x) * 4], &colour, 4);
    };
    if (count == 0) {
        fill(0, 0, static_cast<LONG>(rt->desc.Width), static_cast<LONG>(rt->desc.Height));
    } else {
        for (DWORD i = 0; i < count; ++i) fill(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
    }
}

// Where a transform state is kept; null for a state that names no transform.
static D3DMATRIX* TransformSlot(DeviceState& st, D3DTRANSFORMSTATETYPE state) {
    switch (state) {
    case D3DTS_WORLD: return &st.world;
    case D3DTS_VIEW: return &st.view;
    case D3DTS_PROJECTION: return &st.projection;
    default:
        // Texture transforms are kept by their offset from D3DTS_TEXTURE0, one per texture stage.
        if (state >= D3DTS_TEXTURE0 && state < D3DTS_TEXTURE0 + D3DMaxTextureStages)
            return &st.textureTransform[state - D3DTS_TEXTURE0];
        return nullptr;
    }
}

HRESULT DeviceCore::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* m) {
    Log("SetTransform", {state});
    D3DMATRIX* slot = TransformSlot(m_state, state);
    if (!m || !slot) return D3DERR_INVALIDCALL;
    *slot = *m;
    return D3D_OK;
}

HRESULT DeviceCore::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* m) {
    D3DMATRIX* slot = TransformSlot(m_state, state);
    if (!m || !slot) return D3DERR_INVALIDCALL;
    *m = *slot;
    return D3D_OK;
}

HRESULT DeviceCore::SetViewport(const D3DVIEWPORT9* vp) {
    if (!vp) return D3DERR_INVALIDCALL;
    // vp is checked before logging because the log reads its fields.
    Log("SetViewport", {vp->X, vp->Y, vp->Width, vp->Height});
    const Surface* rt = m_state.renderTarget;
    // A viewport must be non-empty and fit inside the current render target. Without a bound
    // target only the size is checked.
    if (vp->Width == 0 || vp->Height == 0 ||
        (rt && (vp->X + vp->Width > rt->desc.Width || vp->Y + vp->Height > rt->desc.Height)))
        return D3DERR_INVALIDCALL;
    m_state.viewport = *vp;
    return D3D_OK;
}

HRESULT DeviceCore::GetViewport(D3DVIEWPORT9* vp) {
    if (!vp) return D3DERR_INVALIDCALL;
    *vp = m_state.viewport;
    return D3D_OK;
}

HRESULT DeviceCore::SetMaterial(const D3DMATERIAL9* material) {
    Log("SetMaterial", {});
    if (!material) return D3DERR_INVALIDCALL;
    m_state.material = *material;
    return D3D_OK;
}

HRESULT DeviceCore::GetMaterial(D3DMATERIAL9* material) {
    if (!material) return D3DERR_INVALIDCALL;
    *material = m_state.material;
    return D3D_OK;
}

HRESULT DeviceCore::SetLight(DWORD index, const D3DLIGHT9* light) {
    Log("SetLight", {index, light ? static_cast<std::int64_t>(light->Type) : 0});
    // Only point, spot and directional lights are accepted, and any index may be used because
    // lights are kept in a map.
    if (!light || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) return D3DERR_INVALIDCALL;
    m_state.lights[index] = *light;
    return D3D_OK;
}

HRESULT DeviceCore::GetLight(DWORD index, D3DLIGHT9* light) {
    if (!light) return D3DERR_INVALIDCALL;
    auto it = m_state.lights.find(index);
    if (it == m_state.lights.end()) return D3DERR_INVALIDCALL;
    *light = it->second;
    return D3D_OK;
}

// Enabling checks the MaxActiveLights cap unless the light is already on, so re-enabling always
// succeeds. With a cap of 8 and 8 lights on, a ninth fails, but the default light stored for it
// stays set.
HRESULT DeviceCore::LightEnable(DWORD index, BOOL enable) {
    Log("LightEnable", {index, enable});
    if (enable) {
        // Enabling a light that was never set gives it the default light (white, directional).
        if (!m_state.lights.count(index)) {
            D3DLIGHT9 l;
            l.Type = D3DLIGHT_DIRECTIONAL;
            l.Diffuse = {1, 1, 1, 0};
            l.Direction = {0, 0, 1};
            m_state.lights[index] = l;
        }
        if (m_state.enabledLights.size() >= m_caps.MaxActiveLights && !m_state.enabledLights.count(index))
            return D3DERR_INVALIDCALL;
        m_state.enabledLights.insert(index);
    } else {
        m_state.enabledLights.erase(index);
    }
    return D3D_OK;
}

HRESULT DeviceCore::GetLightEnable(DWORD index, BOOL* enable) {
    if (!enable) return D3DERR_INVALIDCALL;
    // A light that was never set, or given a default by LightEnable, cannot be queried.
    if (!m_state.lights.count(index)) return D3DERR_INVALIDCALL;
    *enable = m_state.enabledLights.count(index) ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT DeviceCore::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    Log("SetRenderState", {state, value});
    // The state value indexes the render-state array directly, so it must be below D3DRS_COUNT.
    if (state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    m_state.rs[state] = value;
    return D3D_OK;
}

HRESULT DeviceCore::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    if (!value || state >= D3DRS_COUNT) return D3DERR_INVALIDCALL;
    *value = m_state.rs[state];
    return D3D_OK;
}

HRESULT DeviceCore::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    Log("SetTexture", {stage, IdOf(texture)});
    if (stage >= D3DMaxSamplers) return D3DERR_INVALIDCALL;
    TextureBase* t = texture ? AsTexture(texture) : nullptr;
    // The binding takes no reference; Unregister clears it when the texture is destroyed.
    if (texture && (!t || t->Device() != this)) return D3DERR_INVALIDCALL;
    m_state.textures[stage] = t;
    return D3D_OK;
}

HRESULT DeviceCore::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
    if (!out || stage >= D3DMaxSamplers) return D3DERR_INVALIDCALL;
    TextureBase* t = m_state.textures[stage];
    *out = t ? t->Interface() : nullptr;
    if (*out) (*out)->AddRef();
    return D3D_OK;
}

HRESULT DeviceCore::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    Log("SetTextureStageState", {stage, type, value});
    if (stage >= D3DMaxTextureStages || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    m_state.tss[stage][type] = value;
    return D3D_OK;
}

HRESULT DeviceCore::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    if (!value || stage >= D3DMaxTextureStages || type >= D3DTSS_COUNT) return D3DERR_INVALIDCALL;
    *value = m_state.tss[stage][type];
    return D3D_OK;
}

HRESULT DeviceCore::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    Log("SetSamplerState", {sampler, type, value});
    if (sampler >= D3DMaxSamplers || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    m_state.samp[sampler][type] = value;
    return D3D_OK;
}

HRESULT DeviceCore::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (!value || sampler >= D3DMaxSamplers || type >= D3DSAMP_COUNT) return D3DERR_INVALIDCALL;
    *value = m_state.samp[sampler][type];
    return D3D_OK;
}

HRESULT DeviceCore::SetFVF(DWORD fvf) {
    Log("SetFVF", {fvf});
    // An FVF of 0 is allowed, for drawing with a program only; any other FVF needs a nonzero
    // vertex size.
    if (fvf && D3DFVFVertexSize(fvf) == 0) return D3DERR_INVALIDCALL;
    m_state.fvf = fvf;
    return D3D_OK;
}

HRESULT DeviceCore::GetFVF(DWORD* fvf) {
    if (!fvf) return D3DERR_INVALIDCALL;
    *fvf = m_state.fvf;
    return D3D_OK;
}

HRESULT DeviceCore::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
    Log("SetStreamSource", {stream, IdOf(buffer), offset, stride});
    // Only stream 0 exists. Offset and stride are stored here unchecked and are checked at draw
    // time.
    if (stream != 0) return buffer ? D3DERR_INVALIDCALL : D3D_OK;
    auto* b = dynamic_cast<VertexBuffer*>(buffer);
    if (buffer && (!b || b->Device() != this)) return D3DERR_INVALIDCALL;
    m_state.stream = b;
    m_state.streamOffset = offset;
    m_state.streamStride = stride;
    return D3D_OK;
}

HRESULT DeviceCore::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** buffer, UINT* offset, UINT* stride) {
    if (!buffer || !offset || !stride || stream != 0) return D3DERR_INVALIDCALL;
    *buffer = m_state.stream;
    // A bound buffer is returned with a new reference the caller must Release.
    if (*buffer) (*buffer)->AddRef();
    *offset = m_state.streamOffset;
    *stride = m_state.streamStride;
    return D3D_OK;
}

HRESULT DeviceCore::SetIndices(IDirect3DIndexBuffer9* buffer) {
    Log("SetIndices", {IdOf(buffer)});
    auto* b = dynamic_cast<IndexBuffer*>(buffer);
    if (buffer && (!b || b->Device() != this)) return D3DERR_INVALIDCALL;
    m_state.indices = b;
    return D3D_OK;
}

HRESULT DeviceCore::GetIndices(IDirect3DIndexBuffer9** buffer) {
    if (!buffer) return D3DERR_INVALIDCALL;
    *buffer = m_state.indices;
    if (*buffer) (*buffer)->AddRef();
    return D3D_OK;
}

// Turns a primitive count into a vertex or index count. For 4 primitives, a triangle list needs
// 12, a strip or fan needs 6, and a 3-segment line strip needs 4. An unknown type gives 0, which
// makes every draw fail.
static UINT VerticesFor(D3DPRIMITIVETYPE type, UINT primitives) {
    switch (type) {
    case D3DPT_POINTLIST: return primitives;
    case D3DPT_LINELIST: return primitives * 2;
    case D3DPT_LINESTRIP: return primitives + 1;
    case D3DPT_TRIANGLELIST: return primitives * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return primitives + 2;
    default: return 0;
    }
}

// A draw must be inside a scene with at least one primitive. It needs a program or a valid FVF, a
// stride of at least the FVF size, and a bound render target.
HRESULT DeviceCore::CheckDraw(DrawCall& call) {
    if (!m_inScene) return D3DERR_INVALIDCALL;
    if (call.primitiveCount == 0) return D3DERR_INVALIDCALL;
    const UINT fvfSize = D3DFVFVertexSize(m_state.fvf);
    if (!m_state.program && (m_state.fvf == 0 || fvfSize == 0)) return D3DERR_INVALIDCALL;
    if (call.stride == 0 || (fvfSize && call.stride < fvfSize)) return D3DERR_INVALIDCALL;
    if (!m_state.renderTarget) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT DeviceCore::Draw(DrawCall& call) {
    HRESULT hr = CheckDraw(call);
    if (FAILED(hr)) return hr;
    // The checks above run even while lost, so errors are still reported, but nothing reaches the
    // backend.
    if (m_lost) return D3D_OK;
    if (m_state.program) {
        ProgramDeviceValues values = ProgramValuesFor(m_state);
        // The point-sprite flag is set only for point lists with POINTSPRITEENABLE on.
        values.pointSprite = call.type == D3DPT_POINTLIST && m_state.rs[D3DRS_POINTSPRITEENABLE] ? 1.0f : 0.0f;
        PointSizeRange(m_state, m_caps, values.pointSizeRange);
        BackendSetProgramDeviceValues(m_state.program, values);
    }
    return BackendDraw(call);
}

// Row-major product a times b. With row vectors, world times view applies the world transform
// first.
D3DMATRIX MultiplyMatrices(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// The upper bound is POINTSIZE_MAX when it lies from 0 up to below the cap's maximum (at least 1),
// and the cap otherwise. The lower bound is a positive POINTSIZE_MIN, clamped to the upper bound,
// and 0 otherwise. With a cap of 64, min 2 and max 100 give [2, 64].
void PointSizeRange(const DeviceState& state, const D3DCAPS9& caps, float out[2]) {
    // NaN fails every comparison below and reads as the bound it stands for.
    const float most = std::max(caps.MaxPointSize, 1.0f);
    const float low = DwordToFloat(state.rs[D3DRS_POINTSIZE_MIN]);
    const float high = DwordToFloat(state.rs[D3DRS_POINTSIZE_MAX]);
    out[1] = high >= 0.0f && high < most ? high : most;
    out[0] = low > 0.0f ? std::min(low, out[1]) : 0.0f;
}

float PointSize(const DeviceState& state, const D3DCAPS9& caps) {
    float range[2];
    PointSizeRange(state, caps, range);
    const float size = DwordToFloat(state.rs[D3DRS_POINTSIZE]);
    // Clamps POINTSIZE into the range. With [2, 64], a size of 1 gives 2 and a size of 80 gives
    // 64; a NaN size fails the comparison and also gives 2.
    return size > range[0] ? std::min(size, range[1]) : range[0];
}

void HalfPixelShift(const D3DVIEWPORT9& vp, float out[2]) {
    // A 640x480 viewport gives 1/640 = 0.0015625 and -1/480. A zero side gives 0 instead of
    // dividing by zero.
    out[0] = vp.Width ? 1.0f / static_cast<float>(vp.Width) : 0.0f;
    out[1] = vp.Height ? -1.0f / static_cast<float>(vp.Height) : 0.0f;
}

ProgramDeviceValues ProgramValuesFor(const DeviceState& st) {
    ProgramDeviceValues v;
    v.world = st.world;
    v.view = st.view;
    v.projection = st.projection;
    v.worldView = MultiplyMatrices(st.world, st.view);
    v.viewProjection = MultiplyMatrices(st.view, st.projection);
    // worldViewProjection is (world times view) times projection, reusing worldView.
    v.worldViewProjection = MultiplyMatrices(v.worldView, st.projection);
    v.viewport[0] = static_cast<float>(st.viewport.X);
    v.viewport[1] = static_cast<float>(st.viewport.Y);
    v.viewport[2] = static_cast<float>(st.viewport.Width);
    v.viewport[3] = static_cast<float>(st.viewport.Height);
    // The flag is 1 only for XYZRHW positions.
    v.pretransformed = (st.fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW ? 1.0f : 0.0f;
    HalfPixelShift(st.viewport, v.halfPixel);
    return v;
}

// The end byte, offset plus (startVertex plus vertex count) times stride, must fit in the buffer.
// It is computed in 64 bits so it cannot wrap. Offset 0, start 10, 3 listed triangles (9 vertices)
// and stride 32 need 608 bytes.
HRESULT DeviceCore::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) {
    Log("DrawPrimitive", {type, startVertex, primitiveCount});
    DrawCall c{};
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.vertexCount = VerticesFor(type, primitiveCount);
    c.vertexBuffer = m_state.stream;
    c.vertexOffset = m_state.streamOffset;
    c.stride = m_state.streamStride;
    c.startVertex = startVertex;
    if (!c.vertexBuffer || c.vertexCount == 0) return D3DERR_INVALIDCALL;
    const std::uint64_t end = c.vertexOffset + (static_cast<std::uint64_t>(startVertex) + c.vertexCount) * c.stride;
    if (end > c.vertexBuffer->data.size()) return D3DERR_INVALIDCALL;
    return Draw(c);
}

HRESULT DeviceCore::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                         UINT startIndex, UINT primitiveCount) {
    Log("DrawIndexedPrimitive", {type, baseVertex, minIndex, numVertices, startIndex, primitiveCount});
    DrawCall c{};
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.indexed = true;
    c.indexCount = VerticesFor(type, primitiveCount);
    c.vertexCount = numVertices;
    c.vertexBuffer = m_state.stream;
    c.vertexOffset = m_state.streamOffset;
    c.stride = m_state.streamStride;
    c.baseVertex = baseVertex;
    c.indexBuffer = m_state.indices;
    c.startIndex = startIndex;
    if (!c.vertexBuffer || !c.indexBuffer || c.indexCount == 0 || numVertices == 0) return D3DERR_INVALIDCALL;
    c.indexFormat = c.indexBuffer->desc.Format;
    const UINT indexSize = c.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
    // The index range is checked in 64 bits, at 2 or 4 bytes per index depending on the buffer's
    // format.
    if ((static_cast<std::uint64_t>(startIndex) + c.indexCount) * indexSize > c.indexBuffer->data.size())
        return D3DERR_INVALIDCALL;
    // Every index must name a vertex inside the bound buffer; the original hardware would read
    // garbage or fault, we refuse the draw.
    if (c.stride == 0) return D3DERR_INVALIDCALL;
    // This counts the whole vertices after the stream offset: 1000 bytes, offset 40 and stride 32
    // give 30, so vertex 29 is usable and 30 is not.
    const std::uint64_t available =
        c.vertexBuffer->data.size() > c.vertexOffset ? (c.vertexBuffer->data.size() - c.vertexOffset) / c.stride : 0;
    const std::uint8_t* idx = c.indexBuffer->data.data() + static_cast<std::size_t>(startIndex) * indexSize;
    for (UINT i = 0; i < c.indexCount; ++i) {
        std::uint32_t v;
        if (indexSize == 2) {
            std::uint16_t s;
            std::memcpy(&s, idx + i * 2, 2);
            v = s;
        } else {
            std::memcpy(&v, idx + i * 4, 4);
        }
        // baseVertex may be negative: with baseVertex -5, index 3 names vertex -2, which is
        // refused.
        const std::int64_t vertex = static_cast<std::int64_t>(v) + baseVertex;
        if (vertex < 0 || static_cast<std::uint64_t>(vertex) >= available) return D3DERR_INVALIDCALL;
    }
    (void)minIndex;
    return Draw(c);
}

// The original platform unbinds stream 0 and the indices after a user-memory draw, whatever
// the draw answered.
static HRESULT UnbindAfterUserDraw(DeviceState& st, HRESULT drawResult) {
    // Offset and stride are zeroed along with the bindings, so a later GetStreamSource reports
    // nothing bound.
    st.stream = nullptr;
    st.streamOffset = st.streamStride = 0;
    st.indices = nullptr;
    return drawResult;
}

// The vertices come from caller memory, so no buffer range check applies, but Draw's checks still
// do. Bindings are cleared after Draw whatever it returns, though not when the early check here
// fails.
HRESULT DeviceCore::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices, UINT stride) {
    Log("DrawPrimitiveUP", {type, primitiveCount, stride});
    DrawCall c{};
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.vertexCount = VerticesFor(type, primitiveCount);
    c.userVertices = vertices;
    c.userVertexCount = c.vertexCount;
    c.stride = stride;
    if (!vertices || c.vertexCount == 0) return D3DERR_INVALIDCALL;
    return UnbindAfterUserDraw(m_state, Draw(c));
}

HRESULT DeviceCore::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitiveCount,
                                           const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                           UINT stride) {
    Log("DrawIndexedPrimitiveUP", {type, minIndex, numVertices, primitiveCount, indexFormat, stride});
    DrawCall c{};
    c.type = type;
    c.primitiveCount = primitiveCount;
    c.indexed = true;
    c.indexCount = VerticesFor(type, primitiveCount);
    c.vertexCount = numVertices;
    c.userVertices = vertices;
    c.userIndices = indices;
    c.indexFormat = indexFormat;
    c.stride = stride;
    // Each index must be below minIndex plus numVertices: minIndex 0 with 4 vertices allows
    // indices 0 to 3.
    c.userVertexCount = minIndex + numVertices;
    if (!vertices || !indices || c.indexCount == 0 || numVertices == 0 ||
        (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    for (UINT i = 0; i < c.indexCount; ++i) {
        // Indices are read straight from caller memory at the width the format names.
        const std::uint32_t v = indexFormat == D3DFMT_INDEX16 ? static_cast<const std::uint16_t*>(indices)[i]
                                                              : static_cast<const std::uint32_t*>(indices)[i];
        if (v >= c.userVertexCount) return D3DERR_INVALIDCALL;
    }
    return UnbindAfterUserDraw(m_state, Draw(c));
}

// The errors pointer goes to the backend along with the program.
HRESULT DeviceCore::CreateProgram(const char* vertexSource, const char* pixelSource, IDirect3DProgram9** out,
                                  std::string* errors) {
    Log("CreateProgram", {});
    if (!out || !vertexSource || !pixelSource) return D3DERR_INVALIDCALL;
    *out = nullptr;
    auto* p = new Program(this, vertexSource, pixelSource);
    return HandOver(p, BackendCreateProgram(p, errors), out);
}

HRESULT DeviceCore::SetProgram(IDirect3DProgram9* program) {
    Log("SetProgram", {IdOf(program)});
    auto* p = dynamic_cast<Program*>(program);
    // Null unbinds the program. The binding takes no reference and is cleared by Unregister.
    if (program && (!p || p->Device() != this)) return D3DERR_INVALIDCALL;
    m_state.program = p;
    return D3D_OK;
}

// Needs a bound program. A null values pointer is allowed only with a count of 0. The backend then
// matches the named program variable.
HRESULT DeviceCore::SetProgramFloats(const char* name, const float* values, UINT count) {
    Log("SetProgramFloats", {count});
    if (!name || (!values && count)) return D3DERR_INVALIDCALL;
    if (!m_state.program) return D3DERR_INVALIDCALL;
    return BackendSetProgramFloats(m_state.program, name, values, count);
}

HRESULT DeviceCore::SetProgramInts(const char* name, const INT* values, UINT count) {
    Log("SetProgramInts", {count});
    if (!name || (!values && count)) return D3DERR_INVALIDCALL;
    if (!m_state.program) return D3DERR_INVALIDCALL;
    return BackendSetProgramInts(m_state.program, name, values, count);
}

// The buffer must hold the whole target: 64x32 needs at least 2048 pixels.
HRESULT DeviceCore::ReadRenderTarget(IDirect3DSurface9* surface, D3DCOLOR* pixels, UINT pixelCount) {
    Surface* s = AsSurface(surface);
    if (!s || !pixels || s->Device() != this || !(s->desc.Usage & D3DUSAGE_RENDERTARGET)) return D3DERR_INVALIDCALL;
    // As a lock would be: resolve it into a single-sample target with StretchRect first.
    if (s->desc.MultiSampleType != D3DMULTISAMPLE_NONE) return D3DERR_INVALIDCALL;
    if (pixelCount < s->desc.Width * s->desc.Height) return D3DERR_INVALIDCALL;
    return BackendReadRenderTarget(s, pixels);
}

// Copies the whole surface at once. This works because a 4-byte format's pitch is exactly width
// times 4, so the rows lie back to back.
HRESULT DeviceCore::BackendReadRenderTarget(Surface* s, D3DCOLOR* pixels) {
    if (D3DFormatRowBytes(s->desc.Format, 1) != 4 || s->data.empty()) return D3DERR_INVALIDCALL;
    std::memcpy(pixels, s->data.data(), static_cast<std::size_t>(s->desc.Width) * s->desc.Height * 4);
    return D3D_OK;
}

} // namespace Platform::GraphicsDetail

// Only buffers built here can be narrowed. For any other buffer the cast gives null, and
// SetLockWritten refuses null.
HRESULT D3DSetLockWritten(IDirect3DVertexBuffer9* buffer, UINT bytes) {
    return Platform::GraphicsDetail::SetLockWritten(dynamic_cast<Platform::GraphicsDetail::VertexBuffer*>(buffer),
                                                    bytes);
}
HRESULT D3DSetLockWritten(IDirect3DIndexBuffer9* buffer, UINT bytes) {
    return Platform::GraphicsDetail::SetLockWritten(dynamic_cast<Platform::GraphicsDetail::IndexBuffer*>(buffer),
                                                    bytes);
}

// Measurement is passed straight to the backend, and a device not built on DeviceCore is refused.
HRESULT D3DBeginMeasure(IDirect3DDevice9* device) {
    auto* core = dynamic_cast<Platform::GraphicsDetail::DeviceCore*>(device);
    return core ? core->BackendBeginMeasure() : D3DERR_INVALIDCALL;
}
HRESULT D3DEndMeasure(IDirect3DDevice9* device, D3DMeasure* figures) {
    auto* core = dynamic_cast<Platform::GraphicsDetail::DeviceCore*>(device);
    if (!core || !figures) return D3DERR_INVALIDCALL;
    *figures = D3DMeasure();
    return core->BackendEndMeasure(figures);
}
