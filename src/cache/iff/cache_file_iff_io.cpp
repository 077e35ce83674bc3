#include "cache/iff/cache_file_iff_io.h"

#include "foundation/memory.h"

#include <cstring>

namespace {


void PutBig(uint8_t* out, uint64_t v, uint32_t bytes)
{
    for (int i = int(bytes) - 1; i >= 0; --i, v >>= 8)
        out[i] = uint8_t(v);
}

uint64_t GetBig(const uint8_t* in, uint32_t bytes)
{
    uint64_t v = 0;
    for (uint32_t i = 0; i < bytes; ++i)
        v = v << 8 | in[i];
    return v;
}

// Byte order reversed in each 4- or 8-byte value, 32 bytes at a time in vector registers
// (shifts and masks; one AVX2 register where the processor has it, two SSE2 ones otherwise),
// the tail value by value. A frame's worth of values passes here on every read.
using Lanes = uint32_t __attribute__((vector_size(32)));

__attribute__((target_clones("avx2", "default"))) void SwapCopy(uint8_t* to, const uint8_t* from, uint64_t total,
                                                                  uint32_t bytes)
{
    uint64_t i = 0;
    for (; i + sizeof(Lanes) <= total; i += sizeof(Lanes)) {
        Lanes v;
        std::memcpy(&v, from + i, sizeof v);
        v = (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
        if (bytes == 8) {
            // The two words of each value trade places (clang names the shuffle differently).
#if defined(__clang__)
            v = __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6);
#else
            v = __builtin_shuffle(v, Lanes{1, 0, 3, 2, 5, 4, 7, 6});
#endif
        }
        std::memcpy(to + i, &v, sizeof v);
    }
    for (; i < total; i += bytes) {
        if (bytes == 4) {
            uint32_t w;
            std::memcpy(&w, from + i, 4);
            w = __builtin_bswap32(w);
            std::memcpy(to + i, &w, 4);
        } else {
            uint64_t w;
            std::memcpy(&w, from + i, 8);
            w = __builtin_bswap64(w);
            std::memcpy(to + i, &w, 8);
        }
    }
}

} // namespace

CacheFileIffIO::CacheFileIffIO(int32_t mode, const WideString& dataFormat)
    : VertexCacheFileIO(mode), dataFormat_(dataFormat)
{
    if (dataFormat_ == WideString(u"mcc")) {
        file_ = FbxNew<IffFile4>();
    } else if (dataFormat_ == WideString(u"mcx")) {
        file_ = FbxNew<IffFile8>();
        wide_ = true;
    }
}

CacheFileIffIO::~CacheFileIffIO()
{
    if (IsOpen())
        file_->Close();
    FbxDelete(file_);
    CloseKept();
}

void CacheFileIffIO::CloseKept()
{
    for (int k = 0; k < kKeptFiles; ++k) {
        if (keptFiles_[k] && keptFiles_[k]->IsOpen())
            keptFiles_[k]->Close();
        FbxDelete(keptFiles_[k]);
        keptFiles_[k] = nullptr;
        keptNames_[k] = WideString();
    }
}

bool CacheFileIffIO::SwitchFile(const WideString& name)
{
    int found = -1;
    for (int k = 0; k < kKeptFiles && found < 0; ++k)
        if (keptFiles_[k] && keptNames_[k] == name)
            found = k;
    const bool current = file_->IsOpen();
    // A closed file object serves the next file.
    if (!current && found < 0)
        return true;
    IffFileBase* next = nullptr;
    if (found >= 0) {
        next = keptFiles_[found];
        for (int k = found; k + 1 < kKeptFiles; ++k) {
            keptFiles_[k] = keptFiles_[k + 1];
            keptNames_[k] = keptNames_[k + 1];
        }
        keptFiles_[kKeptFiles - 1] = nullptr;
    } else {
        // A file object of the flavour chosen for the first file.
        if (wide_)
            next = FbxNew<IffFile8>();
        else
            next = FbxNew<IffFile4>();
        if (!next)
            return false;
    }
    if (current) {
        // The current file goes first in the kept list; the one kept longest is closed.
        if (IffFileBase* last = keptFiles_[kKeptFiles - 1]) {
            if (last->IsOpen())
                last->Close();
            FbxDelete(last);
        }
        for (int k = kKeptFiles - 1; k > 0; --k) {
            keptFiles_[k] = keptFiles_[k - 1];
            keptNames_[k] = keptNames_[k - 1];
        }
        keptFiles_[0] = file_;
        keptNames_[0] = fileName_;
    } else {
        FbxDelete(file_);
    }
    file_ = next;
    if (found >= 0)
        fileName_ = name;
    return true;
}

bool CacheFileIffIO::Open(const WideString& name)
{
    if (name.IsEmpty())
        return false;
    // The file already open for reading is rewound in place: opening it again costs more
    // system calls than most reads of a small sample take.
    if (mode_ == kRead && IsOpen() && name == fileName_)
        return Rewind();
    if (mode_ == kRead && file_ && !SwitchFile(name))
        return false;
    if (IsOpen()) { // a kept file of that name
        frames_.Clear();
        return Rewind();
    }
    if (!keepFrames_)
        frames_.Clear();
    fileName_ = name;
    WideString utf8Name(name);
    const char* path = utf8Name.Utf8Chars();
    if (!path)
        return false;
    if (!file_) {
        // The flavour comes from the first four bytes; anything but "FOR4" is taken as 64-bit.
        bool four = false;
        if (FlibStream* probe = Flib::OpenStream(path, "r")) {
            uint8_t magic[4] = {};
            four = Flib::ReadRaw(probe, magic, 4) == 4 && GetBig(magic, 4) == IffFlavour4::kFormTag;
            Flib::Close(probe);
        }
        FlibResetError();
        if (four)
            file_ = FbxNew<IffFile4>();
        else
            file_ = FbxNew<IffFile8>();
        wide_ = !four;
        if (!file_)
            return false;
    }
    if (file_->IsOpen())
        file_->Close();
    if (mode_ == kWrite) {
        file_->Open(path, "w");
    } else if (mode_ == kReadWrite) {
        if (file_->Open(path, "r+"))
            file_->Seek(0, 2);
    } else {
        file_->Open(path, "r");
    }
    if (!file_->IsOpen())
        return false;
    return mode_ != kRead || ReadHeader();
}

bool CacheFileIffIO::Close()
{
    CloseKept();
    return !IsOpen() || file_->Close() == 0;
}

bool CacheFileIffIO::ReadHeader()
{
    if (mode_ == kWrite || !IsOpen())
        return false;
    IffChunkId tag, type;
    if (file_->EnterGroup(tag, type) != 0 || type != kIffCACH)
        return false;
    WideString version;
    bool atEnd = false;
    if (!ReadTextChunk(kIffVRSN, version, &atEnd) && atEnd)
        return false;
    version_ = version;
    int32_t start = 0, end = 0;
    if (!ReadInt32Chunk(kIffSTIM, start) || !ReadInt32Chunk(kIffETIM, end))
        return false;
    startTime_ = start;
    endTime_ = end;
    return file_->LeaveGroup() == 0;
}

bool CacheFileIffIO::WriteHeader(const WideString& version, int32_t start, int32_t end)
{
    if (!IsOpen())
        return false;
    if (file_->BeginGroup(*file_->GroupTag(0), kIffCACH) != 0)
        return false;
    if (!WriteTextChunk(kIffVRSN, version))
        return false;
    if (!WriteInt32Chunk(kIffSTIM, start) || !WriteInt32Chunk(kIffETIM, end))
        return false;
    return file_->EndGroup() == 0;
}

void CacheFileIffIO::BeginFrame()
{
    if (IsOpen())
        file_->BeginGroup(*file_->GroupTag(0), kIffMYCH);
}

void CacheFileIffIO::EndFrame()
{
    if (IsOpen())
        file_->EndGroup();
}

bool CacheFileIffIO::NextFrame()
{
    if (!IsOpen())
        return false;
    for (;;) {
        IffChunkId tag, type;
        if (file_->EnterGroup(tag, type) != 0)
            return false;
        if (type == kIffMYCH)
            return true;
        if (file_->LeaveGroup() != 0)
            return false;
    }
}

void CacheFileIffIO::LeaveFrame()
{
    if (IsOpen())
        file_->LeaveGroup();
}

bool CacheFileIffIO::EnterFrameAt(int32_t offset)
{
    IffChunkId tag, type;
    return file_->Seek(offset, 0) == 0 && file_->EnterGroup(tag, type) == 0 && type == kIffMYCH;
}

bool CacheFileIffIO::SeekFrame(int32_t time, int32_t& found)
{
    if (!IsOpen())
        return false;
    // The frame index holds offsets into the file as opened.
    if (mode_ == kRead && !file_->UnchangedOnDisk() && !OpenAgain())
        return false;
    for (const FrameMark& mark : frames_) {
        if (!mark.timed || mark.time != time)
            continue;
        int32_t t = 0;
        if (EnterFrameAt(mark.offset) && ReadTime(t) && t == time) {
            found = t;
            return true;
        }
        // The file is not what was indexed: start over.
        frames_.Clear();
        break;
    }
    return ScanFrames(time, found);
}

// Scans on from the last frame indexed (or from the first frame), indexing each frame passed.
bool CacheFileIffIO::ScanFrames(int32_t time, int32_t& found)
{
    if (frames_.IsEmpty()) {
        // SeekFrame has just looked at the file on disk.
        if (mode_ == kRead ? !RewindAsOpened() : !Reopen())
            return false;
    } else if (!EnterFrameAt(frames_[frames_.GetCount() - 1].offset) || file_->LeaveGroup() != 0) {
        frames_.Clear();
        return false;
    }
    for (;;) {
        const int32_t offset = file_->Tell();
        IffChunkId tag, type;
        if (file_->EnterGroup(tag, type) != 0)
            return false;
        if (type != kIffMYCH) {
            if (file_->LeaveGroup() != 0)
                return false;
            continue;
        }
        int32_t t = 0;
        // A frame without a readable time is passed over.
        const bool timed = ReadTime(t);
        // Offsets beyond what 32 bits hold are not indexed; such frames are scanned each time.
        if (offset >= 0 && (frames_.IsEmpty() || offset > frames_[frames_.GetCount() - 1].offset))
            (void)frames_.Add(FrameMark{t, offset, timed});
        if (timed && t == time) {
            found = t;
            return true;
        }
        if (file_->LeaveGroup() != 0)
            return false;
    }
}

int32_t CacheFileIffIO::ReadCount()
{
    int32_t n = 0;
    return ReadInt32Chunk(kIffSIZE, n) ? n : 0;
}

bool CacheFileIffIO::WriteInt32Chunk(const IffChunkId& tag, int32_t value)
{
    if (!IsOpen())
        return false;
    uint8_t bytes[4];
    PutBig(bytes, uint32_t(value), 4);
    return file_->WriteChunk(tag, 4, bytes) == 0;
}

bool CacheFileIffIO::ReadInt32Chunk(const IffChunkId& tag, int32_t& value)
{
    if (!IsOpen())
        return false;
    IffChunkId got;
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(file_->ReadNextChunk(got, size));
    if (!data || got != tag || size != 4)
        return false;
    value = int32_t(uint32_t(GetBig(data, 4)));
    return true;
}

bool CacheFileIffIO::WriteArray(const IffChunkId& tag, const void* values, uint32_t count, uint32_t elementBytes,
                                uint32_t perElement)
{
    if (!IsOpen())
        return false;
    const uint64_t n = uint64_t(count) * perElement;
    const uint64_t bytes = n * elementBytes;
    if (bytes > 0x7FFFFFF0u || count > 0x7FFFFFFFu || (count > 0 && !values))
        return false;
    if (!WriteInt32Chunk(kIffSIZE, int32_t(count)))
        return false;
    auto* copy = static_cast<uint8_t*>(FbxMemAlloc(size_t(bytes ? bytes : 1)));
    if (!copy)
        return false;
    SwapCopy(copy, static_cast<const uint8_t*>(values), bytes, elementBytes);
    const bool ok = file_->WriteChunk(tag, int32_t(bytes), copy) == 0;
    FbxMemFree(copy);
    return ok;
}

bool CacheFileIffIO::ReadArray(const IffChunkId& tag, void* buffer, uint32_t count, uint32_t elementBytes,
                               uint32_t perElement)
{
    if (!IsOpen())
        return false;
    IffChunkId got;
    int32_t size = 0;
    if (file_->ReadChunkHeader(got, size) != kIffOk)
        return false;
    const uint64_t n = uint64_t(count) * perElement;
    // The values go straight into the caller's buffer: no copy of a frame passes through the
    // stream's scratch memory.
    if (got != tag || size < 0 || uint64_t(size) != n * elementBytes || (n > 0 && !buffer)) {
        (void)file_->SkipChunk();
        return false;
    }
    // One read of the whole array, then the bytes are swapped where they lie: fewer system
    // calls than reading in blocks, which costs more than the second pass over the values.
    if (size > 0 && file_->Read(buffer, size) != size)
        return false;
    if (file_->SkipChunk() != 0)
        return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    SwapCopy(bytes, bytes, uint64_t(size), elementBytes);
    return true;
}

bool CacheFileIffIO::WriteDoubleArray(const double* v, uint32_t n) { return WriteArray(kIffDBLA, v, n, 8, 1); }
bool CacheFileIffIO::ReadDoubleArray(double* b, uint32_t n) { return ReadArray(kIffDBLA, b, n, 8, 1); }
bool CacheFileIffIO::WriteFloatArray(const float* v, uint32_t n) { return WriteArray(kIffFBCA, v, n, 4, 1); }
bool CacheFileIffIO::ReadFloatArray(float* b, uint32_t n) { return ReadArray(kIffFBCA, b, n, 4, 1); }
bool CacheFileIffIO::WriteInt32Array(const int32_t* v, uint32_t n) { return WriteArray(kIffINTA, v, n, 4, 1); }
bool CacheFileIffIO::ReadInt32Array(int32_t* b, uint32_t n) { return ReadArray(kIffINTA, b, n, 4, 1); }
bool CacheFileIffIO::WriteDoubleVectorArray(const double* v, uint32_t n) { return WriteArray(kIffDVCA, v, n, 8, 3); }
bool CacheFileIffIO::ReadDoubleVectorArray(double* b, uint32_t n) { return ReadArray(kIffDVCA, b, n, 8, 3); }
bool CacheFileIffIO::WriteFloatVectorArray(const float* v, uint32_t n) { return WriteArray(kIffFVCA, v, n, 4, 3); }
bool CacheFileIffIO::ReadFloatVectorArray(float* b, uint32_t n) { return ReadArray(kIffFVCA, b, n, 4, 3); }

bool CacheFileIffIO::WriteTextChunk(const IffChunkId& tag, const WideString& text)
{
    if (!IsOpen())
        return false;
    WideString copy(text);
    const char* utf8 = copy.Utf8Chars();
    return utf8 && file_->BeginChunkUnknownSize(tag) == 0 && file_->WriteString(utf8) == 0 && file_->EndChunk() == 0;
}

bool CacheFileIffIO::WriteChannelName(const WideString& name)
{
    // Without a file there is nothing to fail; a failed write is reported.
    return !IsOpen() || WriteTextChunk(kIffCHNM, name);
}

bool CacheFileIffIO::ReadTextChunk(const IffChunkId& tag, WideString& text, bool* atEnd)
{
    *atEnd = false;
    text = WideString();
    IffChunkId got;
    int32_t size = 0;
    const int32_t r = file_->ReadChunkHeader(got, size);
    if (r == kIffEnd) {
        *atEnd = true;
        return false;
    }
    if (r != kIffOk && r != kIffGroup)
        return false;
    bool ok = false;
    if (r == kIffOk && size > 0 && got == tag) {
        // At most size - 1 bytes, up to the first NUL or line break.
        auto* buffer = static_cast<char*>(FbxMemAlloc(size_t(size) + 1));
        if (buffer) {
            if (file_->ReadLine(buffer, size)) {
                size_t n = std::strlen(buffer);
                while (n > 0 && (buffer[n - 1] == '\n' || buffer[n - 1] == '\r'))
                    buffer[--n] = '\0';
                text = WideString(buffer, kEncodingUtf8);
            }
            ok = true;
            FbxMemFree(buffer);
        }
    }
    if (file_->SkipChunk() != 0)
        return false;
    return ok;
}

bool CacheFileIffIO::ReadChannelName(WideString& name)
{
    bool atEnd = false;
    return IsOpen() && ReadTextChunk(kIffCHNM, name, &atEnd);
}

bool CacheFileIffIO::NextChannelName(WideString& name)
{
    if (!IsOpen())
        return false;
    for (;;) {
        IffChunkId tag;
        int32_t size = 0;
        const int32_t r = file_->ReadChunkHeader(tag, size);
        if (r != kIffOk && r != kIffGroup)
            return false;
        if (r == kIffOk && tag == kIffCHNM && size > 0) {
            bool atEnd = false;
            return ReadTextChunk(kIffCHNM, name, &atEnd);
        }
        if (file_->SkipChunk() != 0)
            return false;
    }
}

bool CacheFileIffIO::FindChannel(const WideString& name)
{
    WideString text;
    while (NextChannelName(text))
        if (text == name)
            return true;
    return false;
}

bool CacheFileIffIO::Rewind()
{
    // A file replaced or written since it was opened is opened again by its name: a read gives
    // what stands on disk now, as it would had the file been opened for this read alone.
    return file_->UnchangedOnDisk() ? RewindAsOpened() : OpenAgain();
}

bool CacheFileIffIO::RewindAsOpened()
{
    // No name: the stream keeps its own and is rewound in place. What was indexed stays valid.
    return file_->Reopen(nullptr, "r") && ReadHeader();
}

bool CacheFileIffIO::OpenAgain()
{
    frames_.Clear();
    WideString utf8Name(fileName_);
    const char* path = utf8Name.Utf8Chars();
    if (!path) {
        (void)file_->Close();
        return false;
    }
    return file_->Open(path, "r") && ReadHeader();
}

bool CacheFileIffIO::Reopen()
{
    if (!IsOpen())
        return false;
    if (mode_ == kRead)
        return Rewind();
    if (file_->Close() != 0)
        return false;
    const WideString name(fileName_);
    keepFrames_ = true;
    const bool ok = Open(name);
    keepFrames_ = false;
    return ok;
}

WideString CacheFileIffIO::DataExtension() const
{
    return dataFormat_ == WideString(u"mcx") ? WideString(u"mcx") : WideString(u"mc");
}

bool CacheFileIffIO::WriteInt3(int32_t value)
{
    return !IsOpen() || WriteInt32Chunk(kIffINT3, value);
}

bool CacheFileIffIO::WriteBool(bool value)
{
    if (!IsOpen())
        return false;
    const uint8_t byte = value ? 'T' : 'F';
    return file_->WriteChunk(kIffBOOL, 1, &byte) == 0;
}

bool CacheFileIffIO::ReadBool(bool& value)
{
    if (!IsOpen())
        return false;
    IffChunkId got;
    int32_t size = 0;
    const auto* data = static_cast<const uint8_t*>(file_->ReadNextChunk(got, size));
    if (!data || got != kIffBOOL || size != 1 || (data[0] != 'T' && data[0] != 'F'))
        return false;
    value = data[0] == 'T';
    return true;
}

bool CacheFileIffIO::BeginGroupOfType(const IffChunkId& type)
{
    return IsOpen() && file_->BeginGroup(*file_->GroupTag(0), type) == 0;
}

bool CacheFileIffIO::NextIsGroup()
{
    if (!IsOpen())
        return false;
    IffChunkId tag;
    int32_t size = 0;
    return file_->ReadChunkHeader(tag, size) == kIffGroup;
}
