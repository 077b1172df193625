// _bufferPtr: a heap block shared by reference counting. Serves every fixed
// text buffer (paths, messages, status lines). The count is not atomic: a
// buffer is used by one thread at a time (the worker's status text is only
// read inside a synchronised call while the worker waits).
#pragma once

#include <cstdlib>
#include <new>

template <typename T>
class _bufferPtr {
public:
    int* ShareCount;  // holders of Data, in a block of its own
    T* Data;          // nullptr when Size is 0
    int Size;         // bytes in Data

    // Contents are not initialised: writers set the first byte or copy a text in.
    // Throws std::bad_alloc when a block cannot be had.
    explicit _bufferPtr(int size = 0) : ShareCount(nullptr), Data(nullptr), Size(0)
    {
        ShareCount = static_cast<int*>(std::malloc(sizeof(int)));
        if (!ShareCount) throw std::bad_alloc();
        *ShareCount = 1;
        if (size > 0) {
            Data = static_cast<T*>(std::malloc(static_cast<size_t>(size)));
            if (!Data) {
                std::free(ShareCount);
                throw std::bad_alloc();
            }
            Size = size;
        }
    }

    _bufferPtr(const _bufferPtr& other) : ShareCount(other.ShareCount), Data(other.Data), Size(other.Size)
    {
        ++*ShareCount;
    }

    _bufferPtr& operator=(const _bufferPtr& source)
    {
        if (source.ShareCount == ShareCount) return *this;
        _bufferPtr keep(source);  // holds the source while our own share goes
        GiveUp();
        ShareCount = keep.ShareCount;
        Data = keep.Data;
        Size = keep.Size;
        ++*ShareCount;
        return *this;
    }

    ~_bufferPtr() { GiveUp(); }

    T* get() const { return Data; }

private:
    void GiveUp()
    {
        if (!ShareCount) return;
        if (--*ShareCount == 0) {
            std::free(ShareCount);
            std::free(Data);
        }
        ShareCount = nullptr;
        Data = nullptr;
        Size = 0;
    }
};
