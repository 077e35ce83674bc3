#include "object/value_holder.h"

#include "foundation/memory.h"
#include "object/value_convert.h"
#include "object/value_storage.h"

#include <cstddef>
#include <new>

namespace {

// Offset of a value stored behind its holder, aligned as an allocation of its own would be.
constexpr size_t kInlineOffset =
    (sizeof(FbxValueHolder) + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) * alignof(std::max_align_t);

} // namespace

FbxValueHolder* FbxValueHolder::Create(const void* source, FbxValueType code)
{
    // Holder and value in one block: scenes make many small holders, and one allocation each
    // halves the allocator's work.
    const int32_t size = TypeValueSize(code);
    // The block always covers the inline address, so no value of its own can sit there.
    void* block = FbxMemAlloc(kInlineOffset + static_cast<size_t>(size > 0 ? size : 1));
    if (!block)
        return nullptr;
    auto* holder = new (block) FbxValueHolder();
    holder->type_ = code;
    if (size > 0) {
        holder->value_ = static_cast<char*>(block) + kInlineOffset;
        TypeValueConstruct(code, holder->value_);
        if (source && code != FbxValueType::Reference)
            FbxValueConvert(holder->value_, code, source, code);
    }
    return holder;
}

void FbxValueHolder::Init(const void* source, FbxValueType code)
{
    count_ = 0;
    type_ = code;
    value_ = TypeValueSize(code) != 0 ? TypeValueAllocate(code) : nullptr;
    if (value_ && source && code != FbxValueType::Reference)
        FbxValueConvert(value_, code, source, code);
}

FbxValueHolder* FbxValueHolder::Clone() const
{
    return Create(value_, type_);
}

bool FbxValueHolder::Get(void* destination, FbxValueType destinationCode) const
{
    if (!value_)
        return false;
    return FbxValueConvert(destination, destinationCode, value_, type_);
}

bool FbxValueHolder::Set(const void* source, FbxValueType sourceCode)
{
    if (!value_)
        return false;
    return FbxValueConvert(value_, type_, source, sourceCode);
}

void FbxValueHolder::Release()
{
    if (count_-- == 1)
        Delete(this);
}

void FbxValueHolder::Delete(FbxValueHolder* holder)
{
    if (!holder)
        return;
    holder->DestroyValue();
    holder->~FbxValueHolder();
    FbxMemFree(holder);
}

void FbxValueHolder::DestroyValue()
{
    // A value made by Create sits in the holder's block; one made by Init has its own.
    if (value_ && value_ == reinterpret_cast<char*>(this) + kInlineOffset)
        TypeValueDestruct(type_, value_);
    else if (value_)
        TypeValueDestroy(type_, value_);
    value_ = nullptr;
}
