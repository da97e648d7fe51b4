// Linked into every test program: the environment the tests expect, also when a
// program is started by hand or from a build folder outside the checkout. Values
// already set by the caller win, except the locale, which is pinned (to the
// user's locale QB_TEST_LOCALE names, when it names one), and the home
// folder, which is never the user's.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <langinfo.h>
#include <locale.h>
#include <string>
#include <unistd.h>

#include "TestLocale.h"

namespace {
// A run of the tests under a user's own locale (QB_TEST_LOCALE=de_DE.UTF-8,
// tr_TR.UTF-8; CMake's qb_locale_runs): the program takes it as a user's
// desktop gives it. A machine without the locale installed has it made by
// tests/support/make_test_locales.sh in QB_TEST_LOCALE_DIR, named here in
// LOCPATH for this program and every program it starts. A locale the C library
// cannot load would leave the run in the "C" locale, passing for nothing: the
// program stops instead, and also when the locale writes numbers with a '.'.
void takeTestLocale(const char *name)
{
    const bool loadable = qbtest::makeLocaleLoadable(name);
    unsetenv("LANGUAGE");
    unsetenv("LC_MESSAGES");
    setenv("LANG", name, 1);
    setenv("LC_ALL", name, 1);
    setenv("QB_TEST_OWN_LOCALE", "1", 1);
    locale_t l = loadable ? newlocale(LC_ALL_MASK, name, locale_t(0)) : locale_t(0);
    if (!l) {
        std::fprintf(stderr, "test environment: the C library cannot load the locale %s (LOCPATH=%s)\n", name,
                     getenv("LOCPATH") ? getenv("LOCPATH") : "");
        _exit(1);
    }
    const std::string radix = nl_langinfo_l(RADIXCHAR, l);
    freelocale(l);
    if (radix != ",") {
        std::fprintf(stderr, "test environment: the locale %s writes \"%s\" before the decimals, not \",\"\n", name,
                     radix.c_str());
        _exit(1);
    }
    // As every Qt application does on its start; code that runs before one is
    // made (or in a test without one) sees the user's locale too.
    std::setlocale(LC_ALL, "");
}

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
        if (const char *name = getenv("QB_TEST_LOCALE"); name && *name) {
            takeTestLocale(name);
        } else if (!getenv("QB_TEST_OWN_LOCALE")) {
            unsetenv("LC_ALL");
            unsetenv("LC_MESSAGES");
            unsetenv("LANGUAGE");
            setenv("LANG", "C.UTF-8", 1);
        }
        // Settings, the documents folder and the orders in it belong to the
        // test program, not to whoever runs it: a test that forgets to give
        // itself a home would otherwise write the user's settings (a key's
        // name stored as the orders folder once did), and every later test
        // and start of the program would read them. Fixtures that set a home
        // of their own still do; programs a test starts inherit this one.
        if (!getenv("QB_TEST_HOME")) {
            const char *tmp = getenv("TMPDIR");
            std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qbtest-home-XXXXXX";
            if (mkdtemp(pattern.data())) {
                m_home = pattern;
                m_owner = getpid();
                setenv("QB_TEST_HOME", m_home.c_str(), 1);
                setenv("HOME", m_home.c_str(), 1);
                setenv("XDG_CONFIG_HOME", (m_home + "/.config").c_str(), 1);
                setenv("XDG_DATA_HOME", (m_home + "/.local/share").c_str(), 1);
            }
        }
    }
    ~TestEnvironment()
    {
        // A forked child that exits must not take its parent's home with it.
        if (m_home.empty() || getpid() != m_owner)
            return;
        std::error_code ignored;
        std::filesystem::remove_all(m_home, ignored);
    }
    std::string m_home;
    pid_t m_owner = 0;
} s_environment;
} // namespace
