#include "fileio/fbx/embeddable_files.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v7/object_types.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/record_names.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/memory.h"
#include "io/io_settings.h"
#include "io/take_record.h"
#include "manager/manager.h"
#include "scene/animation/anim_curve.h"
#include "scene/animation/anim_stack.h"
#include "scene/container.h"
#include "scene/container_template.h"
#include "scene/document.h"
#include "scene/scene.h"

#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>

// ---- Animation, audio layers, containers, scene references and takes ----------------------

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
    if (!OptionBool(kExtractOption, true) || !s->FindField(fbx7::kContent)) {
        // No bytes of its own: the path the file gives stays a reference.
        container->SetTemplateReferenceOnly(container->TemplatePath.Get().CStr());
        return result;
    }

    // Resolve (and make) the media folder the way embedded media do, honouring the option.
    FbxText base;
    if (FbxIOSettings* settings = GetIOSettings())
        base = settings->GetString(kExtractFolderOption, FbxText());
    (void)s->MediaFolder(true, base.IsEmpty() ? nullptr : base.CStr());

    // Extracts the current "Content" into the templates folder of the dotted name. A name that
    // gives no folder (no media folder, or a part that would leave it) extracts nothing; bytes
    // no folder took then go to kept.
    auto extract = [&](const FbxText& dottedName, FbxText* extracted, FbxByteBuffer& kept) {
        const FbxText folder(s->TemplatesFolder(dottedName.CStr(), true));
        const FbxText file = TemplateFileName(dottedName);
        bool ok = false;
        if (!folder.IsEmpty()) {
            // Known by its whole path: "a.name" and "b.name" are two templates, not one.
            FbxText name = WithSeparator(folder.CStr()) + file, relative = file;
            ok = s->ExtractEmbeddedData(name, relative, folder.CStr(), nullptr);
            if (extracted)
                *extracted = ok && !name.IsEmpty() ? name : WithSeparator(folder.CStr()) + file;
        }
        if (!ok)
            (void)fbxembed::KeepFieldBytes(*s, kept);
        s->EndField();
        return ok;
    };

    const FbxText templateName = container->TemplateName.Get();
    FbxText templatePath;
    FbxByteBuffer kept;
    result = extract(templateName, &templatePath, kept);
    // The writer embeds the template from here again: the path stored in the file is another
    // machine's, or gone. Bytes no folder took stay with the container, under the path read.
    const bool inMemory = !result && !kept.empty() && container->KeepTemplateBytes(0, std::move(kept));
    if (result)
        container->TemplatePath.Set(templatePath);
    else if (!inMemory)
        container->SetTemplateReferenceOnly(container->TemplatePath.Get().CStr());
    FbxContainerTemplate* containerTemplate = container->containerTemplate;
    if (!containerTemplate || (!inMemory && templatePath.IsEmpty()))
        return result;

    FbxDynArray<FbxText*> extended;
    fbxembed::ParseContainerTemplate(*container, templatePath, inMemory, extended);
    // The file names the extended templates by dotted name, inside the template's own bytes;
    // the extends list holds the extracted files, which the writer embeds again in this order.
    containerTemplate->ClearExtendTemplatePath();
    for (FbxText* name : extended) {
        if (name && s->FindField(fbx7::kContent)) {
            FbxText path;
            FbxByteBuffer extendedKept;
            const bool extractedHere = extract(*name, &path, extendedKept);
            if (!extractedHere && !extendedKept.empty())
                (void)container->KeepTemplateBytes(containerTemplate->ExtendTemplateCount() + 1,
                                                   std::move(extendedKept));
            result = extractedHere;
            // A refused one keeps its place with an empty entry (and its bytes, if kept), so the
            // next stays the next.
            containerTemplate->AddExtendTemplatePath(extractedHere ? path.CStr() : "");
        }
        FbxDelete(name);
    }
    return result;
}

// ---- Takes ----------------------------------------------------------------------------------

namespace {

bool SpanUnset(FbxObject* stack, const char* start, const char* stop)
{
    return stack->FindProperty(start).IsDefaultValue() && stack->FindProperty(stop).IsDefaultValue();
}

// A stack without a span of its own is written with the span of its keys in its take; read
// back, that span stays no span of the stack's own, so a second save writes the same file.
FbxTakeRecord TakeForStack(FbxDocument* document, FbxObject* stack, const FbxTakeRecord& take)
{
    FbxTakeRecord record(take);
    if (!stack)
        return record;
    // The keys' span takes a walk over the stack's curves: only worth it for a span left unset.
    const bool localUnset = SpanUnset(stack, "LocalStart", "LocalStop");
    const bool referenceUnset = SpanUnset(stack, "ReferenceStart", "ReferenceStop");
    if (!localUnset && !referenceUnset)
        return record;
    const FbxTimeRange keys = Fbx7TakeSpanOfKeys(static_cast<FbxScene*>(document), stack);
    const FbxTimeRange unset(FbxTimeValue(0), FbxTimeValue(0));
    if (localUnset && record.localTimeSpan == keys)
        record.localTimeSpan = unset;
    if (referenceUnset && record.referenceTimeSpan == keys)
        record.referenceTimeSpan = unset;
    return record;
}

template <class T>
using NameIndex = std::unordered_map<std::string_view, T, std::hash<std::string_view>, std::equal_to<std::string_view>,
                                     FbxHandlerAllocator<std::pair<const std::string_view, T>>>;

// Without an index: the take finds its stack and record by a walk.
void ApplyTakeByWalk(FbxDocument* document, const FbxTakeRecord& take)
{
    FbxObject* stack = nullptr;
    for (int32_t i = 0, n = document->SourceObjectCount(); i < n && !stack; ++i) {
        FbxObject* o = document->SourceObjectAt(i);
        if (o && o->Is<FbxAnimStack>() && take.name == o->Name())
            stack = o;
    }
    (void)document->SetTakeRecord(TakeForStack(document, stack, take));
}

// The takes of the file and the stacks of the document by name, each the first of its name,
// with the record the document stores for each stack: what the look-ups by name would find,
// for every take of a file at the cost of one walk (thousands of takes would otherwise walk
// every object of the document each). Should memory run out, the look-ups walk.
class TakeTargets {
public:
    TakeTargets(FbxDocument& document, const FbxDynArray<FbxTakeRecord*>& takes) : document_(document), list_(takes)
    {
        try {
            Index();
        } catch (const std::bad_alloc&) {
            broken_ = true;
        }
        if (broken_) {
            takes_.clear();
            stacks_.clear();
        }
    }

    // The first take of the file with that name; null when none.
    const FbxTakeRecord* Take(const FbxText& name) const
    {
        if (broken_) {
            for (const FbxTakeRecord* take : list_)
                if (take && take->name == name)
                    return take;
            return nullptr;
        }
        const auto found = takes_.find(std::string_view(name.CStr()));
        return found != takes_.end() ? found->second : nullptr;
    }

    // The take is stored under its stack's name (replacing the contents of the record stored
    // before) and the stack follows it; nothing without a stack of that name.
    void Apply(const FbxTakeRecord& take)
    {
        if (broken_) {
            ApplyTakeByWalk(&document_, take);
            return;
        }
        const auto found = stacks_.find(std::string_view(take.name.CStr()));
        if (found == stacks_.end())
            return;
        Target& target = found->second;
        const FbxTakeRecord record = TakeForStack(&document_, target.stack, take);
        if (target.stored) {
            (void)target.stored->Assign(record);
        } else {
            if (!document_.AppendTakeRecord(record))
                return;
            target.stored = document_.TakeRecordAt(document_.TakeRecordCount() - 1);
        }
        target.stack->Reset(target.stored);
    }

private:
    struct Target {
        FbxAnimStack* stack;
        FbxTakeRecord* stored;
    };

    void Index()
    {
        for (FbxTakeRecord* take : list_)
            if (take)
                (void)takes_.try_emplace(std::string_view(take->name.CStr()), take);
        for (int32_t i = 0, n = document_.SourceObjectCount(); i < n; ++i) {
            FbxObject* o = document_.SourceObjectAt(i);
            if (o && o->Is<FbxAnimStack>())
                (void)stacks_.try_emplace(std::string_view(o->Name()), Target{static_cast<FbxAnimStack*>(o), nullptr});
        }
        for (int32_t i = 0, n = document_.TakeRecordCount(); i < n; ++i) {
            FbxTakeRecord* stored = document_.TakeRecordAt(i);
            if (!stored)
                continue;
            const auto found = stacks_.find(std::string_view(stored->name.CStr()));
            if (found != stacks_.end() && !found->second.stored)
                found->second.stored = stored;
        }
    }

    FbxDocument& document_;
    const FbxDynArray<FbxTakeRecord*>& list_;
    bool broken_ = false;
    NameIndex<const FbxTakeRecord*> takes_;
    NameIndex<Target> stacks_;
};

} // namespace

// The file's takes (read with its summary) go to the stacks the "Takes" section names, in its
// order: a take named twice is applied twice.
bool Fbx7FileReader::ReadTakes(FbxDocument* document)
{
    FbxFieldStream* s = Stream();
    if (!s || !document || !document->Is<FbxScene>())
        return true;
    if (!s->FindField(fbx7::kTakes))
        return true;
    if (s->EnterBlock()) {
        TakeTargets targets(*document, impl_->takes);
        while (s->FindField(fbx7::kTake)) {
            const FbxText name(s->ReadStringValue());
            const FbxTakeRecord* take = name.IsEmpty() ? nullptr : targets.Take(name);
            if (take && take->selected)
                targets.Apply(*take);
            s->EndField();
        }
        s->LeaveBlock();
    }
    s->EndField();
    return true;
}
