// Text read from a file that may hold a secret, wiped before its storage
// goes back to the heap.
#pragma once

#include <cstddef>
#include <new>
#include <string_view>
#include <vector>

#include "platform/file_read.h"
#include "platform/wipe.h"

namespace platform::posix {

template <typename T>
struct WipingAllocator {
    using value_type = T;

    WipingAllocator() noexcept = default;
    template <typename U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) { return static_cast<T*>(::operator new(count * sizeof(T))); }
    void deallocate(T* data, std::size_t count) noexcept {
        wipeMemory(data, count * sizeof(T));
        ::operator delete(data);
    }

    template <typename U>
    bool operator==(const WipingAllocator<U>&) const noexcept {
        return true;
    }
};

class WipedText final : public ReadBuffer {
public:
    char* resize(std::size_t size) override {
        bytes_.resize(size);
        return bytes_.data();
    }
    std::string_view view() const { return {bytes_.data(), bytes_.size()}; }

private:
    std::vector<char, WipingAllocator<char>> bytes_;
};

}  // namespace platform::posix
