#include "fileio/fbx/object_record_types.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/ordered_map.h"

#include <cstring>

void FbxAddUnlistedObjectTypes(FbxFieldStream& s, FbxDynArray<FbxText>& types, const char* skip)
{
    // A file may hold many types: the sorted set keeps the check from going quadratic.
    StringMap known;
    for (const FbxText& type : types)
        if (!known.InsertKey(type).node) {
            s.MarkFailureHere(true);
            return;
        }
    for (int32_t i = 0, n = s.FieldCount(); i < n; ++i) {
        const char* name = s.FieldNameInFileOrder(i);
        if (!name || !*name || (skip && std::strcmp(name, skip) == 0))
            continue;
        const FbxText type(name);
        const auto inserted = known.InsertKey(type);
        if (!inserted.node || (inserted.inserted && types.Add(type) < 0)) {
            s.MarkFailureHere(true);
            return;
        }
    }
}
