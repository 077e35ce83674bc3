/*
 * Turns the XML description of a vertex cache into the members of VertexCacheDescription and back.
 * Read opens the document, walks the root's child elements in document order and fills the members
 * as it meets them, drawing the texts from one shared budget. Write checks the members first,
 * builds an element tree from them and saves it at the end. The helpers above the methods parse
 * numbers and ranges strictly and map data types to names in both directions. Setters and Add
 * calls have to come before Write, and an object whose Read failed may be partly filled.
 */
#include "cache/vertex/vertex_cache_description.h"

#include "cache/vertex/vertex_cache_channel.h"
#include "foundation/file_system.h"
#include "foundation/xml_library.h"
#include "foundation/xml_util.h"

#include <charconv>
#include <cstdint>
#include <cstring>

namespace {

// One table row, used from type to name on writing and from name to type on reading.
struct TypeName {
    int32_t type;
    const char* name;
};

// Float arrays get a name of their own so that a cache we write reads back with its type.
constexpr TypeName kTypeNames[] = {
    {kCacheDouble, "Double"},
    {kCacheDoubleArray, "DoubleArray"},
    {kCacheDoubleVectorArray, "DoubleVectorArray"},
    {kCacheInt32Array, "Int32Array"},
    {kCacheFloatArray, "FloatArray"},
    {kCacheFloatVectorArray, "FloatVectorArray"},
};
// Has no row in the table, so a type written under this name reads back as kCacheUnknownData.
constexpr char kUnknownTypeName[] = "UnknownData";

// One attribute's value; absent when the element lacks it. Entity references count against the
// description's text budget; a value past it is refused (Refused(), and not present).
class Attribute {
public:
    Attribute(xmlNodePtr node, const char* name, size_t& budget)
        : refused_(!XmlUtil::GetAttributeWithin(node, name, value_, present_, budget))
    {
        // A refused value counts as absent too, so Text() gives null for it.
        present_ = present_ && !refused_;
    }
    bool Present() const { return present_; }
    bool Refused() const { return refused_; }
    const char* Text() const { return present_ ? value_.CStr() : nullptr; }

private:
    // value_ and present_ have to stay declared before refused_. The initialiser of refused_ makes
    // the call that fills them, and members declared later would be initialised after it and lose
    // the result.
    FbxText value_;
    bool present_ = false;
    bool refused_ = false;
};

// The whole of [first, last) as one decimal int32; nothing else may follow.
bool ParseInt(const char* first, const char* last, int32_t& value)
{
    // Catches a missing part, such as the end in "5-".
    if (first == last)
        return false;
    int32_t v = 0;
    // Takes no leading blank or plus sign. "12a" fails because parsing stops before the end, and
    // "2147483648" fails because it is out of range.
    const auto r = std::from_chars(first, last, v);
    if (r.ec != std::errc() || r.ptr != last)
        return false;
    // Assigned on success alone, so the caller's value survives a failed parse.
    value = v;
    return true;
}

// Null is refused here, so the Text() of an absent Attribute can be passed straight in.
bool ParseInt(const char* text, int32_t& value) { return text && ParseInt(text, text + std::strlen(text), value); }

// "start-end", each part a decimal int32 (the start may be negative).
bool ParseRange(const char* text, int32_t& start, int32_t& end)
{
    if (!text || !*text)
        return false;
    const char* last = text + std::strlen(text);
    // The search starts at the second character, so a leading minus stays the sign of the start:
    // "-5-10" splits into -5 and 10, and "-5--1" into -5 and -1. A text of one character leaves
    // nothing to search and fails.
    const char* dash = static_cast<const char*>(std::memchr(text + 1, '-', size_t(last - text - 1)));
    return dash && ParseInt(text, dash, start) && ParseInt(dash + 1, last, end);
}

// Lets the walks pass over the text and comment nodes that lie between elements.
bool IsElement(xmlNodePtr node) { return node && node->type == XML_ELEMENT_NODE; }

bool Named(xmlNodePtr node, const char* name) { return std::strcmp(reinterpret_cast<const char*>(node->name), name) == 0; }

// Only regular files are read: a FIFO or a device must never block or feed the parser forever.
bool IsRegularFile(const char* path, uint64_t& size)
{
    FbxFileStatus status;
    // The mask keeps the file-type bits of a POSIX mode, and the value it is compared with marks a
    // regular file.
    if (!FbxFileSystem::Stat(&status, path) || (status.mode & 0170000u) != 0100000u)
        return false;
    size = status.size;
    return true;
}

// What the texts of a description may take in all: twice the file and a megabyte. A file's own
// texts never reach it; entities referenced over and over would make a few bytes any size.
size_t TextBudget(uint64_t fileSize)
{
    constexpr uint64_t kConstant = uint64_t{1} << 20;
    // The largest size that can be doubled and still leave room for the constant in a size_t; a
    // larger file is treated as this size. A file of 1000 bytes gets 2 * 1000 + 1048576 = 1050576.
    const uint64_t cap = (uint64_t(SIZE_MAX) - kConstant) / 2;
    return size_t((fileSize < cap ? fileSize : cap) * 2 + kConstant);
}

WideString Utf8(const char* text) { return WideString(text, kEncodingUtf8); }

} // namespace

void VertexCacheDescription::SetTimeRange(int32_t start, int32_t end)
{
    rangeStart_ = start;
    rangeEnd_ = end;
    // Write emits the time element when this is set, so a range of 0 to 0 differs from no range.
    hasTimeRange_ = true;
}

bool VertexCacheDescription::AddChannel(const WideString& name, int32_t dataType, const WideString& interpretation,
                                        int32_t samplingType, int32_t rate, int32_t start, int32_t end)
{
    // Values are stored unchecked and a repeated name is accepted; Write is what refuses a
    // sampling type other than 0 or 1.
    CacheChannelInfo info;
    info.name = name;
    info.dataType = dataType;
    info.interpretation = interpretation;
    info.samplingType = samplingType;
    info.samplingRate = rate;
    info.startTime = start;
    info.endTime = end;
    return channels_.Add(info) >= 0;
}

const char* VertexCacheDescription::DataTypeName(int32_t type)
{
    for (const TypeName& row : kTypeNames)
        if (row.type == type)
            return row.name;
    return kUnknownTypeName;
}

int32_t VertexCacheDescription::DataTypeFromName(const char* name)
{
    // Null and unlisted names give the unknown type instead of an error, so Read keeps a channel
    // whose type it does not know.
    if (name)
        for (const TypeName& row : kTypeNames)
            if (std::strcmp(row.name, name) == 0)
                return row.type;
    return kCacheUnknownData;
}

bool VertexCacheDescription::Read()
{
    const FbxXmlLibrary* xml = FbxXml();
    WideString name(fileName_);
    const char* path = name.Utf8Chars();
    uint64_t fileSize = 0;
    if (!xml || !path || !*path || !IsRegularFile(path, fileSize))
        return false;
    // Passed by reference to each text read below, so the limit holds for the description as a
    // whole and not per attribute.
    size_t budget = TextBudget(fileSize);
    // No network, no DTD loading, no entity substitution, no messages on the console.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    xmlDocPtr doc = XmlUtil::ReadDocumentFile(path, options);
    if (!doc)
        return false;
    // From here on a failure clears ok instead of returning, so that the one FreeDoc at the end is
    // reached.
    xmlNodePtr root = xml->DocGetRootElement(doc);
    // Both root names are accepted, while Write uses the first.
    bool ok = root && (Named(root, kCacheRootName) || Named(root, kCacheRootAltName));
    bool sawTimePerFrame = false;
    // Elements with other names are skipped. Of a repeated single-value element the last one
    // counts, while notes and channels add up.
    for (xmlNodePtr node = ok ? root->children : nullptr; ok && node; node = node->next) {
        if (!IsElement(node))
            continue;
        if (Named(node, kCacheTypeElement)) {
            Attribute type(node, "Type", budget), format(node, "Format", budget);
            // Format may be missing, in which case dataFormat_ keeps its value, but a refused one
            // fails the read.
            if (!type.Present() || format.Refused())
                ok = false;
            else if (std::strcmp(type.Text(), "OneFile") == 0)
                cacheType_ = kOneFile;
            else if (std::strcmp(type.Text(), "OneFilePerFrame") == 0)
                cacheType_ = kOneFilePerFrame;
            else
                ok = false;
            if (ok && format.Present())
                dataFormat_ = Utf8(format.Text());
        } else if (Named(node, kCacheTimeElement)) {
            Attribute range(node, "Range", budget);
            int32_t start = 0, end = 0;
            // A time element must carry a valid range; a description without the element is fine
            // and has no time range.
            ok = range.Present() && ParseRange(range.Text(), start, end);
            if (ok)
                SetTimeRange(start, end);
        } else if (Named(node, kCacheTimePerFrameElement)) {
            Attribute ticks(node, "TimePerFrame", budget);
            int32_t value = 0;
            // Frame-file names divide by it.
            ok = ticks.Present() && ParseInt(ticks.Text(), value) && value > 0;
            if (ok) {
                timePerFrame_ = value;
                sawTimePerFrame = true;
            }
        } else if (Named(node, kCacheVersionElement)) {
            Attribute version(node, "Version", budget);
            ok = version.Present();
            if (ok)
                version_ = Utf8(version.Text());
        } else if (Named(node, kCacheExtraElement)) {
            FbxText text;
            ok = XmlUtil::GetContentWithin(node, text, budget) && AddExtra(Utf8(text.CStr()));
        } else if (Named(node, kCacheChannelsElement)) {
            for (xmlNodePtr channel = node->children; ok && channel; channel = channel->next) {
                if (!IsElement(channel))
                    continue;
                // The element's own name is not checked: each element under the channel list is
                // taken as a channel.
                Attribute type(channel, "ChannelType", budget),
                    interpretation(channel, "ChannelInterpretation", budget), channelName(channel, "ChannelName", budget),
                    sampling(channel, "SamplingType", budget), rate(channel, "SamplingRate", budget),
                    start(channel, "StartTime", budget), end(channel, "EndTime", budget);
                CacheChannelInfo info;
                // The three numbers need no Present() test, since ParseInt refuses the null text
                // of an absent attribute.
                ok = type.Present() && interpretation.Present() && channelName.Present() && sampling.Present() &&
                     ParseInt(rate.Text(), info.samplingRate) && ParseInt(start.Text(), info.startTime) &&
                     ParseInt(end.Text(), info.endTime);
                if (!ok)
                    break;
                // Any word other than "Regular" means irregular and is not an error.
                info.samplingType = std::strcmp(sampling.Text(), "Regular") == 0 ? 0 : 1;
                // A grid without a positive step has no next or previous time.
                if (info.samplingType == 0 && info.endTime > info.startTime && info.samplingRate <= 0) {
                    ok = false;
                    break;
                }
                info.dataType = DataTypeFromName(type.Text());
                info.name = Utf8(channelName.Text());
                info.interpretation = Utf8(interpretation.Text());
                ok = channels_.Add(info) >= 0;
            }
        }
    }
    // Replaces a value set before the read as well, so the result depends on the file and not on
    // earlier calls.
    if (ok && !sawTimePerFrame)
        timePerFrame_ = kDefaultTicksPerFrame;
    xml->FreeDoc(doc);
    return ok;
}

bool VertexCacheDescription::Write()
{
    if (cacheType_ != kOneFile && cacheType_ != kOneFilePerFrame)
        return false;
    // The sampling type is written as one of two words, so another value would silently read back
    // as irregular.
    for (const CacheChannelInfo& info : channels_)
        if (info.samplingType != 0 && info.samplingType != 1)
            return false;
    XmlTreeWriter* writer = XmlTreeWriter::Create();
    if (!writer)
        return false;
    // An int32 takes at most 11 characters, as in -2147483648, so 16 bytes suffice. to_chars
    // writes no terminator, hence the explicit one.
    auto number = [](int32_t v, char* buffer) {
        const auto r = std::to_chars(buffer, buffer + 15, v);
        *r.ptr = '\0';
        return buffer;
    };
    char a[16], b[16];
    WideString format(dataFormat_), version(version_);
    // The && chains stop at the first failure, which also skips the Save below. The root element
    // stays open until the last EndElement.
    bool ok = writer->IsOk() && writer->BeginElement(kCacheRootName) && writer->BeginElement(kCacheTypeElement) &&
              writer->SetAttribute("Type", cacheType_ == kOneFile ? "OneFile" : "OneFilePerFrame") &&
              format.Utf8Chars() && writer->SetAttribute("Format", format.Utf8Chars()) && writer->EndElement();
    if (ok && hasTimeRange_) {
        // Two numbers of 11 characters, the dash and the terminator need 24 bytes. -5 and 10 give
        // "-5-10", which ParseRange splits again.
        char range[40];
        std::strcpy(range, number(rangeStart_, a));
        std::strcat(range, "-");
        std::strcat(range, number(rangeEnd_, b));
        ok = writer->BeginElement(kCacheTimeElement) && writer->SetAttribute("Range", range) && writer->EndElement();
    }
    ok = ok && writer->BeginElement(kCacheTimePerFrameElement) &&
         writer->SetAttribute("TimePerFrame", number(timePerFrame_, a)) && writer->EndElement() &&
         version.Utf8Chars() && writer->BeginElement(kCacheVersionElement) &&
         writer->SetAttribute("Version", version.Utf8Chars()) && writer->EndElement();
    for (int i = 0; ok && i < extras_.GetCount(); ++i) {
        WideString note(extras_[i]);
        ok = note.Utf8Chars() && writer->AddTextElement(kCacheExtraElement, note.Utf8Chars());
    }
    ok = ok && writer->BeginElement(kCacheChannelsElement);
    for (int i = 0; ok && i < channels_.GetCount(); ++i) {
        const CacheChannelInfo& info = channels_[i];
        char element[24] = "channel";
        // Writes over the terminator after the 7 letters, so index 12 gives "channel12". The 24
        // bytes hold those letters, the 15 characters number() may use and its terminator.
        number(i, element + 7);
        WideString channelName(info.name), interpretation(info.interpretation);
        ok = channelName.Utf8Chars() && interpretation.Utf8Chars() && writer->BeginElement(element) &&
             writer->SetAttribute("ChannelName", channelName.Utf8Chars()) &&
             writer->SetAttribute("ChannelType", DataTypeName(info.dataType)) &&
             writer->SetAttribute("ChannelInterpretation", interpretation.Utf8Chars()) &&
             writer->SetAttribute("SamplingType", info.samplingType == 0 ? "Regular" : "Irregular") &&
             writer->SetAttribute("SamplingRate", number(info.samplingRate, a)) &&
             writer->SetAttribute("StartTime", number(info.startTime, a)) &&
             writer->SetAttribute("EndTime", number(info.endTime, a)) && writer->EndElement();
    }
    // Closes the channel list, then the root.
    ok = ok && writer->EndElement() && writer->EndElement();
    WideString name(fileName_);
    const char* path = name.Utf8Chars();
    // The path is first handed over here, after the tree is complete, so a failure while building
    // does not reach the target file.
    ok = ok && path && *path && writer->Save(path);
    XmlTreeWriter::Destroy(writer);
    return ok;
}
