/*
 * Scans XML text block by block and hands out one channel or programme at a time, without building
 * a tree. Next jumps from '<' to '<' in a sliding window, LookAt cheaply passes over tags that do
 * not matter, and Handle turns the parsed ones into items. A programme is complete at its start
 * tag, while a channel gathers its names until its end tag.
 */
#include "guide_scan.hpp"

#include <cstring>

#include "xml_text.hpp"

namespace {

constexpr size_t kBlock = 256 * 1024;
// The longest name that can follow '<' and matter: "/display-name", with a byte after it.
constexpr size_t kLongestName = 14;

// The byte after the name must end it, so "channel>" matches "channel" but "channels>" does not.
bool NameIs(std::string_view after, std::string_view name) {
  return after.starts_with(name) &&
         (after.size() == name.size() || IsXmlSpace(after[name.size()]) ||
          after[name.size()] == '>' || after[name.size()] == '/');
}

// The attribute's offsets count from the start of the window, so this must run before More shifts
// it. A missing attribute gives an empty string, the same as an empty one.
std::string AttributeText(std::string_view text, const Tag::Attribute* a) {
  if (a == nullptr) return {};
  const std::string_view value = text.substr(a->begin, a->end - a->begin);
  return value.find('&') == std::string_view::npos ? std::string(value) : UnescapeXml(value);
}

}  // namespace

// Drops the bytes before `keep_from` and reads up to one block behind the rest. Offsets and views
// taken earlier no longer hold once bytes are dropped; only pos_ is adjusted.
bool GuideScan::More(size_t keep_from) {
  if (at_end_ || !status_.ok()) return false;
  window_.erase(0, keep_from);
  pos_ -= keep_from;
  const size_t used = window_.size();
  window_.resize(used + kBlock);
  size_t got = 0;
  status_ = text_.Read(window_.data() + used, kBlock, got);
  window_.resize(used + got);
  if (!status_.ok() || got == 0) {
    at_end_ = true;
    return false;
  }
  return true;
}

GuideScan::Look GuideScan::LookAt() const {
  const std::string_view after = std::string_view(window_).substr(pos_ + 1);
  if (after.size() < kLongestName && !at_end_) return Look::Short;
  if (after.starts_with("!") || after.starts_with("?")) return Look::Wanted;
  for (std::string_view name : {"channel", "programme", "display-name"}) {
    if (NameIs(after, name)) return Look::Wanted;
    if (!after.empty() && after[0] == '/' && NameIs(after.substr(1), name)) return Look::Wanted;
  }
  return Look::Text;
}

bool GuideScan::Handle(const Tag& tag, GuideItem& item) {
  const std::string_view text = window_;
  const bool opens = tag.kind == Tag::Start || tag.kind == Tag::Empty;
  if (tag.kind == Tag::Other) {
    // CDATA in a display name is its text as it stands.
    const std::string_view whole = text.substr(pos_, tag.end - pos_);
    if (in_name_ && whole.starts_with("<![CDATA[")) {
      // The end tag unescapes the whole name, so CDATA is escaped here to survive that. In
      // "<![CDATA[A&B]]>", 15 bytes, 9 open and 3 close, which leaves the 3 of "A&B".
      name_ += EscapeText(whole.substr(9, whole.size() - 12));
    }
    return false;
  }
  if (tag.name == "programme" && opens && !in_channel_) {
    item.kind = GuideItem::Programme;
    item.id = AttributeText(text, tag.Find("channel"));
    item.names.clear();
    item.start = AttributeText(text, tag.Find("start"));
    item.stop = AttributeText(text, tag.Find("stop"));
    return true;
  }
  if (tag.name == "channel" && opens && !in_channel_) {
    channel_.kind = GuideItem::Channel;
    channel_.id = AttributeText(text, tag.Find("id"));
    channel_.names.clear();
    channel_.start.clear();
    channel_.stop.clear();
    in_channel_ = tag.kind == Tag::Start;
    if (in_channel_) return false;
    item = channel_;
    return true;
  }
  if (!in_channel_) return false;
  if (tag.name == "display-name" && !in_name_) {
    if (tag.kind == Tag::Empty) channel_.names.emplace_back();
    in_name_ = tag.kind == Tag::Start;
    name_.clear();
    return false;
  }
  if (tag.name == "display-name" && tag.kind == Tag::End && in_name_) {
    channel_.names.push_back(UnescapeXml(name_));
    in_name_ = false;
    return false;
  }
  if (tag.name == "channel" && tag.kind == Tag::End) {
    in_channel_ = in_name_ = false;
    // The moved-from channel_ is fine to reuse, as the next start tag sets its fields afresh.
    item = std::move(channel_);
    return true;
  }
  return false;
}

bool GuideScan::Next(GuideItem& item) {
  for (;;) {
    const char* base = window_.data();
    const void* lt =
        pos_ < window_.size() ? std::memchr(base + pos_, '<', window_.size() - pos_) : nullptr;
    const size_t next = lt == nullptr ? window_.size() : static_cast<const char*>(lt) - base;
    // Text is taken before pos_ passes it, so a name split across blocks is gathered once, piece
    // by piece.
    if (in_name_) name_.append(window_, pos_, next - pos_);
    pos_ = next;
    if (lt == nullptr) {
      if (!More(pos_)) return false;
      continue;
    }
    const Look look = LookAt();
    if (look == Look::Short) {
      // At the end now, it is looked at again as it is.
      if (!More(pos_) && !status_.ok()) return false;
      continue;
    }
    if (look == Look::Text) {
      ++pos_;
      continue;
    }
    const TagParse parsed = ParseTag(window_, pos_, at_end_, tag_);
    if (parsed == TagParse::Incomplete) {
      More(pos_);
      if (!status_.ok()) return false;
      continue;
    }
    if (parsed == TagParse::NotATag) {
      ++pos_;
      continue;
    }
    const bool done = Handle(tag_, item);
    // Only now, since Handle reads the tag's text from pos_; and before returning, so the next
    // call resumes behind the tag.
    pos_ = tag_.end;
    if (done) return true;
  }
}
