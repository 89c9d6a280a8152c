// The program the runner's tests run: four cases, the third of which ends the program the way
// KX_DYING_CASE says (SIGSEGV when it says nothing), hangs, or leaks. It is no test of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string Way() {
    const char* way = std::getenv("KX_DYING_CASE");
    return way && *way ? way : "segv";
}

// Ends the program after its summary with a status of its own, as a check at its exit would.
void FailTheEnd() { ::_exit(23); }

// Where the leaked block was held until the case let go of it.
int* volatile g_leaked = nullptr;

TEST(Dying, Passes) { SUCCEED(); }

TEST(Dying, FailsBeforeTheDeath) { ADD_FAILURE() << "the failure before the death"; }

TEST(Dying, Dies) {
    const std::string way = Way();
    if (way == "segv") std::raise(SIGSEGV);
    if (way == "abort") std::abort();
    if (way == "exit") std::exit(0); // no summary
    if (way == "at_exit") std::atexit(FailTheEnd);
    if (way == "hang") std::this_thread::sleep_for(std::chrono::minutes(10));
    if (way == "leak") {
        // Nothing holds the block at the program's end: the leak checker of a sanitizer build
        // reports it once the summary is out.
        g_leaked = new int[37];
        g_leaked = nullptr;
    }
}

TEST(Dying, FailsAfterTheDeath) { ADD_FAILURE() << "the failure after the death"; }

} // namespace
