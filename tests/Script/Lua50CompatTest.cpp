// Scripts written for Lua 5.0 get Lua 5.0's answers where Lua 5.1 would answer differently: one
// 5.0 chunk per difference, run as the game runs a script, with the result 5.0 gives. Then
// require, which 5.1 moved out of the base library, with its search path and its confinement.

#include "Framework/PackFile.h"
#include "ScriptTestSupport.h"
#include "support/PackWriter.h"

#include <gtest/gtest.h>

namespace {

using scripttest::Reports;
using Strings = std::vector<std::string>;

class Lua50CompatTest : public scripttest::ScriptFixture {
protected:
    void TearDown() override {
        UnmountPacks();
        ScriptFixture::TearDown();
    }
    // Runs the chunk as a game script for one pass; what it reported, or the error it logged.
    std::string Run(const std::string& name, const std::string& chunk) {
        Reports().clear();
        log.Clear();
        auto script = Make(name, chunk);
        kernel.AddTask(CPSmartPtr<IPTask>(script));
        Pass();
        std::string out;
        for (const std::string& line : Reports()) out += (out.empty() ? "" : "\n") + line;
        if (out.empty())
            for (const std::string& line : log.Lines()) out += line;
        return out;
    }
};

struct Row {
    const char* item; // the difference between the two versions
    const char* chunk;
    const char* result; // what Lua 5.0 reports
};

TEST_F(Lua50CompatTest, ChunksGiveTheirLua50Results) {
    const Row rows[] = {
        // The language.
        {"vararg functions see arg", "function f(...) return arg.n, arg[2] end Report(f('a', 'b', 'c'))", "3|b"},
        {"a long string nests", "local s = [[a [[b]] c]] Report(s)", "a [[b]] c"},
        {"a long comment nests", "--[[ x [[ y ]] z ]] Report('after')", "after"},
        {"brackets pair left to right", "Report([[x[[[y]]]])", "x[[[y]]"},
        {"the first line feed is dropped", "local s = [[\n[[x]]]] Report(s)", "[[x]]"},
        {"quotes and backslashes stay", "Report([[say \"hi\" \\n [[x]] ']])", "say \"hi\" \\n [[x]] '"},
        {"brackets in quoted strings and line comments are text",
         "local q = \"[[\" -- [[ not a long comment\nlocal s = [[p [[q]] r]] Report(q, s, ']]')", "[[|p [[q]] r|]]"},
        {"a carriage return stays in a long string", "local s = [[a\r\nb]]\r\nReport(string.len(s), string.byte(s, 2))",
         "4|13"},
        {"leveled brackets are still read", "local s = [==[a ]] [[b]==] --[=[ c ]] ]=] Report(s)", "a ]] [[b"},
        {"lines are counted as in the file",
         "local s = [[one\n[[two]]\nthree]] --[[ four\n[[five]]\n]]\nlocal ok, e = pcall(function() error('here') "
         "end)\n"
         "Report(s, e)",
         "one\n[[two]]\nthree|[string \"rows\"]:6: here"},
        {"repeat's condition does not see the body's locals",
         "local x = 3 local n = 0 repeat local x = n n = n + 1 until x >= 3 Report(n)", "1"},
        {"repeat's body keeps break and closures, its condition sees the outer f",
         "local n = 0 repeat local a = n if a > 2 then break end n = n + 1 local f = function() return a end "
         "until f ~= nil Report(n)",
         "3"},
        {"nested repeats",
         "local i, s = 0, '' repeat local j = 0 repeat local k = j j = j + 1 until j == 2 i = i + 1 "
         "s = s .. i until i == 2 Report(s)",
         "12"},
        {"lines are counted as in the file with carriage returns too",
         "local s = [[a\r\n[[b]]\r\n]]\r\nlocal ok, e = pcall(function() error('here') end)\r\n"
         "Report(string.len(s), e)",
         "10|[string \"rows\"]:4: here"},
        {"a generic for walks a table given in place of its iterator",
         "local s, keys = 0, '' for k, v in {10, 20, 30} do s = s + v end for k in {a = 1} do keys = keys .. k end "
         "Report(s, keys)",
         "60|a"},
        {"a generic for still calls functions and callable tables",
         "local n, calls = 0, 0 local it = setmetatable({}, {__call = function() calls = calls + 1 "
         "if calls <= 2 then return calls end end}) for x in it do n = n + x end for _, v in ipairs({4}) do n = n + v "
         "end "
         "for i = 1, 2 do n = n + i end Report(n)",
         "10"},
        {"a generic for keeps its lines and its errors",
         "local ok, e = pcall(function() for k, v in {1} do\nerror('in loop') end end)\n"
         "local ok2, e2 = pcall(function() for k in nil do end end) Report(e, e2)",
         "[string \"rows\"]:2: in loop|[string \"rows\"]:3: attempt to call a nil value"},
        // The libraries.
        {"string.gfind", "local s = '' for w in string.gfind('a1 b2', '%a%d') do s = s .. w .. '.' end Report(s)",
         "a1.b2."},
        {"gsub with a function answering nil", "Report(string.gsub('abc', 'b', function() return nil end))", "ac|1"},
        {"gsub with a function answering false", "Report(string.gsub('abc', '(b)', function(b) return false end))",
         "ac|1"},
        {"gsub with a function answering neither string nor number",
         "Report(string.gsub('abcb', 'b', function() return true end))", "ac|2"},
        {"gsub with a function answering a number", "Report(string.gsub('abc', 'b', function() return 5 end))",
         "a5c|1"},
        {"gsub's % in a replacement string", "Report(string.gsub('abc', '(b)', '[%1%%]'))", "a[b%]c|1"},
        {"string.find's special characters", "Report(string.find('a.b', '.', 1, 1), string.find('a+b', '+', 1, true))",
         "2|2|2"},
        {"table.setn", "local t = {} table.setn(t, 5) Report(table.getn(t))", "5"},
        {"table.getn reads n", "Report(table.getn({n = 5}), table.getn({n = '3', 1}))", "5|3"},
        {"table.getn counts to the first nil", "Report(table.getn({1, 2, nil, 4}))", "2"},
        {"table.setn sets n where there is one",
         "local t = {n = 2, 'a', 'b', 'c'} table.setn(t, 1) Report(t.n, table.getn(t))", "1|1"},
        {"table.insert follows the size", "local t = {n = 1, 'a', 'b'} table.insert(t, 'z') Report(t.n, t[2], t[3])",
         "2|z|nil"},
        {"table.insert at a position follows the size",
         "local t = {'a', 'b'} table.setn(t, 3) table.insert(t, 1, 'z') "
         "Report(table.getn(t), t[1], t[2], t[3], t[4])",
         "4|z|a|b|nil"},
        {"table.remove follows the size", "local t = {n = 2, 'a', 'b', 'c'} Report(table.remove(t), t.n, t[3])",
         "b|1|c"},
        {"table.remove at a position",
         "local t = {'a', 'b', 'c'} table.setn(t, 3) Report(table.remove(t, 1), table.getn(t), t[1], t[2], t[3])",
         "a|2|b|c|nil"},
        {"table.concat follows the size", "Report(table.concat({n = 2, 'a', 'b', 'c'}, ','))", "a,b"},
        {"table.sort follows the size", "local t = {n = 3, 3, 1, 2, 0} table.sort(t) Report(t[1], t[2], t[3], t[4])",
         "1|2|3|0"},
        {"table.sort with an order",
         "local t = {3, 1, 2} table.sort(t, function(a, b) return a > b end) "
         "Report(t[1], t[2], t[3])",
         "3|2|1"},
        {"unpack follows the size", "Report(unpack({n = 2, 'a', 'b', 'c'}))", "a|b"},
        {"table.foreachi follows the size",
         "local s = '' table.foreachi({n = 2, 'a', 'b', 'c'}, function(i, v) s = s .. i .. v end) Report(s)", "1a2b"},
        {"table.foreach", "local n = 0 table.foreach({a = 1, b = 2}, function(k, v) n = n + v end) Report(n)", "3"},
        {"math.mod", "Report(math.mod(-7, 3), math.mod(7, 3))", "-1|1"},
        {"loadlib answers as where native libraries cannot be loaded",
         "local f, why, where = loadlib('libx.so', 'open') Report(tostring(f), type(why), where)", "nil|string|absent"},
        {"collectgarbage with a limit collects",
         "local w = setmetatable({}, {__mode = 'k'}) w[{}] = 1 collectgarbage(0) "
         "Report(tostring(next(w) == nil), select('#', collectgarbage()))",
         "true|0"},
        {"gcinfo answers the use and the limit",
         "local used = gcinfo() collectgarbage(used + 1000) local now, limit = gcinfo() "
         "Report(select('#', gcinfo()), tostring(limit == used + 1000), tostring(now < limit))",
         "2|true|true"},
        {"gcinfo's limit after a collection",
         "collectgarbage() local used, limit = gcinfo() Report(tostring(limit >= used))", "true"},
        {"require is in the base library", "Report(type(require), type(_LOADED), tostring(LUA_PATH))",
         "function|table|nil"},
    };
    for (const Row& row : rows) EXPECT_EQ(Run("rows", row.chunk), row.result) << row.item;
}

// The first line of the 5.0 distribution's own test scripts prints it; each chunk a script makes
// sees the same: the script's own, a string's, a file's, a required one's, one run in an
// environment of its own that reads the globals through it, and a coroutine's.
TEST_F(Lua50CompatTest, VersionSaysLua50InEveryChunk) {
    root.Write("Data/version.lua", "return _VERSION");
    root.Write("Data/Scripts/versioned.lua", "return {version = _VERSION}");
    EXPECT_EQ(Run("version", "Report(_VERSION, loadstring('return _VERSION')(), dofile('data/version.lua'), "
                             "loadfile('data/version.lua')(), require('data/scripts/versioned').version, "
                             "setfenv(loadstring('return _VERSION'), setmetatable({}, {__index = _G}))(), "
                             "coroutine.wrap(function() coroutine.yield(_VERSION) end)())"),
              "Lua 5.0|Lua 5.0|Lua 5.0|Lua 5.0|Lua 5.0|Lua 5.0|Lua 5.0");
    EXPECT_EQ(Run("hello", "Report(string.format('Hello world, from %s!', _VERSION))"), "Hello world, from Lua 5.0!");
}

TEST_F(Lua50CompatTest, WhatLua51AddsStays) {
    EXPECT_EQ(Run("new", "Report(#{1, 2}, select('#', 1, 2, 3), 7 % 3, string.gmatch('a', 'a')(), "
                         "(string.gsub('ab', '%w', {a = 'x'})), tostring(collectgarbage('count') > 0))"),
              "2|3|1|a|xb|true");
}

TEST_F(Lua50CompatTest, ALongBracketLeftOpenFailsToCompileWithItsMessage) {
    EXPECT_NE(Run("open", "local s = [[a [[b]] c\nReport(s)").find("unfinished long string"), std::string::npos);
    EXPECT_NE(Run("open", "--[[ a [[b]] c\nReport(1)").find("unfinished long comment"), std::string::npos);
}

TEST_F(Lua50CompatTest, RuntimeLoadersReadNestedBracketsToo) {
    root.Write("Data/nested.lua", "return [[a [[b]] c]]");
    EXPECT_EQ(Run("loaders", "local parts = {'return [[x ', '[[y]]', ']]'} local i = 0\n"
                             "Report(loadstring('return [[1 [[2]] 3]]')(), dofile('data/nested.lua'), "
                             "loadfile('DATA/NESTED.lua')(), load(function() i = i + 1 return parts[i] end)())"),
              "1 [[2]] 3|a [[b]] c|a [[b]] c|x [[y]]");
}

TEST_F(Lua50CompatTest, TableSizesBeyondWhatAStateHoldsAreRefusedBeforeMoving) {
    EXPECT_EQ(Run("huge", "local t = {n = 2000000000} "
                          "Report(select(2, pcall(table.insert, t, 1, 'x')), select(2, pcall(table.remove, t, 1)), "
                          "select(2, pcall(table.sort, t)), t[1], t.n)"),
              "table size too large|table size too large|table size too large|nil|2000000000");
    EXPECT_EQ(Run("low", "Report(select(2, pcall(table.insert, {}, -5, 'x')))"),
              "bad argument #2 to '?' (position out of bounds)");
}

class RequireTest : public Lua50CompatTest {
protected:
    // Each call in its own pcall: "ok|<result>" or "error|<message>".
    Strings Calls(const std::vector<std::string>& calls) {
        Reports().clear();
        auto script = Make("req", scripttest::EachInPcall("req", calls));
        kernel.AddTask(CPSmartPtr<IPTask>(script));
        Pass();
        return Reports();
    }
};

TEST_F(RequireTest, LoadsEachNameOnceThroughThePathAndKeepsItsResult) {
    root.Write("Data/Scripts/Util.lua", "loads = (loads or 0) + 1 seen = _REQUIREDNAME return {loads = loads}");
    root.Write("Data/Scripts/quiet.lua", "quietRan = true");
    root.Write("Data/Notes/raw", "return 'raw'");
    root.Write("Data/Mods/tool.lua", "return 'mod tool'");
    root.Write("Data/Scripts/tool.lua", "return 'game tool'");
    root.Write("Data/Scripts/other.lua", "return 'other'");
    EXPECT_EQ(
        Calls({"return require('data/scripts/util').loads", "return require('data/scripts/util').loads",
               "return loads .. ' ' .. seen .. ' ' .. tostring(_REQUIREDNAME)",
               "return _LOADED['data/scripts/util'] == require('data/scripts/util')",
               "return require('DATA/SCRIPTS/UTIL').loads", "return require('data/scripts/quiet')",
               "return require('data/notes/raw')",
               "LUA_PATH = 'data/mods/?.lua;data/scripts/?.lua' "
               "return require('tool') .. ', ' .. require('other')",
               "_LOADED.tool = nil LUA_PATH = ';;data/scripts/?.lua;' return require('tool')",
               "LUA_PATH = nil return require('nothing')"}),
        (Strings{"ok|1", "ok|1", "ok|1 data/scripts/util nil", "ok|true", "ok|2", "ok|true", "ok|raw",
                 "ok|mod tool, other", "ok|game tool", "error|could not load package `nothing' from path `?;?.lua'"}));
}

TEST_F(RequireTest, FindsPackedFilesAndReportsLoadErrors) {
    kxtest::PackWriter pack;
    pack.AddFile("scripts/packed.lua", "return 'from the pack'");
    root.Write("Data/game1.dat", pack.Build());
    ASSERT_EQ(MountPacks(), S_OK);
    root.Write("Data/Mod.lua", "return 'beside the folder'");
    root.MakeDir("Data/Mod");
    root.Write("Data/bad.lua", "return +");
    root.Write("Data/fails.lua", "error('inside the module')");
    root.Write("Data/self.lua", "require('data/self')");
    const Strings got =
        Calls({"return require('data/scripts/packed')", "return require('data/mod')", "return require('data/bad')",
               "return require('data/fails')", "return select(2, pcall(require, 'data/self')) ~= nil"});
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[0], "ok|from the pack");
    EXPECT_EQ(got[1], "ok|beside the folder");
    EXPECT_EQ(got[2], "error|error loading package `data/bad' (data/bad.lua:1: unexpected symbol near '+')");
    EXPECT_EQ(got[3], "error|data/fails.lua:1: inside the module");
    EXPECT_EQ(got[4], "ok|true"); // a module that requires itself ends in an error, not a crash
}

TEST_F(RequireTest, NamesLeavingTheRootAreRefusedAsDofileRefusesThem) {
    root.MakeDir("Data/Scripts/Lib");
    EXPECT_EQ(
        Calls({"return require('/etc/passwd')", "return require('../outside')", "return require('data/../../outside')",
               "return require('C:\\\\boot')", "return require('data/scripts/lib')",
               "LUA_PATH = '/usr/share/lua/?.lua' return require('x')", "LUA_PATH = nil return require('a\\0b')"}),
        (Strings{"error|require: /etc/passwd: absolute paths are refused: scripts reach only the game root",
                 "error|require: ../outside: climbs out of the game root",
                 "error|require: data/../../outside: climbs out of the game root",
                 "error|require: C:\\boot: absolute paths are refused: scripts reach only the game root",
                 "error|require: data/scripts/lib: a folder, not a regular file",
                 "error|require: /usr/share/lua/x.lua: absolute paths are refused: scripts reach only the game "
                 "root",
                 "error|require: a: a name may not hold a zero byte"}));
}

} // namespace
