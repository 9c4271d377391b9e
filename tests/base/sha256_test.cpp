#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

// Known answers (the FIPS 180-4 example "abc", and nothing at all), in lowercase as sha256sum
// prints them: the hash is libnettle's, the wrapper hands it every byte and spells the digest.
TEST(Sha256, MatchesKnownDigests) {
  struct Case {
    std::string_view message;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(c.message.data()),
                                         c.message.size());
    EXPECT_EQ(base::Sha256Hex(bytes), c.digest);
  }
}

}  // namespace
