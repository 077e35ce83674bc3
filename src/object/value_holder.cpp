#include "object/value_holder.h"

#include "foundation/memory.h"
#include "object/value_convert.h"

#include <new>

FbxValueHolder* FbxValueHolder::Create(const void* source, FbxValueType code)
{
    void* block = FbxMemAlloc(sizeof(FbxValueHolder));
    if (!block)
        return nullptr;
    auto* holder = new (block) FbxValueHolder();
    holder->Init(source, code);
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
    if (value_)
        TypeValueDestroy(type_, value_);
    value_ = nullptr;
}
