#pragma once
// Registering an Object subclass declared with VELMO_OBJECT_CLASS. Include it
// in the .cpp that registers the class.
//
//   RegisterClassCallbacks(NamedObject::kClassID, &RegisterObjectClass<NamedObject>,
//                          nullptr, nullptr, nullptr);
//
// RegisterObjectClass<T> is the class's registration function: it registers
// the base classes first when they are not registered yet, then T with its
// ID, base, name, size, abstract flag and factory.
#include <new>
#include <type_traits>

#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Object.h"

// Allocates under the given label and constructs; abstract classes give null.
template<class T>
Object* ProduceObjectOfClass(MemoryLabel label, ObjectCreationMode)
{
    if constexpr (T::kIsAbstract)
        return nullptr;
    else
    {
        constexpr size_t alignment = alignof(T) > 16 ? alignof(T) : 16;
        void* memory = MallocWithLabel(sizeof(T), alignment, label, kAllocateDefault, "", __LINE__);
        if (memory == nullptr)
            return nullptr;
        return new (memory) T(label);
    }
}

template<class T>
void RegisterObjectClass()
{
    if constexpr (std::is_same_v<T, Object>)
    {
        RegisterClass(kClassObject, kNoClassID, Object::GetClassStringStatic(), sizeof(Object), nullptr, true);
    }
    else
    {
        typedef typename T::Super Base;
        static_assert(std::is_base_of_v<Base, T>, "the registered base must be the C++ base");
        if (LookupClassRecord(Base::kClassID) == nullptr)
            RegisterObjectClass<Base>();
        RegisterClass(T::kClassID, Base::kClassID, T::GetClassStringStatic(), static_cast<int32_t>(sizeof(T)),
                      &ProduceObjectOfClass<T>, T::kIsAbstract);
    }
}
