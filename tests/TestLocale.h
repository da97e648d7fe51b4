// A user's own locale (de_DE.UTF-8, tr_TR.UTF-8) for a test: taken from the
// system when it has it installed, else from the folder the qb_test_locales
// fixture made it in (tests/support/make_test_locales.sh), named in LOCPATH.
#pragma once
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale.h>
#include <string>

namespace qbtest {

// The folder the fixture makes locales in: the environment's, else the build's.
inline std::string testLocaleFolder()
{
    if (const char *dir = std::getenv("QB_TEST_LOCALE_DIR"); dir && *dir)
        return dir;
#ifdef QB_TEST_LOCALE_DIR
    return QB_TEST_LOCALE_DIR;
#else
    return {};
#endif
}

// "LOCPATH=<folder> " for a command line when the locale was made there (the
// system lacks it), else "" (LOCPATH would hide the system's locales).
inline std::string locpathFor(const std::string &name)
{
    const std::string dir = testLocaleFolder();
    if (!dir.empty() && std::filesystem::exists(dir + "/" + name + "/LC_NUMERIC"))
        return "LOCPATH=" + dir + " ";
    return {};
}

// Sets LOCPATH in this process as locpathFor says; true when the C library
// can load the locale then.
inline bool makeLocaleLoadable(const std::string &name)
{
    const std::string locpath = locpathFor(name);
    if (!locpath.empty())
        setenv("LOCPATH", testLocaleFolder().c_str(), 1);
    locale_t l = newlocale(LC_ALL_MASK, name.c_str(), locale_t(0));
    if (l)
        freelocale(l);
    return l != locale_t(0);
}

// The whole process under a locale for a scope, as setlocale(LC_ALL, "")
// puts a program under its user's; the earlier one is restored after.
class ScopedLocale {
public:
    explicit ScopedLocale(const std::string &name)
    {
        if (const char *was = std::setlocale(LC_ALL, nullptr))
            m_was = was;
        m_ok = makeLocaleLoadable(name) && std::setlocale(LC_ALL, name.c_str()) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_was.c_str()); }
    ScopedLocale(const ScopedLocale &) = delete;
    ScopedLocale &operator=(const ScopedLocale &) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_was = "C";
    bool m_ok = false;
};

} // namespace qbtest
