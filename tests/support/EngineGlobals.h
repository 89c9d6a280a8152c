#pragma once
// Saves every engine global a test may set (the frame clock, the settings, the
// application's flags and interface placement, the launcher's display modes, the
// current view camera and the sky's device) when it is made, and puts them all
// back when it goes. A fixture holds one as its first member, so the globals are
// back after TearDown and after its other members are gone; a test then sets
// only what it needs.

#include <memory>

namespace kxtest {

class EngineGlobals {
public:
    EngineGlobals();
    ~EngineGlobals();
    EngineGlobals(const EngineGlobals&) = delete;
    EngineGlobals& operator=(const EngineGlobals&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

} // namespace kxtest
