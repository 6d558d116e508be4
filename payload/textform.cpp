// Text form <-> binary component stream.
#include "payload/textform.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "platform/exceptions.h"
#include "platform/os.h"
#include "platform/reader.h"
#include "platform/streams.h"
#include "platform/writer.h"

namespace sfx {
namespace {

// ---------------------------------------------------------------- text to binary

class TextParser {
 public:
  // Text and writer are held by reference, so both must outlive the parser.
  TextParser(const std::string& text, TWriter& writer, uint32_t codePage)
      : text_(text), writer_(writer), codePage_(codePage) {}

  // Values go to the writer as they are parsed, so the order of the text becomes the order of the
  // stream, and an error found late comes after the writer has taken the earlier parts. One root
  // object is accepted; after its end only space and // comments may follow.
  void Convert() {
    writer_.WriteSignature();
    ParseObject();
    SkipSpace();
    if (pos_ < text_.size()) Fail("text after the last end");
    writer_.FlushBuffer();
  }

 private:
  [[noreturn]] void Fail(const std::string& what) {
    throw Exception("Line " + std::to_string(line_) + ": " + what);
  }

  void SkipSpace() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') ++line_;
      // The comment loop stops on the newline, not behind it, so the next pass still counts the
      // line.
      if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
        continue;
      }
      if (!std::isspace(static_cast<unsigned char>(c))) break;
      ++pos_;
    }
  }

  // Leaves pos_ on the character it returns, so a caller can step over it with ++pos_. The end of
  // the text reads as '\0', which is neither a delimiter nor the start of a value, so a list that
  // is never closed ends in Fail instead of looping on.
  char Peek() {
    SkipSpace();
    return pos_ < text_.size() ? text_[pos_] : '\0';
  }

  void Expect(char c) {
    if (Peek() != c) Fail(std::string("expected '") + c + "'");
    ++pos_;
  }

  // A dot belongs to a name, so Font.Name is read as one property name.
  static bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

  std::string Ident() {
    SkipSpace();
    const size_t start = pos_;
    while (pos_ < text_.size() && IdentChar(text_[pos_])) ++pos_;
    if (start == pos_) Fail("expected a name");
    // The stream keeps a name behind a one-byte length: a longer one would be
    // cut and the stream would read as something else.
    if (pos_ - start > 255) Fail("a name of " + std::to_string(pos_ - start) + " bytes; at most 255 fit");
    return text_.substr(start, pos_ - start);
  }

  // Tests without consuming: the caller adds the word's length to pos_. The character behind the
  // word must not continue a name, so endpoint is a property and not the keyword end. Case
  // matters.
  bool AtKeyword(const char* word) {
    SkipSpace();
    const size_t n = std::strlen(word);
    return text_.compare(pos_, n, word) == 0 && (pos_ + n >= text_.size() || !IdentChar(text_[pos_ + n]));
  }

  void ParseObject() {
    const Nesting nesting(*this);
    uint8_t flags = 0;
    if (AtKeyword("inherited")) {
      flags |= 1;
      pos_ += 9;
    } else if (AtKeyword("object")) {
      pos_ += 6;
    } else {
      Fail("expected object");
    }
    std::string name = Ident();
    std::string className;
    if (Peek() == ':') {
      ++pos_;
      className = Ident();
    } else {
      className = name;
      name.clear();
    }
    // The reader takes a first byte of 0xF0 or more as the filer flags, so
    // a class name's length byte, which comes first, must stay below it.
    if (className.size() >= 0xF0)
      Fail("a class name of " + std::to_string(className.size()) + " bytes; at most 239 fit");
    int32_t position = -1;
    if (Peek() == '[') {
      ++pos_;
      position = Integer();
      Expect(']');
      flags |= 2;
    }
    if (flags) {
      const uint8_t prefix = uint8_t(0xF0 | flags);
      writer_.Write(&prefix, 1);
      if (flags & 2) writer_.WriteInteger(position);
    }
    writer_.WriteName(className);
    writer_.WriteName(name);
    while (!AtKeyword("object") && !AtKeyword("inherited") && !AtKeyword("end")) {
      const std::string property = Ident();
      Expect('=');
      writer_.WriteName(property);
      ParseValue();
    }
    writer_.WriteListEnd();
    while (!AtKeyword("end")) ParseObject();
    pos_ += 3;
    writer_.WriteListEnd();
  }

  double Number() {
    SkipSpace();
    const char* start = text_.c_str() + pos_;
    char* end = nullptr;
    double value;
    // The minus stands before the $, so strtoll has to start behind both: -$10 is read as 16 and
    // then negated to -16.
    if (*start == '$' || (*start == '-' && start[1] == '$')) {
      const bool negative = *start == '-';
      value = double(std::strtoll(start + (negative ? 2 : 1), &end, 16));
      if (negative) value = -value;
    } else {
      value = std::strtod(start, &end);
    }
    if (end == start) Fail("expected a number");
    // strtod also accepts -inf and turns 1e999 into infinity, so a successful parse is not yet a
    // usable number.
    if (!std::isfinite(value)) Fail("expected a finite number");
    pos_ += size_t(end - start);
    return value;
  }

  int32_t Integer() {
    const double value = Number();
    // The value counts, not its spelling: 1e3 passes as 1000, while 1.5 fails. The range is tested
    // before the cast, because converting a double outside int32_t's range is undefined.
    if (value < INT32_MIN || value > INT32_MAX || value != std::floor(value)) Fail("expected an integer");
    return int32_t(value);
  }

  std::string StringValue() {
    std::string out;
    for (;;) {
      SkipSpace();
      if (pos_ < text_.size() && text_[pos_] == '\'') {
        ++pos_;
        std::string quoted;
        for (;;) {
          // A string must close on the line it began on, so a forgotten quote is reported there
          // and not at some later quote.
          if (pos_ >= text_.size() || text_[pos_] == '\n') Fail("unterminated string");
          if (text_[pos_] == '\'') {
            if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
              quoted += '\'';
              pos_ += 2;
              continue;
            }
            ++pos_;
            break;
          }
          quoted += text_[pos_++];
        }
        out += InCodePage(quoted);
      } else if (pos_ < text_.size() && text_[pos_] == '#') {
        ++pos_;
        // Number reads the code, so #$41 gives the byte 65 just as #65 does. The byte skips
        // InCodePage and goes in unconverted.
        const double code = Number();
        if (code < 0 || code > 255) Fail("character code out of range");
        out += char(int(code));
      } else {
        break;
      }
      if (Peek() == '+') {
        ++pos_;
        continue;
      }
      SkipSpace();
      if (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) continue;
      break;
    }
    return out;
  }

  // Quoted text in the stream's code page.
  std::string InCodePage(const std::string& quoted) {
    if (codePage_ == 0 || std::none_of(quoted.begin(), quoted.end(), [](char c) { return uint8_t(c) >= 0x80; }))
      return quoted;
    std::string bytes;
    // This call only tests that the text is valid UTF-8, and the next one overwrites its result.
    // Testing first lets the two failures have different messages.
    if (!os::CodePageToUtf8(kUtf8, quoted, &bytes))
      Fail("a string that is not UTF-8 text (#nnn gives the byte nnn as it is)");
    if (!os::Utf8ToCodePage(codePage_, quoted, &bytes))
      Fail("'" + quoted + "' has a character that code page " + std::to_string(codePage_) +
           " cannot hold (#nnn gives the byte nnn as it is)");
    return bytes;
  }

  void ParseValue() {
    const Nesting nesting(*this);
    const char c = Peek();
    if (c == '\'' || c == '#') {
      writer_.WriteString(StringValue());
    } else if (c == '-' || c == '$' || std::isdigit(static_cast<unsigned char>(c))) {
      // The spelling is kept because the double alone no longer tells 1.0 from 1.
      const size_t start = pos_;
      const double value = Number();
      const std::string literal = text_.substr(start, pos_ - start);
      // E is also a hex digit, so literals with a $ are excluded: $1E is the integer 30, but 1E1
      // is the float 10. A whole number beyond 32 bits, such as 3000000000, is written as a float
      // too.
      const bool isFloat = literal.find_first_of(".eEpPxX") != std::string::npos && literal[0] != '$' &&
                           literal.compare(0, 2, "-$") != 0;
      if (isFloat || value < INT32_MIN || value > INT32_MAX)
        writer_.WriteFloat(value);
      else
        writer_.WriteInteger(int32_t(value));
    } else if (c == '[') {
      ++pos_;
      // A set is its tag and its member names, closed by an empty name. Ident never returns an
      // empty one, so no member can end the set early. Commas between members are optional.
      writer_.WriteValue(ValueTag::Set);
      while (Peek() != ']') {
        writer_.WriteName(Ident());
        if (Peek() == ',') ++pos_;
      }
      ++pos_;
      writer_.WriteName("");
    } else if (c == '(') {
      ++pos_;
      writer_.WriteListBegin();
      while (Peek() != ')') ParseValue();
      ++pos_;
      writer_.WriteListEnd();
    } else if (c == '{') {
      ++pos_;
      std::string bytes;
      int nibbles = 0;
      uint8_t current = 0;
      // Peek skips space between digits, so a block may run over several lines. The cast to eight
      // bits drops older digits: 4 and then F make 0x04 and then 0x4F, and every second digit
      // appends a byte.
      while (Peek() != '}') {
        const char h = text_[pos_++];
        if (!std::isxdigit(static_cast<unsigned char>(h))) Fail("expected hex digits in a byte block");
        current = uint8_t(current << 4 | (std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : (h | 32) - 'a' + 10));
        if (++nibbles % 2 == 0) bytes += char(current);
      }
      ++pos_;
      if (nibbles % 2) Fail("odd number of hex digits in a byte block");
      writer_.WriteBinary(bytes.data(), int32_t(bytes.size()));
    } else if (c == '<') {
      ++pos_;
      writer_.WriteValue(ValueTag::Collection);
      while (Peek() != '>') {
        if (!AtKeyword("item")) Fail("expected item");
        pos_ += 4;
        // The number is written only where the text has one; the printer tells by the next tag
        // whether it is there.
        if (Peek() == '[') {
          ++pos_;
          writer_.WriteInteger(Integer());
          Expect(']');
        }
        writer_.WriteListBegin();
        while (!AtKeyword("end")) {
          writer_.WriteName(Ident());
          Expect('=');
          ParseValue();
        }
        pos_ += 3;
        writer_.WriteListEnd();
      }
      ++pos_;
      writer_.WriteListEnd();
    } else if (IdentChar(c)) {
      writer_.WriteIdent(Ident());
    } else {
      Fail("expected a value");
    }
  }

  // Objects, lists and collections nest at most this deep, as in the reader.
  struct Nesting {
    // ParseObject and ParseValue share this one count, which bounds their recursion: level 200
    // passes and level 201 fails. The destructor takes the level back on every normal return.
    explicit Nesting(TextParser& p) : parser(p) {
      if (++parser.depth_ > kMaxDepth) parser.Fail("nested too deeply");
    }
    ~Nesting() { --parser.depth_; }
    TextParser& parser;
  };
  static constexpr int kMaxDepth = 200;

  static constexpr uint32_t kUtf8 = 65001;
  const std::string& text_;
  TWriter& writer_;
  const uint32_t codePage_;
  size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
};

// ---------------------------------------------------------------- binary to text

class TextPrinter {
 public:
  TextPrinter(TReader& reader, const TextOptions& options) : reader_(reader), options_(options) {
    // Each byte above 127 as UTF-8, where the code page gives it a character.
    // Where it has none, Windows gives a control character (U+0080 to U+009F)
    // and iconv an error: a code either way.
    if (options.codePage != 0)
      for (int c = 0x80; c < 0x100; ++c) {
        // Converting each byte once here leaves Quote a plain lookup. With code page 0 the table
        // stays empty, and bytes above 127 are printed as codes.
        std::string& utf8 = characters_[c - 0x80];
        if (!os::CodePageToUtf8(options.codePage, std::string(1, char(c)), &utf8) ||
            (utf8.size() == 2 && uint8_t(utf8[0]) == 0xC2 && uint8_t(utf8[1]) < 0xA0))
          utf8.clear();
      }
  }

  // The signature is checked before anything is printed. Output ends with the root object; data
  // behind it is not checked.
  std::string Convert() {
    char signature[4];
    reader_.Read(signature, 4);
    if (std::string(signature, 4) != "TPF0") throw EReadError("Invalid stream format");
    PrintObject(0);
    return out_;
  }

 private:
  void Indent(int depth) { out_.append(size_t(depth) * 2, ' '); }

  void PrintObject(int depth) {
    if (depth > kMaxDepth) throw EReadError("Component stream nested too deeply");
    uint8_t flags = 0;
    int32_t position = -1;
    // Four set high bits mark a prefix, and the low four hold the flags. A position follows only
    // with flag 2, so 0xF1 has none and 0xF2 has one.
    if ((uint8_t(reader_.NextValue()) & 0xF0) == 0xF0) {
      flags = reader_.ReadByte() & 0x0F;
      if (flags & 2) position = reader_.ReadInteger();
    }
    // The stream has the class name first, the text has it last, so both are read before either is
    // printed.
    const std::string className = reader_.ReadStr();
    const std::string name = reader_.ReadStr();
    Indent(depth);
    out_ += (flags & 1) ? "inherited " : "object ";
    out_ += name.empty() ? className : name + ": " + className;
    if (flags & 2) out_ += " [" + std::to_string(position) + "]";
    out_ += "\n";
    while (!reader_.EndOfList()) {
      Indent(depth + 1);
      out_ += reader_.ReadStr() + " = ";
      PrintValue(depth + 1);
      out_ += "\n";
    }
    // EndOfList only looks. Without this read the loop over the children would meet the
    // properties' list end and stop at once.
    reader_.ReadListEnd();
    while (!reader_.EndOfList()) PrintObject(depth + 1);
    reader_.ReadListEnd();
    Indent(depth);
    out_ += "end\n";
  }

  // Switches between quoted runs and # codes, closing the quotes before a code: It's followed by
  // byte 13 becomes 'It''s'#13. An empty string still prints as two quotes, so the property keeps
  // a value.
  std::string Quote(const std::string& text) const {
    std::string out;
    bool inQuotes = false;
    for (const char ch : text) {
      const auto c = uint8_t(ch);
      const bool character = c >= 0x80 && !characters_[c - 0x80].empty();
      if ((c >= 32 && c < 127) || character) {
        if (!inQuotes) {
          out += '\'';
          inQuotes = true;
        }
        out += character ? characters_[c - 0x80] : c == '\'' ? "''" : std::string(1, char(c));
      } else {
        if (inQuotes) {
          out += '\'';
          inQuotes = false;
        }
        out += '#';
        out += std::to_string(c);
      }
    }
    if (inQuotes) out += '\'';
    return out.empty() ? "''" : out;
  }

  // NextValue shows the tag without taking it, so each case must consume its whole value, with tag
  // and end. Anything left over would be read as the next name or value.
  void PrintValue(int depth) {
    if (depth > kMaxDepth) throw EReadError("Component stream nested too deeply");
    char hex[4];
    switch (reader_.NextValue()) {
      case ValueTag::List:
        reader_.ReadValue();
        out_ += "(";
        while (!reader_.EndOfList()) {
          out_ += "\n";
          Indent(depth + 1);
          PrintValue(depth + 1);
        }
        reader_.ReadListEnd();
        out_ += ")";
        break;
      case ValueTag::Int8:
      case ValueTag::Int16:
      case ValueTag::Int32:
        out_ += std::to_string(reader_.ReadInteger());
        break;
      case ValueTag::Extended: {
        char number[40];
        // Seventeen significant digits are enough to get the same double back. A whole number
        // gains ".0": 48 prints as 48.0, which ParseValue writes as a float again and not as an
        // integer.
        std::snprintf(number, sizeof number, "%.17g", reader_.ReadFloat());
        out_ += number;
        if (std::string(number).find_first_of(".eEn") == std::string::npos) out_ += ".0";
        break;
      }
      case ValueTag::String:
      case ValueTag::LString:
        out_ += Quote(reader_.ReadString());
        break;
      case ValueTag::Ident:
      case ValueTag::False:
      case ValueTag::True:
      case ValueTag::Nil:
        out_ += reader_.ReadIdent();
        break;
      case ValueTag::Set: {
        reader_.ReadValue();
        out_ += "[";
        bool first = true;
        // The loop condition does the reading, so the empty name that closes the set is consumed
        // as well.
        for (std::string member; !(member = reader_.ReadStr()).empty(); first = false) out_ += (first ? "" : ", ") + member;
        out_ += "]";
        break;
      }
      case ValueTag::Binary: {
        const int32_t length = reader_.ReadBinaryHead();
        out_ += "{";
        // A summary shows at most 16 bytes, yet the loop reads the whole block to bring the reader
        // to the next value. A block of 40 bytes ends in "... (40 bytes)", which TextParser
        // rejects, so text that is to be converted back needs fullBytes.
        const int32_t shown = options_.fullBytes ? length : std::min<int32_t>(length, 16);
        for (int32_t i = 0; i < length; ++i) {
          const uint8_t byte = reader_.ReadByte();
          if (i >= shown) continue;
          if (i % 32 == 0 && options_.fullBytes && length > 32) {
            out_ += "\n";
            Indent(depth + 1);
          }
          std::snprintf(hex, sizeof hex, "%02X", byte);
          out_ += hex;
        }
        if (shown < length) out_ += "... (" + std::to_string(length) + " bytes)";
        out_ += "}";
        break;
      }
      case ValueTag::Collection:
        reader_.ReadValue();
        out_ += "<";
        while (!reader_.EndOfList()) {
          out_ += "\n";
          Indent(depth + 1);
          out_ += "item";
          // The number before an item may have any of the three integer widths, and it must be
          // taken before ReadListBegin can find the list.
          const ValueTag tag = reader_.NextValue();
          if (tag == ValueTag::Int8 || tag == ValueTag::Int16 || tag == ValueTag::Int32)
            out_ += " [" + std::to_string(reader_.ReadInteger()) + "]";
          reader_.ReadListBegin();
          out_ += "\n";
          while (!reader_.EndOfList()) {
            Indent(depth + 2);
            out_ += reader_.ReadStr() + " = ";
            PrintValue(depth + 2);
            out_ += "\n";
          }
          reader_.ReadListEnd();
          Indent(depth + 1);
          out_ += "end";
        }
        reader_.ReadListEnd();
        out_ += ">";
        break;
      default:
        throw EReadError("Invalid property value");
    }
  }

  static constexpr int kMaxDepth = 200;
  TReader& reader_;
  const TextOptions& options_;
  std::string characters_[128];  // UTF-8 of the bytes 128 to 255; empty: written as #nnn
  std::string out_;
};

}  // namespace

void ObjectTextToBinary(const std::string& text, TStream& output, uint32_t codePage) {
  TWriter writer(output);
  TextParser(text, writer, codePage).Convert();
}

// Each call builds a new printer, and with a code page set that means 128 conversions before the
// first byte is read.
std::string ObjectBinaryToText(TStream& input, const TextOptions& options) {
  TReader reader(input);
  return TextPrinter(reader, options).Convert();
}

}  // namespace sfx
