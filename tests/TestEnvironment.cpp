// Linked into every test program: the environment the tests expect, also when a
// program is started by hand or from a build folder outside the checkout. Values
// already set by the caller win.
#include <cstdlib>

namespace {
struct TestEnvironment {
    TestEnvironment()
    {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("QUENBROOK_HOME", QB_SOURCE_DIR "/data", 0);
        setenv("QB_QBTOOL", QB_QBTOOL, 0);
    }
} s_environment;
} // namespace
