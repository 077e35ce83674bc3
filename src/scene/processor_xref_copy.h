#pragma once
// FbxProcessorXRefCopy: copies every file an object references through a URL property (data
// type "XRefUrl") into one output folder and rewrites the property to name the copy, relative
// to that folder.
//
// Copies never leave "OutputDirectory": a relative URL that climbs out of it ("..") is refused
// like a failed copy. Two different source files that would land on one target name get
// distinct targets (name1.ext, name2.ext, ...). A property whose copies did not all succeed is
// left as it was, so it never names a file that is not there.

#include "foundation/ordered_map.h"
#include "foundation/text.h"
#include "object/property_ref.h"
#include "scene/processor.h"

class XRefMissingUrlHandler {
public:
    virtual ~XRefMissingUrlHandler() = default;
    virtual void OnMissingUrl(const FbxText& url, const FbxPropertyRef& property) = 0;
};

class FbxProcessorXRefCopy : public FbxProcessor {
    FBX_OBJECT_DECLARE(FbxProcessorXRefCopy, FbxProcessor)
public:
    // One recorded property: its handle and its text from before the first pass that changed it.
    struct UpdatedProperty {
        FbxPropertyRef property;
        FbxText earlierText;
    };
    // Owner -> (property hierarchical name -> record).
    using PropertyTextMap = FbxTextKeyMap<UpdatedProperty>;
    using UpdatedPropertiesMap = FbxOrderedMap<FbxObject*, PropertyTextMap*>;

    void Construct(const FbxObject* source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

    // Creates "OutputDirectory" with its missing parents; true when it exists afterwards.
    bool BeginProcess(FbxObject* object) override;
    bool EndProcess(FbxObject* object) override;
    // ProcessPathProperty on every property that IsCopyableProperty accepts; true.
    bool ProcessObject(FbxObject* object) override;
    // "XRefUrl" data type and a non-empty text.
    virtual bool IsCopyableProperty(FbxObject* object, const FbxPropertyRef& property);

    // Copies the files the property's URLs name and rewrites it; true (an invalid property
    // gives true at once). Failures are logged ("FbxLogMsg:Error") and leave the property as it
    // was.
    bool ProcessPathProperty(const FbxPropertyRef& property);
    // True when "ForceCopy" is on, the target does not exist, or its modification time or
    // size differ from the source's.
    bool NeedsCopy(const char* target, const char* source) const;

    const UpdatedPropertiesMap& UpdatedProperties() const { return updated_; }
    // Writes every recorded earlier text back (map order). The recorded objects must still
    // exist.
    void RevertPropertyChanges();

    void SetMissingUrlHandler(XRefMissingUrlHandler* handler) { missingUrlHandler_ = handler; }
    XRefMissingUrlHandler* MissingUrlHandler() const { return missingUrlHandler_; }

    FbxPropertyT<FbxText> OutputDirectory;
    FbxPropertyT<bool> UpdateProperties;
    FbxPropertyT<bool> TrackUpdatedProperties;
    FbxPropertyT<bool> ForceCopy;
    FbxPropertyT<bool> CopyFileTimes;

protected:
    FbxProcessorXRefCopy(FbxSdkManager* manager, const char* name) : FbxProcessor(manager, name) {}
    ~FbxProcessorXRefCopy() override { ReleaseMaps(); }

private:
    void ReleaseMaps();
    // The output-relative name for the source (resolved path): the wanted name unless another
    // source already took it, then a numbered one. Empty when no free name can be made.
    FbxText ClaimTarget(const FbxText& wanted, const FbxText& source);
    void Record(const FbxPropertyRef& property, const FbxText& earlier);
    void LogCopyFailure(const FbxPropertyRef& property, const FbxText& source, const FbxText& target);

    XRefMissingUrlHandler* missingUrlHandler_ = nullptr;
    UpdatedPropertiesMap updated_;
    // Output-relative target name -> the source copied there.
    FbxTextKeyMap<FbxText> claimed_;
};
