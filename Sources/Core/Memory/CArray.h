// Growable array of plain values or pointers on CBuffer storage.
#pragma once

#include "CBuffer.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace zek
{

// count() elements in use out of the storage's capacity. The array never constructs or destroys elements;
// an array of pointers does not own what they point to.
template<typename T, int N = kBufferInlineCount<T>>
class CArray
{
public:
    CArray() noexcept = default;
    CArray(const CArray&) = delete;
    CArray& operator=(const CArray&) = delete;
    CArray(CArray&& other) noexcept
        : m_storage(static_cast<CBuffer<T, N>&&>(other.m_storage)), m_count(other.m_count)
    {
        other.m_count = 0;
    }
    CArray& operator=(CArray&& other) noexcept
    {
        if (this != &other)
        {
            m_storage = static_cast<CBuffer<T, N>&&>(other.m_storage);
            m_count = other.m_count;
            other.m_count = 0;
        }
        return *this;
    }

    int count() const noexcept { return m_count; }
    int capacity() const noexcept { return m_storage.capacity(); }
    bool isEmpty() const noexcept { return m_count == 0; }
    T* data() noexcept { return m_storage.data(); }
    const T* data() const noexcept { return m_storage.data(); }
    CBuffer<T, N>& storage() noexcept { return m_storage; }
    const CBuffer<T, N>& storage() const noexcept { return m_storage; }

    T& operator[](int index) noexcept { return data()[index]; }
    const T& operator[](int index) const noexcept { return data()[index]; }
    T* begin() noexcept { return data(); }
    T* end() noexcept { return data() + m_count; }
    const T* begin() const noexcept { return data(); }
    const T* end() const noexcept { return data() + m_count; }

    // The capacity after one growth step from n: n + n*10/16 + 1, held below the i32 limit.
    static int grownCapacity(int n) noexcept
    {
        int64_t next = int64_t(n) + int64_t(n) * 10 / 16 + 1;
        return next > INT_MAX ? INT_MAX : int(next);
    }

    // Raises the capacity by growth steps until it holds at least n elements. False, with the array
    // unchanged, when memory is short.
    bool reserve(int n) noexcept
    {
        int cap = capacity();
        if (n <= cap)
            return true;
        while (cap < n)
            cap = grownCapacity(cap);
        return m_storage.setCapacity(cap);
    }

    // Sets the capacity exactly (never below the count). False, with the array unchanged, on failure.
    bool setCapacity(int n) noexcept { return n >= m_count && m_storage.setCapacity(n); }

    // Appends value; returns the new element, or null (nothing appended) when memory is short.
    T* add(const T& value) noexcept
    {
        T* slot = addSlot();
        if (slot)
            *slot = value;
        return slot;
    }

    // Appends a zeroed element for the caller to fill; null when memory is short.
    T* addSlot() noexcept
    {
        if (m_count == INT_MAX || !reserve(m_count + 1))
            return nullptr;
        T* slot = data() + m_count;
        std::memset(static_cast<void*>(slot), 0, sizeof(T));
        ++m_count;
        return slot;
    }

    // Sets the count, growing the capacity by growth steps when needed; new elements are zeroed. False, with
    // the array unchanged, for a negative n or when memory is short.
    bool setCount(int n) noexcept
    {
        if (n < 0 || !reserve(n))
            return false;
        if (n > m_count)
            std::memset(static_cast<void*>(data() + m_count), 0, size_t(n - m_count) * sizeof(T));
        m_count = n;
        return true;
    }

    // Sets the count to n within the capacity and leaves the elements as they are: the caller has written the
    // ones beyond the old count into the storage (after reserve). False, with the array unchanged, for n
    // outside 0..capacity.
    bool setCountWritten(int n) noexcept
    {
        if (n < 0 || n > capacity())
            return false;
        m_count = n;
        return true;
    }

    // Removes the element at index, moving the following ones down; an index out of range changes nothing.
    void removeAt(int index) noexcept
    {
        if (index < 0 || index >= m_count)
            return;
        std::memmove(static_cast<void*>(data() + index), static_cast<const void*>(data() + index + 1),
                     size_t(m_count - index - 1) * sizeof(T));
        --m_count;
    }

    // Count to zero; the storage stays.
    void clear() noexcept { m_count = 0; }

    int indexOf(const T& value) const noexcept
    {
        for (int i = 0; i < m_count; ++i)
        {
            if (data()[i] == value)
                return i;
        }
        return -1;
    }

    // This array takes other's elements, raising its capacity by growth steps. False, with this array
    // unchanged, when memory is short.
    bool assign(const CArray& other) noexcept
    {
        if (this == &other)
            return true;
        if (!reserve(other.m_count))
            return false;
        if (other.m_count > 0)
            std::memcpy(static_cast<void*>(data()), static_cast<const void*>(other.data()),
                        size_t(other.m_count) * sizeof(T));
        m_count = other.m_count;
        return true;
    }

private:
    CBuffer<T, N> m_storage;
    int32_t m_count = 0;
};

} // namespace zek
