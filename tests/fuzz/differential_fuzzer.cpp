// Compares the tool's line pass, byte for byte, with the plain model of the rewrite rules, for
// arbitrary bytes, settings and block sizes.

#include <cstdlib>

#include "fuzz_input.hpp"
#include "support/pass_runner.hpp"
#include "support/rewrite_model.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const FuzzCase c = DecodeFuzzInput(data, size);
  const PassOutput out =
      RunChannelPass(c.guide, {c.from, c.to, c.display}, c.read_block, c.write_block);
  if (!out.status.ok()) std::abort();
  if (out.bytes != model::Pass(c.guide, c.from, c.to, c.display)) std::abort();
  return 0;
}
