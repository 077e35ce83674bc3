#pragma once
// The body of a geometry weighted map, the same fields in FBX 6 and FBX 7 files: "SourceCount",
// "DestinationCount", then one "IndexMapping" per related source element (its index, the pair
// count, then index/weight pairs).

class FbxFieldStream;
class FbxGeometryWeightedMap;
class FbxReturnStatus;
class FbxWeightedMapping;

// Only the related elements: a count read from a file may claim millions of them. A null
// mapping writes empty counts.
void FbxWriteWeightedMappingFields(FbxFieldStream& stream, const FbxWeightedMapping* mapping);

// The mapping the fields describe, for the caller to own; null on a fault (a count below zero or
// beyond the control-point bound, more records than sources, a record whose pair count does not
// match its values, an index out of range) or when memory runs out.
FbxWeightedMapping* FbxReadWeightedMappingFields(FbxFieldStream& stream);

// The map's values from the fields (what it held before is dropped first). False on a fault,
// with its message in status unless status holds an earlier failure.
bool FbxReadWeightedMapValues(FbxFieldStream& stream, FbxGeometryWeightedMap* map, FbxReturnStatus& status);
