// ClsSocksClient and ClsHttpProxyClient: the proxy settings that a connect
// consults, kept by the socket facade (and the HTTP client) as bases. They
// only hold texts and numbers; the handshakes that use them live in
// ProxyConnect.h.
#pragma once
#include "netlib/base/StringBuffer.h"
#include "netlib/base/XString.h"

#include <cstdint>

class ClsSocksClient {
public:
    virtual ~ClsSocksClient();

    // 0: no SOCKS proxy; 4 or 5 select the handshake.
    void put_SocksVersion(int v) { m_socksVersion = v; }
    int get_SocksVersion() const { return m_socksVersion; }
    void put_SocksPort(int port) { m_socksPort = port; }
    int get_SocksPort() const { return m_socksPort; }
    void put_SocksHostname(const char *utf8) { m_socksHostname.setFromUtf8(utf8); }
    void put_SocksUsername(const char *utf8) { m_socksLogin.setFromUtf8(utf8); }
    void put_SocksPassword(const char *utf8) { m_socksPassword.setFromUtf8(utf8); }

    // The ANSI texts, replacing out.
    void getSocksHostname(StringBuffer &out);
    void getSocksUsername(StringBuffer &out);
    void getSocksPassword(StringBuffer &out);

protected:
    int m_socksPort = 1080;
    int m_socksVersion = 0;
    XString m_socksLogin;
    XString m_socksPassword;
    XString m_socksHostname;
};

class ClsHttpProxyClient {
public:
    virtual ~ClsHttpProxyClient();

    void put_HttpProxyAuthMethod(const char *utf8) { m_authMethod.setFromUtf8(utf8); }
    void put_HttpProxyUsername(const char *utf8) { m_login.setFromUtf8(utf8); }
    void put_HttpProxyPassword(const char *utf8) { m_password.setFromUtf8(utf8); }
    void put_HttpProxyDomain(const char *utf8) { m_domain.setFromUtf8(utf8); }
    void put_HttpProxyHostname(const char *utf8) { m_hostname.setFromUtf8(utf8); }
    void put_HttpProxyPort(int port) { m_port = port; }

    bool isProxyConfigured() const { return !m_hostname.isEmpty() && m_port != 0; }
    // Each replaces out with a copy of the field.
    void getAuthMethod(XString &out) { out.copyFrom(m_authMethod); }
    void getUsername(XString &out) { out.copyFrom(m_login); }
    void getPassword(XString &out) { out.copyFrom(m_password); }
    void getDomain(XString &out) { out.copyFrom(m_domain); }
    void getHostname(XString &out) { out.copyFrom(m_hostname); }
    int getPort() const { return m_port; }
    // For a caller whose first CONNECT already carries the Basic login when
    // it has one (the HTTP engine): a 407 that asks for no NTLM is then the
    // proxy's last word, not a reason to send the same request again.
    void setOneBasicAttempt(bool one) { m_oneBasicAttempt = one; }
    bool oneBasicAttempt() const { return m_oneBasicAttempt; }
    // Status of the proxy's last answer to a CONNECT; 0 when none came.
    void setLastStatus(int status) { m_lastStatus = status; }
    int lastStatus() const { return m_lastStatus; }

protected:
    XString m_authMethod;
    XString m_login;
    XString m_password;
    XString m_domain;
    XString m_hostname;
    int m_port = 80;
    bool m_oneBasicAttempt = false;
    int m_lastStatus = 0;
};
