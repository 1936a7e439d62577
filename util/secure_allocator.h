// Containers whose storage is wiped before it goes back to the heap.
//
// Key bytes and token values pass through the utility classes; a plain
// container would leave copies of them in freed memory.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "library_export.h"

namespace zev {

// Wipes a buffer in a way the optimiser may not drop, at the speed of
// memset: a token file's text of many megabytes is wiped at every save.
ZEV_API void wipe(void* data, std::size_t size) noexcept;

template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* data, std::size_t count) noexcept {
        wipe(data, count * sizeof(T));
        ::operator delete(data);
    }

    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

// Short texts live inside the string object itself; SecureString wipes that
// storage too when it is destroyed.
class SecureString : public std::basic_string<char, std::char_traits<char>, WipingAllocator<char>> {
    using Base = std::basic_string<char, std::char_traits<char>, WipingAllocator<char>>;

public:
    using Base::Base;
    SecureString() = default;
    SecureString(const SecureString&) = default;
    SecureString(SecureString&&) = default;
    SecureString& operator=(const SecureString&) = default;
    SecureString& operator=(SecureString&&) = default;
    // Heap storage is wiped by the allocator as it is freed, so it is wiped
    // once: shrinking the emptied text hands it back. What is left is the
    // inline buffer, with the text itself or, for a text that outgrew it,
    // part of its early bytes.
    ~SecureString() {
        Base::clear();
        Base::shrink_to_fit();
        wipe(Base::data(), Base::capacity());
    }
};

}  // namespace zev
