/*
 * A test grows a tree through Archive::Add, fills in the public fields of its objects, and lists
 * the archive under a file name in Factory::files. Open then hands the reader a new ArchiveView,
 * whose top object leads into that same tree, so property and matrix queries are answered from the
 * test's own vectors. The views and the factory keep plain pointers, so an Archive has to outlive
 * them both. Headers are reported apart from the stored samples, which lets a test describe data
 * that differs from what reads return.
 */
#pragma once
// A test-only archive back end: object trees built in memory and handed to the reader through a
// factory that maps file names to them. The reader owns (and FbxDeletes) the archive it gets,
// so the factory hands out a small view on a tree the test keeps.

#include "cache/alembic/alembic_archive.h"
#include "foundation/memory.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace memarchive {

using Matrix = std::array<double, 16>;

inline Matrix Identity()
{
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

// Values are stored flat, one inner vector per sample, with extent numbers to an element. The
// reads look only at floats and ints; type, valid, constant and sampleCount are merely passed on
// in the header.
struct Property {
    std::string name;
    AlembicDataType type = AlembicDataType::kFloat32;
    // GetArrayElementCount divides by this, so it must not be zero for an array property.
    int32_t extent = 3;
    bool valid = true;
    bool constant = false;
    uint32_t sampleCount = 0; // reported count; samples below are what reads see
    std::vector<std::vector<float>> floats;
    std::vector<std::vector<int32_t>> ints;
};

// An int32 array with one sample (topology, face lists).
inline Property Ints(const std::string& name, std::vector<int32_t> values)
{
    Property p;
    p.name = name;
    p.type = AlembicDataType::kInt32;
    p.extent = 1;
    p.constant = true;
    p.sampleCount = 1;
    p.ints.push_back(std::move(values));
    return p;
}

// A float array of the given extent; animated when it has more than one sample.
inline Property Floats(const std::string& name, int32_t extent, std::vector<std::vector<float>> samples)
{
    Property p;
    p.name = name;
    p.extent = extent;
    // An empty sample list also counts as constant, with a sampleCount of 0.
    p.constant = samples.size() < 2;
    p.sampleCount = uint32_t(samples.size());
    p.floats = std::move(samples);
    return p;
}

class Object final : public AlembicObject {
public:
    std::string name;
    std::string fullName;
    // Parent and child links don't own anything; the Archive's flat list does.
    Object* parent = nullptr;
    std::vector<Object*> children;
    std::vector<std::string> schemas;
    std::vector<Property> scalars;
    std::vector<Property> arrays;
    // The length of this list is also the object's sample count, whatever its properties report.
    std::vector<double> times;
    std::map<std::string, std::string> strings;
    bool topologyStatic = true;
    std::vector<Matrix> matrices; // one per sample time (or a single one)

    const char* GetName() const override { return name.c_str(); }
    const char* GetFullName() const override { return fullName.c_str(); }
    AlembicObject* GetParent() const override { return parent; }
    int32_t GetChildCount() const override { return int32_t(children.size()); }
    AlembicObject* GetChild(int32_t i) const override
    {
        return i >= 0 && size_t(i) < children.size() ? children[size_t(i)] : nullptr;
    }
    bool MatchesSchema(const char* schema) const override
    {
        for (const std::string& s : schemas)
            if (s == schema)
                return true;
        return false;
    }
    int32_t GetScalarPropertyCount() const override { return int32_t(scalars.size()); }
    AlembicPropertyHeader GetScalarProperty(int32_t i) const override { return Header(scalars, i); }
    int32_t GetArrayPropertyCount() const override { return int32_t(arrays.size()); }
    AlembicPropertyHeader GetArrayProperty(int32_t i) const override { return Header(arrays, i); }
    int32_t GetSampleCount() const override { return int32_t(times.size()); }
    // A bad index throws std::out_of_range; a negative one becomes a huge size_t and throws too.
    double GetSampleTime(int32_t i) const override { return times.at(size_t(i)); }

    int64_t GetArrayElementCount(const char* property, int32_t sample) const override
    {
        const Property* p = FindArray(property);
        // Floats are tried first, and ints only when there are no float samples. Twelve floats
        // with extent 3 give 4 elements.
        const std::vector<float>* values = p ? Sample(p->floats, sample) : nullptr;
        if (values)
            return int64_t(values->size()) / p->extent;
        const std::vector<int32_t>* ints = p ? Sample(p->ints, sample) : nullptr;
        // -1 means no such property or no samples, while a sample that exists but is empty gives
        // 0.
        return ints ? int64_t(ints->size()) / p->extent : -1;
    }
    bool ReadFloatArray(const char* property, int32_t sample, float* out, int64_t count) const override
    {
        const Property* p = FindArray(property);
        const std::vector<float>* values = p ? Sample(p->floats, sample) : nullptr;
        // The count here is in single numbers, not elements: 4 points of extent 3 need a count of
        // 12. On a mismatch, out is left untouched.
        if (!values || int64_t(values->size()) != count)
            return false;
        std::copy(values->begin(), values->end(), out);
        return true;
    }
    bool ReadInt32Array(const char* property, int32_t sample, int32_t* out, int64_t count) const override
    {
        const Property* p = FindArray(property);
        const std::vector<int32_t>* values = p ? Sample(p->ints, sample) : nullptr;
        if (!values || int64_t(values->size()) != count)
            return false;
        std::copy(values->begin(), values->end(), out);
        return true;
    }
    bool GetStringProperty(const char* property, FbxText& value) const override
    {
        auto it = strings.find(property);
        if (it == strings.end())
            return false;
        value = it->second.c_str();
        return true;
    }
    bool IsTopologyStatic() const override { return topologyStatic; }
    bool IsTransformConstant() const override
    {
        // The comparison is exact. With no matrices the loop never runs, so front() isn't reached
        // and the transform counts as constant.
        for (const Matrix& m : matrices)
            if (m != matrices.front())
                return false;
        return true;
    }
    bool GetLocalMatrix(double seconds, double matrix[16]) const override
    {
        if (!MatchesSchema(kAlembicXformSchema) || matrices.empty())
            return false;
        size_t best = 0;
        // Picks the nearest sample without interpolating. The strict comparison keeps the earlier
        // one on a tie: with times 0 and 1, 0.5 gives matrix 0 and 0.6 gives matrix 1. A single
        // matrix needs no times at all.
        for (size_t i = 1; i < matrices.size() && i < times.size(); ++i)
            if (std::abs(times[i] - seconds) < std::abs(times[best] - seconds))
                best = i;
        std::copy(matrices[best].begin(), matrices[best].end(), matrix);
        return true;
    }

    // The first match wins if names repeat. The pointer goes into arrays, so adding a property may
    // invalidate it.
    const Property* FindArray(const char* property) const
    {
        for (const Property& p : arrays)
            if (p.name == property)
                return &p;
        return nullptr;
    }

private:
    static AlembicPropertyHeader Header(const std::vector<Property>& list, int32_t i)
    {
        AlembicPropertyHeader h;
        // An index out of range yields a default-constructed header.
        if (i < 0 || size_t(i) >= list.size())
            return h;
        const Property& p = list[size_t(i)];
        h.name = p.name.c_str();
        h.dataType = p.type;
        h.extent = p.extent;
        h.valid = p.valid;
        h.constant = p.constant;
        h.sampleCount = p.sampleCount;
        return h;
    }
    template <class T>
    static const std::vector<T>* Sample(const std::vector<std::vector<T>>& samples, int32_t sample)
    {
        if (samples.empty() || sample < 0)
            return nullptr;
        // Indices past the end fall back to the last sample: with 2 stored, sample 5 reads index
        // 1. A property may thus report more samples than it holds.
        return &samples[std::min(size_t(sample), samples.size() - 1)];
    }
};

// The objects live flat in the archive, so a very deep tree is freed without recursion.
class Archive {
public:
    Archive()
    {
        top_ = New("ABC", "/", nullptr);
    }
    Object* Top() const { return top_; }
    // The full name is made from the parent's unless given (very deep test trees give short
    // ones, as their made names would grow quadratically).
    Object* Add(Object* parent, const std::string& name, const char* schema, const std::string& fullName = "")
    {
        // The top's full name is already "/", so joining it like the others would give "//a"
        // instead of "/a".
        std::string full = !fullName.empty() ? fullName : parent == top_ ? "/" + name : parent->fullName + "/" + name;
        Object* o = New(name, full, parent);
        // With a null schema the object matches none until the test adds one.
        if (schema)
            o->schemas.push_back(schema);
        parent->children.push_back(o);
        return o;
    }

    AlembicArchiveInfo info;
    std::string errorLog;

private:
    Object* New(const std::string& name, const std::string& full, Object* parent)
    {
        // Each object has its own allocation, so the raw parent and child pointers stay valid as
        // the list grows.
        objects_.push_back(std::make_unique<Object>());
        Object* o = objects_.back().get();
        o->name = name;
        o->fullName = full;
        o->parent = parent;
        return o;
    }
    std::vector<std::unique_ptr<Object>> objects_;
    Object* top_;
};

// Deleting a view leaves the tree intact, so one Archive can be opened repeatedly.
class ArchiveView final : public AlembicArchive {
public:
    explicit ArchiveView(const Archive* archive) : archive_(archive) {}
    AlembicObject* GetTop() const override { return archive_->Top(); }
    AlembicArchiveInfo GetInfo() const override { return archive_->info; }
    const char* GetErrorLog() const override { return archive_->errorLog.c_str(); }

private:
    const Archive* archive_;
};

class Factory final : public AlembicArchiveFactory {
public:
    std::map<std::string, const Archive*> files;
    // Only reported through openedBy; it doesn't change how the tree is read.
    int32_t backEnd = kAlembicBackEndOgawa;
    int opens = 0;
    int32_t lastStreamCount = 0;

    AlembicArchive* Open(const char* fileName, int32_t streamCount, int32_t& openedBy, FbxText& reason) override
    {
        // Counted before the lookup, so failed opens are included.
        ++opens;
        lastStreamCount = streamCount;
        auto it = files.find(fileName);
        if (it == files.end()) {
            openedBy = kAlembicBackEndNone;
            reason = "unknown test archive";
            return nullptr;
        }
        openedBy = backEnd;
        return FbxNew<ArchiveView>(it->second);
    }
};

} // namespace memarchive
