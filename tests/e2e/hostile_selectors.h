// Hostile requests made by a deterministic generator: every selector kind the server knows,
// followed by paths built of climbing components ("..", quoted and escaped dots, "//", "\"),
// names of the tree's links that point out of it and of files beside it, absolute paths of
// the host, control bytes, NUL, bytes outside UTF-8 and over-long components, and every kind
// of Gopher+ tail. The same seed gives the same requests, so a failure can be replayed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

// The selector kinds the generator uses; request i begins with kind i modulo their number.
const std::vector<std::string>& hostile_selector_kinds();

// count requests, each ending with CR LF.
std::vector<std::string> hostile_requests(uint32_t seed, size_t count);

}  // namespace e2e
