// _Array: a growable array of plain elements (option pairs, cached codec and
// format lists, PSP video lengths). Not thread-safe; each instance has one
// owning thread. Elements are copied bytewise: no element constructor or
// destructor ever runs, so T must be trivially copyable.
#pragma once

#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class _Array {
    static_assert(std::is_trivially_copyable_v<T>, "_Array holds plain records only");

public:
    int GrowBy;    // elements added at each growth (never 0)
    T* Items;      // element block, nullptr while nothing is stored
    int Capacity;  // elements the block holds
    int Count;     // elements in use

    explicit _Array(int grow_by) : GrowBy(grow_by > 0 ? grow_by : 1), Items(nullptr), Capacity(0), Count(0) {}
    ~_Array() { Release(); }

    _Array(const _Array&) = delete;
    _Array& operator=(const _Array&) = delete;

    // Every caller appends (index == Count); other indexes insert before them.
    // Throws std::bad_alloc when the block cannot grow.
    void Insert(const T& element, int index)
    {
        if (index < 0 || index > Count) index = Count;
        if (Count == Capacity) Grow();
        if (index < Count)
            std::memmove(static_cast<void*>(Items + index + 1), Items + index,
                         sizeof(T) * static_cast<size_t>(Count - index));
        std::memcpy(static_cast<void*>(Items + index), &element, sizeof(T));
        ++Count;
    }

    // Out-of-range indexes change nothing; later elements keep their order.
    void Delete(int index)
    {
        if (index < 0 || index >= Count) return;
        if (index < Count - 1)
            std::memmove(static_cast<void*>(Items + index), Items + index + 1,
                         sizeof(T) * static_cast<size_t>(Count - index - 1));
        --Count;
    }

    // Frees the block; the array may be filled again afterwards.
    void Release()
    {
        if (!Items) return;
        std::free(Items);
        Items = nullptr;
        Capacity = 0;
        Count = 0;
    }

private:
    void Grow()
    {
        const size_t new_capacity = static_cast<size_t>(Capacity) + static_cast<size_t>(GrowBy);
        T* block = static_cast<T*>(std::calloc(new_capacity, sizeof(T)));
        if (!block) throw std::bad_alloc();
        if (Count > 0) std::memcpy(static_cast<void*>(block), Items, sizeof(T) * static_cast<size_t>(Count));
        std::free(Items);
        Items = block;
        Capacity = static_cast<int>(new_capacity);
    }
};
