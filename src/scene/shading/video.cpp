/*
 * Builds the properties of a video clip and hands its file names on to the objects that use it.
 * The names travel by two routes: a setter lets the base class accept the name and then repeats it
 * to the first connected file texture, while ConnectNotify pushes the names already held when the
 * clip is connected to a file texture, a light or a shader binding table. The plain accessors go
 * through property handles, which must first be bound by ConstructProperties. The mip map flag is
 * a plain member instead, so Construct, Reset and Copy handle it by hand.
 */
#include "scene/shading/video.h"

#include "object/object_filter.h"
#include "scene/node/light.h"
#include "scene/property_table_builder.h"
#include "scene/shading/binding_table.h"
#include "scene/shading/file_texture.h"

#include <cstring>

FBX_OBJECT_IMPLEMENT(FbxVideo);

namespace {

using Kind = FbxPropertyDefaultKind;
using Type = FbxDataTypeIndex;
constexpr uint32_t kPlain = FbxPropertyFlags::FlagClassDefined;

// Each value is the index of a row in kRows and of its handle in refs, so a new property needs the
// same position in both lists. An entry added here without a row still compiles, but leaves a
// zero-filled row with a null name.
enum Row : int32_t {
    ImageSequenceRow, ImageSequenceOffsetRow, FrameRateRow, LastFrameRow, WidthRow, HeightRow, StartFrameRow,
    StopFrameRow, InterlaceModeRow, RowCount,
};

// The defaults are all 0 (false for ImageSequence), so width, height and frame rate read 0 until
// something writes them.
const FbxPropertyRow kRows[RowCount] = {
    {"ImageSequence", -1, Type::Bool, Kind::Bool, {0}, nullptr, kPlain, nullptr},
    {"ImageSequenceOffset", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"FrameRate", -1, Type::Number, Kind::Number, {0}, nullptr, kPlain, nullptr},
    {"LastFrame", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"Width", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"Height", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"StartFrame", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"StopFrame", -1, Type::Integer, Kind::Integer, {0}, nullptr, kPlain, nullptr},
    {"InterlaceMode", -1, Type::Enum, Kind::Enum, {0}, nullptr, kPlain, nullptr},
};

// The position is the EInterlaceMode value: eFullEven is 4 and finds "FullEven" at index 4.
// Reordering one list without the other would mislabel stored values.
const char* const kInterlaceTexts[] = {"None", "Fields", "HalfEven", "HalfOdd", "FullEven", "FullOdd", "FullEvenOdd"};

// Writes a text property unless it already holds exactly that text.
void SetTextIfDifferent(const FbxPropertyRef& property, const FbxText& text)
{
    // The comparison is byte for byte, so a name that differs only in case is still written. Equal
    // text causes no write, and a property that is not valid is skipped.
    if (property.IsValid() && std::strcmp(property.GetString().CStr(), text.CStr()) != 0)
        property.SetString(text);
}

} // namespace

void FbxVideo::ConstructProperties(bool forTemplate)
{
    FbxMediaClip::ConstructProperties(forTemplate);
    FbxPropertyRef refs[RowCount];
    FbxBuildProperties(this, kRows, RowCount, forTemplate, refs);
    ImageSequence = FbxPropertyT<bool>(refs[ImageSequenceRow]);
    ImageSequenceOffset = FbxPropertyT<int32_t>(refs[ImageSequenceOffsetRow]);
    FrameRate = FbxPropertyT<double>(refs[FrameRateRow]);
    LastFrame = FbxPropertyT<int32_t>(refs[LastFrameRow]);
    Width = FbxPropertyT<int32_t>(refs[WidthRow]);
    Height = FbxPropertyT<int32_t>(refs[HeightRow]);
    StartFrame = FbxPropertyT<int32_t>(refs[StartFrameRow]);
    StopFrame = FbxPropertyT<int32_t>(refs[StopFrameRow]);
    InterlaceMode = FbxPropertyT<int32_t>(refs[InterlaceModeRow]);
    // The 7 is the length of kInterlaceTexts and has to change with it.
    FbxAddMissingEnumTexts(InterlaceMode, kInterlaceTexts, 7);
}

void FbxVideo::Construct(const FbxObject* source)
{
    FbxMediaClip::Construct(source);
    useMipMap_ = false;
    // Naming the base class bypasses virtual dispatch, so a Reset overridden in this or a derived
    // class does not run during construction.
    FbxMediaClip::Reset();
}

void FbxVideo::Reset()
{
    FbxMediaClip::Reset();
    useMipMap_ = false;
}

FbxObject& FbxVideo::Copy(const FbxObject& other)
{
    // This test makes the static_cast below valid; a source of another class leaves the clip as it
    // was.
    if (!IsSameClassAs(&other))
        return *this;
    FbxMediaClip::Copy(other);
    useMipMap_ = static_cast<const FbxVideo&>(other).useMipMap_;
    return *this;
}

FbxFileTexture* FbxVideo::FirstFileTexture() const
{
    // Takes the first file texture among the destinations of the clip's root property. The class
    // filter is what justifies the static_cast, and callers test the result for null because a
    // clip may have no texture.
    FbxObject* texture = RootProperty().DestinationObjectAt(FbxObjectFilter::ByClass(FbxFileTexture::ClassId), 0);
    return static_cast<FbxFileTexture*>(texture);
}

// A refused name is reported as such: callers must not take an empty name for a stored one.
bool FbxVideo::SetFileName(const char* name)
{
    if (!FbxMediaClip::SetFileName(name))
        return false;
    if (FbxFileTexture* texture = FirstFileTexture())
        texture->SetFileName(name);
    return true;
}

bool FbxVideo::SetRelativeFileName(const char* name)
{
    if (!FbxMediaClip::SetRelativeFileName(name))
        return false;
    if (FbxFileTexture* texture = FirstFileTexture())
        texture->SetRelativeFileName(name);
    return true;
}

bool FbxVideo::ConnectNotify(const FbxConnectEvent& event)
{
    // The same notice on which the base adopts the destination's document.
    const bool asSource = event.side == 0 && event.source && RootProperty().IsValid() &&
                          *event.source == RootProperty();
    // The link already exists at this point, so the lookup of the texture's first clip can return
    // this very clip.
    if (asSource && event.kind == FbxConnectEvent::ConnectAfter && event.destination &&
        event.destination->IsValid()) {
        const FbxPropertyRef& destination = *event.destination;
        FbxObject* owner = destination.GetOwner();
        // File textures and lights are recognised by a link to their root property, a binding
        // table by a link to one named property.
        const bool toRoot = owner && destination == owner->RootProperty();
        if (toRoot && owner->Is<FbxFileTexture>()) {
            auto* texture = static_cast<FbxFileTexture*>(owner);
            auto* clip = static_cast<FbxVideo*>(
                texture->RootProperty().SourceObjectAt(FbxObjectFilter::ByClass(FbxVideo::ClassId), 0));
            // A first clip whose bytes a read carried keeps its names, and so does the texture,
            // which follows its first clip: renamed after this one, those bytes would be named
            // by nothing the output writes.
            if (!clip || clip == this || !clip->IsCarriedByRead()) {
                // Say clip A is the texture's first and B is being connected: the texture takes
                // B's names if A was not carried by a read, and keeps its own if A was. These
                // setters must run before the check below, which compares the first clip's file
                // name as they left it.
                texture->SetFileName(Path.Get().CStr());
                texture->SetRelativeFileName(RelPath.Get().CStr());
                texture->SetMediaName(Name());
                // The texture's first clip now names this one's file. Where that file holds none
                // of the bytes a read file carried (this clip only names it, or keeps its bytes
                // in memory), the first clip only names it too, unless it keeps bytes of its own.
                if (clip && clip != this && clip->KeptContentSize() == 0 &&
                    (IsReferenceOnly() || KeptContentSize() > 0) && clip->GetFileName() == GetFileName())
                    clip->SetReferenceOnlyName(clip->GetFileName().CStr());
            }
        } else if (toRoot && owner->Is<FbxLight>()) {
            // A light receives the absolute path only.
            SetTextIfDifferent(static_cast<FbxLight*>(owner)->fileName, Path.Get());
        } else if (owner && owner->Is<FbxBindingTable>() &&
                   std::strcmp(destination.GetNameCStr(), "DescAbsoluteURL") == 0) {
            // The link is to the absolute URL alone, yet both URLs are refreshed so that they
            // describe the same clip.
            auto* table = static_cast<FbxBindingTable*>(owner);
            SetTextIfDifferent(table->DescAbsoluteURL, Path.Get());
            SetTextIfDifferent(table->DescRelativeURL, RelPath.Get());
        }
    }
    // The base sees every event, including those ignored above, and its answer is the result. It
    // runs after the names have been pushed.
    return FbxMediaClip::ConnectNotify(event);
}

// These setters do no range or order check of their own, so a stop frame before the start frame is
// passed on as given.
void FbxVideo::SetImageSequence(bool on) { ImageSequence.Set(on); }
bool FbxVideo::GetImageSequence() const { return ImageSequence.Get(); }
void FbxVideo::SetImageSequenceOffset(int32_t offset) { ImageSequenceOffset.Set(offset); }
int32_t FbxVideo::GetImageSequenceOffset() const { return ImageSequenceOffset.Get(); }
void FbxVideo::SetStartFrame(int32_t frame) { StartFrame.Set(frame); }
int32_t FbxVideo::GetStartFrame() const { return StartFrame.Get(); }
void FbxVideo::SetStopFrame(int32_t frame) { StopFrame.Set(frame); }
int32_t FbxVideo::GetStopFrame() const { return StopFrame.Get(); }
void FbxVideo::SetInterlaceMode(EInterlaceMode mode) { InterlaceMode.Set(static_cast<int32_t>(mode)); }
FbxVideo::EInterlaceMode FbxVideo::GetInterlaceMode() const
{
    // A stored number outside the seven enumerators comes through the cast unchanged, so a switch
    // on the result needs a default.
    return static_cast<EInterlaceMode>(InterlaceMode.Get());
}
double FbxVideo::GetFrameRate() const { return FrameRate.Get(); }
int32_t FbxVideo::GetLastFrame() const { return LastFrame.Get(); }
int32_t FbxVideo::GetWidth() const { return Width.Get(); }
int32_t FbxVideo::GetHeight() const { return Height.Get(); }
