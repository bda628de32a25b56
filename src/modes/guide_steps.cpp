/*
 * Carries out the steps that runs share around a pass: the map is parsed before a guide is opened,
 * the plan becomes programme rules, and a 0x1A is recorded once the text has been passed. Failures
 * and refusals are returned, so the caller ends the run.
 */
#include "modes/guide_steps.hpp"

#include "streams/read_ahead.hpp"
#include "xmltv/guide_scan.hpp"

std::unique_ptr<ByteSource> ReadAheadOf(const Plan& plan, size_t g, ByteSource& text) {
  if (!plan.stages || plan.Piped(g)) return nullptr;
  return MakeReadAheadSource(text, kTextBlock);
}

Status NoteEndMark(const Plan& plan, const EndMark& seen, ByteSource& rest, PassEnd& end) {
  if (!seen.met || end.end_mark.met) return Status::Ok();  // none, or noted already
  end.end_mark = seen;
  // The count goes into the mark just stored, so the copy above has to come first.
  return plan.from_standard_input ? CountRestAfterMark(rest, end.end_mark) : Status::Ok();
}

Outcome ReadMapFile(const Plan& plan, FileSystem& files, ChannelMap& map) {
  std::string text;
  static_assert(kMapFile.limit == ChannelMap::kLargestText);
  if (Status s = ReadSmallFile(files, plan.map, kMapFile, text); !s.ok()) {
    return Outcome::Failed(s);
  }
  if (MapError error; !map.Parse(std::move(text), error)) {
    return Outcome::Refused(plan.map_name + " line " + std::to_string(error.line) + ": " +
                            error.reason);
  }
  return Outcome{};
}

ProgrammeRules RulesOf(const Plan& plan) {
  ProgrammeRules rules;
  rules.repair = true;
  rules.windowed = plan.windowed;
  rules.from = plan.window_from;
  rules.to = plan.window_to;
  rules.drops = plan.drops;
  return rules;
}

Status ScanChannelSection(KeepingSource& keeping, std::vector<GuideChannel>& channels) {
  GuideScan scan(keeping);
  GuideItem item;
  // The first item that is not a channel is taken and dropped here; its bytes stay in `keeping`,
  // from which a ReplaySource can give them again.
  while (scan.Next(item) && item.kind == GuideItem::Channel) {
    channels.push_back({std::move(item.id), std::move(item.names)});
  }
  return scan.status();
}
