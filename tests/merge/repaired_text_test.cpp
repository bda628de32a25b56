#include "merge/repaired_text.hpp"

#include <gtest/gtest.h>

#include <string>

#include "support/memory_stream.hpp"

namespace {

// Read through the repair `capacity` bytes at a time from a source that hands out `chunk` bytes
// a read: the text repaired as a whole, whatever is clean and whatever is not.
TEST(RepairedText, ReadsAsTheRepairWritesWhateverTheReads) {
  const std::string clean = "<tv>\r\n  <t a=\"1 &amp; 2\">x</t><!-- & -->\r\n";
  const std::string input = clean + "<t>Tom & Jerry <3 \x01</t>" + clean + "&" + clean + "a &";
  const std::string want =
      clean + "<t>Tom &amp; Jerry &lt;3 </t>" + clean + "&amp;" + clean + "a &amp;";
  for (size_t chunk : {size_t{1}, size_t{5}, size_t{40}, input.size()}) {
    for (size_t capacity : {size_t{1}, size_t{16}, size_t{4096}}) {
      SCOPED_TRACE(std::to_string(chunk) + " " + std::to_string(capacity));
      StringSource source(input, chunk);
      RepairedText repaired(source);
      std::string read;
      std::string buffer(capacity, '\0');
      for (size_t got = 1; got > 0;) {
        ASSERT_TRUE(repaired.Read(buffer.data(), capacity, got).ok());
        read.append(buffer, 0, got);
      }
      EXPECT_EQ(read, want);
      EXPECT_EQ(repaired.counts().bare, 4u);
      EXPECT_EQ(repaired.counts().controls, 1u);
    }
  }
}

}  // namespace
