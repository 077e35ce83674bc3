#pragma once
// FbxContainerTemplate: a container's template file (XML, read only) with its name, path,
// package and version, and the list of templates it extends.
//
// Template files come from outside: they are parsed without network access, without loading
// a DTD and without expanding entities.

#include "foundation/dyn_array.h"
#include "foundation/text.h"
#include "object/object.h"
#include "object/property_ref.h"

struct _xmlDoc;
struct _xmlNode;

class FbxContainerTemplate : public FbxObject {
    FBX_OBJECT_DECLARE(FbxContainerTemplate, FbxObject)
public:
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

    // Drops the previous document, parses the file and keeps the new document (none when the
    // file cannot be read or parsed), then appends one new text (owned by the caller, made with
    // FbxNew) per "extends" element of every "template" under the root "templates". The list
    // is not emptied first; a bad file leaves it unchanged.
    void ParseTemplateFile(const char* path, FbxDynArray<FbxText*>& extendsList);
    // The same for a template's bytes held in memory.
    void ParseTemplateBytes(const void* bytes, size_t size, FbxDynArray<FbxText*>& extendsList);

    void AddExtendTemplatePath(const char* path);
    // The entry's text; null when the index is out of range.
    const FbxText* ExtendTemplatePathAt(int32_t index) const;
    int32_t ExtendTemplateCount() const { return extends_.GetCount(); }
    void ClearExtendTemplatePath();

    bool HasParsedDocument() const { return document_ != nullptr; }

    FbxPropertyT<FbxText> ContainerTemplateName;
    FbxPropertyT<FbxText> ContainerTemplatePath;
    FbxPropertyT<FbxText> ContainerTemplatePackageName;
    FbxPropertyT<FbxText> ContainerTemplateVersion;

protected:
    FbxContainerTemplate(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}
    ~FbxContainerTemplate() override { Release(); }

private:
    void Release();
    // Appends the "extends" names of the parsed document (nothing without one).
    void ListExtends(FbxDynArray<FbxText*>& extendsList) const;

    _xmlDoc* document_ = nullptr;
    FbxDynArray<FbxText*> extends_;
};

// The node's text content; empty for a null node.
FbxText XmlNodeContent(_xmlNode* node);
// The attribute's value; empty when the node or name is null or the attribute is missing.
FbxText XmlNodeAttribute(_xmlNode* node, const char* name);
