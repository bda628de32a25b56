/*
 * Builds channel and programme elements as strings, and works out the span of time the programmes
 * fill. The `from` and `to` of PlaceholderSpanOf fit the parameters of PlaceholderProgrammes,
 * which makes one programme a channel even when the two are equal. Ids, logos and names are
 * escaped here, so they must come in unescaped.
 */
#include "xmltv/placeholder_text.hpp"

#include <limits>

#include "xmltv/xml_text.hpp"
#include "xmltv/xmltv_time.hpp"

namespace {

constexpr int64_t kHour = 60 * 60;
// Marks a window start or a latest stop that is not there; kOpen marks a window without an end.
constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
constexpr int64_t kOpen = std::numeric_limits<int64_t>::max();

int64_t HourBefore(int64_t t) {
  // `%` takes the sign of `t`, so a time before 1970 needs the hour added: -1 leaves rest -1, made
  // 3599, which gives -3600 and not 0.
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

std::string PlaceholderProgrammes(const std::vector<Placeholder>& channels, int64_t from,
                                  int64_t to, int hours, std::string_view indent) {
  const std::string outer(indent), inner = outer + "  ";
  const int64_t length = int64_t{hours} * kHour;
  // The times are the same for every channel: written once.
  std::vector<std::string> times;
  // `hours` must be above zero, or `t` never gets to `to`. The last programme may run past `to`:
  // five hours filled by twos start at 0, 2 and 4 and stop at 6.
  for (int64_t t = from; t < to || times.empty(); t += length) {
    times.push_back("start=\"" + XmltvTimeOf(t) + "\" stop=\"" + XmltvTimeOf(t + length) + "\"");
  }
  // Each channel's programmes differ in their times alone: the rest is made once a channel, and
  // the text is appended to, never built of temporaries (a guide's span is thousands of them).
  std::string text;
  for (const Placeholder& c : channels) {
    const std::string after = " channel=\"" + EscapeAttribute(c.id, '"') + "\">\r\n" + inner +
                              "<title>" + EscapeText(c.name) + "</title>\r\n" + outer +
                              "</programme>\r\n";
    for (const std::string& span : times) {
      text.append(outer).append("<programme ").append(span).append(after);
    }
  }
  return text;
}

PlaceholderSpan PlaceholderSpanOf(int64_t now, int64_t window_from, int64_t window_to,
                                  int64_t latest_stop) {
  PlaceholderSpan span;
  span.from = HourBefore(window_from != kNone ? window_from : now);
  if (window_to != kOpen) {
    // A window's end is taken as it is, not rounded.
    span.to = window_to;
  } else if (latest_stop != kNone) {
    const int64_t hour = HourBefore(latest_stop);
    // A stop at 10:30 gives 11:00, while one at 10:00 stays.
    span.to = hour == latest_stop ? hour : hour + kHour;
  } else {
    span.to = span.from;  // one programme
  }
  return span;
}
