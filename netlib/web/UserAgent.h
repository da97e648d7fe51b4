// The browser identity of an HTTP request, in parts. A request builds one with
// these defaults; the text actually sent is the User-Agent setting of the
// HTTP settings, so nothing reads this object today.
#pragma once
#include "netlib/base/StringBuffer.h"

class UserAgent {
public:
    UserAgent();
    virtual ~UserAgent() = default;
    UserAgent(const UserAgent &) = delete;
    UserAgent &operator=(const UserAgent &) = delete;

    StringBuffer fullText;
    StringBuffer product;
    StringBuffer version;
    StringBuffer part1;
    StringBuffer part2;
};
