// ClsXml: the library's XML object, a handle that stands on one node of a
// shared TreeNode tree. Other library code reaches XML only through it.
//
// What callers must know:
// - Several handles may stand on nodes of one document; each holds one
//   reference on its node, and the document is deleted with the last handle
//   that leaves it. Handles returned by getChild, newChild and the like are
//   new objects the caller deletes.
// - Nothing is thrown: operations answer false, null, 0 or the empty text and,
//   for the public (capitalised) ones, leave their explanation in the log.
// - Each handle has its own lock; two handles on one document do not exclude
//   each other, so a document shared between threads needs the caller's lock.
// - LoadXml always parses its argument as XML text; LoadXmlFile reads a file.
// - Path expressions (evalPath): steps separated by '|', then a final action
//   ("*" content, "$" move the handle, "(name)" attribute value).
#pragma once
#include "netlib/base/ClsBase.h"
#include "netlib/base/TesvarnObject.h"

class DataBuffer;
class ExtPtrArray;
class LogBase;
class StringBuffer;
class TreeNode;
class XString;

class ClsXml : public ClsBase, public TesvarnCritSec {
public:
    ClsXml();
    ~ClsXml() override;

    // Life cycle and document.
    void releaseTree();
    bool clear();
    static ClsXml *createForNode(TreeNode *node);
    ClsXml *newHandle();
    void lockTree() { enterCriticalSection(); }
    void unlockTree() { leaveCriticalSection(); }
    bool assertHasTree();
    TreeNode *currentNode() const { return m_node; }

    // Loading and saving.
    bool LoadXml(const char *text, bool trim);
    bool LoadXmlX(XString &text, bool trim);
    bool LoadXmlFile(const char *path, bool trim);
    bool loadXmlFile(const char *path, bool trim, LogBase &log);
    bool SaveXml(XString &path);
    bool saveXml(const char *path, LogBase &log);
    bool getXmlSb(StringBuffer &out);
    bool getXmlX(XString &out);
    bool setEncoding(const char *name);

    // Tag and content of the current node.
    bool setTag(const char *tag);
    const char *getTagPtr();
    bool tagEquals(const char *text);
    const char *getContentPtr();
    bool getContentSb(StringBuffer &out);
    bool getContentX(XString &out);
    int getContentLength();
    int getContentInt();
    bool contentEquals(const char *text);
    bool setContent(const char *text);

    // Attributes of the current node.
    bool addAttribute(const char *name, const char *value);
    bool removeAttribute(const char *name);
    bool getAttrValue(const char *name, StringBuffer &out);
    int getAttrValueInt(const char *name);
    bool hasAttrWithValue(const char *name, const char *value);
    bool updateAttribute(const char *name, const char *value);
    bool updateAttributeInt(const char *name, int value);

    // Children.
    int getNumChildren();
    ClsXml *getChild(int index);
    ClsXml *getFirstChild();
    ClsXml *findChild(const char *tag);
    ClsXml *getChildWithTag(const char *tag);
    ClsXml *findChildWithAttr(const char *tag, const char *attrName, const char *pattern);
    bool hasChildWithTag(const char *tag);
    bool getChildContent(const char *tag, StringBuffer &out);
    const char *getChildContentPtr(const char *tag);
    bool childContentEquals(const char *tag, const char *text);
    bool getChildBool(const char *tag, bool &out);
    bool getChildContentBase64(const char *tag, DataBuffer &out);
    bool getChildContentQp(const char *tag, DataBuffer &out);
    ClsXml *newChild(const char *tag, const char *content);
    bool newChild2(const char *tag, const char *content);
    bool newChildBase64(const char *tag, const DataBuffer &bytes);
    bool newChildQp(const char *tag, const char *text);
    bool newChildBool(const char *tag, bool flag);
    bool addChildTree(ClsXml *other);
    bool accumulateBinaryContent(DataBuffer &out, ExtPtrArray *sideList);

    // Navigation: false and no move when the target is missing.
    bool moveToParent();
    bool moveToRoot();
    bool moveToChild(int index);
    bool moveToFirstChild();
    bool moveToNextSibling();
    bool moveToChildWithTag(const char *tag);

    // Paths.
    bool TesvarnPath(XString &path, XString &result);
    bool evalPath(const char *path, XString &result, LogBase &log);

    // Binary content: bytes, optionally raw-deflated and AES-encrypted under a
    // password, stored as base64. The reader must be given the same flags.
    bool SetBinaryContent(const DataBuffer &bytes, bool compress, bool encrypt, const char *password);
    bool setBinaryContentInner(const DataBuffer &bytes, bool compress, bool encrypt, const char *password,
                               LogBase &log);
    // False when the node is invalid or a layer cannot be undone (bad base64,
    // failed decryption, bad deflate data); out is then empty. A node without
    // content answers true and leaves out as it was.
    bool GetBinaryContent(DataBuffer &out, bool compressed, bool encrypted, const char *password);

private:
    bool valid() const;
    // Moves the handle's reference to another node of any document.
    bool moveTo(TreeNode *node);
    ClsXml *handleOn(TreeNode *node);
    ClsXml *newChildInner(const char *tag, const char *content);
    bool takeRoot(TreeNode *root);

    TreeNode *m_node = nullptr;
};
