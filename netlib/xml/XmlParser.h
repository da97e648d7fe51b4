// The library's XML reader: a small, lenient, non-validating parser that
// turns text into a TreeNode tree in one forward pass.
//
// What callers must know:
// - Bad XML is never rejected: the parser keeps what it can and logs the few
//   problems it notices ("Unclosed comment", "Failed to parse DTD", "Error in
//   closing tag", "Maximum nesting depth exceeded"). End tags close the open
//   element whatever name they carry. With several top-level elements the
//   last one completed is the root.
// - But a tag that names an attribute twice fails the parse ("Attribute
//   repeated in a tag"): which of its values a reader of the document takes
//   cannot be told. Names are compared as written, case and any prefix
//   included (namespaces are not resolved).
// - Only the five predefined entities are decoded, each reference once;
//   character references stay as written.
// - Trim mode drops whitespace around text; preserve mode keeps it.
// - Nesting is bounded (kMaxXmlDepth): a deeper element fails the parse, as
//   does memory running out; a failed parse returns no tree at all, never
//   the part read before the failure. Text is never scanned again and again (a failed search for
//   an instruction's end is remembered, entity references are decoded once per
//   text segment), so hostile input costs time in proportion to its length.
// - The root returned is new and referenced by nobody; the caller deletes it
//   (or hands it to a handle).
// - The tree keeps the text it was read from (a copy, or the file's bytes)
//   and rewrites it: texts are decoded in place, attributes packed over
//   their start tags, nodes allocated beside it; elements with no children
//   and no more than one text or their attributes are packed into their
//   parent's list. A document, its text included, costs at most about three
//   times its text while it is read, also one of tiny elements ("<a/>"); an
//   element with children still costs a node and a list header (about 70
//   bytes), so deeply nested tiny elements cost more.
#pragma once

class DataBuffer;
class LogBase;
class ParseEngine;
class TreeNode;

constexpr int kMaxXmlDepth = 10000;

// From the engine's position to its end. root gets the completed root element
// (null when the text holds none). False (root null) when memory ran out or
// the nesting went too deep.
bool parseXmlTree(ParseEngine &engine, LogBase *log, TreeNode *&root, bool trim);
bool parseXmlString(const char *text, LogBase *log, TreeNode *&root, bool trim);
// False when the file cannot be read. A document declared UTF-16 is marked
// "utf-8" afterwards, since the tree holds UTF-8.
bool parseXmlFile(const char *path, LogBase *log, TreeNode *&root, bool trim);
// The whole file, brought to UTF-8 by convertXmlBytesToUtf8.
bool loadXmlFileUtf8(const char *path, DataBuffer &out, LogBase &log);
// In place: by a byte-order mark (UTF-16 LE/BE, UTF-8), else by the encoding
// that the XML declaration names. The declaration's text is left as it was.
void convertXmlBytesToUtf8(DataBuffer &bytes, LogBase &log);
