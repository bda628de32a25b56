/*
 * Builds the XMLTV text in memory, escaping ids, names and logos on the way. Programme times are
 * formatted once into a shared list, then combined with a tail made for each channel, so the inner
 * loop only appends. The single-string variant runs the streaming writer with a callback that
 * collects its parts.
 */
#include "xmltv/placeholder_text.hpp"

#include <limits>

#include "xmltv/xml_text.hpp"
#include "xmltv/xmltv_time.hpp"

namespace {

constexpr int64_t kHour = 60 * 60;
// These two extremes mark a window without a start or an end; PlaceholderSpanOf compares against
// them before doing arithmetic.
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

// The remainder of a negative time is negative in C++, so it is shifted up to round down, not
// towards zero: -10 gives rest 3590 and the result -3600.
int64_t HourBefore(int64_t t) {
  const int64_t rest = t % kHour;
  return t - (rest < 0 ? rest + kHour : rest);
}

}  // namespace

std::string PlaceholderChannels(const std::vector<Placeholder>& channels, std::string_view indent) {
  const std::string outer(indent), inner = outer + "  ";
  std::string text;
  for (const Placeholder& c : channels) {
    text += outer + "<channel id=\"" + EscapeAttribute(c.id, '"') + "\">\r\n";
    text += inner + "<display-name>" + EscapeText(c.name) + "</display-name>\r\n";
    if (!c.logo.empty())
      text += inner + "<icon src=\"" + EscapeAttribute(c.logo, '"') + "\" />\r\n";
    text += outer + "</channel>\r\n";
  }
  return text;
}

Status WritePlaceholderProgrammes(const std::vector<Placeholder>& channels, int64_t from,
                                  int64_t to, int hours, std::string_view indent,
                                  const PlaceholderWrite& write) {
  const std::string outer(indent), inner = outer + "  ";
  const int64_t length = int64_t{hours} * kHour;
  // The times are the same for every channel: written once. None ends past what an XMLTV time
  // can say.
  std::vector<std::string> times;
  // Subtracting `length` from the limit keeps the check from overflowing near it. `hours` must be
  // positive for `t` to advance. From 0 to 5 h in steps of 2 h, programmes start at 0, 2 and 4 h,
  // the last ending past `to`.
  for (int64_t t = from; (t < to || times.empty()) && t <= kLastXmltvTime - length; t += length) {
    times.push_back("start=\"" + XmltvTimeOf(t) + "\" stop=\"" + XmltvTimeOf(t + length) + "\"");
  }
  // Each channel's programmes differ in their times alone: the rest is made once a channel, and
  // the text is appended to, never built of temporaries, and goes out a stretch at a time.
  constexpr size_t kStretch = 256 * 1024;
  std::string text;
  for (const Placeholder& c : channels) {
    const std::string after = " channel=\"" + EscapeAttribute(c.id, '"') + "\">\r\n" + inner +
                              "<title>" + EscapeText(c.name) + "</title>\r\n" + outer +
                              "</programme>\r\n";
    for (const std::string& span : times) {
      text.append(outer).append("<programme ").append(span).append(after);
      // Tested after a whole programme is appended, so no part splits one.
      if (text.size() >= kStretch) {
        if (Status s = write(text); !s.ok()) return s;
        text.clear();
      }
    }
  }
  return text.empty() ? Status::Ok() : write(text);
}

std::string PlaceholderProgrammes(const std::vector<Placeholder>& channels, int64_t from,
                                  int64_t to, int hours, std::string_view indent) {
  std::string text;
  (void)WritePlaceholderProgrammes(channels, from, to, hours, indent, [&](std::string_view part) {
    // Copied at once, as the writer clears its buffer after a write.
    text.append(part);
    return Status::Ok();
  });
  return text;
}

PlaceholderSpan PlaceholderSpanOf(int64_t now, int64_t window_from, int64_t window_to) {
  PlaceholderSpan span;
  span.from = HourBefore(window_from != kNone ? window_from : now);
  span.to = window_to != kOpen ? window_to : now + kPlaceholderWeek;
  return span;
}
