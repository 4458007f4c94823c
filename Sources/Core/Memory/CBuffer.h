// Element storage with a small inline area: the base of CArray and the byte block of streams and records.
#pragma once

#include "CMemPool.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zek
{

// Default inline count: 64 bytes worth of elements (8 pointers or doubles, 16 ints, 64 bytes).
template<typename T>
inline constexpr int kBufferInlineCount = sizeof(T) <= 64 ? int(64 / sizeof(T)) : 0;

// Holds capacity() elements, inline while the capacity is at most N, else in one pool block. Elements are
// plain data: the buffer copies them as bytes and never constructs or destroys them. Once in a pool block
// the storage never moves back inline. A fresh buffer reports the N inline elements as its capacity; they
// start as zero bytes, so that a writer of a buffer nobody filled never emits leftover memory.
template<typename T, int N = kBufferInlineCount<T>>
class CBuffer
{
    static_assert(std::is_trivially_copyable_v<T>, "CBuffer holds plain data only");
    static_assert(N >= 0);

public:
    CBuffer() noexcept = default;
    ~CBuffer() { releaseBlock(); }

    // Copying could fail for lack of memory and so is explicit: see assign().
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    CBuffer(CBuffer&& other) noexcept { takeFrom(other); }
    CBuffer& operator=(CBuffer&& other) noexcept
    {
        if (this != &other)
        {
            releaseBlock();
            takeFrom(other);
        }
        return *this;
    }

    static constexpr int inlineCount() noexcept { return N; }
    int capacity() const noexcept { return m_capacity; }
    T* data() noexcept { return m_data; }
    const T* data() const noexcept { return m_data; }
    bool isInline() const noexcept { return m_data == inlineData(); }

    T& operator[](int index) noexcept { return m_data[index]; }
    const T& operator[](int index) const noexcept { return m_data[index]; }
    T* begin() noexcept { return m_data; }
    T* end() noexcept { return m_data + m_capacity; }
    const T* begin() const noexcept { return m_data; }
    const T* end() const noexcept { return m_data + m_capacity; }

    // Sets the capacity to n elements, keeping the first min(old, n) elements. Inline storage only records
    // the new capacity while n fits; beyond that the elements move to a pool block, which is resized from
    // then on (also when shrinking). False, with the buffer unchanged, when n is negative or no memory is
    // left.
    bool setCapacity(int n) noexcept
    {
        if (n < 0)
            return false;
        if (isInline())
        {
            if (n > N)
                return moveToBlock(n);
            m_capacity = n;
            return true;
        }
        void* block = poolRealloc(m_data, bytesFor(n));
        if (!block)
            return false;
        m_data = static_cast<T*>(block);
        m_capacity = n;
        return true;
    }

    // This buffer takes other's capacity and elements. False, with this buffer unchanged, when memory is
    // short.
    bool assign(const CBuffer& other) noexcept
    {
        if (this == &other)
            return true;
        if (!setCapacity(other.m_capacity))
            return false;
        copyElements(m_data, other.m_data, other.m_capacity);
        return true;
    }

private:
    static size_t bytesFor(int n) noexcept { return size_t(n) * sizeof(T); }
    static void copyElements(T* to, const T* from, int n) noexcept
    {
        if (n > 0)
            std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), bytesFor(n));
    }

    T* inlineData() noexcept { return reinterpret_cast<T*>(m_inline); }
    const T* inlineData() const noexcept { return reinterpret_cast<const T*>(m_inline); }

    bool moveToBlock(int n) noexcept
    {
        auto* block = static_cast<T*>(poolAlloc(bytesFor(n)));
        if (!block)
            return false;
        copyElements(block, m_data, m_capacity < n ? m_capacity : n);
        m_data = block;
        m_capacity = n;
        return true;
    }

    void releaseBlock() noexcept
    {
        if (!isInline())
            poolFree(m_data);
        m_data = inlineData();
        m_capacity = N;
    }

    void takeFrom(CBuffer& other) noexcept
    {
        if (other.isInline())
        {
            m_data = inlineData();
            copyElements(m_data, other.m_data, other.m_capacity);
            m_capacity = other.m_capacity;
        }
        else
        {
            m_data = other.m_data;
            m_capacity = other.m_capacity;
            other.m_data = other.inlineData();
        }
        other.m_capacity = N;
    }

    int32_t m_capacity = N;
    T* m_data = inlineData();
    alignas(T) unsigned char m_inline[N > 0 ? N * sizeof(T) : 1] = {};
};

} // namespace zek
