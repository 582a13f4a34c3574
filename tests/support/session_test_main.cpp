// The main() of test programs that need a desktop session: a Secret Service, private XDG directories.
// Every test process runs in a session of its own (scripts/with-test-session: its own bus, an unlocked
// gnome-keyring and its own HOME), started here by re-running the program inside it, so tests that use
// the same secret items or files can run in parallel and nothing lands in the real home.
//
// A ctest entry that sets QUENVAREL_OWN_TEST_SESSION=1 itself runs in the environment it was given (a
// dead session bus, for instance).

#include <QCoreApplication>
#ifdef QUENVAREL_TEST_GUI_APPLICATION
#include <QGuiApplication>
#endif
#include <climits>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void runInOwnTestSession(const std::vector<std::string>& originalArguments) {
    char self[PATH_MAX] = {};
    if (::readlink("/proc/self/exe", self, sizeof self - 1) < 0) {
        std::perror("readlink /proc/self/exe");
        std::exit(1);
    }
    std::vector<char*> arguments{const_cast<char*>(QUENVAREL_TEST_SESSION_SCRIPT), self};
    for (std::size_t i = 1; i < originalArguments.size(); ++i) {
        arguments.push_back(const_cast<char*>(originalArguments[i].c_str()));
    }
    arguments.push_back(nullptr);
    ::unsetenv("QUENVAREL_TEST_SESSION"); // a session of this process's own, even inside another one
    ::setenv("QUENVAREL_OWN_TEST_SESSION", "1", 1);
    ::execv(QUENVAREL_TEST_SESSION_SCRIPT, arguments.data());
    std::perror("exec " QUENVAREL_TEST_SESSION_SCRIPT);
    std::exit(1);
}

} // namespace

// Under AddressSanitizer: GLib (built without frame pointers) is unwound with the slow unwinder so its
// allocations are attributed, and GLib's bookkeeping that LeakSanitizer reports at exit (weak references,
// the prompt object libsecret keeps for an unlock prompt) is not taken for leaks of ours.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}
extern "C" const char* __lsan_default_suppressions() {
    return "leak:g_weak_ref_set\nleak:_secret_prompt_instance\n";
}

int main(int argc, char** argv) {
    const std::vector<std::string> originalArguments(argv, argv + argc); // before gtest takes its flags out
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (discovery at build time) needs no session.
    if (qgetenv("QUENVAREL_OWN_TEST_SESSION") != "1" && !GTEST_FLAG_GET(list_tests)) {
        runInOwnTestSession(originalArguments);
    }
#ifdef QUENVAREL_TEST_GUI_APPLICATION
    // Windows without a display: drawn offscreen, unless the caller chose a platform (Xvfb).
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
#else
    QCoreApplication application(argc, argv);
#endif
    return RUN_ALL_TESTS();
}
