// The pass of a map run, over elements rather than lines: every channel element and programme of
// a mapped channel is written once per map line of its old id (its clones), with that line's new
// id, display name and time shift; with `only_mapped`, channel elements the map does not name are
// left out with their programmes. Tags are read as XML reads them (white space around names and
// `=`, either quote, comments, CDATA and processing instructions passed over), so the layout of
// the guide does not matter. Memory is bounded by the largest element, not by the longest line.
// Beside the map, the pass applies the run's programme rules (map_pass/programme_rules.hpp): the
// programmes outside the window are left out as unmapped ones are, the children named are left
// out of every programme, and the text it writes is repaired.
// Works on the text as the line rules write it (LineEndSource); never touches a file.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "map_pass/programme_rules.hpp"
#include "maps/channel_map.hpp"
#include "streams/byte_stream.hpp"
#include "streams/line_writer.hpp"
#include "xmltv/child_drop.hpp"
#include "xmltv/text_repair.hpp"
#include "xmltv/xml_tag.hpp"

// What a map pass counted, for the report.
struct MapCounts {
  // By mapping: 1 once the guide showed a channel element of its old id; empty until one did (a
  // pass over a piece of the guide that holds programmes alone never fills it).
  std::vector<uint8_t> seen;
  size_t left_out_channels = 0;
  size_t left_out_programmes = 0;
  size_t unshifted_times = 0;  // start or stop times too short to move
  size_t bad_times = 0;        // start or stop times to move that are no XMLTV times
  bool end_mark = false;       // passed in pieces: a 0x1A ended the text
  // The guide ended inside an element, a comment, a CDATA section or a tag, or before its root
  // element's end tag: a download cut short, most likely.
  bool cut_short = false;
  // The text showed the root element's start tag: a guide cut short is closed with its end tag.
  bool opened_root = false;
  // Cut short, the element it ended in was left out and the root closed.
  bool cut_left_out = false;
  // The text held a channel or a programme element.
  bool met_element = false;
  // Channels the map took on late (MapPass::TakeLate), and their programmes left out before.
  size_t late_channels = 0;
  size_t late_left_out_programmes = 0;
  // By the programme rules.
  size_t outside_window = 0;    // programmes (each copy) left out
  size_t dropped_children = 0;  // child elements left out
  RepairCounts repairs;
  size_t SeenCount() const;
  // Takes in what a pass over a later part of the same guide, with the same map, counted.
  void Add(const MapCounts& later);
};

class MapPass {
 public:
  MapPass(const ChannelMap& map, bool only_mapped, const ProgrammeRules& rules = NoRules());
  static const ProgrammeRules& NoRules();
  ~MapPass();
  MapPass(const MapPass&) = delete;
  MapPass& operator=(const MapPass&) = delete;

  // Asked, with the id unescaped, of each channel element the map does not name: true when it
  // has added lines for that id to the map, which then applies from that element on. The
  // programmes of such an id left out before it are counted for the report.
  using Late = std::function<bool(const std::string& id)>;
  void TakeLate(Late late) { late_ = std::move(late); }
  // With children to leave out: how many each programme written lost, in the order they are
  // written, for a reader that decides on them after (a merge, which counts those it writes).
  void LogDropped(std::deque<size_t>* log) { drop_log_ = log; }
  // Takes in the programmes left out, by channel, that a pass over the text before this pass's
  // counted, as if this pass had met them (for TakeLate's count).
  void TakeLeftOutBefore(const MapPass& earlier);
  // Takes in how the text before this pass's ended, as far as this pass's last bytes need it to
  // tell how the guide ends (a pass over a short piece).
  void TakeTailBefore(const MapPass& earlier);
  // Goes on with `map`, which holds the lines of the map so far at the same places, and perhaps
  // more after them: a pass made beside a run whose map grows goes on with the grown one.
  void UseMap(const ChannelMap& map) { map_ = &map; }
  // Takes in whether the text before this pass's opened the root element.
  void TakeOpenedRoot(const MapCounts& earlier) {
    counts_.opened_root = counts_.opened_root || earlier.opened_root;
  }

  // Reads the text from `text` (CR LF line ends already) and writes the result to `out`.
  Status Run(ByteSource& text, LineWriter& out) { return Pass(text, out, true); }

  // As Run, for text that comes in pieces: without `last`, the end of `text` is not the end of
  // the guide, and the pass stops there; the next call goes on from where it stood, with the next
  // piece and perhaps another writer, as if the text had not been cut. The call with `last`
  // ends the guide (its piece may be empty).
  Status Pass(ByteSource& text, LineWriter& out, bool last);

  // True when the pass stands where a new pass starts: between elements, at the start of a line,
  // with nothing held back and nothing left unread. Then a new pass over the text that follows
  // gives the same result as this one would. A source may ask it while the pass waits for its
  // next block (Lend or Read).
  bool AtRest() const;

  const MapCounts& counts() const { return counts_; }

 private:
  struct Window;
  // Streamed: a programme too long to hold, passed through dropper_ as it comes.
  enum class Hold { None, Element, Drop, Streamed };
  // Where a pass stopped at the end of a piece: waiting for more text, or for the rest of a tag.
  enum class Paused { No, ForText, ForTag };
  struct Edit {
    enum Kind { Id, Ref, Start, Stop, Name } kind;
    size_t begin, end;  // within the held element
    char quote;
    size_t mapping;  // Ref: the mapping of the value
  };

  // The '<' of the next tag that may matter, or npos when the window has none.
  size_t NextTag();
  // A tag, by where the pass stands: outside the elements it holds or leaves out, inside one it
  // holds whole, inside one it leaves out.
  void Handle(const Tag& tag);
  void HandleOutside(const Tag& tag, size_t at);
  void HandleHeld(const Tag& tag, size_t at);
  void HandleLeftOut(const Tag& tag);
  // The mapping of a channel attribute's value, or npos (not a channel attribute, or a value the
  // map does not have); found(attribute, mapping) for each such attribute of `tag`.
  size_t RefOf(const Tag::Attribute& a) const;
  template <typename Found>
  void ChannelRefs(const Tag& tag, Found found) const;
  // `time` moved by the mapping's shift, in scratch_; false, counted as short or as no XMLTV
  // time, when it cannot be.
  bool ShiftedTime(std::string_view time, size_t mapping);
  size_t Lookup(std::string_view value) const;
  bool More();
  // Whether the pass stops at the end of the text it has (not the last piece), as `why`.
  bool Pausing(Paused why);
  Status PassOn();
  void Flush(size_t to);
  // Writes what comes before `begin`, then `with` in place of [begin, end).
  void Splice(size_t begin, size_t end, std::string_view with);
  void Put(std::string_view bytes);
  void Emit(std::string_view bytes);  // to the writer, repaired when the rules say so
  void BeginHold(size_t at, size_t mapping, bool programme);
  void EndHold(size_t end);
  // One copy of the held element as `mapping` writes it (npos: an element of no mapping, held
  // for the rules), its children left out as the rules say.
  void WriteCopy(std::string_view element, size_t mapping);
  void WriteEdited(std::string_view element, size_t mapping, std::string* into);
  // Leaves out the element that begins at `at`, counted in `count`.
  void BeginDrop(size_t at, bool programme, size_t& count, size_t by = 1);
  // Which copies of the programme `tag` opens, of `mapping` (npos: one, unmoved) the window
  // keeps, into kept_; how many it keeps.
  size_t KeptCopies(const Tag& tag, size_t mapping);
  void KeepTail(std::string_view block);

  const ChannelMap* map_;
  bool only_mapped_;
  const ProgrammeRules& rules_;
  bool leaves_out_;  // elements may be left out: their lines are watched
  TextRepair repair_;
  DayCache days_;
  std::vector<uint8_t> kept_;  // by copy of the programme held, with a window: the window keeps it
  bool partly_kept_ = false;   // the window keeps some copies of the programme held, not all
  std::string copy_;           // a copy being written, before its children are left out
  std::unique_ptr<ChildDropStream> dropper_;
  Late late_;
  std::deque<size_t>* drop_log_ = nullptr;
  void Dropped(size_t count) {
    counts_.dropped_children += count;
    if (drop_log_ != nullptr) drop_log_->push_back(count);
  }
  // With late_: programmes left out, by their channel value as written.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, size_t, Hash, std::equal_to<>> left_out_of_;
  MapCounts counts_;
  ByteSource* text_ = nullptr;
  LineWriter* out_ = nullptr;
  Status status_;

  std::unique_ptr<Window> window_;
  size_t scan_ = 0;  // the next byte to look at
  size_t emit_ = 0;  // the first byte neither written nor dropped
  bool at_end_ = false;
  bool last_ = true;  // the text being read ends the guide
  Paused paused_ = Paused::No;
  size_t skip_ = 0;  // occurrences before this stand in text
  size_t mark_ = 0;  // the occurrence NextTag found its tag by, when it was not the tag's '<'

  // The element being held whole (a mapped channel or programme) or left out.
  Hold hold_ = Hold::None;
  bool hold_programme_ = false;
  size_t hold_start_ = 0;
  size_t hold_mapping_ = 0;
  bool own_line_ = false;  // it starts its line, after `indent_`
  std::string indent_;
  std::vector<Edit> edits_;
  bool name_seen_ = false;       // the channel's first display name has been met
  size_t name_open_ = SIZE_MAX;  // where its text begins, within the element, until its end tag
  std::string scratch_;
  std::string tail_;  // the last bytes of the text read, to see how the guide ends
  std::string head_;  // the first bytes, until they show the root's start tag

  // Left-out elements: a line that holds nothing else but blanks goes too.
  bool line_clean_ = true;     // what was written of the current line is blanks only
  bool line_pending_ = false;  // an element of this line was left out; its blanks are held
  std::string held_;
  bool ends_line_ = true;  // what was written so far ends with a line end (or is nothing)
  // What the window let go of since the last line end was blanks only (true at the start), and
  // those blanks.
  bool line_blank_before_ = true;
  std::string blanks_before_;
};
