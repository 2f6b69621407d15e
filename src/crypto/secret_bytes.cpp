// SPDX-License-Identifier: GPL-3.0-or-later
// Wiped buffers for secrets; see secret_bytes.h.
#include "crypto/secret_bytes.h"

#include <string.h>

namespace secret {

void wipe(void* data, std::size_t size) noexcept
{
    if (data && size)
        ::explicit_bzero(data, size);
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
