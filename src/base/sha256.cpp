#include "base/sha256.h"

#include <nettle/base16.h>
#include <nettle/sha2.h>

namespace base {

std::string Sha256Hex(std::span<const uint8_t> bytes) {
  sha256_ctx context;
  sha256_init(&context);
  // An empty span may have no data pointer at all; nettle is given none to read.
  if (!bytes.empty()) sha256_update(&context, bytes.size(), bytes.data());
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&context, sizeof digest, digest);
  std::string hex(BASE16_ENCODE_LENGTH(sizeof digest), '\0');
  base16_encode_update(hex.data(), sizeof digest, digest);
  return hex;
}

}  // namespace base
