#include "Framework/PMMObject.h"

#include "Framework/PLog.h"

#include <algorithm>
#include <iterator>
#include <unordered_map>
#include <vector>

namespace {

// The live list and the handle registry. Allocated once and never freed: objects
// still alive at exit stay reachable, and late destructors never meet a dead list.
struct Registry {
    std::list<IPMMObject*> live;
    std::unordered_map<PMMHandle, IPMMObject*> byHandle;
    PMMHandle nextHandle = 1;
    std::uint64_t nextBirth = 0;
    // The objects that may be garbage at the next collection (see IPMMObject::m_suspect).
    std::vector<IPMMObject*> suspects;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

// Handles are printed as "%d" in script commands, so they stay positive.
constexpr PMMHandle kLastHandle = 0x7FFFFFFF;

} // namespace

IPMMObject::IPMMObject() {
    Registry& r = TheRegistry();
    if (r.nextHandle <= kLastHandle) {
        m_handle = r.nextHandle++;
        r.byHandle.emplace(m_handle, this);
    }
    m_node = r.live.insert(r.live.end(), this);
    m_listed = true;
    m_born = r.nextBirth++;
    // Born with count 0: garbage at the next collection unless a handle takes it.
    Suspect();
}

void IPMMObject::Suspect() {
    m_suspect = true;
    TheRegistry().suspects.push_back(this);
}

IPMMObject::~IPMMObject() {
    // The collector has already unlinked the object; this only guards against an
    // object deleted some other way, so the lists never keep a dangling pointer.
    Registry& r = TheRegistry();
    if (m_listed) {
        r.live.erase(m_node);
        m_listed = false;
    }
    if (m_suspect) {
        // Deleted outside the collector (an object on the stack, say) while still to be looked at.
        for (auto it = r.suspects.rbegin(); it != r.suspects.rend(); ++it) {
            if (*it == this) {
                r.suspects.erase(std::next(it).base());
                break;
            }
        }
        m_suspect = false;
    }
    if (m_handle) {
        auto it = r.byHandle.find(m_handle);
        if (it != r.byHandle.end() && it->second == this) r.byHandle.erase(it);
    }
}

void IPMMObject::CollectGarbage() {
    Registry& r = TheRegistry();
    if (r.suspects.empty()) return;
    std::vector<IPMMObject*> pending;
    pending.swap(r.suspects);
    // Each object is listed once (the flag keeps it off the list twice); those taken by a handle
    // since they were listed are not garbage.
    std::size_t kept = 0;
    for (IPMMObject* object : pending) {
        object->m_suspect = false;
        if (object->m_refCount > 0 || !object->m_listed) continue;
        pending[kept++] = object;
    }
    pending.resize(kept);
    std::sort(pending.begin(), pending.end(),
              [](const IPMMObject* a, const IPMMObject* b) { return a->m_born < b->m_born; });
    for (IPMMObject* object : pending) {
        object->m_listed = false;
        if (object->m_handle) r.byHandle.erase(object->m_handle);
        r.live.erase(object->m_node);
    }
    // Destroyed in construction order; what these destructors release waits for the next collection
    // (they list it anew, on the emptied list).
    for (IPMMObject* object : pending) delete object;
}

void IPMMObject::DumpLeaks() {
    for (IPMMObject* object : TheRegistry().live) {
        std::string name = object->GetClassName();
        CPLog::Instance().Print(0, "неудаленный объект: класс - %s, размер - %d bytes  refcount - %d", name.c_str(),
                                object->GetSize(), object->GetRefCount());
    }
}

IPMMObject* IPMMObject::FindByHandle(PMMHandle handle) {
    if (handle == 0) return nullptr;
    Registry& r = TheRegistry();
    auto it = r.byHandle.find(handle);
    return it == r.byHandle.end() ? nullptr : it->second;
}

std::size_t IPMMObject::LiveCount() { return TheRegistry().live.size(); }
