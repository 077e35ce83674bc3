// The "Takes" section pieces shared by the FBX 5 and FBX 6 writers.

#include "fileio/fbx/take_writing.h"
#include "fileio/fbx/stream/field_stream.h"
#include "fileio/fbx/v6/record_names.h"
#include "io/take_record.h"
#include "object/object_filter.h"
#include "scene/animation/anim_layer.h"
#include "scene/animation/anim_stack.h"
#include "scene/node/camera_switcher.h"
#include "scene/node/node.h"
#include "scene/scene.h"
#include "scene/scene_camera_settings.h"

#include <cstring>

namespace {

constexpr char kTakeDashes[] = "----------------------------------------------------";

bool IsUnset(const FbxTimeRange& span)
{
    return span.start.Get() == 0 && span.stop.Get() == 0;
}

// A take's 0 to 0 means no span, unless the stack holds that span as its own (set, or given by
// a file): then it is the span.
bool HoldsZeroSpan(const FbxPropertyRef& start, const FbxPropertyRef& stop)
{
    // Times alone cannot tell a held 0 to 0 from an untouched one, so a nonzero time settles it
    // here and the default state of the properties decides the rest.
    if (start.GetTime().Get() != 0 || stop.GetTime().Get() != 0)
        return false;
    // One property that differs from its default state is enough for the stack to hold the span.
    return !start.IsDefaultValue() || !stop.IsDefaultValue();
}

// Widens the range by the node's animation on the stack.
void WidenByNode(FbxNode* node, FbxAnimStack* stack, FbxTimeRange& range)
{
    FbxTimeRange span;
    // A missing node, a node without animation or an inverted interval leaves the range as it was.
    if (!node || !node->GetAnimationInterval(span, stack, 0) || span.start.Get() > span.stop.Get())
        return;
    if (span.start.Get() < range.start.Get())
        range.start = span.start;
    if (span.stop.Get() > range.stop.Get())
        range.stop = span.stop;
}

} // namespace

AnimStackNameList::AnimStackNameList(FbxScene* scene)
{
    scene->AnimStackNames(names_);
}

AnimStackNameList::~AnimStackNameList()
{
    // The array holds only pointers, so each text is deleted on its own before the array is
    // released.
    for (FbxText* text : names_)
        FbxDeleteText(text);
    names_.ArrayFree();
}

void BeginTakesSection(FbxFieldStream& s, FbxScene* scene)
{
    s.WriteComment("Takes and animation section");
    s.WriteComment(kTakeDashes);
    s.WriteComment("");
    s.BeginWriteField(fbx6::kTakes);
    s.BeginWriteBlock();
    const FbxPropertyRef active = scene->FindProperty("ActiveAnimStackName");
    // Without the property the record is still written, with an empty name. Field and block stay
    // open for the takes that follow.
    s.WriteTextField(fbx6::kCurrent, active.IsValid() ? active.GetString() : FbxText());
}

FbxTakeRecordIndex::FbxTakeRecordIndex(const FbxDocument& document)
{
    for (int32_t i = 0, n = document.TakeRecordCount(); i < n; ++i)
        Add(document.TakeRecordAt(i));
}

FbxTakeRecord* FbxTakeRecordIndex::Find(const char* name) const
{
    const auto it = byName_.find(name ? name : "");
    return it == byName_.end() ? nullptr : it->second;
}

void FbxTakeRecordIndex::Add(FbxTakeRecord* record)
{
    // A null record is ignored, so the result of GiveStackTakeRecord can be passed in unchecked.
    if (record)
        (void)byName_.emplace(record->name.CStr(), record);
}

FbxTakesToWrite::FbxTakesToWrite(FbxScene* scene)
    : scene_(scene), names_(scene), stacks_(scene), records_(*scene)
{
}

bool FbxTakesToWrite::Next(Take& take)
{
    const FbxDynArray<FbxText*>& names = names_.Names();
    while (next_ < names.GetCount()) {
        // The position moves on before any test, so a name that is passed over is not looked at
        // again by this or a later call.
        const FbxText* name = names[next_++];
        if (!name || *name == fbx6::kDefault)
            continue;
        FbxTakeRecord* record = records_.Find(name->CStr());
        if (record && !record->selected)
            continue;
        FbxAnimStack* stack = stacks_.Find(name->CStr());
        FbxAnimLayer* layer = stack ? stack->MemberAtOf<FbxAnimLayer>(0) : nullptr;
        // The layer is required before a record is made, so a stack that cannot be written leaves
        // the scene's records unchanged.
        if (layer && !record) {
            record = GiveStackTakeRecord(scene_, stack, *name);
            // The index was filled at construction and does not see records the scene gains later;
            // the new one has to be entered by hand.
            records_.Add(record);
        }
        // Also reached when the scene refused the new record. Names are gathered with separators,
        // for example "Walk, Run".
        if (!record || !layer) {
            if (!skipped_.IsEmpty())
                skipped_.AppendCString(", ");
            skipped_.AppendCString(name->CStr());
            continue;
        }
        // The name points into the list this object owns, so a take must not be used after the
        // object is gone.
        take = {name, record, stack, layer};
        return true;
    }
    return false;
}

FbxTakeRecord* GiveStackTakeRecord(FbxScene* scene, FbxAnimStack* stack, const FbxText& name)
{
    FbxTakeRecord fresh;
    fresh.name = name;
    // Next passes over records that are not selected, so an unselected one would drop this stack
    // from a later write.
    fresh.selected = true;
    fresh.description = stack->Description.Get();
    fresh.localTimeSpan = stack->GetLocalTimeSpan();
    fresh.referenceTimeSpan = stack->GetReferenceTimeSpan();
    (void)scene->SetTakeRecord(fresh);
    // fresh ends with this function; callers need the record the scene holds.
    return scene->FindTakeRecord(name.CStr());
}

FbxText TakeFileName(const char* stackName)
{
    // "Take 001" becomes "Take_001.tak". Other characters are kept, and names differing only in
    // blanks and underscores give the same file name.
    FbxText name(stackName);
    name.AppendCString(".tak");
    char* text = name.Buffer();
    for (size_t i = 0, n = name.Length(); i < n; ++i)
        if (text[i] == ' ' || text[i] == '\t')
            text[i] = '_';
    return name;
}

void WriteTakeSpans(FbxFieldStream& s, FbxScene* scene, FbxAnimStack* stack, FbxTakeRecord& take)
{
    // Starting inverted lets the first animated node set both ends. With the switcher at 10 to 50
    // and the root at 5 to 40, the interval becomes 5 to 50.
    FbxTimeRange interval(FbxTimeValue::Infinite(), FbxTimeValue::MinusInfinite());
    const bool localUnset = IsUnset(take.localTimeSpan) && !(stack && HoldsZeroSpan(stack->LocalStart, stack->LocalStop));
    // A stack that holds a 0 to 0 local span spans nothing: its reference span stays as the
    // stack holds it too, rather than one made up from the keys that a read would give the
    // stack.
    const bool referenceUnset = IsUnset(take.referenceTimeSpan) &&
                                !(stack && (HoldsZeroSpan(stack->ReferenceStart, stack->ReferenceStop) ||
                                            HoldsZeroSpan(stack->LocalStart, stack->LocalStop)));
    // The nodes are searched only if at least one span needs filling.
    if (localUnset || referenceUnset) {
        FbxSceneCameraSettings* cameras = scene->CameraSettings();
        FbxCameraSwitcher* switcher = cameras ? cameras->CameraSwitcher() : nullptr;
        if (switcher)
            WidenByNode(switcher->GetNode(), stack, interval);
        WidenByNode(scene->RootNode(), stack, interval);
        // Still inverted means neither node had animation on the stack, so one second from 0 is
        // used.
        if (interval.start.Get() > interval.stop.Get())
            interval = FbxTimeRange(FbxTimeValue(0), FbxTimeValue(FbxTimeValue::kTicksPerSecond));
    }
    // The spans are stored in the caller's record, not just written, so the record keeps them
    // afterwards. If both are unset they get the same interval.
    if (localUnset)
        take.localTimeSpan = interval;
    if (referenceUnset)
        take.referenceTimeSpan = interval;
    s.WriteTimeSpanField(fbx6::kLocalTime, take.localTimeSpan.start, take.localTimeSpan.stop);
    s.WriteTimeSpanField(fbx6::kReferenceTime, take.referenceTimeSpan.start, take.referenceTimeSpan.stop);
    if (!take.description.IsEmpty())
        s.WriteTextField(fbx6::kComments, take.description);
}
