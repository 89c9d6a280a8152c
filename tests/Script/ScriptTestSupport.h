#pragma once
// A game root with scripts, a task kernel, the log captured, and one test function "Report"
// that records its arguments, so tests see how far a script ran.

#include "Framework/PLog.h"
#include "Framework/PMMObject.h"
#include "Framework/PTaskKernel.h"
#include "Script/PLuaScript.h"
#include "Script/ScriptBinding.h"
#include "Script/ScriptFunctions.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace scripttest {

inline std::vector<std::string>& Reports() {
    static std::vector<std::string> reports;
    return reports;
}

// Report(a, b, ...) records "a|b|..." (nil as "nil").
inline int Report(lua_State* L) {
    std::string line;
    for (int i = 1; i <= lua_gettop(L); ++i) {
        if (i > 1) line += "|";
        const char* text = lua_tostring(L, i);
        line += text ? text : luaL_typename(L, i);
    }
    Reports().push_back(line);
    return 0;
}

// A script named `name` that runs each call in its own pcall and reports "ok|<first result>" or
// "error|<message>". An error's text starts with where the script called the function: that is
// kept out of the report.
inline std::string EachInPcall(const std::string& name, const std::vector<std::string>& calls) {
    std::string source = "local function try(f) local ok, r = pcall(f) "
                         "if not ok then r = string.gsub(tostring(r), '^%[string \"" +
                         name + "\"%]:%d+: ', '') end Report(ok and 'ok' or 'error', tostring(r)) end\n";
    for (const std::string& call : calls) source += "try(function() " + call + " end)\n";
    return source;
}

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Reports().clear();
        Script::GetScriptFunctionTables().Clear();
        static const Script::ScriptFunction kTest[] = {{"Report", Report}};
        Script::GetScriptFunctionTables().Add(0, kTest);
        log.Clear();
    }
    void TearDown() override {
        log.Stop();
        Script::GetScriptFunctionTables().Clear();
        kernel.KillAllTasks();
        kernel.RunPass();
        IPMMObject::CollectGarbage();
        IPMMObject::CollectGarbage();
    }

    void WriteScript(const std::string& name, const std::string& source) {
        root.Write("Data/Scripts/" + name + ".lua", source);
    }
    CPSmartPtr<CPLuaScript> Make(const std::string& name, const std::string& source, int* loadResult = nullptr) {
        WriteScript(name, source);
        CPSmartPtr<CPLuaScript> script(new CPLuaScript());
        const int result = script->Load(name);
        if (loadResult) *loadResult = result;
        return script;
    }
    void Pass(int count = 1) {
        for (int i = 0; i < count; ++i) kernel.RunPass();
    }
    bool InKernel(const CPSmartPtr<CPLuaScript>& script) const { return kernel.IsActive(script.Get()); }
    bool LogHas(const std::string& part) const { return log.Contains(part); }

    kxtest::TempGameRoot root;
    CPTaskKernel kernel;
    LogCapture log;
};

} // namespace scripttest
