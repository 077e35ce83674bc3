#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/record_names.h"
#include "foundation/memory.h"
#include "io/io_settings.h"
#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_stack.h"
#include "scene/container.h"
#include "scene/container_template.h"

// ---- Animation, audio layers, containers and scene references --------------------------------

namespace {

constexpr const char* kExtractOption = "Import|AdvOptGrp|FileFormat|Fbx|ExtractEmbeddedData";
constexpr const char* kExtractFolderOption = "Import|IncludeGrp|EmbedTexture|ExtractFolder";
constexpr const char* kTemplateExtension = ".template";

// "a.b.c" names the file "c.template".
FbxText TemplateFileName(const FbxText& dottedName)
{
    const int count = dottedName.TokenCount(".");
    FbxText file = count > 0 ? dottedName.Token(count - 1, ".") : FbxText();
    file.AppendCString(kTemplateExtension);
    return file;
}

FbxText WithSeparator(const char* folder)
{
    FbxText out(folder ? folder : "");
    if (!out.IsEmpty() && out[out.Length() - 1] != '/' && out[out.Length() - 1] != '\\')
        out.AppendCString("/");
    return out;
}

// A span property the stack's "Properties70" gives a value holds it as its own: read, a value
// equal to the default would leave it none, and the stack would be written back without the
// span its file gave (and its take with the span of its keys).
void HoldListedSpansAsOwn(FbxFieldStream& s, FbxAnimStack& stack)
{
    if (!s.FindFieldInstance(fbx7::kProperties70, 0))
        return;
    if (!s.EnterBlock()) {
        s.EndField();
        return;
    }
    for (int32_t i = 0, n = s.FieldInstanceCount(fbx7::kP); i < n; ++i) {
        if (!s.FindFieldInstance(fbx7::kP, i))
            continue;
        // Name, type, data type, flags, then the value.
        const bool valued = s.ValueCount() >= 5;
        const FbxText name(s.ReadStringValue());
        s.EndField();
        if (!valued)
            continue;
        for (const char* span : kFbx7StackSpanNames) {
            if (name == span) {
                Fbx7HoldTimeAsOwn(stack.FindProperty(span));
                break;
            }
        }
    }
    s.LeaveBlock();
    s.EndField();
}

} // namespace

void Fbx7HoldTimeAsOwn(const FbxPropertyRef& property)
{
    if (!property.IsValid() || property.GetDataType().GetTypeCode() != FbxValueType::Time)
        return;
    const FbxTimeValue time = property.GetTime();
    (void)property.SetValue(&time, FbxValueType::Time, false);
}

FbxObject* Fbx7FileReader::ReadAnimationRecord(Fbx7ObjectRecord& record)
{
    using B = fbx7::ObjectBody;
    FbxObject* object =
        FindOrCreateObject(*record.row->classId, record.name, record.referenced, record.row->lookupClassName);
    if (!object)
        return nullptr;
    switch (record.row->body) {
    case B::AnimationCurve:
        if (object->Is<FbxAnimCurve>())
            (void)ReadAnimationCurve(static_cast<FbxAnimCurve*>(object));
        else
            (void)ReadPropertyBlockWithProgress(object);
        break;
    case B::Container:
        if (object->Is<FbxContainer>())
            (void)ReadContainer(static_cast<FbxContainer*>(object));
        else
            (void)ReadPropertyBlockWithProgress(object);
        break;
    case B::SceneReference:
        // Scene references belong to the manager, not to the document or its ids.
        (void)Stream()->ReadIntField(fbx7::kVersion, 100);
        (void)ReadPropertyBlockWithProgress(object);
        impl_->manager->AddSceneReference(object);
        record.enter = false;
        break;
    default:
        // Stacks, layers, curve nodes and audio layers are their properties.
        (void)ReadPropertyBlockWithProgress(object);
        if (object->Is<FbxAnimStack>())
            HoldListedSpansAsOwn(*Stream(), *static_cast<FbxAnimStack*>(object));
        break;
    }
    return object;
}

bool Fbx7FileReader::ReadAnimationCurve(FbxAnimCurve* curve)
{
    if (!ReadPropertyBlockWithProgress(curve))
        return false;
    // The keyframe curve checks every count and array of the record itself.
    return curve->Retrieve(*Stream());
}

bool Fbx7FileReader::ReadContainer(FbxContainer* container)
{
    FbxFieldStream* s = Stream();
    (void)s->ReadIntField(fbx7::kVersion, 100);
    (void)ReadPropertyBlockWithProgress(container);
    bool result = true;
    if (!OptionBool(kExtractOption, true) || !s->FindField(fbx7::kContent))
        return result;

    // Resolve (and make) the media folder the way embedded media do, honouring the option.
    FbxText base;
    if (FbxIOSettings* settings = GetIOSettings())
        base = settings->GetString(kExtractFolderOption, FbxText());
    (void)s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());

    // Extracts the current "Content" into the templates folder of the dotted name. A name that
    // gives no folder (no media folder, or a part that would leave it) extracts nothing.
    auto extract = [&](const FbxText& dottedName, FbxText* extracted) {
        const FbxText folder(s->TemplatesFolder(dottedName.CStr(), true));
        const FbxText file = TemplateFileName(dottedName);
        bool ok = false;
        if (!folder.IsEmpty()) {
            FbxText name = file, relative = file;
            ok = s->ExtractEmbeddedData(name, relative, folder.CStr(), nullptr);
            if (extracted)
                *extracted = ok && !name.IsEmpty() ? name : WithSeparator(folder.CStr()) + file;
        }
        s->EndField();
        return ok;
    };

    const FbxText templateName = container->TemplateName.Get();
    FbxText templatePath;
    result = extract(templateName, &templatePath);
    FbxContainerTemplate* containerTemplate = container->containerTemplate;
    if (!containerTemplate || templatePath.IsEmpty())
        return result;
    containerTemplate->ContainerTemplatePath.Set(templatePath);

    FbxDynArray<FbxText*> extended;
    containerTemplate->ParseTemplateFile(templatePath.CStr(), extended);
    for (FbxText* name : extended) {
        if (name && s->FindField(fbx7::kContent))
            result = extract(*name, nullptr);
        FbxDelete(name);
    }
    return result;
}
