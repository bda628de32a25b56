#include "merge/merge_rules.hpp"

#include <algorithm>

MergeRules::Channel& MergeRules::Find(std::string_view id) {
  if (last_ != nullptr && id == last_id_) return *last_;
  auto found = channels_.find(id);
  if (found == channels_.end()) found = channels_.emplace(std::string(id), Channel{}).first;
  last_ = &found->second;  // an unordered map's elements stay where they are
  last_id_.assign(id);
  return *last_;
}

bool MergeRules::Instant(std::string_view time, int64_t& seconds) {
  if (time != last_time_) {
    last_time_.assign(time);
    last_readable_ = XmltvInstant(time, last_instant_, &day_);
  }
  seconds = last_instant_;
  return last_readable_;
}

bool MergeRules::TakeChannel(size_t guide, std::string_view id) {
  Channel& channel = Find(id);
  channel.owner = std::min(channel.owner, guide);
  if (channel.element) return false;
  channel.element = true;
  return true;
}

bool MergeRules::Overlaps(const std::vector<Span>& spans, Span span) {
  // The last span that begins before this one ends is the only one that may reach into it: the
  // spans neither overlap nor touch.
  auto after = std::lower_bound(spans.begin(), spans.end(), span.end,
                                [](const Span& s, int64_t end) { return s.begin < end; });
  return after != spans.begin() && std::prev(after)->end > span.begin;
}

void MergeRules::Cover(std::vector<Span>& spans, Span span) {
  // Programmes mostly come in order: the new span follows the last, or joins it alone (the
  // spans before the last end before it begins, so none of them touches the new one).
  if (spans.empty() || spans.back().end < span.begin) {
    spans.push_back(span);
    return;
  }
  if (span.begin >= spans.back().begin) {
    spans.back().end = std::max(spans.back().end, span.end);
    return;
  }
  // The spans it overlaps or touches, [first, last), become one.
  auto first = std::lower_bound(spans.begin(), spans.end(), span.begin,
                                [](const Span& s, int64_t begin) { return s.end < begin; });
  auto last = std::upper_bound(first, spans.end(), span.end,
                               [](int64_t end, const Span& s) { return end < s.begin; });
  if (first == last) {
    spans.insert(first, span);
    return;
  }
  first->begin = std::min(first->begin, span.begin);
  first->end = std::max(std::prev(last)->end, span.end);
  spans.erase(first + 1, last);
}

MergeRules::Verdict MergeRules::TakeProgramme(size_t guide, std::string_view channel_id,
                                              std::string_view start, std::string_view stop) {
  ProgrammeTimes times;
  times.start_read = Instant(start, times.start);
  times.has_stop = !stop.empty();
  times.stop_read = times.has_stop && Instant(stop, times.stop);
  return TakeProgramme(guide, channel_id, times);
}

MergeRules::Verdict MergeRules::TakeProgramme(size_t guide, std::string_view channel_id,
                                              const ProgrammeTimes& times) {
  return Take(guide, Find(channel_id), times);
}

MergeRules::Verdict MergeRules::Take(size_t guide, Channel& channel, const ProgrammeTimes& times) {
  // A guide brings a channel when no guide above it has the channel's element or a programme:
  // the guides' programmes come guide after guide, so the first to show one is the highest.
  if (channel.owner > guide) channel.owner = guide;
  if (!times.start_read) {
    ++not_comparable_;
    return Verdict::Keep;
  }
  // Without a stop, or with one that is no later, the programme covers its start alone.
  Span span{times.start, times.start + 1};
  if (times.has_stop) {
    if (!times.stop_read) {
      ++not_comparable_;
    } else if (times.stop > span.begin) {
      span.end = times.stop;
    }
  }
  std::vector<int64_t>& starts = channel.starts;
  auto at = starts.end();
  if (!starts.empty() && starts.back() >= span.begin) {
    at = std::lower_bound(starts.begin(), starts.end(), span.begin);
    if (*at == span.begin) return Verdict::Repeated;
  }
  if (guide != channel.owner && Overlaps(channel.spans, span)) return Verdict::Overlapping;
  starts.insert(at, span.begin);
  Cover(channel.spans, span);
  return Verdict::Keep;
}
