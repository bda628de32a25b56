#include <algorithm>
#include <unordered_set>

#include "maps/playlist_fit.hpp"
#include "modes/modes.hpp"
#include "modes/report_text.hpp"
#include "modes/shared_steps.hpp"
#include "passes/parallel_map.hpp"
#include "platform/internal_error.hpp"
#include "streams/line_ends.hpp"
#include "xmltv/guide_scan.hpp"

namespace {

// A source that keeps what it reads, so that the channel section can be passed again.
class KeepingSource : public ByteSource {
 public:
  explicit KeepingSource(ByteSource& from) : from_(from) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    Status s = from_.Read(buffer, capacity, got);
    if (s.ok()) kept_.append(buffer, got);
    return s;
  }
  std::string& kept() { return kept_; }

 private:
  ByteSource& from_;
  std::string kept_;
};

// The kept bytes, then the rest of the source they came from.
class ReplaySource : public ByteSource {
 public:
  ReplaySource(std::string& kept, ByteSource& rest) : kept_(kept), rest_(rest) {}
  Status Read(char* buffer, size_t capacity, size_t& got) override {
    if (at_ < kept_.size()) {
      got = std::min(capacity, kept_.size() - at_);
      std::copy_n(kept_.data() + at_, got, buffer);
      at_ += got;
      if (at_ == kept_.size()) std::string().swap(kept_);  // let go of the channel section
      return Status::Ok();
    }
    return rest_.Read(buffer, capacity, got);
  }

 private:
  std::string& kept_;
  ByteSource& rest_;
  size_t at_ = 0;
};

std::string FitReport(const FitCounts& fit, const MapCounts* pass, bool with_map) {
  std::string report = "Matched " + std::to_string(fit.Matched()) + " of " +
                       Counted(fit.entries, "playlist entry", "playlist entries") + ": ";
  if (with_map) report += std::to_string(fit.by_map) + " by the map, ";
  report += std::to_string(fit.by_id) + " by id, " + std::to_string(fit.by_case) +
            " by id ignoring case, " + std::to_string(fit.by_name) + " by name.\r\n";
  if (!fit.ambiguous.empty()) {
    report += "Ambiguous: " + std::to_string(fit.ambiguous.size()) + " (" +
              ListOfNames(fit.ambiguous, "(no name)") + ").\r\n";
  }
  if (!fit.missing.empty()) {
    report += "Not in the guide: " + std::to_string(fit.missing.size()) + " (" +
              ListOfNames(fit.missing, "(no name)") + ").\r\n";
  }
  if (pass == nullptr) return report;
  report += LeftOutLine(*pass);
  if (pass->late_channels > 0) {
    report += "Matched after the programmes began: " +
              Counted(pass->late_channels, "channel", "channels") + "; " +
              std::to_string(pass->late_left_out_programmes) + " of " +
              (pass->late_channels == 1 ? "its" : "their") + " programmes came before " +
              (pass->late_channels == 1 ? "it" : "them") + " and " +
              (pass->late_left_out_programmes == 1 ? "was" : "were") + " left out.\r\n";
  }
  return report + NotShiftedLine(*pass) + CutShortLine(*pass);
}

// What the fit reads before the guide: the playlist's entries and the user's corrections.
struct FitInputs {
  std::vector<PlaylistEntry> entries;
  ChannelMap corrections;
  bool with_map = false;
};

Outcome ReadInputs(const Plan& plan, FileSystem& files, FitInputs& inputs) {
  std::string text;
  static_assert(kPlaylistFile.limit == kLargestPlaylist);
  if (Status s = ReadSmallFile(files, plan.playlist, kPlaylistFile, text); !s.ok()) {
    return Outcome::Failed(s);
  }
  if (!ParsePlaylist(text, inputs.entries)) {
    return Outcome::Refused(plan.playlist_name + " is not an M3U playlist");
  }
  // A playlist of no entry (what an expired account is sent) would leave out every channel.
  if (inputs.entries.empty()) return Outcome::Refused(plan.playlist_name + " has no entries");
  inputs.with_map = !plan.map.empty();
  return inputs.with_map ? ReadMapFile(plan, files, inputs.corrections) : Outcome{};
}

// The channel section, everything up to the first programme, read through `lines` and kept in
// `keeping` so that the pass can read it again.
Status ScanChannelSection(KeepingSource& keeping, std::vector<GuideChannel>& channels) {
  GuideScan scan(keeping);
  GuideItem item;
  while (scan.Next(item) && item.kind == GuideItem::Channel) {
    channels.push_back({std::move(item.id), std::move(item.names)});
  }
  return scan.status();
}

// The whole guide as a map run of the fitted map that leaves out what the playlist does not
// have; a channel that comes after the programmes began is matched on its own. With workers and
// a file that can be read at any offset, the guide is read again from its start, in pieces;
// otherwise the kept channel section, then the rest.
struct FittedPass {
  const Plan& plan;
  PlaylistFit& fit;
  ChannelMap& map;
  const std::vector<GuideChannel>& channels;
  MapCounts& counts;
};

Status PassFittedGuide(const FittedPass& run, ByteSource& guide, LineEndSource& lines,
                       KeepingSource& keeping, LineWriter& writer) {
  std::unordered_set<std::string> known;
  for (const GuideChannel& c : run.channels) known.insert(c.id);
  MapPass::Late take = [&](const std::string& id) {
    if (!known.insert(id).second) return false;
    const std::string late = run.fit.LateChannel(id);
    MapError error;
    return !late.empty() && run.map.Add(late, error);
  };
  if (const int workers = MapPassWorkers(run.plan, true); workers > 0 && guide.ReadsAt()) {
    const LateChannels late{&known, take};
    return RunParallelMapPass(run.map, true, guide, writer, {workers, kTextBlock, &late},
                              run.counts);
  }
  MapPass pass(run.map, true);
  pass.TakeLate(take);
  const std::unique_ptr<ByteSource> ahead = ReadAheadOf(run.plan, lines);
  ReplaySource replay(keeping.kept(), ahead ? *ahead : lines);
  const Status status = pass.Run(replay, writer);
  run.counts = pass.counts();
  return status;
}

}  // namespace

Outcome FitToPlaylist(const Plan& plan, FileSystem& files) {
  // The playlist, and the map of corrections, are read and checked whole before the guide.
  FitInputs inputs;
  if (Outcome read = ReadInputs(plan, files, inputs); read.Stopped()) return read;
  // The map to write is created before the guide is touched.
  std::optional<WholeFile> map_file;
  if (!plan.other_outputs.empty()) {
    map_file.emplace(files, plan.other_outputs.front());
    if (Outcome created = map_file->Create(); created.Stopped()) return created;
  }

  PlaylistFit fit(inputs.entries, inputs.with_map ? &inputs.corrections : nullptr);
  ChannelMap map;
  std::optional<MapCounts> counts;
  PassEnd end;
  Outcome outcome = RewriteGuideText(
      plan, files,
      [&](ByteSource& guide, LineWriter& writer) {
        LineEndSource lines(guide);
        KeepingSource keeping(lines);
        std::vector<GuideChannel> channels;
        if (Status s = ScanChannelSection(keeping, channels); !s.ok()) return s;
        if (Status s = NoteEndMark(plan, lines.end_mark(), guide, end); !s.ok()) return s;
        if (MapError error; !map.Parse(fit.MapText(channels, !plan.write_map.empty()), error)) {
          InternalError("the fit made a map it cannot read: line " + std::to_string(error.line) +
                        ": " + error.reason);
        }
        if (plan.reads_only) return Status::Ok();

        counts.emplace();
        const Status status =
            PassFittedGuide({plan, fit, map, channels, *counts}, guide, lines, keeping, writer);
        if (fit.counts().Matched() == 0) {
          end.refusal = Refusal{
              "no entry of " + plan.playlist_name + " matched a channel of the guide", false};
        }
        if (!status.ok()) return status;
        end.end_mark.met = end.end_mark.met || counts->end_mark;
        return NoteEndMark(plan, lines.end_mark(), guide, end);
      },
      &end);
  if (outcome.Stopped()) return outcome;

  if (map_file) {
    if (Outcome wrote = map_file->Write(fit.Text()); wrote.Stopped()) return wrote;
  }
  outcome.report.insert(0, FitReport(fit.counts(), counts ? &*counts : nullptr, inputs.with_map));
  return outcome;
}
