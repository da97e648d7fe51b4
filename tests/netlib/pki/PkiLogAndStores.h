// A log that keeps its lines as text, and the user's certificate stores in a
// fresh folder: what the signed-data, PKCS#7 and repository tests share.
#pragma once
#include "TestUtil.h"

#include "netlib/base/LogBase.h"
#include "netlib/pki/CertStore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace pkitest {

class Lines : public LogBase {
public:
    std::string text;
    bool logError(const char *t) override { return add("E:", t); }
    bool logInfo(const char *t) override { return add("I:", t); }
    bool logData(const char *n, const char *v) override { return add(std::string("D:") + n + "=", v); }
    bool enterContext(const char *n, bool) override { return add("C:", n); }
    bool has(const std::string &s) const { return text.find(s) != std::string::npos; }

private:
    bool add(const std::string &k, const char *v)
    {
        text += k + (v ? v : "") + "\n";
        return true;
    }
};

// Points the user's data folder (and so the user stores) at a fresh folder
// for the life of the object.
class UserStores {
public:
    UserStores()
    {
        const char *old = std::getenv("XDG_DATA_HOME");
        m_had = old != nullptr;
        m_saved = old ? old : "";
        ::setenv("XDG_DATA_HOME", m_home.path().c_str(), 1);
    }
    ~UserStores()
    {
        if (m_had)
            ::setenv("XDG_DATA_HOME", m_saved.c_str(), 1);
        else
            ::unsetenv("XDG_DATA_HOME");
    }
    UserStores(const UserStores &) = delete;
    UserStores &operator=(const UserStores &) = delete;

    CertStore open(const char *name)
    {
        CertStore s;
        EXPECT_TRUE(s.openUser(name));
        return s;
    }
    void add(const char *store, const std::string &der)
    {
        CertStore s;
        ASSERT_TRUE(s.openUser(store));
        ASSERT_TRUE(s.addCertificate(der));
    }
    std::string home() const { return m_home.path().string(); }

private:
    qbtest::TempDir m_home;
    bool m_had = false;
    std::string m_saved;
};

} // namespace pkitest
