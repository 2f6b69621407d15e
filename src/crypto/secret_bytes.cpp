// SPDX-License-Identifier: GPL-3.0-or-later
// Wiped buffers for secrets; see secret_bytes.h.
#include "crypto/secret_bytes.h"

#include <sodium.h>

namespace secret {

void wipe(void* data, std::size_t size) noexcept
{
    if (data && size)
        // libsodium's wipe: a write that the compiler may not leave out.
        ::sodium_memzero(data, size);
}

Bytes::Bytes(std::size_t size) : data_(new char[size ? size : 1]()), size_(size) {}

Bytes::~Bytes()
{
    wipe();
}

void Bytes::wipe() noexcept
{
    secret::wipe(data_.get(), size_);
}

} // namespace secret
