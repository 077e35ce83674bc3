#pragma once
// What the FBX 6 and FBX 7 read drivers do alike around a read: the plug-ins' hooks around it,
// opening the stream on a file name, a file object or a byte stream, lending a caller's stream for one call, entering the
// main section with its password check, resolving external references against the manager's
// other documents, naming the embedded-media folder, and the small answers about an open
// stream (version, statistics, closing).

#include <cstdint>

class ExternalReferenceList;
class FbxByteStream;
class FbxDocument;
class FbxFieldStream;
class FbxIOSettings;
class FbxIOStatistics;
class FbxReaderBase;
class FbxReturnStatus;
class FbxSdkManager;
class FbxStdioFile;
class FbxFileHeader;

// Where an open reads from.
enum FbxReadSource : int { kFbxReadByName = 0, kFbxReadFileObject = 1, kFbxReadByteStream = 2 };

// Puts a caller's stream (when given) into the reader's slot for the length of a call and the
// reader's own back when the scope ends.
class FbxStreamSwap {
public:
    FbxStreamSwap(FbxFieldStream*& slot, FbxFieldStream* lent) : slot_(slot), own_(slot)
    {
        if (lent)
            slot_ = lent;
    }
    ~FbxStreamSwap() { slot_ = own_; }
    FbxStreamSwap(const FbxStreamSwap&) = delete;
    FbxStreamSwap& operator=(const FbxStreamSwap&) = delete;

private:
    FbxFieldStream*& slot_;
    FbxFieldStream* own_;
};

// A read of a document between the plug-ins' read-begin and read-end hooks (for a scene);
// "Invalid document handle" in the status and false without a document.
bool FbxReadWithPluginHooks(FbxReaderBase& reader, FbxDocument* document,
                            bool (*read)(FbxReaderBase& reader, FbxDocument* document));

// The import option of the stream's cache size (8 without options).
int32_t FbxImportCacheSize(FbxIOSettings* settings);

// Opens the stream on the source; a name is taken from the current folder. The header gets what
// the file's header extension says.
[[nodiscard]] bool FbxOpenReadSource(FbxFieldStream& s, int source, const char* name, FbxStdioFile* file,
                                     FbxByteStream* byteStream, void* streamData, void* reader,
                                     FbxFileHeader* header);

// Closes the stream, frees it and empties the slot; without one, "File not opened" in the status
// and false.
bool FbxCloseReadStream(FbxFieldStream*& stream, FbxReturnStatus& status);

// The version of the open stream's main section; 0.0.0 and false without a stream.
bool FbxReadStreamVersion(const FbxFieldStream* s, int32_t& major, int32_t& minor, int32_t& revision);

// A copy of the statistics gathered at open; reset and false when none were.
bool FbxCopyReadStatistics(const FbxIOStatistics* own, FbxIOStatistics* statistics);

// The start of a read on an open stream: the main section is opened (a corrupted file when it
// cannot be) or, already open, rewound unless the stream is lent; then the file's password is
// checked against the import option, on a lent stream only when checkLent. False with the
// reason in the status.
[[nodiscard]] bool FbxBeginMainSectionRead(FbxFieldStream& s, bool lent, bool checkLent, FbxIOSettings* settings,
                                           FbxReturnStatus& status);

// Resolves the references against every other document of the manager: those under another
// root (as external ones when otherRootsExternal), and for a library the other libraries of its
// root but the manager's own three. Any left unresolved put "Unresolved external references"
// into the status.
void FbxResolveReferencesInManager(FbxSdkManager* manager, FbxDocument* document, ExternalReferenceList& references,
                                   bool otherRootsExternal, FbxReturnStatus& status);

// Files extracted from the read file are found again through the document's embedded-media
// URL: the stream's media folder under the extract-folder option, when there is one (the
// document gets its information object when it has none).
void FbxSetEmbeddedMediaUrl(FbxFieldStream& s, FbxIOSettings* settings, FbxDocument* document,
                            FbxSdkManager* manager);
