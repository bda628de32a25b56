// What a merge of several guides keeps, guide by guide in priority order: each channel's element
// once, from the highest guide that has it; every programme of a channel from the guide that
// brought the channel first; from the guides below it, only the programmes that fill its gaps.
// It holds, for each channel, the start of every programme written and the spans they cover
// (joined where they touch), and nothing else that grows with the guides. Works on values read
// from the guides' tags; never reads a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "xmltv/xmltv_time.hpp"

class MergeRules {
 public:
  // A channel element of guide `guide` (0 for the highest) with `id` (unescaped): true when it
  // is to be written, as no channel element of that id was before. Guides are met in order: all
  // channel sections first, then each guide's programmes, with late channel elements among them.
  bool TakeChannel(size_t guide, std::string_view id);

  enum class Verdict { Keep, Overlapping, Repeated };
  // A programme of guide `guide` for the channel `channel` (unescaped), with its start and stop
  // as written (stop empty when it has none). Repeated: a programme of that channel with the same
  // start instant was written. Overlapping: the channel came from a higher guide and a programme
  // written for it shares an instant with this one, which covers [start, stop), or its start
  // alone without a stop. A start that is no XMLTV time keeps the programme, unremembered.
  Verdict TakeProgramme(size_t guide, std::string_view channel, std::string_view start,
                        std::string_view stop);
  // The same, with its start and stop read already.
  Verdict TakeProgramme(size_t guide, std::string_view channel, const ProgrammeTimes& times);
  // Another programme of the channel of the programme taken just before it.
  Verdict TakeProgrammeOfLast(size_t guide, const ProgrammeTimes& times) {
    return Take(guide, *last_, times);
  }

  // The programme times that could not be compared: starts, and stops that are given but are no
  // XMLTV times.
  size_t not_comparable() const { return not_comparable_; }

 private:
  struct Span {
    int64_t begin, end;  // [begin, end), in seconds
  };
  struct Channel {
    size_t owner = SIZE_MAX;      // the guide that brought it: its programmes are all kept
    bool element = false;         // its channel element is written
    std::vector<int64_t> starts;  // sorted
    std::vector<Span> spans;      // sorted, neither overlapping nor touching
  };
  Channel& Find(std::string_view id);
  Verdict Take(size_t guide, Channel& channel, const ProgrammeTimes& times);
  // A programme mostly starts when the one before it stopped: the last stop read is kept.
  bool Instant(std::string_view time, int64_t& seconds);
  static bool Overlaps(const std::vector<Span>& spans, Span span);
  static void Cover(std::vector<Span>& spans, Span span);

  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, Channel, Hash, std::equal_to<>> channels_;
  // Programmes come channel by channel: the last one looked up is asked first.
  Channel* last_ = nullptr;
  std::string last_id_;
  size_t not_comparable_ = 0;
  std::string last_time_;
  int64_t last_instant_ = 0;
  bool last_readable_ = false;
  DayCache day_;
};
