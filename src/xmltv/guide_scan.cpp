#include "xmltv/guide_scan.hpp"

#include <algorithm>
#include <cstring>

#include "streams/byte_search.hpp"
#include "xmltv/xml_text.hpp"

namespace {

constexpr size_t kBlock = kTextBlock;
constexpr std::string_view kProgrammeEnd = "</programme";
// The longest name that can follow '<' and matter: "/display-name", with a byte after it.
constexpr size_t kLongestName = 14;

bool NameIs(std::string_view after, std::string_view name) {
  return after.starts_with(name) &&
         (after.size() == name.size() || IsXmlSpace(after[name.size()]) ||
          after[name.size()] == '>' || after[name.size()] == '/');
}

// The attribute's text, references read back, into `out` (whose room is used again).
void AssignAttribute(std::string& out, std::string_view text, const Tag::Attribute* a) {
  if (a == nullptr) {
    out.clear();
    return;
  }
  const std::string_view value = text.substr(a->begin, a->end - a->begin);
  if (value.find('&') == std::string_view::npos) {
    out.assign(value);
  } else {
    out = UnescapeXml(value);
  }
}

// The attribute's value as written, into `out`: times hold no references.
void AssignRaw(std::string& out, std::string_view text, const Tag::Attribute* a) {
  if (a == nullptr) {
    out.clear();
  } else {
    out.assign(text.substr(a->begin, a->end - a->begin));
  }
}

}  // namespace

void GuideScan::Keep(size_t keep_from, size_t room) {
  const size_t kept = size_ - keep_from;
  if (!buffer_ || capacity_ < kept + room) {
    capacity_ = std::max(capacity_ * 2, kept + room);
    std::unique_ptr<char[]> grown(new char[capacity_]);
    if (kept > 0) std::memcpy(grown.get(), data_ + keep_from, kept);
    buffer_ = std::move(grown);
  } else if (kept > 0 && data_ + keep_from != buffer_.get()) {
    std::memmove(buffer_.get(), data_ + keep_from, kept);
  }
  data_ = buffer_.get();
  size_ = kept;
  pos_ -= keep_from;
}

bool GuideScan::More(size_t keep_from) {
  if (at_end_ || !status_.ok()) return false;
  size_t got = 0;
  if (text_.Lends()) {
    // What is kept goes to the scan's own buffer first: the block it lies in goes back now.
    // Then it goes in front of the block lent, while it is no longer than the room there and
    // the block, so that the copies never cost more than the bytes lent.
    Keep(keep_from, 0);
    char* lent = nullptr;
    status_ = text_.Lend(lent, got);
    if (status_.ok() && got > 0) {
      if (size_ <= std::min(ByteSource::kLentHeadroom, got)) {
        if (size_ > 0) std::memcpy(lent - size_, data_, size_);
        data_ = lent - size_;
      } else {
        Keep(0, got);
        std::memcpy(buffer_.get() + size_, lent, got);
      }
      size_ += got;
      return true;
    }
  } else {
    Keep(keep_from, kBlock);
    status_ = text_.Read(buffer_.get() + size_, kBlock, got);
    size_ += got;
  }
  if (!status_.ok() || got == 0) {
    at_end_ = true;
    return false;
  }
  return true;
}

GuideScan::Look GuideScan::LookAt() const {
  const std::string_view after = view().substr(pos_ + 1);
  if (after.size() < kLongestName && !at_end_) return Look::Short;
  if (after.empty()) return Look::Text;
  // Told by the first byte, as most tags are none of these: a programme's children, mostly.
  std::string_view name = after;
  switch (after[0]) {
    case '!':
    case '?':
      return Look::Wanted;
    case '/':
      name.remove_prefix(1);
      break;
    case 'c':
    case 'p':
    case 'd':
      break;
    default:
      return Look::Text;
  }
  for (std::string_view wanted : {"channel", "programme", "display-name"}) {
    if (NameIs(name, wanted)) return Look::Wanted;
  }
  return Look::Text;
}

bool GuideScan::Handle(const Tag& tag, GuideItem& item) {
  const std::string_view text = view();
  const bool opens = tag.kind == Tag::Start || tag.kind == Tag::Empty;
  if (tag.kind == Tag::Other) {
    // CDATA in a display name is its text as it stands.
    const std::string_view whole = text.substr(pos_, tag.end - pos_);
    if (in_name_ && whole.starts_with("<![CDATA[")) {
      name_ += EscapeText(whole.substr(9, whole.size() - 12));
    }
    return false;
  }
  if (tag.name == "programme" && opens && !in_channel_) {
    item.kind = GuideItem::Programme;
    AssignAttribute(item.id, text, tag.Find("channel"));
    item.names.clear();
    AssignRaw(item.start, text, tag.Find("start"));
    AssignRaw(item.stop, text, tag.Find("stop"));
    in_programme_ = tag.kind == Tag::Start;
    skipped_ = 0;
    return true;
  }
  if (tag.name == "channel" && opens && !in_channel_) {
    channel_.kind = GuideItem::Channel;
    AssignAttribute(channel_.id, text, tag.Find("id"));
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
    item = std::move(channel_);
    return true;
  }
  return false;
}

bool GuideScan::Next(GuideItem& item) {
  for (;;) {
    if (in_programme_) {
      const size_t end = Find(view(), kProgrammeEnd, pos_);
      if (end != std::string_view::npos) {
        // The end tag itself matters to nothing: the scan goes on after its name.
        pos_ = end + kProgrammeEnd.size();
        in_programme_ = false;
      } else {
        // What may be the start of the end tag stays; the rest goes.
        const size_t keep = std::max(pos_, size_ - std::min(size_, kProgrammeEnd.size() - 1));
        skipped_ += keep - pos_;
        pos_ = keep;
        in_programme_ = skipped_ < kLongestElement;
        if (!More(pos_)) {
          if (!status_.ok()) return false;
          in_programme_ = false;
          guessed_ = true;  // more text could have held its end tag
        }
        continue;
      }
    }
    const char* base = data_;
    const void* lt = pos_ < size_ ? std::memchr(base + pos_, '<', size_ - pos_) : nullptr;
    const size_t next = lt == nullptr ? size_ : static_cast<const char*>(lt) - base;
    if (in_name_) name_.append(base + pos_, next - pos_);
    pos_ = next;
    if (lt == nullptr) {
      if (!More(pos_)) {
        ended_at_rest_ = status_.ok() && !guessed_ && !in_channel_;
        return false;
      }
      continue;
    }
    // At the end, a tag that may go on past it is read as it stands, where more text could
    // have made it another.
    if (at_end_ && !guessed_) {
      Tag whole;
      guessed_ = std::memchr(base + pos_, '>', size_ - pos_) == nullptr ||
                 ParseTag(view(), pos_, false, whole) == TagParse::Incomplete;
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
    const TagParse parsed = ParseTag(view(), pos_, at_end_, tag_);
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
    pos_ = tag_.end;
    if (done) return true;
  }
}
