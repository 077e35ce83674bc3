#include "fileio/fbx/object_record_types.h"

#include "fileio/fbx/stream/field_stream.h"
#include "foundation/ordered_map.h"

void FbxAddUnlistedObjectTypes(FbxFieldStream& s, FbxDynArray<FbxText>& types, const char* skip)
{
    // Record names match without regard to case, so a type is known in any case. A file may
    // hold many types: the sorted set keeps the check from going quadratic.
    StringMap known;
    bool ok = !skip || known.InsertKey(FbxText(skip).Lower()).node;
    for (int32_t i = 0; ok && i < types.GetCount(); ++i)
        ok = known.InsertKey(types[i].Lower()).node != nullptr;
    if (!ok) {
        s.MarkFailureHere(true);
        return;
    }
    for (int32_t i = 0, n = s.FieldCount(); i < n; ++i) {
        const char* name = s.FieldNameInFileOrder(i);
        if (!name || !*name)
            continue;
        const FbxText type(name);
        const auto entry = known.InsertKey(type.Lower());
        if (!entry.node || (entry.inserted && types.Add(type) < 0)) {
            s.MarkFailureHere(true);
            return;
        }
    }
}
