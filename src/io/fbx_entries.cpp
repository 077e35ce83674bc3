/*
 * Supplies the callbacks and static tables by which the reader/writer registry describes and
 * creates its FBX entries, together with the rows of the other formats. An information query
 * passes a kind code to a static, null-terminated list, so the answers are borrowed and never
 * freed. Creating a reader probes the importer's source as FBX 5, 6 and 7 in turn before the real
 * reader is built, while creating a writer only turns the entry's local index into a mode. The
 * option callbacks add the FBX rows to an IO settings tree, and the export side merges its version
 * choices from the same tables that answer the information queries.
 */
#include "io/fbx_entries.h"

#include "fileio/fbx/v5/reader.h"
#include "fileio/fbx/v6/reader.h"
#include "fileio/fbx/v6/writer.h"
#include "fileio/fbx/v7/reader.h"
#include "fileio/fbx/v7/writer.h"
#include "foundation/memory.h"
#include "io/default_option_tree.h"
#include "io/exporter.h"
#include "io/importer.h"
#include "manager/status.h"
#include "io/io_settings.h"

#include <array>
#include <new>
#include <iterator>
#include <new>
#include <utility>

namespace {

// Answered by address because an information callback returns a plain pointer. The platform rows
// give null for this kind.
const uint8_t kFbxFlag = 1;

// These lists are handed out as bare pointers without a count, so each must keep its closing null.
const char* const kReaderExtensions[] = {"fbx", nullptr};
const char* const kReaderDescriptions[] = {"FBX (*.fbx)", nullptr};

const char* const kThreeFbx[] = {"fbx", "fbx", "fbx", nullptr};

// The positions follow the writer entries and must agree with the mode table in
// FbxWriterModeForLocalIndex: position 1 is ASCII in both.
const char* const kFbx7Descriptions[] = {"FBX binary (*.fbx)", "FBX ascii (*.fbx)", "FBX encrypted (*.fbx)",
                                         nullptr};
// Versions, labels and compatibility texts run in parallel: position 2 is FBX201600 here, "FBX
// 2016/2017" in the labels and the matching text in the third array. A version has to be added or
// removed in all three at the same place.
const char* const kFbx7Versions[] = {"FBX201900", "FBX201800", "FBX201600", "FBX201400",
                                     "FBX201300", "FBX201200", "FBX201100", nullptr};
const char* const kFbx7Labels[] = {"FBX 2019", "FBX 2018", "FBX 2016/2017", "FBX 2014/2015",
                                   "FBX 2013", "FBX 2012", "FBX 2011",      nullptr};
const char* const kFbx7Compatibility[] = {
    "Compatible with Ridereru 2019 applications/FBX plug-ins",
    "Compatible with Ridereru 2018 applications/FBX plug-ins",
    "Compatible with Ridereru 2016/2017 applications/FBX plug-ins",
    "Compatible with Ridereru 2014/2015 applications/FBX plug-ins",
    "Compatible with Ridereru 2013 applications/FBX plug-ins",
    "Compatible with Ridereru 2012 applications/FBX plug-ins",
    "Compatible with Ridereru 2011 applications/FBX plug-ins",
    nullptr,
};

const char* const kFbx6Descriptions[] = {"FBX 6.0 binary (*.fbx)", "FBX 6.0 ascii (*.fbx)",
                                         "FBX 6.0 encrypted (*.fbx)", nullptr};
// The three FBX 6 arrays are parallel in the same way, newest version first.
const char* const kFbx6Versions[] = {"FBX201000", "FBX200900", "FBX200611", nullptr};
const char* const kFbx6Labels[] = {"FBX 2010", "FBX 2009", "FBX 2006", nullptr};
const char* const kFbx6Compatibility[] = {
    "Compatible with Ridereru 2010 applications/FBX plug-ins and ZizizuZeruded 2009",
    "Compatible with Ridereru 2009 applications/FBX plug-ins",
    "Compatible with Ridereru 2006 FBX plug-ins and ZizizuZeruded 7.5, 7.0 and 6.0",
    nullptr,
};

// The information of one FBX format; lists are static and never freed.
struct FbxFormatInfoData {
    const char* const* extensions;
    const char* const* descriptions;
    // Bounds the index of the version queries. It counts the entries that share this data, not the
    // versions: FBX 7 has 3 entries and 7 versions.
    int32_t entryCount;
    const char* const* versions; // null for readers
    const char* const* compatibility;
    const char* const* labels;
};

// Picks the list for one information kind, null for an unknown kind. Extensions and descriptions
// ignore the index and give the list of all entries; the version kinds check it, although every
// entry of a format gets the same list.
void* Answer(const FbxFormatInfoData& data, int32_t kind, int32_t index)
{
    const char* const* list = nullptr;
    switch (kind) {
    case InfoExtensions:
        list = data.extensions;
        break;
    case InfoDescriptions:
        list = data.descriptions;
        break;
    case InfoVersions:
        // With an entryCount of 3, index 2 gets the list while 3 and -1 get null. For the reader
        // data the list itself is null, so index 0 gets null too.
        list = (index >= 0 && index < data.entryCount) ? data.versions : nullptr;
        break;
    case InfoCompatibilityTexts:
        list = (index >= 0 && index < data.entryCount) ? data.compatibility : nullptr;
        break;
    case InfoVersionLabels:
        list = (index >= 0 && index < data.entryCount) ? data.labels : nullptr;
        break;
    case InfoFbxFlag:
        // The const is cast away only to fit the callback's return type; the object is constant
        // and must not be written through the result.
        return const_cast<uint8_t*>(&kFbxFlag);
    default:
        return nullptr;
    }
    return const_cast<char**>(list);
}

const FbxFormatInfoData kReaderData{kReaderExtensions, kReaderDescriptions, 1, nullptr, nullptr, nullptr};
const FbxFormatInfoData kFbx7Data{kThreeFbx, kFbx7Descriptions, 3, kFbx7Versions, kFbx7Compatibility, kFbx7Labels};
const FbxFormatInfoData kFbx6Data{kThreeFbx, kFbx6Descriptions, 3, kFbx6Versions, kFbx6Compatibility, kFbx6Labels};

// Rows of the platform formats. Each needs its own information function (the callback carries
// no context), so the function is a template over the row's index.
struct PlatformRow {
    // The second element is the closing null, so the member can be returned as a list of one text.
    const char* extension[2];
    const char* description[2];
};

// The order fixes the reader ids: row 0 has id 1 and row 13 id 14. A row inserted in the middle
// would shift the ids of the rows after it.
const PlatformRow kPlatformReaderRows[] = {
    {{"dxf", nullptr}, {"AutoCAD DXF (*.dxf)", nullptr}},
    {{"obj", nullptr}, {"OBJ (*.obj)", nullptr}},
    {{"3ds", nullptr}, {"3D Studio 3DS (*.3ds)", nullptr}},
    {{"dae", nullptr}, {"Collada DAE (*.dae)", nullptr}},
    {{"abc", nullptr}, {"Alembic ABC (*.abc)", nullptr}},
    {{"bvh", nullptr}, {"Biovision BVH (*.bvh)", nullptr}},
    {{"htr", nullptr}, {"Motion Analysis HTR (*.htr)", nullptr}},
    {{"trc", nullptr}, {"Motion Analysis TRC (*.trc)", nullptr}},
    {{"asf", nullptr}, {"Acclaim ASF (*.asf)", nullptr}},
    {{"amc", nullptr}, {"Acclaim AMC (*.amc)", nullptr}},
    {{"c3d", nullptr}, {"Vicon C3D (*.c3d)", nullptr}},
    {{"aoa", nullptr}, {"Adaptive Optics AOA (*.aoa)", nullptr}},
    {{"mcd", nullptr}, {"Superfluo MCD (*.mcd)", nullptr}},
    {{"zip", nullptr}, {"(*.zip)", nullptr}},
};

// A table of its own, because 3ds, abc and zip have no writer row. Positions therefore differ from
// the reader table: dae is row 3 there and row 2 here.
const PlatformRow kPlatformWriterRows[] = {
    {{"dxf", nullptr}, {"AutoCAD DXF (*.dxf)", nullptr}},
    {{"obj", nullptr}, {"OBJ (*.obj)", nullptr}},
    {{"dae", nullptr}, {"Collada DAE (*.dae)", nullptr}},
    {{"bvh", nullptr}, {"Biovision BVH (*.bvh)", nullptr}},
    {{"htr", nullptr}, {"Motion Analysis HTR (*.htr)", nullptr}},
    {{"trc", nullptr}, {"Motion Analysis TRC (*.trc)", nullptr}},
    {{"asf", nullptr}, {"Acclaim ASF (*.asf)", nullptr}},
    {{"amc", nullptr}, {"Acclaim AMC (*.amc)", nullptr}},
    {{"c3d", nullptr}, {"Vicon C3D (*.c3d)", nullptr}},
    {{"aoa", nullptr}, {"Adaptive Optics AOA (*.aoa)", nullptr}},
    {{"mcd", nullptr}, {"Superfluo MCD (*.mcd)", nullptr}},
};

// Returns pointers into the row itself, so the row has to be static. Version kinds and the FBX
// flag fall to the default and give null.
void* PlatformAnswer(const PlatformRow& row, int32_t kind)
{
    switch (kind) {
    case InfoExtensions:
        return const_cast<char**>(row.extension);
    case InfoDescriptions:
        return const_cast<char**>(row.description);
    default:
        return nullptr;
    }
}

// The row comes from the template argument; the index passed at run time is ignored, since a row
// describes a single entry.
template <int N>
void* PlatformReaderInfo(int32_t kind, int32_t)
{
    return PlatformAnswer(kPlatformReaderRows[N], kind);
}

template <int N>
void* PlatformWriterInfo(int32_t kind, int32_t)
{
    return PlatformAnswer(kPlatformWriterRows[N], kind);
}

template <size_t... I>
constexpr auto MakeReaderFormats(std::index_sequence<I...>)
{
    return std::array<FbxPlatformFormat, sizeof...(I)>{
        FbxPlatformFormat{kPlatformReaderRows[I].extension[0], kPlatformReaderRows[I].description[0],
                          PlatformReaderInfo<I>}...};
}

template <size_t... I>
constexpr auto MakeWriterFormats(std::index_sequence<I...>)
{
    return std::array<FbxPlatformFormat, sizeof...(I)>{
        FbxPlatformFormat{kPlatformWriterRows[I].extension[0], kPlatformWriterRows[I].description[0],
                          PlatformWriterInfo<I>}...};
}

const auto kPlatformReaderFormats =
    MakeReaderFormats(std::make_index_sequence<std::size(kPlatformReaderRows)>());
const auto kPlatformWriterFormats =
    MakeWriterFormats(std::make_index_sequence<std::size(kPlatformWriterRows)>());

// Folds only A to Z, which keeps the comparison independent of the locale; other bytes must match
// exactly.
bool EqualsIgnoringCase(const char* a, const char* b)
{
    auto fold = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    for (; *a && *b; ++a, ++b) {
        if (fold(*a) != fold(*b))
            return false;
    }
    // The loop stops at the end of the shorter text, so this holds only when both ended together:
    // "FBX 2013" against "FBX 201" compares '3' with the terminator and fails.
    return *a == *b;
}

// The FBX 7 list followed by the FBX 6 list, without a text the list already holds (compared
// without regard to case).
class MergedList {
public:
    // Appends in call order and keeps the first spelling of a repeated text. Only the pointers are
    // stored, so the texts must outlive the list. A text that finds the array full is left out.
    void Add(const char* const* list)
    {
        for (; *list; ++list) {
            if (!Holds(*list) && count_ < std::size(texts_))
                texts_[count_++] = *list;
        }
    }
    // The span views this object's own array, so it must not be used after the list is gone.
    std::span<const char* const> Span() const { return {texts_, count_}; }

private:
    bool Holds(const char* text) const
    {
        for (size_t i = 0; i < count_; ++i) {
            if (EqualsIgnoringCase(texts_[i], text))
                return true;
        }
        return false;
    }

    // The sizes include the closing nulls: 8 + 4 gives 12 places for at most 10 texts. The labels
    // and compatibility texts are as many as the versions, so the same size serves all three
    // lists.
    const char* texts_[std::size(kFbx7Versions) + std::size(kFbx6Versions)] = {};
    size_t count_ = 0;
};

} // namespace

// The table is needed because the entry order differs from the enum's values: index 0 is binary,
// whose value is 1, and index 1 is ASCII, whose value is 0. A plain cast would swap the two. On
// false the mode is left untouched.
bool FbxWriterModeForLocalIndex(int32_t localIndex, FbxWriterMode& mode)
{
    static constexpr FbxWriterMode kModes[] = {FbxWriterModeBinary, FbxWriterModeAscii, FbxWriterModeEncrypted};
    if (localIndex < 0 || localIndex >= static_cast<int32_t>(std::size(kModes)))
        return false;
    mode = kModes[localIndex];
    return true;
}

// The FBX 5, 6 and 7 readers are chosen by probing the file's major version with throw-away
// readers: the FBX 5 reader takes any major version below 6, the FBX 6 and 7 readers their own.
// A file no probe accepts gets no reader, so the importer reports it as an unexpected file type.
namespace {

// Which of the importer's sources a probe opens; CreateFbxReader chooses it once, for all probes.
enum class ProbeSource { Name, FileObject, Stream };

// A probe needs the header only: the FBX 7 reader would otherwise read the whole main section
// of a binary file for its definition counts, which the real reader then reads again.
template <class Reader>
void LimitProbeToHeader(Reader&)
{
}
template <>
void LimitProbeToHeader(Fbx7FileReader& reader)
{
    reader.SetOpenFlags(0);
}
// The FBX 6 probe is limited the same way; the FBX 5 probe falls to the empty general template.
template <>
void LimitProbeToHeader(Fbx6FileReader& reader)
{
    reader.SetOpenFlags(0);
}

// Opens the source with a temporary reader, notes the major version and closes and deletes the
// reader again before the next probe starts. The probe reports into the importer's status, which
// is why the caller saves that status first.
template <class Reader>
int32_t ProbeMajorVersion(FbxSdkManager& manager, FbxImporter& importer, int32_t readerId, ProbeSource source)
{
    // Made with FbxNew and so released with FbxDelete below, unlike the readers handed to the
    // importer, which are made with new.
    Reader* probe = FbxNew<Reader>(manager, &importer, readerId, importer.GetStatus());
    if (!probe)
        return -1;
    LimitProbeToHeader(*probe);
    bool opened = false;
    switch (source) {
    case ProbeSource::Name:
        opened = probe->FileOpen(importer.GetFileName().CStr());
        break;
    case ProbeSource::FileObject:
        opened = probe->FileOpenFromFile(importer.FileObject());
        break;
    case ProbeSource::Stream:
        opened = probe->FileOpenFromStream(importer.Stream(), importer.StreamData());
        break;
    }
    // Stays -1 when the probe can't open the source, a value that none of the caller's checks
    // accepts.
    int32_t major = -1, minor = 0, revision = 0;
    if (opened) {
        probe->GetVersion(major, minor, revision);
        probe->FileClose();
    }
    FbxDelete(probe);
    return major;
}

// The importer deletes its reader with delete.
FbxReaderBase* NewFbx7Reader(FbxSdkManager& manager, FbxImporter& importer, int32_t readerId)
{
    return new (std::nothrow) Fbx7FileReader(manager, &importer, readerId, importer.GetStatus());
}

} // namespace

FbxReaderBase* CreateFbxReader(FbxSdkManager& manager, FbxImporter& importer, int32_t, int32_t readerId)
{
    // A name goes before a file object and a file object before a stream. Without any source there
    // is nothing to probe, and the FBX 7 reader is returned unprobed.
    ProbeSource source;
    if (!importer.GetFileName().IsEmpty())
        source = ProbeSource::Name;
    else if (importer.FileObject())
        source = ProbeSource::FileObject;
    else if (importer.Stream())
        source = ProbeSource::Stream;
    else
        return NewFbx7Reader(manager, importer, readerId);

    // A probe that refuses the file leaves its reason in the importer's status; once a reader
    // is found that reason is stale.
    const FbxReturnStatus before = importer.GetStatus();
    const int32_t major5 = ProbeMajorVersion<Fbx5FileReader>(manager, importer, readerId, source);
    // The lower bound matters because a refused probe gives -1, which is also below 6.
    if (major5 >= 0 && major5 < 6) {
        importer.GetStatus() = before;
        return new (std::nothrow) Fbx5FileReader(manager, &importer, readerId, importer.GetStatus());
    }
    // Opening alone is not enough: the probe must also report its own major version, otherwise the
    // next one is tried.
    if (ProbeMajorVersion<Fbx6FileReader>(manager, importer, readerId, source) == 6) {
        importer.GetStatus() = before;
        return new (std::nothrow) Fbx6FileReader(manager, &importer, readerId, importer.GetStatus());
    }
    // For a version 7 file the two earlier probes don't match, this one gives 7, and the saved
    // status wipes out whatever they reported. The returned reader is new and not yet open; the
    // importer opens it.
    if (ProbeMajorVersion<Fbx7FileReader>(manager, importer, readerId, source) == 7) {
        importer.GetStatus() = before;
        return NewFbx7Reader(manager, importer, readerId);
    }
    // The status is deliberately not restored on this path: the importer looks at the message the
    // probes left before it decides whether to write its own.
    return nullptr;
}

// The registry's callback gets no context, so each format needs a function of its own that binds
// its data.
void* FbxReaderInfo(int32_t kind, int32_t index)
{
    return Answer(kReaderData, kind, index);
}

void* Fbx7WriterInfo(int32_t kind, int32_t index)
{
    return Answer(kFbx7Data, kind, index);
}

void* Fbx6WriterInfo(int32_t kind, int32_t index)
{
    return Answer(kFbx6Data, kind, index);
}

// The exporter deletes the writers it is given with delete.
FbxWriterBase* CreateFbx7Writer(FbxSdkManager& manager, FbxExporter& exporter, int32_t localIndex, int32_t writerId)
{
    FbxWriterMode mode;
    // An index outside 0 to 2 creates no writer.
    if (!FbxWriterModeForLocalIndex(localIndex, mode))
        return nullptr;
    return new (std::nothrow) Fbx7FileWriter(manager, exporter, mode, writerId);
}

// Entry 0 binary, 1 ASCII, 2 encrypted binary, as for the FBX 7 writer.
FbxWriterBase* CreateFbx6Writer(FbxSdkManager& manager, FbxExporter& exporter, int32_t localIndex, int32_t writerId)
{
    FbxWriterMode mode;
    if (!FbxWriterModeForLocalIndex(localIndex, mode))
        return nullptr;
    // This writer gets its mode after construction, where the FBX 7 writer takes it in the
    // constructor; hence the null check, as the allocation doesn't throw.
    auto* writer = new (std::nothrow) Fbx6FileWriter(manager, exporter, writerId, exporter.GetStatus());
    if (writer)
        writer->SetFileType(mode);
    return writer;
}

void AddFbxImportOptions(FbxIOSettings& settings, void*)
{
    // Runs once per reader entry and per settings object: add the group only once.
    if (settings.FindOption("Import|AdvOptGrp|FileFormat|Fbx").IsValid())
        return;
    // The rows hang below this group, so settings without it are left unchanged.
    if (!settings.FindOption("Import|AdvOptGrp|FileFormat").IsValid())
        return;
    settings.AddOptionRows(FbxFbxFormatOptionRows(FbxOptionSide::Import));
}

void AddFbxExportOptions(FbxIOSettings& settings, void*)
{
    // The FBX 7 and FBX 6 writer entries share this callback, so a later call for the same
    // settings finds the group and stops.
    if (settings.FindOption("Export|AdvOptGrp|Fbx").IsValid())
        return;
    if (!settings.FindOption("Export|AdvOptGrp").IsValid())
        return;
    // The three lists are filled in the same order, so one position means one version in all of
    // them: FBX201000 lands at position 7 in each, after the seven FBX 7 items. This holds only
    // while no text repeats within a list, since a dropped repeat would shift that list against
    // the others.
    MergedList versions;
    MergedList labels;
    MergedList descriptions;
    versions.Add(kFbx7Versions);
    versions.Add(kFbx6Versions);
    labels.Add(kFbx7Labels);
    labels.Add(kFbx6Labels);
    descriptions.Add(kFbx7Compatibility);
    descriptions.Add(kFbx6Compatibility);
    // The spans point into the three local lists and end with this function.
    FbxOptionRowItems items{versions.Span(), labels.Span(), descriptions.Span()};
    settings.AddOptionRows(FbxFbxFormatOptionRows(FbxOptionSide::Export), items);
}

// Views a static array, so the span stays valid for the whole run.
std::span<const FbxPlatformFormat> FbxPlatformReaderFormats()
{
    return kPlatformReaderFormats;
}

std::span<const FbxPlatformFormat> FbxPlatformWriterFormats()
{
    return kPlatformWriterFormats;
}
