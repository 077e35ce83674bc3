#pragma once
// FbxMediaClip: the common base of the objects that name an external media file (images, movies,
// sounds). It keeps the file under an absolute ("Path") and a relative ("RelPath") name, the
// playback settings, and two plain members the FBX 6 layouts carry (original format and file).

#include "foundation/byte_buffer.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "object/color.h"
#include "object/object.h"

#include <cstdint>
#include <utility>
#include <vector>

class FbxMediaClip : public FbxObject {
    FBX_OBJECT_DECLARE(FbxMediaClip, FbxObject)
public:
    enum EAccessMode : int32_t { eDisk, eMemory, eDiskAsync };

    FbxObject& Copy(const FbxObject& other) override;
    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    FbxTextList* GetTypeFlags() const override;

    // Original-format flag true, original-file name empty; the properties stay.
    virtual void Reset();
    // False, with nothing changed, for a null or empty name; an equal name is not written again.
    virtual bool SetFileName(const char* name);
    virtual bool SetRelativeFileName(const char* name);
    FbxText GetFileName() const;
    FbxText GetRelativeFileName() const;

    void SetOriginalFormat(bool on) { originalFormat_ = on; }
    bool GetOriginalFormat() const { return originalFormat_; }
    void SetOriginalFileName(const char* name) { originalFileName_ = FbxText(name ? name : ""); }
    const char* GetOriginalFileName() const { return originalFileName_.CStr(); }

    void SetColor(const FbxColor& color);
    // Each component clamped to [0, 1]; alpha 1.
    FbxColor GetColor() const;
    void SetClipIn(const FbxTimeValue& time);
    FbxTimeValue GetClipIn() const;
    void SetClipOut(const FbxTimeValue& time);
    FbxTimeValue GetClipOut() const;
    void SetOffset(const FbxTimeValue& time);
    FbxTimeValue GetOffset() const;
    void SetPlaySpeed(double speed);
    double GetPlaySpeed() const;
    void SetFreeRunning(bool on);
    bool GetFreeRunning() const;
    void SetLoop(bool on);
    bool GetLoop() const;
    void SetMute(bool on);
    bool GetMute() const;
    void SetAccessMode(EAccessMode mode);
    EAccessMode GetAccessMode() const;

    FbxPropertyT<FbxDouble3> Color;
    FbxPropertyT<FbxTimeValue> ClipIn;
    FbxPropertyT<FbxTimeValue> ClipOut;
    FbxPropertyT<FbxTimeValue> Offset;
    FbxPropertyT<double> PlaySpeed;
    FbxPropertyT<bool> FreeRunning;
    FbxPropertyT<bool> Loop;
    FbxPropertyT<bool> Mute;
    FbxPropertyT<int32_t> AccessMode;
    FbxPropertyT<FbxText> Path;
    FbxPropertyT<FbxText> RelPath;

    // What a read found for the clip. A clip whose record carried no bytes only names its file:
    // while it still names that file, a writer keeps the name as a reference and reads nothing
    // from it (the name came from whoever made the file). Bytes it carried that no folder could
    // take stay with the clip and are what a writer embeds for it.
    void SetReferenceOnlyName(const char* name);
    bool IsReferenceOnly() const;
    // A read that found bytes of the clip's own (extracted, or kept below) says so. A clip a
    // read settled neither way (made from a record whose clip fields the reader does not know)
    // is made named only at the end of the read.
    void SetCarriedByRead() { carriedByRead_ = true; }
    bool IsCarriedByRead() const { return carriedByRead_; }
    bool IsSettledByRead() const { return referenceOnly_ || carriedByRead_; }
    // False, with the bytes kept so far dropped, when memory fails.
    bool AppendKeptContent(const void* bytes, size_t size);
    void ClearKeptContent() { keptContent_.clear(); }
    void SetKeptContent(FbxByteBuffer&& bytes) { keptContent_ = std::move(bytes); }
    const uint8_t* KeptContent() const { return keptContent_.data(); }
    size_t KeptContentSize() const { return keptContent_.size(); }
    // Where a read put the clip's bytes when only a private folder of the library could take
    // them: the clip keeps the names the file gave (that folder goes with the manager), and a
    // writer embeds the bytes from this copy. Empty for any other clip.
    void SetPrivateCopy(const char* path) { privateCopy_ = FbxText(path ? path : ""); }
    const FbxText& PrivateCopy() const { return privateCopy_; }

protected:
    FbxMediaClip(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    bool originalFormat_ = true;
    FbxText originalFileName_;
    bool referenceOnly_ = false;
    bool carriedByRead_ = false;
    FbxText referenceOnlyName_;
    FbxByteBuffer keptContent_;
    FbxText privateCopy_;
};

// Appends each of the texts the enum property does not list yet, in the given order.
void FbxAddMissingEnumTexts(const FbxPropertyRef& property, const char* const* texts, int32_t count);
