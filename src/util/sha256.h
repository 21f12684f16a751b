// SHA-256 (FIPS 180-4) of bytes in memory, as lower-case hex: the digest a
// preprocessing file carries of itself and of the dataset it came from.
#pragma once

#include <cstddef>
#include <string>

namespace sigprep {

std::string sha256_hex(const void* data, std::size_t size);

}  // namespace sigprep
