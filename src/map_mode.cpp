/*
 * Carries out a map run: the map file's text is parsed into a map, a rule over that map is applied
 * in one pass over the guide, and the rule's count becomes the closing report.
 */
#include "channel_map.hpp"
#include "map_rewrite.hpp"
#include "modes.hpp"

Outcome MoveByMap(const RunSettings& settings, const Plan& plan, FileSystem& files) {
  // The whole map is read and checked before the guide is opened.
  std::string text;
  if (Status s = ReadSmallFile(files, plan.map, ChannelMap::kLargestText, Step::OpenMap,
                               Step::ReadMap, Step::CloseMap, text);
      !s.ok()) {
    return Outcome::Failed(s);
  }
  ChannelMap map;
  // `text` is given up here and must not be read afterwards. A parse error is a refusal naming the
  // line, unlike the failed read above.
  if (MapError error; !map.Parse(std::move(text), error)) {
    return Outcome::Refused(settings.MapPath + " line " + std::to_string(error.line) + ": " +
                            error.reason);
  }

  // Declared outside the lambda because the rule, which holds the count, is gone once the pass
  // returns.
  size_t seen = 0;
  Outcome outcome = RewriteGuide(plan, files, [&](LineReader& reader, LineWriter& writer) {
    MapRule rule(map);
    const Status status = RunLinePass(reader, writer, rule);
    seen = rule.SeenCount();
    return status;
  });
  // A failed or refused run returns without a count; otherwise 2 seen of 3 mapped gives "Moved 2
  // of 3 channels."
  if (outcome.failure.ok() && !outcome.refusal) {
    outcome.report =
        "Moved " + std::to_string(seen) + " of " + std::to_string(map.size()) + " channels.\r\n";
  }
  return outcome;
}
