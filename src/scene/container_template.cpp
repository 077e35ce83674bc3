/*
 * Reads a container template's XML through libxml2 and extracts the names of the templates it
 * extends. Both parse calls drop the previous document, parse with the same options and hand over
 * to ListExtends, which walks the tree held in document_. Parsing writes to the caller's list and
 * not to extends_, which AddExtendTemplatePath fills. The object owns the document and the texts
 * in extends_, and Release frees both.
 */
#include "scene/container_template.h"

#include "foundation/memory.h"
#include "foundation/xml_library.h"
#include "foundation/xml_util.h"
#include "scene/property_table_builder.h"

#include <climits>
#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxContainerTemplate);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kMember = FbxPropertyFlags::FlagClassDefined;

// ConstructProperties picks refs by these values, so they must follow the row order of kRows.
enum Row : int32_t { NameRow, PathRow, PackageRow, VersionRow, RowCount };

const FbxPropertyRow kRows[RowCount] = {
    {"containerTemplateName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"containerTemplatePath", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"containerTemplatePackageName", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
    {"containerTemplateVersion", -1, Type::KString, Kind::Text, {}, "", kMember, nullptr},
};

// No network, no DTD, no entity substitution (XML_PARSE_NOENT is deliberately absent), no
// messages on the console.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

const xmlChar* X(const char* text) { return reinterpret_cast<const xmlChar*>(text); }

bool IsElement(xmlNodePtr node, const char* name)
{
    return node && node->type == XML_ELEMENT_NODE && node->name && FbxXml()->StrCmp(node->name, X(name)) == 0;
}

// Takes over value, which libxml2 allocated for the caller, and frees it only after the text has
// been built from it. Null, as for a missing attribute, gives an empty text.
FbxText FromXml(xmlChar* value)
{
    FbxText text(value ? reinterpret_cast<const char*>(value) : "");
    if (value)
        FbxXml()->Free(value);
    return text;
}

} // namespace

FbxText XmlNodeContent(_xmlNode* node)
{
    return node ? FromXml(FbxXml()->NodeGetContent(node)) : FbxText();
}

FbxText XmlNodeAttribute(_xmlNode* node, const char* name)
{
    return node && name ? FromXml(FbxXml()->GetProp(node, X(name))) : FbxText();
}

void FbxContainerTemplate::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ContainerTemplateName = FbxPropertyT<FbxText>(refs[NameRow]);
    ContainerTemplatePath = FbxPropertyT<FbxText>(refs[PathRow]);
    ContainerTemplatePackageName = FbxPropertyT<FbxText>(refs[PackageRow]);
    ContainerTemplateVersion = FbxPropertyT<FbxText>(refs[VersionRow]);
}

void FbxContainerTemplate::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    // The object starts without a document even when built from a source, so a tree is not shared
    // and then freed twice.
    document_ = nullptr;
}

void FbxContainerTemplate::Destruct(bool recursive)
{
    Release();
    FbxObject::Destruct(recursive);
}

// Can run twice, from Destruct and again from the destructor; nulling document_ and emptying the
// list leaves the second run nothing to free.
void FbxContainerTemplate::Release()
{
    if (document_) {
        FbxXml()->FreeDoc(document_);
        document_ = nullptr;
    }
    ClearExtendTemplatePath();
}

void FbxContainerTemplate::ParseTemplateFile(const char* path, FbxDynArray<FbxText*>& extendsList)
{
    // The old document goes before the path is checked, so a null path also ends with no document.
    if (document_) {
        FbxXml()->FreeDoc(document_);
        document_ = nullptr;
    }
    if (!path)
        return;
    document_ = XmlUtil::ReadDocumentFile(path, kParseOptions);
    ListExtends(extendsList);
}

void FbxContainerTemplate::ParseTemplateBytes(const void* bytes, size_t size, FbxDynArray<FbxText*>& extendsList)
{
    if (document_) {
        FbxXml()->FreeDoc(document_);
        document_ = nullptr;
    }
    const FbxXmlLibrary* xml = FbxXml();
    // ReadMemory takes its size as an int, so a larger size is refused before the cast could
    // change it.
    if (!bytes || size == 0 || size > size_t(INT_MAX) || !xml)
        return;
    document_ = xml->ReadMemory(static_cast<const char*>(bytes), int(size), nullptr, nullptr, kParseOptions);
    ListExtends(extendsList);
}

void FbxContainerTemplate::ListExtends(FbxDynArray<FbxText*>& extendsList) const
{
    xmlNodePtr root = document_ ? FbxXml()->DocGetRootElement(document_) : nullptr;
    // A failed parse leaves here too: root is then null, which IsElement rejects, and the list
    // stays as it was.
    if (!IsElement(root, "templates"))
        return;
    for (xmlNodePtr item = root->children; item; item = item->next) {
        // Siblings also include whitespace text and comments, so each level checks the node type
        // before using its name.
        if (!IsElement(item, "template"))
            continue;
        for (xmlNodePtr child = item->children; child; child = child->next) {
            if (!IsElement(child, "extends"))
                continue;
            // An "extends" element without the attribute still adds an entry, an empty text.
            FbxText* text = FbxNew<FbxText>(XmlNodeAttribute(child, "template"));
            // A negative result means the list did not take the pointer, so the text has no other
            // owner and is deleted here.
            if (text && extendsList.Add(text) < 0)
                FbxDelete(text);
        }
    }
}

void FbxContainerTemplate::AddExtendTemplatePath(const char* path)
{
    FbxText* text = FbxNew<FbxText>(path ? path : "");
    if (text && extends_.Add(text) < 0)
        FbxDelete(text);
}

const FbxText* FbxContainerTemplate::ExtendTemplatePathAt(int32_t index) const
{
    return index >= 0 && index < extends_.GetCount() ? extends_[index] : nullptr;
}

void FbxContainerTemplate::ClearExtendTemplatePath()
{
    for (FbxText* text : extends_)
        FbxDelete(text);
    extends_.ArrayFree();
}
