// Feeds arbitrary playlists, as providers send them, to the playlist reader and the fit, with a
// guide's channel section made of the same bytes, and checks what must always hold: entries in
// line order, and a map the fit writes (comments, late channels and all) that a map can hold.
//
// Input: PLAYLIST \0 CHANNELS..., where CHANNELS are lines of ID \t NAME \t NAME...

#include <cstdlib>
#include <string>
#include <vector>

#include "maps/channel_map.hpp"
#include "maps/playlist.hpp"
#include "maps/playlist_fit.hpp"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::vector<GuideChannel> Channels(std::string_view text) {
  std::vector<GuideChannel> channels;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    GuideChannel channel;
    size_t tab = line.find('\t');
    channel.id = line.substr(0, tab);
    while (tab != std::string_view::npos) {
      line.remove_prefix(tab + 1);
      tab = line.find('\t');
      channel.names.emplace_back(line.substr(0, tab));
    }
    channels.push_back(std::move(channel));
  }
  return channels;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const size_t nul = bytes.find('\0');
  const std::string_view playlist = bytes.substr(0, nul);
  const std::vector<GuideChannel> channels =
      Channels(nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1));

  std::vector<PlaylistEntry> entries;
  const bool is_playlist = ParsePlaylist(playlist, entries);
  Check(is_playlist || entries.empty());
  for (size_t i = 1; i < entries.size(); ++i) Check(entries[i - 1].line < entries[i].line);

  for (bool explain : {false, true}) {
    PlaylistFit fit(entries, nullptr);
    ChannelMap map;
    MapError error;
    Check(map.Parse(fit.MapText(channels, explain), error));
    Check(fit.counts().Matched() + fit.counts().ambiguous.size() + fit.counts().missing.size() ==
          entries.size());
    // Every channel met late, as the pass would ask: the map grows by good lines only.
    for (const GuideChannel& c : channels) {
      const std::string late = fit.LateChannel(c.id + "!");
      if (!late.empty()) Check(map.Add(late, error));
    }
    Check(fit.counts().Matched() + fit.counts().ambiguous.size() + fit.counts().missing.size() ==
          entries.size());
  }
  return 0;
}
