// SPDX-License-Identifier: GPL-3.0-or-later
// Bytes made from a secret, such as a typed password, wiped once they have
// served: the memory is freed with zeros in it, not the password, so that
// the password cannot turn up later in a core file, in swap or in another
// buffer that reuses the memory.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

namespace secret {

// Sets `size` bytes at `data` to zero; unlike memset, the compiler may not
// leave this out when the bytes are not read again (glibc's explicit_bzero).
void wipe(void* data, std::size_t size) noexcept;

// A buffer of a fixed size for a secret's bytes, wiped when it goes (also
// when an exception ends its scope) and whenever wipe() is called.
class Bytes {
public:
    explicit Bytes(std::size_t size);
    ~Bytes();
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;

    char* data() noexcept { return data_.get(); }
    const char* data() const noexcept { return data_.get(); }
    std::size_t size() const noexcept { return size_; }
    std::span<const unsigned char> bytes() const noexcept
    {
        return {reinterpret_cast<const unsigned char*>(data_.get()), size_};
    }

    void wipe() noexcept;

private:
    std::unique_ptr<char[]> data_;
    std::size_t size_;
};

} // namespace secret
