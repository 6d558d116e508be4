// The text form of a component stream, as a form designer shows it, and its
// conversion both ways:
//
//   object Form1: TForm1
//     Left = 48
//     Caption = 'It''s here'#13#10'and on'
//     BorderIcons = []
//     Font.Name = 'MS Sans Serif'
//     object Timer1: TTimer
//       OnTimer = Timer1Timer
//     end
//   end
//
// Values: integers, floats, strings ('...' with '' for a quote, #nn for a
// character code, + to join parts), identifiers (True and False become tags
// 9 and 8, nil tag 13), sets [a, b], byte blocks {hex}, lists ( ... ) and
// collections < item ... end >. "inherited" for "object" sets the inherited
// flag and a trailing [n] the child position.
#pragma once

#include <cstdint>
#include <string>

namespace sfx {

class TStream;

// Writes the binary component stream of text, with the writer's value rules
// (the smallest integer width, string or long string, identifier tags).
// Fails with EParserError-like Exception "Line N: ..." on malformed text.
// codePage 0 takes the characters between quotes as the bytes they are;
// another reads them as UTF-8 and writes them in that code page, failing on
// text that is not UTF-8 or has a character the code page lacks. #nnn is
// always the byte nnn.
void ObjectTextToBinary(const std::string& text, TStream& output, uint32_t codePage = 0);

struct TextOptions {
  // Byte blocks in full hex; otherwise summarised by size and first bytes.
  bool fullBytes = false;
  // The code page of the stream's strings: their characters above 127 are
  // written as UTF-8 between the quotes. 0: as #nnn, the byte's code.
  uint32_t codePage = 0;
};

// The text form of the component stream at input's position. Fails with the
// reader's errors ("Invalid stream format", "Stream read error").
std::string ObjectBinaryToText(TStream& input, const TextOptions& options = {});

}  // namespace sfx
