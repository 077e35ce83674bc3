#pragma once
// FbxDocumentInfo: where a document came from and where it was last saved, who made it and with
// which application, and an optional thumbnail. Every document owns one; the FBX readers fill it
// from a file's scene information and the writers write it back.

#include "foundation/text.h"
#include "object/object.h"

class FbxThumbnail;

class FbxDocumentInfo : public FbxObject {
    FBX_OBJECT_DECLARE(FbxDocumentInfo, FbxObject)
public:
    // The connected thumbnail, or null when none is connected or the source is not a thumbnail.
    FbxThumbnail* SceneThumbnail() const;
    // Replaces the thumbnail connection (null only detaches).
    void SetSceneThumbnail(FbxThumbnail* thumbnail);
    // Empties the texts and every property except "DocumentUrl" and "SrcDocumentUrl", and
    // detaches the thumbnail.
    void Clear();

    FbxObject& Copy(const FbxObject& source) override;
    void ConstructProperties(bool forTemplate) override;
    void Destruct(bool recursive) override;

    FbxPropertyRef documentUrl;
    FbxPropertyRef srcDocumentUrl;
    FbxPropertyRef original;
    FbxPropertyRef originalApplicationVendor;
    FbxPropertyRef originalApplicationName;
    FbxPropertyRef originalApplicationVersion;
    FbxPropertyRef originalFileName;
    FbxPropertyRef originalDateTimeGmt;
    FbxPropertyRef lastSaved;
    FbxPropertyRef lastSavedApplicationVendor;
    FbxPropertyRef lastSavedApplicationName;
    FbxPropertyRef lastSavedApplicationVersion;
    FbxPropertyRef lastSavedDateTimeGmt;
    FbxPropertyRef embeddedUrl;

    // Metadata exchanged with files under "Title", "Subject", ... (plain texts, not properties).
    FbxText title;
    FbxText subject;
    FbxText author;
    FbxText keywords;
    FbxText revision;
    FbxText comment;

    FbxPropertyRef sceneThumbnail;

protected:
    FbxDocumentInfo(FbxSdkManager* manager, const char* name) : FbxObject(manager, name) {}

private:
    void DetachThumbnail();
};
