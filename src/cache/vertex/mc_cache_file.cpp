/*
 * Translates between plain C texts and the WideString interface of one VertexCacheFile, which does
 * the actual reading, writing and time keeping. A cache begins with Create or OpenRead, which set
 * up the file object and give it an IO object for the chosen direction. Writing then goes through
 * AddChannel, BeginFrame, WriteChannelData and EndFrame, with WriteDescription last. The file
 * object may be null if its creation failed, so the forwarding methods test it first and report
 * failure instead of crashing.
 */
#include "cache/vertex/mc_cache_file.h"

#include "cache/vertex/vertex_cache_file.h"
#include "foundation/memory.h"

#include <cstring>

namespace {

// Null turns into an empty text, so the callers below need no null check for names and folders.
WideString Wide(const char* text) { return WideString(text ? text : "", kEncodingUtf8); }

// Gives the caller a block of its own, because the local copy that supplied the characters is gone
// at return. On failure text is null, so there is nothing to free.
bool Hand(const WideString& value, char*& text)
{
    text = nullptr;
    WideString copy(value);
    const char* utf8 = copy.Utf8Chars();
    if (!utf8)
        return false;
    const size_t n = std::strlen(utf8);
    text = static_cast<char*>(FbxMemAlloc(n + 1));
    if (!text)
        return false;
    // The extra byte carries the terminating NUL along.
    std::memcpy(text, utf8, n + 1);
    return true;
}

} // namespace

McCacheFile::McCacheFile() : file_(VertexCacheFile::Create()) {}

// The object came from a Create function and is given back through Release, not deleted.
McCacheFile::~McCacheFile()
{
    if (file_)
        file_->Release();
}

// Arguments are checked before anything is changed: layout, then format, then ticks per frame.
// Folder, base name and layout are in place before DataFileName is asked for a path.
bool McCacheFile::Create(const char* folder, const char* baseName, int layoutFlag, const char* dataFormat,
                         int32_t ticksPerFrame)
{
    if (!file_ || !dataFormat || (layoutFlag != 0 && layoutFlag != 1))
        return false;
    const WideString format = Wide(dataFormat);
    // Only the two known flavours can be written.
    if (format != WideString(u"mcc") && format != WideString(u"mcx"))
        return false;
    if (!file_->SetTicksPerFrame(ticksPerFrame))
        return false;
    file_->SetFolder(Wide(folder));
    file_->SetBaseName(Wide(baseName));
    file_->SetLayout(layoutFlag == 0 ? VertexCacheFile::kOneFile : VertexCacheFile::kOneFilePerFrame);
    auto* io = FbxNew<CacheFileIffIO>(int32_t(VertexCacheFileIO::kWrite), format);
    if (!io)
        return false;
    // From here the file object holds io; the failure paths below do not delete it.
    file_->SetIO(io);
    file_->SetDataFormat(format);
    // With one file per frame there is no single data file to open yet, so creation ends here. The
    // single-file layout opens its file and writes the header at once.
    if (layoutFlag == 1)
        return true;
    return io->Open(file_->DataFileName()) && io->WriteHeader(WideString(u"0.1"), 0, 1);
}

// The description must be read first, since it supplies the data format for the IO object and the
// layout that decides what to open.
bool McCacheFile::OpenRead(const char* baseName, const char* folder)
{
    if (!file_ || !file_->ReadDescription(Wide(baseName), Wide(folder)))
        return false;
    auto* io = FbxNew<CacheFileIffIO>(int32_t(VertexCacheFileIO::kRead), file_->DataFormat());
    if (!io)
        return false;
    file_->SetIO(io);
    if (file_->Layout() == VertexCacheFile::kOneFile)
        return io->Open(file_->DataFileName());
    // With one file per frame no data file is opened at this point; a layout that is neither of
    // the two known ones fails.
    return file_->Layout() == VertexCacheFile::kOneFilePerFrame;
}

bool McCacheFile::AddChannel(const char* name, const char* interpretation, int32_t dataType, int& index)
{
    return file_ && file_->AddChannel(Wide(name), Wide(interpretation), dataType, index);
}

bool McCacheFile::BeginFrame(int32_t time) { return file_ && file_->BeginFrame(time); }

bool McCacheFile::WriteChannelData(int index, int32_t time, const void* data, uint32_t count)
{
    return file_ && file_->WriteChannelData(index, time, data, count);
}

bool McCacheFile::EndFrame() { return file_ && file_->EndFrame(); }

bool McCacheFile::WriteDescription() { return file_ && file_->WriteDescription(); }

bool McCacheFile::ResolveSampleTimes(bool) { return file_ && file_->ResolveChannelTimes(); }

int McCacheFile::ChannelCount() const { return file_ ? file_->ChannelCount() : 0; }

// The index doubles as the status: a negative one means not found, and it is also what the caller
// receives then.
bool McCacheFile::FindChannel(const char* name, int& index) const
{
    index = file_ ? file_->FindChannel(Wide(name)) : -1;
    return index >= 0;
}

bool McCacheFile::ChannelName(int index, char*& text) const
{
    // Cleared here as well as in Hand, because a missing file object or channel stops the
    // expression before Hand runs.
    text = nullptr;
    return file_ && file_->Channel(index) && Hand(file_->ChannelName(index), text);
}

bool McCacheFile::ChannelInterpretation(int index, char*& text) const
{
    text = nullptr;
    return file_ && file_->Channel(index) && Hand(file_->ChannelInterpretation(index), text);
}

// The getter on the file object returns a bare value with no status, so the channel's existence is
// tested first. On failure type keeps the caller's value; the start and end time methods work the
// same way.
bool McCacheFile::ChannelDataType(int index, int32_t& type) const
{
    if (!file_ || !file_->Channel(index))
        return false;
    type = file_->ChannelDataType(index);
    return true;
}

bool McCacheFile::ChannelStartTime(int index, int32_t& time) const
{
    if (!file_ || !file_->Channel(index))
        return false;
    time = file_->ChannelStartTime(index);
    return true;
}

bool McCacheFile::ChannelEndTime(int index, int32_t& time) const
{
    if (!file_ || !file_->Channel(index))
        return false;
    time = file_->ChannelEndTime(index);
    return true;
}

bool McCacheFile::IsChannelRegular(int index) const { return file_ && file_->IsChannelRegular(index); }

bool McCacheFile::ChannelSamplingRate(int index, int32_t& rate) const
{
    // Unlike the start and end times, the rate is reset first, so a failed call does not leave the
    // caller's old value in place.
    rate = 0;
    return file_ && file_->ChannelSamplingRate(index, rate);
}

int McCacheFile::ChannelSampleCount(int index) { return file_ ? file_->ChannelSampleCount(index) : 0; }

bool McCacheFile::ChannelSampleTime(int index, int n, int32_t& time)
{
    return file_ && file_->ChannelSampleTime(index, n, time);
}

bool McCacheFile::NextChannelSampleTime(int index, int32_t time, int32_t& next)
{
    return file_ && file_->NextChannelSampleTime(index, time, next);
}

bool McCacheFile::NextSampleTime(int32_t time, int32_t& next) { return file_ && file_->NextSampleTime(time, next); }

int McCacheFile::FileCount() { return file_ ? file_->FileCount() : 0; }

bool McCacheFile::FileName(int n, char*& text)
{
    text = nullptr;
    WideString name;
    return file_ && file_->FileName(n, name) && Hand(name, text);
}

// Tests for "not one file", so a layout outside the two known ones would also answer true.
bool McCacheFile::IsOneFilePerFrame() const { return file_ && file_->Layout() != VertexCacheFile::kOneFile; }

int32_t McCacheFile::TicksPerFrame() const { return file_ ? file_->TicksPerFrame() : 0; }

bool McCacheFile::ReadChannelData(int index, int32_t time, uint32_t& count, void* buffer)
{
    if (!file_)
        return false;
    // The call below receives count as its output, so the buffer's capacity is saved first. With
    // room for 100 elements and a stored count of 120, the result is false and count is 120.
    const uint32_t expected = count;
    return file_->ReadChannelData(index, time, expected, buffer, count) && count == expected;
}

bool McCacheFile::ChannelPointCount(int index, int32_t time, uint32_t& count)
{
    return file_ && file_->ChannelPointCount(index, time, count);
}

bool McCacheFile::Folder(char*& text) const { return file_ && Hand(file_->Folder(), text); }

bool McCacheFile::BaseName(char*& text) const { return file_ && Hand(file_->BaseName(), text); }

// Meant for a cache already opened through OpenRead, whose description gives the layout and data
// format used here. The single-file layout is refused.
bool McCacheFile::OpenForWriting()
{
    if (!file_ || file_->Layout() != VertexCacheFile::kOneFilePerFrame)
        return false;
    auto* io = FbxNew<CacheFileIffIO>(int32_t(VertexCacheFileIO::kWrite), file_->DataFormat());
    return io && file_->ReplaceIO(io);
}

bool McCacheFile::CopySampleTo(int index, int32_t time, McCacheFile& other, int otherIndex, bool interpolate)
{
    // Both adapters need a file object; the copy then runs directly between the two, without
    // passing through this class's texts or buffers.
    return file_ && other.file_ && file_->CopySampleTo(index, time, *other.file_, otherIndex, interpolate);
}
