#include "line_pass/channel_rewrite.hpp"

#include "streams/byte_search.hpp"
#include "xmltv/xmltv_patterns.hpp"

namespace {

constexpr size_t npos = std::string_view::npos;

}  // namespace

std::optional<Splice> FindChannelIdSplice(std::string_view line, bool& in_channel,
                                          std::string_view from_id, std::string_view to_id,
                                          size_t first_channel) {
  // Both patterns begin with "channel": one walk over its occurrences finds the first opening of
  // the target channel (which wins wherever it stands), whether any channel opens at all, and the
  // first reference to the target.
  size_t reference = npos;  // index of the value to replace
  bool opens_a_channel = false, opens_target = false;
  size_t at = first_channel != npos ? first_channel : Find(line, kChannelWord);
  for (; at != npos; at = Find(line, kChannelWord, at + 1)) {
    const std::string_view rest = line.substr(at);
    if (rest.starts_with(kChannelOpen)) {
      opens_a_channel = true;
      if (rest.substr(kChannelOpen.size()).starts_with(from_id)) {
        opens_target = true;
        reference = at + kChannelOpen.size();
        break;
      }
    } else if (reference == npos && rest.starts_with(kChannelRef) &&
               rest.substr(kChannelRef.size()).starts_with(from_id)) {
      reference = at + kChannelRef.size();
    }
  }
  // A line that opens some other channel ends the target's: what follows is no longer in it.
  if (opens_target) {
    in_channel = true;
  } else if (opens_a_channel) {
    in_channel = false;
  }
  if (reference == npos) return std::nullopt;

  // The whole quoted value is replaced, not only the part that matched.
  const size_t closing_quote = line.find('"', reference);
  if (closing_quote == npos) return std::nullopt;
  return Splice{reference, closing_quote, to_id};
}

std::optional<Splice> FindDisplayNameSplice(std::string_view line, bool in_channel,
                                            std::string_view display_name) {
  if (!in_channel || display_name.empty()) return std::nullopt;
  const size_t open = Find(line, kDisplayNameOpen);
  if (open == npos) return std::nullopt;
  const size_t text = open + kDisplayNameOpen.size();
  const size_t close = Find(line, kDisplayNameClose, text);
  if (close == npos) return std::nullopt;
  return Splice{text, close, display_name};
}
