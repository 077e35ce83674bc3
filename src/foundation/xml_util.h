#pragma once
// Thin helpers over libxml2: read a file or a text into a tree, walk it, find elements, read
// typed attributes; XmlTreeWriter builds a document element by element and saves it. Texts are
// UTF-8. Nodes and documents are libxml2's own; libxml2 itself is loaded on first use
// (foundation/xml_library.h) and every read or write fails when it cannot be.

#include "foundation/text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace XmlUtil {

// Root element of the parsed document, or null; the caller frees it with FreeNodeDocument.
// A file that cannot be read also prints "Error: Cannot read file PATH" on the standard output
// (or, when libxml2 cannot be loaded, the reason FbxXmlLoadError gives).
xmlNodePtr ReadFile(const char* path, int options, xmlParserCtxtPtr context = nullptr);
// The document of a regular file, or null (a FIFO or a device is refused without waiting on
// it). The bytes are parsed as they are on disk: libxml2's own
// file reading would inflate compressed files, so a few bytes could ask for any amount of memory.
xmlDocPtr ReadDocumentFile(const char* path, int options, xmlParserCtxtPtr context = nullptr);
xmlNodePtr ReadMemory(const char* text, int options, xmlParserCtxtPtr context = nullptr);
void FreeDocument(xmlDocPtr document);
void FreeNodeDocument(xmlNodePtr node);

// Returns true to walk the node's children too.
using Visitor = bool (*)(xmlNodePtr node, void* userData);
// Pre-order, depth-first walk of node and its descendants. Entity references are leaves: their
// shared replacement content is never walked, however often it is referenced.
void WalkNodes(xmlNodePtr node, Visitor visitor, void* userData);

xmlNodePtr FindChildElement(xmlNodePtr node, const char* name);
// node itself when it is an element of that name, else its first such child.
xmlNodePtr FindElement(xmlNodePtr node, const char* name);
bool IsNamed(xmlNodePtr node, const char* name);

bool HasAttribute(xmlNodePtr element, const char* name);
// The default (or "" for a null default) when the attribute is absent.
FbxText GetAttributeText(xmlNodePtr element, const char* name, const char* defaultValue);
// Leading integer of the value ("12abc" is 12); the default when absent or unreadable.
int GetAttributeInt(xmlNodePtr element, const char* name, int defaultValue);
float GetAttributeFloat(xmlNodePtr element, const char* name, float defaultValue);
// true/on/yes/enabled and false/off/no/disabled in any case; the default otherwise.
bool GetAttributeBool(xmlNodePtr element, const char* name, bool defaultValue);
bool SetAttribute(xmlNodePtr element, const char* name, const char* value);

// The text a node holds (an element's text and CDATA, depth first, or a text node's own), as
// libxml2's content calls give it, entity references replaced by their content, but within a
// budget: every node visited spends one unit of budget and every byte copied one more. A text
// that would overspend it is refused: false, out empty. A few bytes of entity declarations
// could otherwise stand for any amount of text.
[[nodiscard]] bool GetContentWithin(xmlNodePtr node, FbxText& out, size_t& budget);
// An attribute's value in the same way (a default the document type gives counts); present
// tells whether the element has it. False only when refused.
[[nodiscard]] bool GetAttributeWithin(xmlNodePtr element, const char* name, FbxText& out, bool& present,
                                      size_t& budget);

// Prints "Error: ", the formatted message and a line end on the standard output.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace XmlUtil

// Builds one document. The first failure sticks: afterwards every operation does nothing and
// returns false, and the document cannot be saved.
class XmlTreeWriter {
public:
    // Null only when the record itself cannot be allocated; check IsOk for the document.
    static XmlTreeWriter* Create();
    static void Destroy(XmlTreeWriter* writer);

    bool IsOk() const { return ok_; }
    // Adds an element (the first one becomes the root) and makes it the current element.
    bool BeginElement(const char* name);
    bool EndElement();
    // Adds an element holding text under the current element, without making it current.
    bool AddTextElement(const char* name, const char* text);
    bool AddText(const char* text);
    bool SetAttribute(const char* name, const char* value);
    bool SetRoot(xmlNodePtr node);
    // Saves in UTF-8 with indentation; true when bytes were written and the file was closed
    // without error.
    bool Save(const char* path);

    // Adds an element with optional text under the current element (or the root, or as the
    // root); the new node goes to *outNode when asked.
    bool AddElement(const char* name, const char* text, xmlNodePtr* outNode);

    xmlDocPtr GetDocument() const { return document_; }

private:
    XmlTreeWriter() = default;
    ~XmlTreeWriter();
    XmlTreeWriter(const XmlTreeWriter&) = delete;
    XmlTreeWriter& operator=(const XmlTreeWriter&) = delete;

    xmlNodePtr Current() const { return depth_ ? stack_[depth_ - 1] : nullptr; }
    bool Push(xmlNodePtr node);

    xmlDocPtr document_ = nullptr;
    xmlNodePtr root_ = nullptr;
    xmlNodePtr* stack_ = nullptr;
    size_t depth_ = 0;
    size_t capacity_ = 0;
    bool ok_ = false;
};
