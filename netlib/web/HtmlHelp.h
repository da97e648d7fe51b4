// The charset an HTML or XML document declares for itself, for text replies
// whose Content-Type names none: an http-equiv content-type meta element,
// else the encoding of an XML declaration. Meta tags are first rewritten by
// cleanTag so that every attribute reads name="value".
#pragma once
#include "netlib/base/TesvarnObject.h"

class LogBase;
class StringBuffer;

class HtmlHelp : public TesvarnObject {
public:
    HtmlHelp() = default;
    ~HtmlHelp() override = default;

    // Leaves out unchanged for a null text; otherwise out receives the name
    // found (empty when none).
    static void getCharsetFromMeta(const char *text, StringBuffer &out);
    static void getCharsetFromMetaSb(const StringBuffer &text, StringBuffer &out);
    static void cleanTag(const char *tag, StringBuffer &out, LogBase *log);
    static void getAttributeValue(const char *tag, const char *name, StringBuffer &out);
};
