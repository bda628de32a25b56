#include "line_pass/channel_rewrite.hpp"
#include "modes/guide_steps.hpp"
#include "modes/modes.hpp"

Outcome MoveOneChannel(const Plan& plan, FileSystem& files) {
  PassEnd end;
  return RewriteGuideText(
      plan, files,
      [&](ByteSource& text, LineWriter& writer) {
        // With workers, the text is read on a thread of its own and its blocks are lent to the
        // line reader: the system's copy (and any decoding) runs beside the pass, not before it.
        const std::unique_ptr<ByteSource> ahead = ReadAheadOf(plan, 0, text);
        LineReader reader(ahead ? *ahead : text);
        ChannelRule rule(plan.from_id, plan.to_id, plan.display_name);
        if (Status s = RunLinePass(reader, writer, rule); !s.ok()) return s;
        return NoteEndMark(plan, reader.end_mark(), text, end);
      },
      &end);
}
