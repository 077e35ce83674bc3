/*
 * Reads XML through the libxml2 table, looks into the resulting tree, and builds new trees for
 * saving. Reading takes the whole file into memory, parses it and returns the root node, which
 * stands for its document until FreeNodeDocument releases both. The budgeted text functions charge
 * a counter the caller owns, so one limit can cover many calls. XmlTreeWriter keeps a stack of
 * open elements and a flag that the first failure clears. Several helpers use the table without a
 * null check, since a node exists only once libxml2 is loaded.
 */
#include "foundation/xml_util.h"

#include "foundation/dyn_array.h"
#include "foundation/file_system.h"
#include "foundation/memory.h"
#include "foundation/xml_library.h"

#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Copy of an attribute value released with libxml2's own free; null when absent.
struct AttributeValue {
    xmlChar* value = nullptr;
    AttributeValue(xmlNodePtr element, const char* name)
    {
        if (element && name)
            value = FbxXml()->GetProp(element, X(name)); // element is libxml2's: loaded
    }
    ~AttributeValue()
    {
        if (value)
            FbxXml()->Free(value);
    }
    // A copy would make two destructors free the same block.
    AttributeValue(const AttributeValue&) = delete;
    AttributeValue& operator=(const AttributeValue&) = delete;
    const char* CStr() const { return reinterpret_cast<const char*>(value); }
};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// Skips leading blanks and a '+' sign, as scanf's number conversions do; null when a '+' is not
// followed by a digit or a point.
const char* NumberStart(const char* s)
{
    while (IsBlank(*s))
        ++s;
    if (*s == '+') {
        ++s;
        // from_chars accepts no leading '+', so it is stepped over here; a second sign is refused,
        // or "+-5" would read as -5.
        if (*s == '-' || *s == '+')
            return nullptr;
    }
    return s;
}

// Folds only A to Z, whatever the locale. Words of different length part where one has its
// terminating zero and the other a letter.
bool EqualsNoCaseAscii(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        char cb = (*b >= 'A' && *b <= 'Z') ? static_cast<char>(*b - 'A' + 'a') : *b;
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

struct BoolWord {
    const char* word;
    bool value;
};
constexpr BoolWord kBoolWords[] = {
    {"true", true},   {"on", true},   {"yes", true}, {"enabled", true},
    {"false", false}, {"off", false}, {"no", false}, {"disabled", false},
};

// Spends n units of budget; false (nothing spent) when fewer are left.
bool Spend(size_t& budget, size_t n)
{
    // Compared before subtracting: budget is unsigned and would wrap round to a huge allowance.
    if (n > budget)
        return false;
    budget -= n;
    return true;
}

// Appends the texts of a sibling list and what lies below it, entity references replaced by the
// entities' parsed content. An explicit stack of sibling cursors: the depth is the file's (and
// every level spends budget).
bool AppendListWithin(xmlNodePtr first, FbxText& out, size_t& budget)
{
    FbxDynArray<xmlNodePtr> cursors;
    if (first && cursors.Add(first) < 0)
        return false;
    while (cursors.GetCount() > 0) {
        xmlNodePtr& top = cursors[cursors.GetCount() - 1];
        xmlNodePtr node = top;
        if (!node) {
            // A null cursor means this sibling list is used up; the level above resumes at the
            // sibling its own cursor already points to.
            cursors.RemoveAt(cursors.GetCount() - 1);
            continue;
        }
        // Moved on before anything is pushed, so the walk does not enter the same node again when
        // the level below ends, and top is not used after the Add.
        top = node->next;
        // Nodes without text are charged too. That bounds the loop and the cursor stack even where
        // entities nest deeply or are referenced many times over.
        if (!Spend(budget, 1))
            return false;
        xmlNodePtr below = nullptr;
        switch (node->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            if (node->content) {
                const char* text = reinterpret_cast<const char*>(node->content);
                const size_t length = std::strlen(text);
                if (!Spend(budget, length))
                    return false;
                const size_t before = out.Length();
                out.AppendCString(text);
                // A failed append shows only in the length here; a text cut short is refused, not
                // passed on.
                if (out.Length() != before + length)
                    return false;
            }
            break;
        case XML_ELEMENT_NODE:
            below = node->children;
            break;
        case XML_ENTITY_REF_NODE:
            // The reference's child is the declaration; its children are the parsed content,
            // shared by every reference.
            if (node->children && node->children->type == XML_ENTITY_DECL)
                below = node->children->children;
            break;
        default:
            break;
        }
        if (below && cursors.Add(below) < 0)
            return false;
    }
    return true;
}

} // namespace

namespace XmlUtil {

// Picks by node type what to copy, and leaves nested content to AppendListWithin. For an element
// holding the single text "abc" the cost is 5: one for the element, one for the text node and
// three for its bytes.
bool GetContentWithin(xmlNodePtr node, FbxText& out, size_t& budget)
{
    out = FbxText();
    if (!node)
        return true;
    bool ok = true;
    switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        // A text node is its own content: the walk takes it with its siblings, so it goes alone.
        const char* text = reinterpret_cast<const char*>(node->content);
        const size_t length = text ? std::strlen(text) : 0;
        ok = Spend(budget, length + 1);
        if (ok && text)
            out.AppendCString(text);
        ok = ok && out.Length() == length;
        break;
    }
    case XML_ELEMENT_NODE:
    case XML_ATTRIBUTE_NODE:
    case XML_DOCUMENT_FRAG_NODE:
        ok = Spend(budget, 1) && AppendListWithin(node->children, out, budget);
        break;
    case XML_ENTITY_REF_NODE:
        ok = Spend(budget, 1) && (!node->children || node->children->type != XML_ENTITY_DECL ||
                                  AppendListWithin(node->children->children, out, budget));
        break;
    // Other node types, such as comments, give an empty text, succeed and cost nothing.
    default:
        break;
    }
    // The partial text is dropped, but the units already spent stay spent, so a caller sharing the
    // budget cannot regain them by going on.
    if (!ok)
        out = FbxText();
    return ok;
}

// Null arguments, an absent attribute and an unavailable libxml2 all return true with present
// false. When the text is refused, present is still true, which tells the two cases apart.
bool GetAttributeWithin(xmlNodePtr element, const char* name, FbxText& out, bool& present, size_t& budget)
{
    out = FbxText();
    present = false;
    const FbxXmlLibrary* xml = FbxXml();
    xmlAttrPtr attribute = element && name && xml ? xml->HasProp(element, X(name)) : nullptr;
    if (!attribute)
        return true;
    present = true;
    // xmlHasProp can return the declaration from the document type, cast to xmlAttrPtr. The two
    // structs agree only in their leading fields, so the type is tested before anything else is
    // read.
    if (attribute->type == XML_ATTRIBUTE_DECL) {
        // A default from the document type's declarations: one plain text.
        const xmlChar* value = reinterpret_cast<xmlAttributePtr>(attribute)->defaultValue;
        const char* text = value ? reinterpret_cast<const char*>(value) : "";
        const size_t length = std::strlen(text);
        if (!Spend(budget, length + 1))
            return false;
        out.AppendCString(text);
        if (out.Length() != length) {
            out = FbxText();
            return false;
        }
        return true;
    }
    // An attribute begins with the same fields as a node, children included, so it can be read as
    // one; its value is the list of text and entity reference nodes below it.
    return GetContentWithin(reinterpret_cast<xmlNodePtr>(attribute), out, budget);
}

xmlDocPtr ReadDocumentFile(const char* path, int options, xmlParserCtxtPtr context)
{
    const FbxXmlLibrary* xml = FbxXml();
    if (!path || !xml)
        return nullptr;
    // A FIFO or a device at the name would hold the read up for ever: regular files only.
    FILE* file = FbxFileSystem::OpenRegularFile(path);
    if (!file)
        return nullptr;
    char* bytes = nullptr;
    long size = -1;
    // libxml2 takes the size as an int, hence the upper limit. A failed seek or ftell leaves bytes
    // null and ends in the same null result.
    if (std::fseek(file, 0, SEEK_END) == 0 && (size = std::ftell(file)) >= 0 && size <= INT_MAX &&
        std::fseek(file, 0, SEEK_SET) == 0) {
        // One byte is requested for an empty file, so that null bytes can only mean failure; the
        // parser then gets a length of 0.
        bytes = static_cast<char*>(FbxMemAlloc(size > 0 ? static_cast<size_t>(size) : 1));
        // A short read, as when the file shrinks meanwhile, counts as failure: a truncated text is
        // not parsed.
        if (bytes && size > 0 && std::fread(bytes, 1, static_cast<size_t>(size), file) != static_cast<size_t>(size)) {
            FbxMemFree(bytes);
            bytes = nullptr;
        }
    }
    std::fclose(file);
    if (!bytes)
        return nullptr;
    const int n = static_cast<int>(size);
    // The bytes come from memory, so path serves only as the document's URL, used in messages and
    // as the base of relative references.
    xmlDocPtr doc = context ? xml->CtxtReadMemory(context, bytes, n, path, nullptr, options)
                            : xml->ReadMemory(bytes, n, path, nullptr, options);
    FbxMemFree(bytes);
    return doc;
}

// Parses with ReadDocumentFile and keeps only the root; the document stays reachable through
// root->doc. A document without a root is freed here, because the caller would get no node to free
// it by. A null path returns null without a message.
xmlNodePtr ReadFile(const char* path, int options, xmlParserCtxtPtr context)
{
    if (!path)
        return nullptr;
    xmlDocPtr doc = ReadDocumentFile(path, options, context);
    xmlNodePtr root = doc ? FbxXml()->DocGetRootElement(doc) : nullptr;
    if (!root) {
        FreeDocument(doc);
        if (FbxXml())
            PrintError("Cannot read file %s", path);
        else
            PrintError("%s", FbxXmlLoadError());
        return nullptr;
    }
    return root;
}

// The counterpart of ReadFile for a zero-terminated text. It prints nothing on failure, so
// reporting is left to the caller.
xmlNodePtr ReadMemory(const char* text, int options, xmlParserCtxtPtr context)
{
    const FbxXmlLibrary* xml = FbxXml();
    if (!text || !xml)
        return nullptr;
    size_t n = std::strlen(text);
    if (n > INT_MAX)
        return nullptr;
    int size = static_cast<int>(n);
    xmlDocPtr doc = context ? xml->CtxtReadMemory(context, text, size, nullptr, nullptr, options)
                            : xml->ReadMemory(text, size, nullptr, nullptr, options);
    xmlNodePtr root = doc ? xml->DocGetRootElement(doc) : nullptr;
    if (!root)
        FreeDocument(doc);
    return root;
}

// Accepts null, which lets the readers call it on a failed parse as well.
void FreeDocument(xmlDocPtr document)
{
    if (document)
        FbxXml()->FreeDoc(document);
}

void FreeNodeDocument(xmlNodePtr node)
{
    if (node)
        FreeDocument(node->doc);
}

// Goes down to the first child when the visitor agrees, otherwise to the next sibling, climbing
// through parents until one has a next sibling. For a holding b and d, with c inside b, the order
// is a, b, c, d.
void WalkNodes(xmlNodePtr node, Visitor visitor, void* userData)
{
    if (!node || !visitor)
        return;
    // Iterative, so deep documents cannot exhaust the stack.
    xmlNodePtr cur = node;
    for (;;) {
        // The children, next and parent links are read after the visitor returns, so it must not
        // free the node it is given.
        bool descend = visitor(cur, userData);
        if (descend && cur->children && cur->type != XML_ENTITY_REF_NODE) {
            cur = cur->children;
            continue;
        }
        for (;;) {
            // Tested before next, or the walk would run on into the siblings of the starting node.
            if (cur == node)
                return;
            if (cur->next) {
                cur = cur->next;
                break;
            }
            cur = cur->parent;
            if (!cur)
                return;
        }
    }
}

xmlNodePtr FindChildElement(xmlNodePtr node, const char* name)
{
    // An entity reference has the shared declaration as its child, not content of its own, so it
    // is not searched.
    if (!node || !name || node->type == XML_ENTITY_REF_NODE)
        return nullptr;
    // Looks at direct children only and returns the first match in document order.
    for (xmlNodePtr c = node->children; c; c = c->next) {
        if (c->type == XML_ELEMENT_NODE && IsNamed(c, name))
            return c;
    }
    return nullptr;
}

xmlNodePtr FindElement(xmlNodePtr node, const char* name)
{
    if (node && node->type == XML_ELEMENT_NODE && IsNamed(node, name))
        return node;
    return FindChildElement(node, name);
}

bool IsNamed(xmlNodePtr node, const char* name)
{
    // Case counts, and only the local name is compared: libxml2 keeps a declared prefix in
    // node->ns, so "a" also matches x:a.
    return node && name && node->name && std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0;
}

bool HasAttribute(xmlNodePtr element, const char* name)
{
    return element && name && FbxXml()->HasProp(element, X(name)) != nullptr;
}

FbxText GetAttributeText(xmlNodePtr element, const char* name, const char* defaultValue)
{
    AttributeValue v(element, name);
    // An attribute that is present but empty gives "", not the default.
    if (v.value)
        return FbxText(v.CStr());
    return FbxText(defaultValue ? defaultValue : "");
}

// Skips blanks and a plus sign, then converts as far as the digits go: " +12abc" gives 12. A value
// beyond int, such as "99999999999", gives the default instead of being clamped.
int GetAttributeInt(xmlNodePtr element, const char* name, int defaultValue)
{
    AttributeValue v(element, name);
    if (!v.value)
        return defaultValue;
    const char* s = NumberStart(v.CStr());
    if (!s)
        return defaultValue;
    int result = 0;
    auto [end, ec] = std::from_chars(s, s + std::strlen(s), result);
    (void)end;
    return ec == std::errc() ? result : defaultValue;
}

float GetAttributeFloat(xmlNodePtr element, const char* name, float defaultValue)
{
    AttributeValue v(element, name);
    if (!v.value)
        return defaultValue;
    const char* s = NumberStart(v.CStr());
    if (!s)
        return defaultValue;
    float result = 0.0f;
    // from_chars expects a decimal point in any locale and reads fixed and exponent forms:
    // "1.5e3m" gives 1500. It knows no hexadecimal prefix, so "0x10" stops after the zero and
    // gives 0.
    auto [end, ec] = std::from_chars(s, s + std::strlen(s), result, std::chars_format::general);
    (void)end;
    return ec == std::errc() ? result : defaultValue;
}

bool GetAttributeBool(xmlNodePtr element, const char* name, bool defaultValue)
{
    AttributeValue v(element, name);
    if (!v.value)
        return defaultValue;
    // The whole value must match, with no trimming: " true" and "1" both give the default.
    for (const BoolWord& w : kBoolWords) {
        if (EqualsNoCaseAscii(v.CStr(), w.word))
            return w.value;
    }
    return defaultValue;
}

bool SetAttribute(xmlNodePtr element, const char* name, const char* value)
{
    // A null value is stored as an empty attribute rather than removing it.
    return element && name && FbxXml()->SetProp(element, X(name), X(value ? value : "")) != nullptr;
}

void PrintError(const char* format, ...)
{
    std::fputs("Error: ", stdout);
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fputs("\n", stdout);
}

} // namespace XmlUtil

// ---------------------------------------------------------------------------------------------

XmlTreeWriter* XmlTreeWriter::Create()
{
    void* p = FbxMemCalloc(1, sizeof(XmlTreeWriter));
    if (!p)
        return nullptr;
    // Built in memory from FbxMemCalloc, so it has to be released through Destroy, which runs the
    // destructor by hand and then calls FbxMemFree.
    auto* w = new (p) XmlTreeWriter();
    const FbxXmlLibrary* xml = FbxXml();
    w->document_ = xml ? xml->NewDoc(X("1.0")) : nullptr;
    // Without libxml2 or a document the writer is still returned, with ok_ false; its operations
    // then refuse, and it still has to be destroyed.
    w->ok_ = w->document_ != nullptr;
    return w;
}

void XmlTreeWriter::Destroy(XmlTreeWriter* writer)
{
    if (!writer)
        return;
    writer->~XmlTreeWriter();
    FbxMemFree(writer);
}

XmlTreeWriter::~XmlTreeWriter()
{
    // Frees the attached nodes along with the document. The stack only borrows its pointers, so
    // just the array itself is freed.
    if (document_)
        FbxXml()->FreeDoc(document_);
    FbxMemFree(stack_);
}

bool XmlTreeWriter::Push(xmlNodePtr node)
{
    if (depth_ == capacity_) {
        // Capacity goes 8, 16, 32 and so on; the check below keeps the byte count from
        // overflowing.
        size_t grown = capacity_ ? capacity_ * 2 : 8;
        if (grown > SIZE_MAX / sizeof(xmlNodePtr))
            return false;
        // Kept apart from stack_, since a failed realloc leaves the old block valid and the
        // destructor must still free it.
        void* p = FbxMemRealloc(stack_, grown * sizeof(xmlNodePtr));
        if (!p)
            return false;
        stack_ = static_cast<xmlNodePtr*>(p);
        capacity_ = grown;
    }
    stack_[depth_++] = node;
    return true;
}

// Makes the node, then links it: as the root if there is none, else under the innermost open
// element, else under the root. A failure at any step clears ok_.
bool XmlTreeWriter::AddElement(const char* name, const char* text, xmlNodePtr* outNode)
{
    if (outNode)
        *outNode = nullptr;
    if (!ok_)
        return false;
    if (!name) {
        ok_ = false;
        return false;
    }
    // ok_ holds a document, so libxml2 is loaded.
    const FbxXmlLibrary* xml = FbxXml();
    // xmlNewDocNode reads its content as XML text with entity references, so a bare ampersand has
    // to be escaped first. AddText needs no such step, as xmlNewDocText takes raw text.
    xmlChar* escaped = text ? xml->EncodeEntitiesReentrant(document_, X(text)) : nullptr;
    if (text && !escaped) {
        ok_ = false;
        return false;
    }
    xmlNodePtr node = xml->NewDocNode(document_, nullptr, X(name), escaped);
    xml->Free(escaped);
    if (!node) {
        ok_ = false;
        return false;
    }
    xmlNodePtr parent = depth_ ? Current() : root_;
    if (!root_) {
        xml->DocSetRootElement(document_, node);
        root_ = xml->DocGetRootElement(document_);
        // Checks that the document took the node; if not, nothing else owns it and it is freed
        // here.
        ok_ = root_ == node;
        if (!ok_) {
            xml->FreeNode(node);
            return false;
        }
    } else if (!xml->AddChild(parent, node)) {
        ok_ = false;
        // The node was not linked, so freeing the document later would miss it.
        xml->FreeNode(node);
        return false;
    }
    if (outNode)
        *outNode = node;
    return ok_;
}

bool XmlTreeWriter::BeginElement(const char* name)
{
    xmlNodePtr node = nullptr;
    // If the push fails, the node is already in the tree and is freed with the document.
    if (AddElement(name, nullptr, &node) && !Push(node))
        ok_ = false;
    return ok_;
}

bool XmlTreeWriter::EndElement()
{
    if (!ok_)
        return false;
    // One EndElement too many fails the writer for good. Elements still open do not prevent a
    // save.
    if (depth_ == 0)
        ok_ = false;
    else
        --depth_;
    return ok_;
}

bool XmlTreeWriter::AddTextElement(const char* name, const char* text)
{
    return AddElement(name, text, nullptr);
}

bool XmlTreeWriter::AddText(const char* text)
{
    if (!ok_)
        return false;
    const FbxXmlLibrary* xml = FbxXml();
    xmlNodePtr current = Current();
    // Needs an open element: unlike AddElement it does not fall back to the root. A null text
    // counts as failure.
    xmlNodePtr node = current && text ? xml->NewDocText(document_, X(text)) : nullptr;
    if (!node) {
        ok_ = false;
        return false;
    }
    // libxml2 may merge the new text into a preceding text node and free the new one, so node must
    // not be used after success.
    if (!xml->AddChild(current, node)) {
        xml->FreeNode(node);
        ok_ = false;
    }
    return ok_;
}

bool XmlTreeWriter::SetAttribute(const char* name, const char* value)
{
    if (!ok_)
        return false;
    // Acts on the innermost open element, not on one just added by AddTextElement; with none open
    // the writer fails.
    ok_ = XmlUtil::SetAttribute(Current(), name, value);
    return ok_;
}

bool XmlTreeWriter::SetRoot(xmlNodePtr node)
{
    if (!ok_)
        return false;
    if (!root_ && node) {
        // Links the node into the document, which frees it from then on. The stack stays empty, so
        // later elements reach this root through the fallback in AddElement.
        FbxXml()->DocSetRootElement(document_, node);
        root_ = FbxXml()->DocGetRootElement(document_);
    }
    ok_ = root_ != nullptr;
    return ok_;
}

bool XmlTreeWriter::Save(const char* path)
{
    if (!ok_ || !root_ || !path)
        return false;
    const FbxXmlLibrary* xml = FbxXml();
    // The flag belongs to the thread, not to this document, so it is put back after the save.
    // Format 1 alone would not indent while the flag is 0.
    int& indent = xml->IndentTreeOutput();
    int previous = indent;
    indent = 1;
    int written = xml->SaveFormatFileEnc(path, document_, "utf-8", 1);
    indent = previous;
    // A failed save leaves ok_ alone, so another path can be tried.
    return written > 0;
}
