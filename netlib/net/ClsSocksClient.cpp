/*
 * Wipes the SOCKS and HTTP proxy passwords when their settings objects are destroyed, and hands
 * out the SOCKS texts in ANSI form.
 */
#include "netlib/net/ClsSocksClient.h"

ClsSocksClient::~ClsSocksClient() { m_socksPassword.secureClear(); }

void ClsSocksClient::getSocksHostname(StringBuffer &out) { out.setString(m_socksHostname.getAnsi()); }
void ClsSocksClient::getSocksUsername(StringBuffer &out) { out.setString(m_socksLogin.getAnsi()); }
void ClsSocksClient::getSocksPassword(StringBuffer &out) { out.setString(m_socksPassword.getAnsi()); }

ClsHttpProxyClient::~ClsHttpProxyClient() { m_password.secureClear(); }
