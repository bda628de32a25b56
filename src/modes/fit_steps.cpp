/*
 * Reads the playlist and the optional map of corrections, creates the extra outputs, and writes
 * and places them in later steps. ReadFitInputs comes first, since writing and placing work only
 * on the files it created. FillOutput just registers a filter in the PassEnd; its callbacks leave
 * their results in the shared Filling, from which the report line is made. ParseFittedMap and
 * TakeLateChannels carry the fit's matches into the channel map.
 */
#include "modes/fit_steps.hpp"

#include "map_pass/placeholder_sink.hpp"
#include "modes/guide_steps.hpp"
#include "modes/report_text.hpp"
#include "platform/internal_error.hpp"
#include "xmltv/web_page.hpp"

Outcome ReadFitInputs(const Plan& plan, FileSystem& files, FitInputs& inputs, FitOutputs& outputs) {
  // The text stays in the inputs after parsing, because WriteFitOutputs makes the output playlist
  // from it and the entries.
  std::string& text = inputs.text;
  static_assert(kPlaylistFile.limit == kLargestPlaylist);
  if (Status s = ReadSmallFile(files, plan.playlist, kPlaylistFile, text); !s.ok()) {
    return Outcome::Failed(s);
  }
  if (IsWebPage(text))
    return Outcome::Refused(plan.playlist_name + " is a web page, not a playlist");
  if (!ParsePlaylist(text, inputs.entries)) {
    return Outcome::Refused(plan.playlist_name + " is not an M3U playlist");
  }
  // A playlist of no entry (what an expired account is sent) would leave out every channel.
  if (inputs.entries.empty()) return Outcome::Refused(plan.playlist_name + " has no entries");
  inputs.with_map = !plan.map.empty();
  if (inputs.with_map) {
    if (Outcome read = ReadMapFile(plan, files, inputs.corrections); read.Stopped()) return read;
  }
  // The map and the playlist to write are created before the guide is touched.
  for (const size_t at : {plan.map_output, plan.playlist_output}) {
    // SIZE_MAX means that this output was not asked for; its optional stays empty, which the
    // writing and placing steps test.
    if (at == SIZE_MAX) continue;
    std::optional<WholeFile>& file = at == plan.map_output ? outputs.map : outputs.playlist;
    file.emplace(files, plan.other_outputs[at]);
    if (Outcome created = file->Create(); created.Stopped()) return created;
  }
  return Outcome{};
}

// One id for each entry, at the same position, so both lists must be equally long. An entry with
// tvg_id "a" matched to "b" gives "a"; without a tvg_id it gives "b"; unmatched, it stays empty.
std::vector<std::string> OutputIds(const std::vector<PlaylistEntry>& entries,
                                   const std::vector<std::string>& matched_ids) {
  std::vector<std::string> ids(entries.size());
  for (size_t e = 0; e < entries.size(); ++e) {
    if (matched_ids[e].empty()) continue;
    ids[e] = entries[e].tvg_id.empty() ? matched_ids[e] : entries[e].tvg_id;
  }
  return ids;
}

Outcome WriteFitOutputs(const Plan& plan, const FitInputs& inputs, FitOutputs& outputs,
                        const std::string& map, const std::vector<std::string>& matched_ids,
                        const std::vector<std::string>& output_ids) {
  if (outputs.map) {
    if (Outcome wrote = outputs.map->Write(map); wrote.Stopped()) return wrote;
  }
  if (!outputs.playlist) return Outcome{};
  // Fitted to the guide written, or, without one, to the guide as it is.
  const std::string text =
      WithTvgIds(inputs.text, inputs.entries, plan.reads_only ? matched_ids : output_ids);
  return outputs.playlist->Write(text);
}

// The map goes first, and a stop there returns before the playlist is placed.
Outcome PlaceFitOutputs(FitOutputs& outputs) {
  for (std::optional<WholeFile>* file : {&outputs.map, &outputs.playlist}) {
    if (!*file) continue;
    if (Outcome placed = (*file)->Place(); placed.Stopped()) return placed;
  }
  return Outcome{};
}

// The callbacks hold the plan, the inputs and the filling by reference, so these must outlive the
// filter; only `matched_ids` is copied.
void FillOutput(const Plan& plan, const FitInputs& inputs,
                std::function<std::vector<std::string>()> matched_ids, Filling& filling,
                PassEnd& end) {
  if (plan.fill_hours == 0) return;
  const auto channels = [&inputs, &filling, matched_ids](std::string_view indent) {
    // The matches are asked for here, not when the filter is registered, as the fit may not have
    // matched anything by then. The programmes callback needs the placeholders made here.
    filling.output_ids = OutputIds(inputs.entries, matched_ids());
    filling.placeholders = FillEntries(inputs.entries, filling.output_ids);
    filling.made = true;
    return PlaceholderChannels(filling.placeholders, indent);
  };
  const auto programmes = [&plan, &filling](std::string_view indent, ByteSink& out) {
    const PlaceholderSpan span = PlaceholderSpanOf(plan.now, plan.window_from, plan.window_to);
    return WritePlaceholderProgrammes(filling.placeholders, span.from, span.to, plan.fill_hours,
                                      indent,
                                      [&out](std::string_view text) { return out.Write(text); });
  };
  end.output_filter = [channels, programmes](ByteSink& next) {
    return std::make_unique<PlaceholderSink>(next, channels, programmes);
  };
}

std::string FilledLine(const Plan& plan, const Filling& filling) {
  if (plan.fill_hours == 0) return "";
  return "Filled " + Counted(filling.placeholders.size(), "channel", "channels") +
         " with placeholder programmes.\r\n";
}

void ParseFittedMap(const Plan& plan, PlaylistFit& fit, const std::vector<GuideChannel>& channels,
                    ChannelMap& map) {
  // The text comes from the fit, not from a user's file, so a parse error is an internal one, not
  // a refusal.
  if (MapError error; !map.Parse(fit.MapText(channels, !plan.write_map.empty()), error)) {
    InternalError("the fit made a map it cannot read: line " + std::to_string(error.line) + ": " +
                  error.reason);
  }
}

MapPass::Late TakeLateChannels(PlaylistFit& fit, ChannelMap& map,
                               std::unordered_set<std::string>& known) {
  return [&fit, &map, &known](const std::string& id) {
    // An id is tried once: one already in `known`, which the caller owns and may fill beforehand,
    // answers false without asking the fit again.
    if (!known.insert(id).second) return false;
    const std::string late = fit.LateChannel(id);
    MapError error;
    // True only when the fit gave a map line and the map took it; an error from Add just leaves
    // the channel out.
    return !late.empty() && map.Add(late, error);
  };
}
