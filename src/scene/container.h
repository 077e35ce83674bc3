#pragma once
// FbxContainer: an object that names a container template file. Each container makes its own
// FbxContainerTemplate (named like the container) on its manager; the template is neither
// connected to the container nor disposed of by it (the manager disposes of it).

#include "foundation/byte_buffer.h"
#include "object/object.h"
#include "object/property_ref.h"

class FbxContainerTemplate;

class FbxContainer : public FbxObject {
    FBX_OBJECT_DECLARE(FbxContainer, FbxObject)
public:
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;

    // Creates (or reuses a compatible) property of the data type under the object's root
    // property, with the label.
    static FbxPropertyRef CreateProperty(FbxObject* object, const char* name, const FbxPropertyType& type,
                                         const char* label);

    FbxContainerTemplate* containerTemplate = nullptr;

    // Set by a read whose record carried no template bytes: while "templatePath" still names
    // this file, a writer keeps it as a reference and embeds nothing from it (nor from the
    // templates it extends).
    void SetTemplateReferenceOnly(const char* path);
    bool IsTemplateReferenceOnly() const;

    // Template bytes a read file carried that no folder could take: index 0 the template's, i + 1
    // those of the i-th template it extends. While "templatePath" still names the path it had
    // then, a writer embeds them in place of any file. False, nothing kept, when memory fails.
    bool KeepTemplateBytes(int32_t index, FbxByteBuffer&& bytes);
    // Null when none are kept for the index, or "templatePath" changed since.
    const FbxByteBuffer* KeptTemplateBytes(int32_t index) const;

    FbxPropertyT<FbxText> TemplateName;
    FbxPropertyT<FbxText> TemplatePath;
    FbxPropertyT<FbxText> TemplateVersion;
    FbxPropertyT<FbxText> ViewName;

protected:
    FbxContainer(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    bool templateReferenceOnly_ = false;
    FbxText referenceOnlyPath_;
    std::vector<FbxByteBuffer> keptTemplates_;
    FbxText keptPath_;
};
