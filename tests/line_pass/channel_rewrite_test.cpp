/*
 * Checks the two splice finders of the line rewrite by applying each splice to a line and
 * comparing the whole text. The id step runs first and updates a flag that tells whether the
 * target channel is the one last opened; the name step then reads that flag to decide whether a
 * display name may change. The flag is carried from line to line, so tables of single lines give
 * it as input, and the last tests run both steps in order over several lines or one long one.
 */
#include "line_pass/channel_rewrite.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The two steps as whole lines: the result views either `line` or `scratch`.
std::string_view Apply(std::string_view line, const std::optional<Splice>& splice,
                       std::string& scratch) {
  // Without a splice the result is the caller's own view: nothing is copied and `scratch` keeps
  // its old contents.
  if (!splice) return line;
  // `line` must not view `scratch`, because this overwrites the buffer before the tail of `line`
  // is read. With a splice over bytes 13 to 14 and the text X, `<channel id="A">` gives its first
  // 13 bytes, then X, then `">`.
  scratch.assign(line.data(), splice->begin);
  scratch.append(splice->text);
  scratch.append(line.substr(splice->end));
  return scratch;
}
std::string_view RewriteChannelId(std::string_view line, bool& in_channel, std::string_view from_id,
                                  std::string_view to_id, std::string& scratch) {
  // `in_channel` goes by reference: the finder reads the state left by earlier lines and may
  // change it, even where it returns no splice.
  return Apply(line, FindChannelIdSplice(line, in_channel, from_id, to_id), scratch);
}
std::string_view RewriteDisplayName(std::string_view line, bool in_channel,
                                    std::string_view display_name, std::string& scratch) {
  // The flag goes by value here, so this step cannot alter what the id step settled for the line.
  return Apply(line, FindDisplayNameSplice(line, in_channel, display_name), scratch);
}

using namespace std::string_literals;

// One line through RewriteChannelId with FromId A and ToId X, from a given InChannel state.
struct IdCase {
  const char* name;
  std::string line;
  // The state that earlier lines would have left behind.
  bool in_before;
  std::string want;
  // Checked for unchanged lines too, since a line may move the flag without being rewritten.
  bool in_after;
};

TEST(RewriteChannelId, RewritesTheTargetValueAndKeepsInChannel) {
  // FromId matches as a prefix, but the value is replaced up to its closing quote, so `AB.tv`
  // becomes `X`, not `XB.tv`. A line gets at most one splice: the target's channel id if there is
  // one, even after a reference, otherwise the first matching reference. The last channel opening
  // recognised on the line decides the flag. Spellings that are not recognised, such as two spaces
  // or `ID`, leave both the text and the flag as they were.
  const IdCase cases[] = {
      {"channel opening", R"(<channel id="A">)", false, R"(<channel id="X">)", true},
      {"prefix match replaces the whole value", R"(<channel id="AB.tv">)", false,
       R"(<channel id="X">)", true},
      {"other channel clears", R"(<channel id="B">)", true, R"(<channel id="B">)", false},
      {"lower-case value is another channel", R"(<channel id="a">)", true, R"(<channel id="a">)",
       false},
      {"programme reference", R"(<programme start="1" channel="A" stop="2">)", true,
       R"(<programme start="1" channel="X" stop="2">)", true},
      {"programme reference outside the channel", R"(<programme channel="A.tv">)", false,
       R"(<programme channel="X">)", false},
      {"other channel with a reference to A", R"(<channel id="B"> channel="A")", true,
       R"(<channel id="B"> channel="X")", false},
      {"target channel with a reference: only the id", R"(<channel id="A"> channel="A")", false,
       R"(<channel id="X"> channel="A")", true},
      {"reference first, id later: the id wins", R"(channel="A" <channel id="A">)", false,
       R"(channel="A" <channel id="X">)", true},
      {"other channel then target", R"(<channel id="B"/><channel id="A">)", false,
       R"(<channel id="B"/><channel id="X">)", true},
      {"target then other channel", R"(<channel id="A"/><channel id="B">)", false,
       R"(<channel id="X"/><channel id="B">)", true},
      {"pattern in element text", R"(<desc>see channel="A" now</desc>)", false,
       R"(<desc>see channel="X" now</desc>)", false},
      {"attribute name ending in channel", R"(<x mychannel="Abc">)", false, R"(<x mychannel="X">)",
       false},
      {"only the first reference", R"(channel="A" channel="A")", false,
       R"(channel="X" channel="A")", false},
      {"first match is a prefix of another value", R"(channel="B" channel="AZ")", false,
       R"(channel="B" channel="X")", false},
      {"upper-case attribute", R"(<channel ID="A">)", true, R"(<channel ID="A">)", true},
      {"two spaces", R"(<channel  id="A">)", true, R"(<channel  id="A">)", true},
      {"spaces around =", R"(<channel id = "A">)", false, R"(<channel id = "A">)", false},
      {"single quotes", R"(<channel id='A'>)", false, R"(<channel id='A'>)", false},
      {"empty line", "", true, "", true},
      {"no closing quote: unchanged", R"(<programme channel="A)", false, R"(<programme channel="A)",
       false},
      {"open without closing quote still sets", R"(<channel id="A)", false, R"(<channel id="A)",
       true},
      {"bytes around the value are kept", "\x01\xff channel=\"A\"\0\xfe tail"s, false,
       "\x01\xff channel=\"X\"\0\xfe tail"s, false},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool in_channel = c.in_before;
    std::string scratch;
    EXPECT_EQ(RewriteChannelId(c.line, in_channel, "A", "X", scratch), c.want);
    EXPECT_EQ(in_channel, c.in_after);
  }
}

TEST(RewriteChannelId, ChangesTheLengthByTheDifferenceOfTheValues) {
  bool in_channel = false;
  std::string scratch;
  const std::string line = R"(  <programme start="s" channel="old.tv" stop="e">)";
  // An empty ToId is a valid value and leaves `channel=""`, six bytes shorter.
  EXPECT_EQ(RewriteChannelId(line, in_channel, "old.tv", "", scratch),
            R"(  <programme start="s" channel="" stop="e">)");
  // FromId is three bytes here, yet all six of `old.tv` give way to the sixteen of the new id, so
  // the line grows by ten. `scratch` is reused, which ends the view returned by the call before.
  EXPECT_EQ(RewriteChannelId(line, in_channel, "old", "a-much-longer.id", scratch),
            R"(  <programme start="s" channel="a-much-longer.id" stop="e">)");
}

TEST(RewriteChannelId, AFromIdHoldingAQuoteEndsTheValueAtThatQuote) {
  // The value runs from the opening quote to the next quote, wherever the match ended.
  bool in_channel = false;
  std::string scratch;
  // The value starts at byte 9 and its next quote is byte 10, so one byte is replaced and `b"
  // rest` stays, although the match ran on to byte 11.
  EXPECT_EQ(RewriteChannelId(R"(channel="a"b" rest)", in_channel, "a\"b", "X", scratch),
            R"(channel="X"b" rest)");
}

// One line through RewriteDisplayName with the name N&<ew>.
struct NameCase {
  const char* name;
  std::string line;
  // Input only: there is no state after the step to compare.
  bool in_channel;
  std::string want;
};

TEST(RewriteDisplayName, WritesTheNameIntoTheFirstBareElementInsideTheChannel) {
  // The name goes in byte for byte, `&` and `<` included, so a name that needs escaping must
  // arrive escaped. The opening tag must be bare, and its closing tag must follow it on the same
  // line.
  const NameCase cases[] = {
      {"display-name line", "    <display-name>Old</display-name>", true,
       "    <display-name>N&<ew></display-name>"},
      {"outside the channel", "<display-name>Old</display-name>", false,
       "<display-name>Old</display-name>"},
      {"language attribute", R"(<display-name lang="en">Old</display-name>)", true,
       R"(<display-name lang="en">Old</display-name>)"},
      {"two elements: only the first",
       "<display-name>1</display-name><display-name>2</display-name>", true,
       "<display-name>N&<ew></display-name><display-name>2</display-name>"},
      {"empty element", "<display-name></display-name>", true,
       "<display-name>N&<ew></display-name>"},
      {"no closing tag: unchanged", "<display-name>Old", true, "<display-name>Old"},
      {"closing tag before the opening one only", "</display-name><display-name>Old", true,
       "</display-name><display-name>Old"},
      {"no element", "<title>Old</title>", true, "<title>Old</title>"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string scratch;
    EXPECT_EQ(RewriteDisplayName(c.line, c.in_channel, "N&<ew>", scratch), c.want);
  }
}

TEST(RewriteDisplayName, AnEmptyNameChangesNothing) {
  std::string scratch;
  // Unlike an empty ToId, an empty name means no rewrite, so the old text stays even inside the
  // channel.
  EXPECT_EQ(RewriteDisplayName("<display-name>Old</display-name>", true, "", scratch),
            "<display-name>Old</display-name>");
}

// Both steps in order over a few lines, as the line pass runs them.
std::vector<std::string> RewriteAll(const std::vector<std::string>& lines, std::string_view name) {
  // Declared outside the loop so that a channel opened on one line still counts on the next.
  bool in_channel = false;
  // Two buffers are needed: `l` may view `a` while the name step builds its result in the other.
  std::string a, b;
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    std::string_view l = RewriteChannelId(line, in_channel, "A", "X", a);
    // Copied into `out` at once, as the next line overwrites both buffers.
    out.emplace_back(RewriteDisplayName(l, in_channel, name, b));
  }
  return out;
}

TEST(RewriteSteps, FollowInChannelAcrossLines) {
  EXPECT_EQ(RewriteAll({R"(<channel id="A"><display-name>Old</display-name>)",
                        "<display-name>Two</display-name>", "</channel>",
                        "<display-name>Still</display-name>",
                        R"(<display-name>In</display-name></channel><channel id="B">)",
                        "<display-name>Other</display-name>", R"(<channel id="A.2">)",
                        R"(<programme channel="A"><display-name>End</display-name>)"},
                       "New"),
            (std::vector<std::string>{
                R"(<channel id="X"><display-name>New</display-name>)",
                "<display-name>New</display-name>", "</channel>",
                // InChannel lasts until the next channel opens, so this one changes too.
                "<display-name>New</display-name>",
                // The other channel's opening on the line clears InChannel first.
                R"(<display-name>In</display-name></channel><channel id="B">)",
                "<display-name>Other</display-name>", R"(<channel id="X">)",
                // The last channel's flag holds to the end of the file.
                R"(<programme channel="X"><display-name>New</display-name>)"}));
}

TEST(RewriteSteps, AWholeGuideOnOneLineGetsItsFirstDisplayNameRewritten) {
  const std::string guide = R"(<tv><channel id="B"><display-name>B</display-name></channel>)"
                            R"(<channel id="A"><display-name>A</display-name></channel>)"
                            R"(<programme channel="A"/></tv>)";
  // The flag belongs to the whole line, not to a place in it. A's opening comes last and sets it,
  // so the name step takes the line's first bare element, which is B's. The id step spent its one
  // splice on A's channel id, so the programme's reference stays `A`.
  EXPECT_EQ(
      RewriteAll({guide}, "New"),
      (std::vector<std::string>{R"(<tv><channel id="B"><display-name>New</display-name></channel>)"
                                R"(<channel id="X"><display-name>A</display-name></channel>)"
                                R"(<programme channel="A"/></tv>)"}));
}

}  // namespace
