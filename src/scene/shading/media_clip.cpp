/*
 * Implements a media clip object whose path, colour, timing and playback settings live in
 * properties, while reference-only state and kept file bytes live in plain members.
 * ConstructProperties builds the properties from one row table and binds each result to its typed
 * member, and the getters and setters then go through those members. Because plain members are not
 * properties, Copy carries them over itself after the base class has done its part. Kept content
 * grows by successive appends and is dropped whole if one of them runs out of memory.
 */
#include "scene/shading/media_clip.h"

#include "scene/node/node_attribute.h"
#include "scene/property_table_builder.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxMediaClip);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;

// Each value indexes both kRows and the refs array in ConstructProperties, so the order here must
// match the order of the table. RowCount stays last because it sizes both arrays.
enum Row : int32_t {
    PathRow, RelPathRow, ColorRow, ClipInRow, ClipOutRow, OffsetRow, PlaySpeedRow, FreeRunningRow, LoopRow,
    MuteRow, AccessModeRow, RowCount,
};

const FbxPropertyRow kRows[RowCount] = {
    {"Path", -1, Type::XRefUrl, Kind::Text, {}, "", kPlain, nullptr},
    {"RelPath", -1, Type::XRefUrl, Kind::Text, {}, "", kPlain, nullptr},
    {"Color", -1, Type::Color, Kind::Vector, {0.8, 0.8, 0.8}, nullptr, kPlain, nullptr},
    {"ClipIn", -1, Type::Time, Kind::Time, {0}, nullptr, kPlain, nullptr},
    {"ClipOut", -1, Type::Time, Kind::Time, {0}, nullptr, kPlain, nullptr},
    {"Offset", -1, Type::Time, Kind::Time, {0}, nullptr, kPlain, nullptr},
    {"PlaySpeed", -1, Type::Number, Kind::Number, {0}, nullptr, kPlain, nullptr},
    {"FreeRunning", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"Loop", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"Mute", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"AccessMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kPlain, nullptr},
};

// A text's position is the number stored in AccessMode when the list starts empty: 0 is Disk, 1 is
// Memory, 2 is DiskAsync. The call in ConstructProperties passes the length as a literal 3, so a
// new text needs that changed too.
const char* const kAccessModeTexts[] = {"Disk", "Memory", "DiskAsync"};

// Sets a text property unless it already holds exactly that text.
bool SetNameProperty(const FbxPropertyRef& property, const char* name)
{
    // An empty name is refused rather than stored, so a path cannot be cleared through these
    // setters.
    if (!name || !*name)
        return false;
    if (std::strcmp(property.GetString().CStr(), name) != 0)
        property.SetString(name);
    // True means the name was accepted, even when the property already held it and nothing was
    // written.
    return true;
}

} // namespace

// Compares by exact text and appends only what is absent, so running it again adds nothing. With
// Disk and Memory present, only DiskAsync is appended, and existing entries keep their positions.
void FbxAddMissingEnumTexts(const FbxPropertyRef& property, const char* const* texts, int32_t count)
{
    if (!property.IsValid())
        return;
    for (int32_t i = 0; i < count; ++i) {
        bool present = false;
        // The count is read afresh for every text, so entries added by earlier passes are searched
        // as well.
        for (int32_t j = 0, n = property.GetEnumCount(); j < n && !present; ++j) {
            const char* existing = property.GetEnumValue(j);
            present = existing && std::strcmp(existing, texts[i]) == 0;
        }
        if (!present)
            property.AddEnumValue(texts[i]);
    }
}

void FbxMediaClip::ConstructProperties(bool forTemplate)
{
    FbxObject::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    Path = FbxPropertyT<FbxText>(refs[PathRow]);
    RelPath = FbxPropertyT<FbxText>(refs[RelPathRow]);
    Color = FbxPropertyT<FbxDouble3>(refs[ColorRow]);
    ClipIn = FbxPropertyT<FbxTimeValue>(refs[ClipInRow]);
    ClipOut = FbxPropertyT<FbxTimeValue>(refs[ClipOutRow]);
    Offset = FbxPropertyT<FbxTimeValue>(refs[OffsetRow]);
    PlaySpeed = FbxPropertyT<double>(refs[PlaySpeedRow]);
    FreeRunning = FbxPropertyT<bool>(refs[FreeRunningRow]);
    Loop = FbxPropertyT<bool>(refs[LoopRow]);
    Mute = FbxPropertyT<bool>(refs[MuteRow]);
    AccessMode = FbxPropertyT<int32_t>(refs[AccessModeRow]);
    // Must follow the binding of AccessMode above, since an invalid property is silently skipped.
    FbxAddMissingEnumTexts(AccessMode, kAccessModeTexts, 3);
}

void FbxMediaClip::Construct(const FbxObject* source)
{
    FbxObject::Construct(source);
    originalFormat_ = true;
    originalFileName_ = FbxText();
}

void FbxMediaClip::Reset()
{
    originalFormat_ = true;
    originalFileName_ = FbxText();
}

FbxObject& FbxMediaClip::Copy(const FbxObject& other)
{
    // A source of another class leaves this clip untouched, and the check is what makes the
    // static_cast below valid.
    if (!IsSameClassAs(&other))
        return *this;
    FbxObject::Copy(other);
    const FbxMediaClip& source = static_cast<const FbxMediaClip&>(other);
    originalFormat_ = source.originalFormat_;
    originalFileName_ = source.originalFileName_;
    referenceOnly_ = source.referenceOnly_;
    carriedByRead_ = source.carriedByRead_;
    referenceOnlyName_ = source.referenceOnlyName_;
    privateCopy_ = source.privateCopy_;
    // AppendKeptContent adds at the end, so without clearing, 10 old bytes and 4 copied ones would
    // give 14. If the append fails, the clip ends up with no content and the copy still completes.
    keptContent_.clear();
    if (!source.keptContent_.empty())
        (void)AppendKeptContent(source.keptContent_.data(), source.keptContent_.size());
    return *this;
}

void FbxMediaClip::SetReferenceOnlyName(const char* name)
{
    referenceOnly_ = true;
    referenceOnlyName_ = FbxText(name ? name : "");
}

// The flag counts only while the path still equals the recorded name. Pointing the clip at another
// file turns the answer false, and restoring the path makes it true again.
bool FbxMediaClip::IsReferenceOnly() const
{
    return referenceOnly_ && GetFileName() == referenceOnlyName_;
}

bool FbxMediaClip::AppendKeptContent(const void* bytes, size_t size)
{
    // Tested before the pointer, so a null pointer with size zero succeeds.
    if (size == 0)
        return true;
    if (!bytes)
        return false;
    try {
        const auto* first = static_cast<const uint8_t*>(bytes);
        keptContent_.insert(keptContent_.end(), first, first + size);
        return true;
    } catch (...) {
        // Earlier chunks go too, so a truncated file is never left looking complete; shrink_to_fit
        // asks for the memory back, which clear alone does not do.
        keptContent_.clear();
        keptContent_.shrink_to_fit();
        return false;
    }
}

FbxTextList* FbxMediaClip::GetTypeFlags() const
{
    const char* flags[] = {"Clip"};
    return FbxNewTypeFlags(flags, 1);
}

bool FbxMediaClip::SetFileName(const char* name)
{
    return SetNameProperty(Path, name);
}

bool FbxMediaClip::SetRelativeFileName(const char* name)
{
    return SetNameProperty(RelPath, name);
}

FbxText FbxMediaClip::GetFileName() const { return Path.Get(); }
FbxText FbxMediaClip::GetRelativeFileName() const { return RelPath.Get(); }

void FbxMediaClip::SetColor(const FbxColor& color)
{
    // Alpha is not stored: a colour set with alpha 0.5 reads back from GetColor with 1.0.
    Color.Set(FbxDouble3{{color.Red(), color.Green(), color.Blue()}});
}

FbxColor FbxMediaClip::GetColor() const
{
    FbxDouble3 value = Color.Get();
    // FbxColor clamps each component on its way in.
    return FbxColor::FromComponents(value[0], value[1], value[2], 1.0);
}

void FbxMediaClip::SetClipIn(const FbxTimeValue& time) { ClipIn.Set(time); }
FbxTimeValue FbxMediaClip::GetClipIn() const { return ClipIn.Get(); }
void FbxMediaClip::SetClipOut(const FbxTimeValue& time) { ClipOut.Set(time); }
FbxTimeValue FbxMediaClip::GetClipOut() const { return ClipOut.Get(); }
void FbxMediaClip::SetOffset(const FbxTimeValue& time) { Offset.Set(time); }
FbxTimeValue FbxMediaClip::GetOffset() const { return Offset.Get(); }
void FbxMediaClip::SetPlaySpeed(double speed) { PlaySpeed.Set(speed); }
double FbxMediaClip::GetPlaySpeed() const { return PlaySpeed.Get(); }
void FbxMediaClip::SetFreeRunning(bool on) { FreeRunning.Set(on); }
bool FbxMediaClip::GetFreeRunning() const { return FreeRunning.Get(); }
void FbxMediaClip::SetLoop(bool on) { Loop.Set(on); }
bool FbxMediaClip::GetLoop() const { return Loop.Get(); }
void FbxMediaClip::SetMute(bool on) { Mute.Set(on); }
bool FbxMediaClip::GetMute() const { return Mute.Get(); }
void FbxMediaClip::SetAccessMode(EAccessMode mode) { AccessMode.Set(static_cast<int32_t>(mode)); }
FbxMediaClip::EAccessMode FbxMediaClip::GetAccessMode() const
{
    return static_cast<EAccessMode>(AccessMode.Get());
}
