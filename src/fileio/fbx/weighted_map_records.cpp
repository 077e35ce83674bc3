/*
 * Turns a weighted mapping into counted index/weight records and back. The writer walks the
 * related elements of side 0, so a sparse mapping costs one record per related element rather than
 * one per element. The reader checks the counts, builds a mapping sized by them and adds pairs
 * until the first bad one, returning either a whole mapping or null. FbxReadWeightedMapValues
 * wraps that reader and hands the result to the map, or puts a message in the status.
 */
#include "fileio/fbx/weighted_map_records.h"

#include "fileio/fbx/stream/field_stream.h"
#include "geometry/conversion/weighted_mapping.h"
#include "manager/status.h"
#include "scene/geometry/geometry_weighted_map.h"
#include "scene/geometry/geometry_base.h"

#include <cstdint>
#include <new>

namespace {

constexpr char kSourceCount[] = "SourceCount";
constexpr char kDestinationCount[] = "DestinationCount";
constexpr char kIndexMapping[] = "IndexMapping";
constexpr char kBadWeightedMap[] = "Invalid parameter while reading geometry weighted map";

} // namespace

void FbxWriteWeightedMappingFields(FbxFieldStream& stream, const FbxWeightedMapping* mapping)
{
    stream.WriteIntField(kSourceCount, mapping ? mapping->GetElementCount(0) : 0);
    stream.WriteIntField(kDestinationCount, mapping ? mapping->GetElementCount(1) : 0);
    // A null mapping starts the walk at -1, so the body and the step that dereference mapping are
    // not reached.
    for (int32_t i = mapping ? mapping->NextRelatedElement(0, -1) : -1; i >= 0; i = mapping->NextRelatedElement(0, i)) {
        const int32_t n = mapping->GetRelationCount(0, i);
        stream.BeginWriteField(kIndexMapping);
        stream.WriteIntValue(i);
        stream.WriteIntValue(n);
        for (int32_t r = 0; r < n; ++r) {
            const WeightedRelation* relation = mapping->GetRelation(0, i, r);
            // A missing relation is still written as 0 and 0.0: the record already announced n
            // pairs, and the reader rejects a count that disagrees with the values.
            stream.WriteIntValue(relation ? relation->index : 0);
            stream.WriteDoubleValue(relation ? relation->weight : 0.0);
        }
        stream.EndWriteField();
    }
}

// The counts are held to the control-point bound; the mapping's storage grows with the pairs
// read, not with the counts, so a small file claiming many elements costs little.
FbxWeightedMapping* FbxReadWeightedMappingFields(FbxFieldStream& stream)
{
    const int32_t n = stream.ReadIntField(kSourceCount, 0);
    const int32_t m = stream.ReadIntField(kDestinationCount, 0);
    if (n < 0 || m < 0 || n > FbxGeometryBase::kMaxControlPointCount || m > FbxGeometryBase::kMaxControlPointCount)
        return nullptr;
    const int32_t records = stream.FieldInstanceCount(kIndexMapping);
    if (records > n)
        return nullptr;
    // Built in place and handed over whole; dropped at the first fault.
    auto* mapping = new (std::nothrow) FbxWeightedMapping();
    if (!mapping || !mapping->Init(n, m)) {
        delete mapping;
        return nullptr;
    }
    for (int32_t r = 0; r < records; ++r) {
        bool ok = stream.FindFieldInstance(kIndexMapping, r);
        if (ok) {
            // Source index, pair count, then the pairs: the count must match the values present.
            const int32_t values = stream.ValueCount();
            // The least record is index, count and one pair, four values. Two pairs make six
            // values, and (6 - 2) / 2 = 2 must equal the stored count.
            ok = values >= 4 && values % 2 == 0;
            const int32_t i = ok ? stream.ReadIntValue() : -1;
            const int32_t k = ok ? stream.ReadIntValue() : -1;
            ok = ok && i >= 0 && i < n && k > 0 && k == (values - 2) / 2;
            for (int32_t p = 0; ok && p < k; ++p) {
                const int32_t j = stream.ReadIntValue();
                const double w = stream.ReadDoubleValue();
                ok = j >= 0 && j < m && mapping->Add(i, j, w) >= 0;
            }
            // Reached for a rejected record too, so a field that was found is closed before the
            // mapping is deleted.
            stream.EndField();
        }
        if (!ok) {
            delete mapping;
            return nullptr;
        }
    }
    return mapping;
}

bool FbxReadWeightedMapValues(FbxFieldStream& stream, FbxGeometryWeightedMap* map, FbxReturnStatus& status)
{
    // Dropped before reading, so after a failed read the map holds no old values.
    map->AdoptValues(nullptr);
    FbxWeightedMapping* mapping = FbxReadWeightedMappingFields(stream);
    if (!mapping) {
        if (status.Code() == FbxReturnStatus::Success)
            status.SetFormatted(FbxReturnStatus::InvalidParameter, "%s", kBadWeightedMap);
        return false;
    }
    map->AdoptValues(mapping);
    return true;
}
