/*
 * Goes through the pieces once, carrying two flags from piece to piece: whether a programme has
 * begun, and whether the channel stored last is still incomplete.
 */
#include "merge/late_channels.hpp"

#include "xmltv/xml_text.hpp"

Status FindLateChannels(PieceSource& pieces, std::vector<LateChannel>& late) {
  bool programmes_began = false;
  bool growing = false;  // the last one found goes on in the pieces after its own
  GuidePiece piece;
  do {
    if (Status s = pieces.Next(piece); !s.ok()) return s;
    const std::string_view text = piece.text();
    for (const PieceItem& item : piece.items) {
      if (item.rest) {
        // The rest of an element that was not stored, such as a programme, is passed over.
        if (!growing) continue;
        late.back().text.append(text.substr(0, item.end));
        growing = item.open;
        if (!growing) late.back().text.append("\r\n");
        continue;
      }
      if (item.kind == PieceItem::Programme) programmes_began = true;
      if (item.kind != PieceItem::Channel || !programmes_began) continue;
      const std::string_view id = text.substr(item.id.begin, item.id.end - item.id.begin);
      // With blanks at 10 and the element at 14, the four bytes between are its indent; one that
      // shares its line gets two spaces.
      std::string element = item.starts_line
                                ? std::string(text.substr(item.blanks, item.at - item.blanks))
                                : std::string("  ");
      element.append(text.substr(item.at, item.end - item.at));
      growing = item.open;
      if (!growing) element.append("\r\n");
      late.push_back({item.id.escaped ? UnescapeXml(id) : std::string(id), std::move(element)});
    }
  } while (!piece.last);
  return Status::Ok();
}
