/*
 * Runs the line pass over a guide with a ChannelRule built from the settings inside the callback.
 */
#include "channel_rewrite.hpp"
#include "modes.hpp"

Outcome MoveOneChannel(const RunSettings& settings, const Plan& plan, FileSystem& files) {
  return RewriteGuide(plan, files, [&](LineReader& reader, LineWriter& writer) {
    ChannelRule rule(settings.FromId, settings.ToId, settings.DisplayName);
    return RunLinePass(reader, writer, rule);
  });
}
