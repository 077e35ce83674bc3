#pragma once
// FbxStreamWriterBase: what the FBX 6 and FBX 7 writers share around their one field stream:
// the export options they read, making, switching and closing the stream, progress, the export
// events around WriteAll, the "Password" record, and the scope that puts a section's name on the
// first failure inside it. Where the formats differ (the wording of that failure), the writer
// says which at construction.

#include "foundation/text.h"
#include "io/writer_base.h"

#include <cstdint>

class FbxFieldStream;
class FbxProgressInfo;

class FbxStreamWriterBase : public FbxWriterBase {
public:
    bool FileClose() override;
    bool IsFileOpen() override;
    void SetProgress(FbxProgressInfo* progress) override;

    FbxFieldStream* GetFieldStream() const { return stream_; }

    // The sections in order into the open stream, or into the given one.
    virtual bool WriteAll(FbxDocument* document, FbxFieldStream* stream = nullptr) = 0;

protected:
    // How a section's name goes onto the first failure inside it.
    enum class SectionWording {
        // "<section>: <message>", the failure's code kept.
        KeepCode,
        // "Out of disk space (<section>: <message>)", as an unknown error.
        OutOfDiskSpace,
    };

    FbxStreamWriterBase(FbxSdkManager& manager, int32_t writerId, FbxReturnStatus& status, SectionWording wording);

    // Keeps where the first failure happened: a failure reported inside the scope (and none
    // before it) gets the section's name, worded as the writer asks.
    class SectionScope {
    public:
        SectionScope(FbxStreamWriterBase& writer, const char* section);
        ~SectionScope();
        SectionScope(const SectionScope&) = delete;
        SectionScope& operator=(const SectionScope&) = delete;
        bool Ok() const { return !writer_.StatusFailed(); }

    private:
        FbxStreamWriterBase& writer_;
        const char* section_;
        bool failedBefore_;
    };

    // One section's write inside a SectionScope: true when it wrote and nothing failed.
    template <class Write>
    bool WriteSection(const char* section, Write write)
    {
        SectionScope scope(*this, section);
        return write() && scope.Ok();
    }

    // For one WriteAll: the given stream in place of the writer's own, which kept then holds.
    // False, with "File not created", when there is neither.
    bool UseStream(FbxFieldStream* stream, FbxFieldStream*& kept);

    // Makes the stream once (record headers of 64 bits with largeHeaders, the cache size from
    // the options), then sets its record mode; false, out of memory, when it cannot be made.
    bool MakeStream(bool largeHeaders, bool version7Mode);
    bool GetOption(const char* path, bool defaultValue) const;
    int32_t GetIntOption(const char* path, int32_t defaultValue) const;
    FbxText GetStringOption(const char* path) const;
    bool StatusFailed() const;
    // WriteAll between the pre- and post-export events; a scene is prepared (and given back)
    // and the plug-ins' write hooks run around it.
    bool WriteBetweenExportEvents(FbxDocument* document, FbxScene* scene);
    // The "Password" record of a binary file when the options enable one (the copy of the
    // password is wiped).
    void WritePasswordRecord();
    // A relative file name bound to the current folder; any other cleaned.
    static FbxText CreationPath(const char* fileName);

    FbxFieldStream* stream_ = nullptr;
    FbxProgressInfo* progress_ = nullptr;

private:
    SectionWording wording_;
};
