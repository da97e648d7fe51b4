// Linked into every test program: the environment the tests expect, also when a
// program is started by hand or from a build folder outside the checkout. Values
// already set by the caller win, except the locale, which is pinned.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QUENBROOK_HOME", QB_SOURCE_DIR "/data", 0);
        setenv("QB_QBTOOL", QB_QBTOOL, 0);
        // A first start takes the desktop's language, so every test that starts
        // the designer without settings would follow the machine's locale: pin it.
        // Tests of the locale rule start programs with a locale of their own and
        // QB_TEST_OWN_LOCALE set, which keeps it.
        if (!getenv("QB_TEST_OWN_LOCALE")) {
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("LANGUAGE");
            setenv("LANG", "C.UTF-8", 1);
        }
    }
} s_environment;
} // namespace
