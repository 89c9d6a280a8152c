// What a script may reach: file names resolve under the game root through the path layer (any
// case, either separator), names that leave it are a script error naming the function and the
// name, the functions that run programs are gone, and os.exit ends the game through the kernel.

#include "Platform/System/Paths.h"
#include "ScriptTestSupport.h"
#include "support/TempDir.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using scripttest::Reports;
using Strings = std::vector<std::string>;

class ScriptFileLibraryTest : public scripttest::ScriptFixture {
protected:
    // Runs each call in its own pcall; reports "ok|<first result>" or "error|<message>".
    Strings Run(const std::vector<std::string>& calls) {
        auto script = Make("files", scripttest::EachInPcall("files", calls));
        kernel.AddTask(CPSmartPtr<IPTask>(script));
        Pass();
        return Reports();
    }
};

struct Refusal {
    const char* call;
    const char* message; // the whole error the script sees
};

TEST_F(ScriptFileLibraryTest, NamesLeavingTheRootAreAScriptErrorNamingFunctionAndName) {
    const Refusal cases[] = {
        {"return io.open('/etc/passwd')",
         "io.open: /etc/passwd: absolute paths are refused: scripts reach only the game root"},
        {"return io.open('\\\\etc\\\\passwd')",
         "io.open: \\etc\\passwd: absolute paths are refused: scripts reach only the game root"},
        {"return io.open('C:\\\\boot.ini')",
         "io.open: C:\\boot.ini: absolute paths are refused: scripts reach only the game root"},
        {"return io.open('../outside.txt', 'w')", "io.open: ../outside.txt: climbs out of the game root"},
        {"return io.open('Data/../../x')", "io.open: Data/../../x: climbs out of the game root"},
        {"return io.open('Data\\\\..\\\\..\\\\x')", "io.open: Data\\..\\..\\x: climbs out of the game root"},
        {"return io.open('')", "io.open: : names no file in the game root"},
        {"return io.open('./.')", "io.open: ./.: names no file in the game root"},
        {"return io.lines('/etc/passwd')",
         "io.lines: /etc/passwd: absolute paths are refused: scripts reach only the game root"},
        {"return io.input('/etc/passwd')",
         "io.input: /etc/passwd: absolute paths are refused: scripts reach only the game root"},
        {"return io.output('/tmp/korvaxa-out')",
         "io.output: /tmp/korvaxa-out: absolute paths are refused: scripts reach only the game root"},
        {"return dofile('/etc/passwd')",
         "dofile: /etc/passwd: absolute paths are refused: scripts reach only the game root"},
        {"return loadfile('../x.lua')", "loadfile: ../x.lua: climbs out of the game root"},
        {"return os.remove('/tmp/korvaxa-x')",
         "os.remove: /tmp/korvaxa-x: absolute paths are refused: scripts reach only the game root"},
        {"return os.rename('keep.txt', '../keep.txt')", "os.rename: ../keep.txt: climbs out of the game root"},
        {"return os.rename('/etc/hosts', 'hosts')",
         "os.rename: /etc/hosts: absolute paths are refused: scripts reach only the game root"},
        {"return io.open('a\\0b')", "io.open: a: a name may not hold a zero byte"},
    };
    root.Write("keep.txt", "kept");
    std::vector<std::string> calls;
    Strings expected;
    for (const Refusal& c : cases) {
        calls.push_back(c.call);
        expected.push_back(std::string("error|") + c.message);
    }
    EXPECT_EQ(Run(calls), expected);
    EXPECT_EQ(root.Read("keep.txt"), "kept");
}

TEST_F(ScriptFileLibraryTest, NamesResolveInAnyCaseUnderTheRoot) {
    root.Write("Data/Notes/Read.TXT", "first\nsecond\n");
    root.Write("Data/Notes/Gone.txt", "x");
    root.Write("Data/Notes/Move.txt", "moved");
    root.Write("Data/Notes/code.lua", "return 6 * 7");
    const Strings got = Run(
        {"local f = io.open('data\\\\NOTES\\\\read.txt') local t = f:read('*a') f:close() return t",
         "local n = 0 for line in io.lines('DATA/notes/READ.txt') do n = n + 1 end return n",
         "io.input('data/notes/read.txt') local l = io.read('*l') io.input():close() return l",
         "io.output('data/notes/written.txt') io.write('out') io.output():close() return 'done'",
         "local f = io.open('DATA/NOTES/new.txt', 'w') f:write('new') f:close() return 'done'",
         "return os.remove('data/notes/GONE.TXT')", "return os.rename('data/notes/move.txt', 'DATA/NOTES/moved.txt')",
         "return dofile('data/notes/CODE.lua')", "return loadfile('Data/Notes/code.LUA')()",
         "return select(2, io.open('data/notes/none.txt'))", "return select(2, loadfile('data/notes/none.lua'))"});
    const std::string missing = "No such file or directory";
    EXPECT_EQ(got, (Strings{"ok|first\nsecond\n", "ok|2", "ok|first", "ok|done", "ok|done", "ok|true", "ok|true",
                            "ok|42", "ok|42", "ok|data/notes/none.txt: " + missing,
                            "ok|cannot open data/notes/none.lua: " + missing}));
    // Written into the existing folder of another case, not a second one.
    EXPECT_EQ(root.Read("Data/Notes/written.txt"), "out");
    EXPECT_EQ(root.Read("Data/Notes/new.txt"), "new");
    EXPECT_EQ(root.Read("Data/Notes/moved.txt"), "moved");
    EXPECT_FALSE(root.Exists("Data/Notes/Gone.txt"));
    EXPECT_FALSE(root.Exists("Data/Notes/Move.txt"));
    EXPECT_FALSE(root.Exists("DATA"));
    // The path layer sees what the script made at once.
    EXPECT_TRUE(Platform::GamePaths().Exists("data/notes/new.txt"));
    EXPECT_TRUE(Platform::GamePaths().Exists("data/notes/moved.txt"));
}

TEST_F(ScriptFileLibraryTest, LinksLeadingOutOfTheRootAreRefused) {
    kxtest::TempDir outside;
    outside.Write("secret.txt", "secret");
    ASSERT_EQ(::symlink((outside.Path() + "/secret.txt").c_str(), (root.Path() + "/secret.txt").c_str()), 0);
    ASSERT_EQ(::symlink(outside.Path().c_str(), (root.Path() + "/Away").c_str()), 0);
    root.Write("inside.txt", "inside");
    ASSERT_EQ(::symlink((root.Path() + "/inside.txt").c_str(), (root.Path() + "/near.txt").c_str()), 0);
    Platform::GamePaths().Refresh();
    EXPECT_EQ(Run({"return io.open('secret.txt')", "return io.open('away/new.txt', 'w')",
                   "return io.open('NEAR.txt'):read('*a')"}),
              (Strings{"error|io.open: secret.txt: leads outside the game root",
                       "error|io.open: away/new.txt: leads outside the game root", "ok|inside"}));
    EXPECT_FALSE(outside.Exists("new.txt"));
}

TEST_F(ScriptFileLibraryTest, SpecialFilesAnswerNilInsteadOfHoldingTheGame) {
    root.MakeDir("Folder");
    ASSERT_EQ(::mkfifo((root.Path() + "/pipe").c_str(), 0600), 0);
    Platform::GamePaths().Refresh();
    EXPECT_EQ(Run({"return select(2, io.open('folder'))", "return select(2, io.open('pipe', 'w'))",
                   "return io.lines('pipe')"}),
              (Strings{"ok|folder: a folder, not a regular file", "ok|pipe: a FIFO, not a regular file",
                       "error|io.lines: pipe: a FIFO, not a regular file"}));
}

TEST_F(ScriptFileLibraryTest, ProgramsCannotBeRunAndHarmlessOsFunctionsStay) {
    EXPECT_EQ(
        Run({"return type(os.execute)", "return type(io.popen)", "return type(os.tmpname)",
             "local f, why, where = loadlib('/lib/libc.so.6', 'system') return tostring(f) .. ', ' .. why .. ', ' "
             ".. where",
             "return type(package)", "return type(os.getenv('PATH'))", "return type(os.time())",
             "return type(os.clock())", "return os.date('%Y', 0)", "return tostring(os.setlocale('de_DE.UTF-8'))",
             "return os.setlocale()", "return os.setlocale('C')"}),
        (Strings{"ok|nil", "ok|nil", "ok|nil",
                 "ok|nil, loadlib: native libraries are refused: scripts run only Lua code, absent", "ok|nil",
                 "ok|string", "ok|number", "ok|number", "ok|1970", "ok|nil", "ok|C", "ok|C"}));
}

TEST_F(ScriptFileLibraryTest, ExitEndsEveryTaskAndTheScriptWithoutAnError) {
    auto other = Make("other", "while true do Report('other') Update() end");
    kernel.AddTask(CPSmartPtr<IPTask>(other));
    auto quitter = Make("quitter", "Update() pcall(os.exit, 1) Report('after exit') Update() Report('later')");
    kernel.AddTask(CPSmartPtr<IPTask>(quitter));
    Pass(2);
    // A task started after the exit (as while the game loads) ends too: the quit is posted.
    auto late = Make("late", "while true do Report('late') Update() end");
    kernel.AddTask(CPSmartPtr<IPTask>(late));
    // The kernel ends every task: the loop runs out and the application shuts down as after "Quit".
    Pass(2);
    EXPECT_FALSE(InKernel(other));
    EXPECT_FALSE(InKernel(quitter));
    EXPECT_FALSE(InKernel(late));
    EXPECT_EQ(std::count(Reports().begin(), Reports().end(), "after exit"), 0);
    EXPECT_EQ(std::count(Reports().begin(), Reports().end(), "later"), 0);
    EXPECT_EQ(std::count(Reports().begin(), Reports().end(), "late"), 0);
    EXPECT_TRUE(LogHas("Script \"quitter\" ended the game (os.exit)"));
    EXPECT_FALSE(LogHas("Script Error"));
}

} // namespace
