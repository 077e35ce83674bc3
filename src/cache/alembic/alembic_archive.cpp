/*
 * Maps Alembic data types to component sizes and holds the process-wide choice of archive factory.
 * Until a factory is installed, lookups fall back to a null factory whose opens fail with a fixed
 * reason. The size and type tests keep no state.
 */
#include "cache/alembic/alembic_archive.h"

int32_t AlembicDataTypeSize(AlembicDataType type)
{
    switch (type) {
    case AlembicDataType::kBool:
    case AlembicDataType::kUint8:
    case AlembicDataType::kInt8:
        return 1;
    case AlembicDataType::kUint16:
    case AlembicDataType::kInt16:
    case AlembicDataType::kFloat16:
        return 2;
    case AlembicDataType::kUint32:
    case AlembicDataType::kInt32:
    case AlembicDataType::kFloat32:
        return 4;
    case AlembicDataType::kUint64:
    case AlembicDataType::kInt64:
    case AlembicDataType::kFloat64:
        return 8;
    case AlembicDataType::kString:
    case AlembicDataType::kWideString:
    case AlembicDataType::kUnknown:
        return 0;
    }
    return 0;
}

bool AlembicDataTypeIsFloating(AlembicDataType type)
{
    return type == AlembicDataType::kFloat16 || type == AlembicDataType::kFloat32 ||
           type == AlembicDataType::kFloat64;
}

namespace {

class NullArchiveFactory final : public AlembicArchiveFactory {
public:
    AlembicArchive* Open(const char*, int32_t, int32_t& backEnd, FbxText& reason) override
    {
        backEnd = kAlembicBackEndNone;
        reason = "Alembic files are not read in this build (no Alembic library is available)";
        return nullptr;
    }
};

NullArchiveFactory gNullFactory;
AlembicArchiveFactory* gFactory = nullptr;

} // namespace

AlembicArchiveFactory& NullAlembicArchiveFactory() { return gNullFactory; }

// The choice is made at each call, but AlembicCacheReader keeps the address it gets in its
// constructor, so a later install doesn't reach existing readers.
AlembicArchiveFactory& GetAlembicArchiveFactory() { return gFactory ? *gFactory : gNullFactory; }

// The pointer is borrowed and not deleted here, so the factory must outlive its readers.
void SetAlembicArchiveFactory(AlembicArchiveFactory* factory) { gFactory = factory; }
