// TReader: component streams into components; and the form read from resources.
#include "platform/reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/little_endian.h"
#include "platform/messages.h"
#include "platform/os.h"
#include "platform/streams.h"

namespace sfx {

// ---------------------------------------------------------------- extended floats

void DoubleToExtended(double value, uint8_t out[10]) {
  std::memset(out, 0, 10);
  uint16_t signExp = std::signbit(value) ? 0x8000 : 0;
  uint64_t mantissa = 0;
  if (std::isnan(value)) {
    signExp |= 0x7FFF;
    // The format stores its integer bit explicitly as bit 63; bit 62 on top of it makes this a
    // quiet NaN, where bit 63 alone would mean infinity.
    mantissa = 0xC000000000000000ull;
  } else if (std::isinf(value)) {
    signExp |= 0x7FFF;
    mantissa = 0x8000000000000000ull;
  } else if (value != 0) {
    int exponent = 0;
    double fraction = std::frexp(std::fabs(value), &exponent);  // [0.5, 1)
    // Scaling a fraction of at least 0.5 by 2^64 always sets bit 63, the explicit integer bit. For
    // 1.0, frexp gives 0.5 and exponent 1, so the mantissa is 2^63.
    mantissa = uint64_t(std::ldexp(fraction, 64));
    // The format counts its significand from 1 rather than 0.5, hence the -1 before the bias: 1.0
    // gets 1 - 1 + 16383 = 16383.
    signExp |= uint16_t(exponent - 1 + 16383);
  }
  for (int i = 0; i < 8; ++i) out[i] = uint8_t(mantissa >> (8 * i));
  WriteLE16(out + 8, signExp);
}

double ExtendedToDouble(const uint8_t in[10]) {
  uint64_t mantissa = 0;
  for (int i = 7; i >= 0; --i) mantissa = mantissa << 8 | in[i];
  const uint16_t signExp = ReadLE16(in + 8);
  const int exponent = signExp & 0x7FFF;
  const bool negative = (signExp & 0x8000) != 0;
  double value;
  if (exponent == 0x7FFF) {
    // The shift drops the explicit integer bit, so that just the fraction bits tell infinity from
    // NaN.
    value = (mantissa << 1) == 0 ? INFINITY : NAN;
  } else {
    // Denormals have the exponent 1 - 16383 with no integer bit.
    const int e = exponent == 0 ? 1 - 16383 : exponent - 16383;
    // The mantissa is taken as a whole number whose bit 63 weighs 2^e, hence e - 63: 2^63 with
    // exponent field 16383 gives 2^63 * 2^-63 = 1.0. The conversion rounds 64 bits to the 53 of a
    // double, and a value too large for a double becomes infinity.
    value = std::ldexp(double(mantissa), e - 63);
  }
  return negative ? -value : value;
}

// ---------------------------------------------------------------- buffering

TReader::TReader(TStream& stream, int32_t bufferSize)
    : TFiler(stream), buffer_(new uint8_t[size_t(bufferSize)]), bufferSize_(bufferSize) {}

TReader::~TReader() {
  // Hands back what was buffered but not consumed, so that the stream stands right behind the last
  // value read. With position 100 of 4096 buffered bytes, it moves by -3996.
  if (bufferEnd_ > bufferPos_) stream_.Seek(int64_t(bufferPos_) - bufferEnd_, SeekOrigin::Current);
}

// Overwrites the buffer from its start, so it may be called only when every buffered byte has been
// consumed.
void TReader::FillBuffer() {
  bufferEnd_ = stream_.Read(buffer_.get(), bufferSize_);
  bufferPos_ = 0;
  if (bufferEnd_ <= 0) {
    // Keeps the buffer validly empty after a failed read, so that the destructor does not seek by
    // a bogus amount.
    bufferEnd_ = 0;
    throw EReadError(msg::kStreamRead);
  }
}

// Copies across as many buffer refills as needed. It returns with the full count or throws, in
// which case the start of the target may already be written.
void TReader::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (bufferPos_ == bufferEnd_) FillBuffer();
    const int32_t n = std::min(count, bufferEnd_ - bufferPos_);
    std::memcpy(out, buffer_.get() + bufferPos_, size_t(n));
    bufferPos_ += n;
    out += n;
    count -= n;
  }
}

uint8_t TReader::ReadByte() {
  if (bufferPos_ == bufferEnd_) FillBuffer();
  return buffer_[size_t(bufferPos_++)];
}

// ---------------------------------------------------------------- typed reads

void TReader::InvalidValue() { throw EReadError(msg::kInvalidPropertyValue); }

TReader::Nesting::Nesting(TReader& r) : reader(r) {
  if (++reader.depth_ > kMaxDepth) {
    // A constructor that throws gets no destructor call, so the increment has to be undone here.
    --reader.depth_;
    throw EReadError(msg::kNestedTooDeeply);
  }
}

ValueTag TReader::ReadValue() { return ValueTag(ReadByte()); }

// Looks at the next tag without consuming it, so that the caller can choose a typed read that
// expects to find the tag itself.
ValueTag TReader::NextValue() {
  if (bufferPos_ == bufferEnd_) FillBuffer();
  return ValueTag(buffer_[size_t(bufferPos_)]);
}

// Leaves the terminator in the stream; a loop over this must be followed by ReadListEnd to consume
// it.
bool TReader::EndOfList() { return NextValue() == ValueTag::Null; }

void TReader::ReadListBegin() {
  if (ReadValue() != ValueTag::List) InvalidValue();
}

void TReader::ReadListEnd() {
  if (ReadValue() != ValueTag::Null) InvalidValue();
}

// The length is a single byte, so the text has at most 255 characters. No tag is read here:
// callers have consumed it, or the format has none at this place.
std::string TReader::ReadStr() {
  const uint8_t length = ReadByte();
  std::string text(length, '\0');
  Read(text.data(), length);
  return text;
}

int32_t TReader::ReadInteger() {
  uint8_t bytes[4];
  switch (ReadValue()) {
    case ValueTag::Int8:
      // The signed casts extend the sign: a stored byte 0xFF yields -1, not 255.
      return int8_t(ReadByte());
    case ValueTag::Int16:
      Read(bytes, 2);
      return int16_t(ReadLE16(bytes));
    case ValueTag::Int32:
      Read(bytes, 4);
      return int32_t(ReadLE32(bytes));
    default:
      InvalidValue();
  }
}

std::string TReader::ReadString() {
  switch (ReadValue()) {
    case ValueTag::String:
      return ReadStr();
    case ValueTag::LString: {
      uint8_t bytes[4];
      Read(bytes, 4);
      const int32_t length = int32_t(ReadLE32(bytes));
      if (length < 0) InvalidValue();
      std::string text;
      // Grow with what arrives, so that a false length cannot claim memory up front.
      constexpr int32_t kPiece = 65536;
      for (int32_t done = 0; done < length;) {
        const int32_t n = std::min(kPiece, length - done);
        text.resize(size_t(done + n));
        Read(text.data() + done, n);
        done += n;
      }
      return text;
    }
    default:
      InvalidValue();
  }
}

std::string TReader::ReadIdent() {
  switch (ReadValue()) {
    case ValueTag::Ident:
      return ReadStr();
    case ValueTag::False:
      return "False";
    case ValueTag::True:
      return "True";
    case ValueTag::Nil:
      return "nil";
    default:
      InvalidValue();
  }
}

// Accepts an integer value too. The tag is only peeked at first because ReadInteger reads its own.
double TReader::ReadFloat() {
  if (NextValue() == ValueTag::Extended) {
    ReadValue();
    uint8_t bytes[10];
    Read(bytes, 10);
    return ExtendedToDouble(bytes);
  }
  return ReadInteger();
}

char TReader::ReadChar() {
  // A character is stored as a string of length one; the two reads run left to right, tag first
  // and then length.
  if (ReadValue() != ValueTag::String || ReadByte() != 1) InvalidValue();
  return char(ReadByte());
}

// Consumes exactly one value of whatever kind, leaving the stream at the next one. Lists and
// collections recurse, and the nesting guard turns too deep a stream into an error instead of a
// stack overflow.
void TReader::SkipValue() {
  const Nesting nesting(*this);
  // Sized for the largest fixed value, the ten-byte float, and reused as scratch space for long
  // data.
  uint8_t bytes[10];
  switch (ReadValue()) {
    case ValueTag::Null:
    case ValueTag::False:
    case ValueTag::True:
    case ValueTag::Nil:
      break;
    case ValueTag::List:
      while (!EndOfList()) SkipValue();
      ReadListEnd();
      break;
    case ValueTag::Int8:
      ReadByte();
      break;
    case ValueTag::Int16:
      Read(bytes, 2);
      break;
    case ValueTag::Int32:
      Read(bytes, 4);
      break;
    case ValueTag::Extended:
      Read(bytes, 10);
      break;
    case ValueTag::String:
    case ValueTag::Ident:
      ReadStr();
      break;
    case ValueTag::Binary:
    case ValueTag::LString: {
      Read(bytes, 4);
      int32_t length = int32_t(ReadLE32(bytes));
      if (length < 0) InvalidValue();
      while (length > 0) {
        // Long data is passed over in pieces that fit the scratch space: 25 bytes go as 10, 10 and
        // 5.
        const int32_t n = std::min<int32_t>(length, 10);
        Read(bytes, n);
        length -= n;
      }
      break;
    }
    case ValueTag::Set:
      // A set is a run of element names ended by an empty one, which this loop also consumes.
      while (!ReadStr().empty()) {
      }
      break;
    case ValueTag::Collection:
      while (!EndOfList()) {
        // An item may carry its index in front of its property list; ReadCollection uses it, here
        // it is only stepped over.
        if (NextValue() == ValueTag::Int8 || NextValue() == ValueTag::Int16 || NextValue() == ValueTag::Int32)
          ReadInteger();
        ReadListBegin();
        while (!EndOfList()) {
          ReadStr();
          SkipValue();
        }
        ReadListEnd();
      }
      ReadListEnd();
      break;
    default:
      InvalidValue();
  }
}

// Leaves the stream at the first data byte; the caller must consume exactly the returned number of
// bytes.
int32_t TReader::ReadBinaryHead() {
  if (ReadValue() != ValueTag::Binary) InvalidValue();
  uint8_t bytes[4];
  Read(bytes, 4);
  const int32_t length = int32_t(ReadLE32(bytes));
  if (length < 0) InvalidValue();
  return length;
}

// ---------------------------------------------------------------- declarations

void TReader::DeclareValueProperty(const char* name, FilerProc<TReader> read, FilerProc<TWriter>, bool) {
  // ReadPropertyPath sets the wanted name and lets the object declare its extra properties; each
  // declaration ends up here or in the byte block variant. The first one to match consumes the
  // value, and later ones must not touch the stream.
  if (declarationMatched_ || !propertyName_ || !SameText(name, *propertyName_)) return;
  declarationMatched_ = true;
  // Without a read callback the value still has to be consumed, or the next property would start
  // in the middle of it.
  if (read)
    read(*this);
  else
    SkipValue();
}

void TReader::DeclareByteBlockProperty(const char* name, FilerProc<TStream> read, FilerProc<TStream>, bool) {
  if (declarationMatched_ || !propertyName_ || !SameText(name, *propertyName_)) return;
  declarationMatched_ = true;
  const int32_t length = ReadBinaryHead();
  // A length beyond what the source still holds would fail the read anyway:
  // fail before claiming the memory.
  const int32_t buffered = bufferEnd_ - bufferPos_;
  // The stream's own position is already past the buffered bytes, so they are added to what it
  // still holds.
  const int64_t remaining = int64_t(buffered) + (stream_.Size() - stream_.Position());
  if (length > remaining) throw EReadError(msg::kStreamRead);
  // Where the bytes are in memory already (in the buffer, or in a source
  // such as the resource the payload is read from), the callback reads them
  // where they are: a payload's largest value is not copied, nor held twice.
  const uint8_t* inPlace = nullptr;
  if (const uint8_t* held = stream_.HeldBytes()) {
    // Steps back over the buffered bytes to the first unread one: position 4096 with 96 buffered
    // gives 4000.
    const int64_t start = stream_.Position() - buffered;
    inPlace = held + start;
    if (length <= buffered) {
      bufferPos_ += length;
    } else {
      // The value runs past the buffer, so the stream itself jumps behind it and the buffer is
      // dropped. From 4000, a length of 5000 continues at 9000.
      stream_.SetPosition(start + length);
      bufferPos_ = bufferEnd_ = 0;
    }
  } else if (length <= buffered) {
    inPlace = buffer_.get() + bufferPos_;
    bufferPos_ += length;
  }
  if (inPlace) {
    // The block only views the bytes, and the reader already stands behind them. When they lie in
    // the reader's buffer, the next refill overwrites them, so the callback must copy what it
    // wants to keep.
    TCustomMemoryStream block(inPlace, length);
    if (read) read(block);
    return;
  }
  // Reached when the source is not held in memory and the value is longer than the buffered rest;
  // the bytes are then gathered in a block of their own.
  TMemoryStream block;
  block.SetSize(length);
  Read(block.Memory(), length);
  if (read) read(block);
}

// ---------------------------------------------------------------- records

void TReader::ReadPrefix(uint8_t* flags, int32_t* position) {
  *flags = 0;
  *position = -1;
  // A high half of 0xF marks an optional prefix; any other byte is the length of the class name
  // and stays unread. 0xF2, for instance, gives flags 2, so a child position follows as an
  // integer.
  if ((uint8_t(NextValue()) & 0xF0) == 0xF0) {
    *flags = ReadByte() & 0x0F;
    if (*flags & 2) *position = ReadInteger();
  }
}

// Reads one whole stream into an existing root: signature, prefix, names, then properties and
// children. It does not call Loaded; callers do that for the components collected in read_.
void TReader::ReadRootComponent(TComponent* root) {
  root_ = root;
  char signature[4];
  Read(signature, 4);
  if (std::memcmp(signature, "TPF0", 4) != 0) throw EReadError(msg::kInvalidStreamFormat);
  try {
    uint8_t flags;
    int32_t position;
    ReadPrefix(&flags, &position);
    ReadStr();  // the class name: the root is what it is
    std::string name = ReadStr();
    if (!root->HasState(csDesigning)) {
      std::string unique = name;
      auto taken = [&](const std::string& candidate) {
        for (TComponent* form : GlobalComponents())
          if (form != root && SameText(form->Name(), candidate)) return true;
        return false;
      };
      // The suffix goes on the original name, not on the last candidate: Main, Main_1, Main_2,
      // never Main_1_2. An empty name is left empty.
      for (int i = 1; !unique.empty() && taken(unique); ++i) unique = Format(msg::kUniqueNameFormat, name, i);
      root->SetName(unique);
    }
    root->SetState(csLoading | csReading);
    read_.push_back(root);
    ReadObjectBody(root);
    root->ClearState(csReading);
    // References wait until the whole tree exists, since a property may name a component that
    // comes later in the stream.
    ResolveFixups();
  } catch (...) {
    // Pending entries point at instances that ReadChild may have deleted while the exception
    // passed through.
    fixups_.clear();
    throw;
  }
}

// A body is two lists in fixed order, properties and then child components, each with its own
// terminator. Children recurse through ReadChild.
void TReader::ReadObjectBody(TComponent* object) {
  while (!EndOfList()) ReadProperty(object);
  ReadListEnd();
  while (!EndOfList()) ReadChild(object);
  ReadListEnd();
}

void TReader::ReadChild(TComponent* parent) {
  const Nesting nesting(*this);
  uint8_t flags;
  int32_t position;
  ReadPrefix(&flags, &position);
  const std::string className = ReadStr();
  const std::string name = ReadStr();
  TComponent* child = nullptr;
  bool created = false;
  // Flag bit 0 means that the component already exists, as when a descendant form changes what its
  // ancestor's stream created. It is looked up by name in the root, and nothing is created.
  if (flags & 1) {
    child = root_->FindComponent(name);
    if (!child) throw EReadError(Format(msg::kAncestorNotFound, name));
  } else {
    const ClassInfo* info = nullptr;
    // Walks from the root's class towards its ancestors and takes the first match, so a class
    // table nearer to the root's class wins.
    for (const ClassInfo* c = &root_->Class(); c && c != &TPersistent::classInfo && !info; c = c->parent)
      for (const ClassInfo* candidate : c->classTable)
        if (SameText(candidate->name, className)) {
          info = candidate;
          break;
        }
    if (!info || !info->factory) throw EClassNotFound(Format(msg::kClassNotFound, className));
    child = info->factory(root_);
    created = true;
    child->SetState(csLoading);
  }
  try {
    child->SetParentComponent(parent);
    child->SetName(name);
    // A published field refers to the child of its name, which must be of the
    // field's class: anything else would be used as what it is not.
    for (const ClassInfo* c = &root_->Class(); c; c = c->parent)
      for (const FieldInfo& field : c->fields)
        if (SameText(field.name, name)) {
          // Checked before the setter runs, since the setter receives a plain TComponent pointer.
          if (!child->Class().InheritsFrom(*field.classType))
            throw EReadError(Format(msg::kFieldClassMismatch, name, field.classType->name));
          field.set(*root_, child);
        }
    child->SetState(csReading);
    ReadObjectBody(child);
    child->ClearState(csReading);
    // The order is applied after the child's own body has been read; position is meaningful only
    // with flag bit 1, and is -1 otherwise.
    if (flags & 2) parent->SetChildOrder(child, position);
    read_.push_back(child);
  } catch (...) {
    // Only a component created by this call is deleted; one found by name existed before. As the
    // exception rises, inner children go before the parents that hold them.
    if (created) delete child;
    throw;
  }
}

void TReader::ReadProperty(TComponent* object) {
  const std::string path = ReadStr();
  try {
    ReadPropertyPath(object, path);
  } catch (const Exception& e) {
    const std::string& owner = object->Name().empty() ? std::string(object->ClassName()) : object->Name();
    // Adds the place to the message. Collection items are read through ReadPropertyPath directly,
    // so an error in one is reported under the component's collection property.
    throw EReadError(Format(msg::kErrorReading, owner, path, e.Message()));
  }
}

void TReader::ReadPropertyPath(TPersistent* instance, const std::string& path) {
  size_t start = 0;
  // Follows each part before a dot to the object it holds: for Font.Name, Font is fetched through
  // its getter and Name is then set on that object. The holding property needs no setter.
  for (size_t dot; (dot = path.find('.', start)) != std::string::npos; start = dot + 1) {
    const PropInfo* prop = instance->Class().FindProperty(std::string_view(path).substr(start, dot - start));
    if (!prop) throw EReadError(msg::kUnknownProperty);
    TPersistent* held = prop->type->kind == TypeKind::Class && prop->getObj ? prop->getObj(*instance) : nullptr;
    if (!held) throw EReadError(msg::kInvalidPropertyPath);
    instance = held;
  }
  const std::string last = path.substr(start);
  // Registered properties come first; only a name not found among them is offered to
  // DeclareExtraProperties.
  if (const PropInfo* prop = instance->Class().FindProperty(last)) {
    if (!prop->HasSetter()) throw EReadError(msg::kReadOnlyProperty);
    ReadPropertyValue(instance, *prop);
    return;
  }
  // A declared property's callback may read further properties through this reader, so the outer
  // search is saved and put back.
  const std::string* savedName = propertyName_;
  const bool savedMatched = declarationMatched_;
  propertyName_ = &last;
  declarationMatched_ = false;
  struct Restore {
    TReader* reader;
    const std::string* name;
    bool matched;
    // Runs on an exception as well. Without it propertyName_ would keep pointing at the local
    // string last after this function has ended.
    ~Restore() {
      reader->propertyName_ = name;
      reader->declarationMatched_ = matched;
    }
  } restore{this, savedName, savedMatched};
  instance->DeclareExtraProperties(*this);
  if (!declarationMatched_) throw EReadError(msg::kUnknownProperty);
}

void TReader::ReadSet(const TypeInfo& type, int32_t* mask) {
  uint32_t bits = 0;
  for (std::string name; !(name = ReadStr()).empty();) {
    // A set type without an element type knows no names, so just the empty set can be read for it.
    const int ordinal = type.element ? EnumOrdinal(*type.element, name) : -1;
    if (ordinal < 0) InvalidValue();
    // The mask has 32 bits and a larger shift would be undefined, so a higher ordinal sets no bit.
    // Ordinals 0 and 2 give the mask 5.
    if (ordinal < 32) bits |= 1u << ordinal;
  }
  *mask = int32_t(bits);
}

void TReader::ReadPropertyValue(TPersistent* instance, const PropInfo& prop) {
  const TypeInfo& type = *prop.type;
  switch (type.kind) {
    case TypeKind::Integer: {
      // As in the other cases that peek, the tag is checked before a typed read that accepts more
      // kinds than this property does or needs the tag itself.
      const ValueTag tag = NextValue();
      int32_t value;
      if (tag == ValueTag::Int8 || tag == ValueTag::Int16 || tag == ValueTag::Int32) {
        value = ReadInteger();
      } else if (tag == ValueTag::Ident && !type.idents.empty()) {
        ReadValue();
        if (!IdentToInt(type, ReadStr(), &value)) InvalidValue();
      } else {
        InvalidValue();
      }
      prop.setOrd(*instance, value);
      break;
    }
    case TypeKind::Char:
      // The cast keeps characters above 127 positive: 0xE9 is stored as 233.
      prop.setOrd(*instance, uint8_t(ReadChar()));
      break;
    case TypeKind::Enumeration: {
      const ValueTag tag = NextValue();
      if (tag != ValueTag::Ident && tag != ValueTag::False && tag != ValueTag::True && tag != ValueTag::Nil)
        InvalidValue();
      const int ordinal = EnumOrdinal(type, ReadIdent());
      if (ordinal < 0) InvalidValue();
      prop.setOrd(*instance, ordinal);
      break;
    }
    case TypeKind::Float: {
      const ValueTag tag = NextValue();
      if (tag != ValueTag::Extended && tag != ValueTag::Int8 && tag != ValueTag::Int16 && tag != ValueTag::Int32)
        InvalidValue();
      prop.setFloat(*instance, ReadFloat());
      break;
    }
    case TypeKind::String: {
      const ValueTag tag = NextValue();
      if (tag != ValueTag::String && tag != ValueTag::LString) InvalidValue();
      prop.setStr(*instance, ReadString());
      break;
    }
    case TypeKind::Set: {
      if (ReadValue() != ValueTag::Set) InvalidValue();
      int32_t mask;
      ReadSet(type, &mask);
      prop.setOrd(*instance, mask);
      break;
    }
    case TypeKind::Class: {
      const ValueTag tag = NextValue();
      if (type.classType && type.classType->InheritsFrom(TComponent::classInfo)) {
        if (tag == ValueTag::Nil) {
          ReadValue();
          prop.setObj(*instance, nullptr);
        } else if (tag == ValueTag::Ident) {
          ReadValue();
          // Only the name is kept for now; ResolveFixups sets the property once the tree is
          // complete.
          fixups_.push_back({instance, &prop, ReadStr()});
        } else {
          InvalidValue();
        }
      } else if (tag == ValueTag::Collection && type.classType &&
                 type.classType->InheritsFrom(TCollection::classInfo) && prop.getObj) {
        ReadValue();
        // The collection belongs to the instance and is filled in place, so a getter is needed and
        // no setter is called with it.
        auto* collection = static_cast<TCollection*>(prop.getObj(*instance));
        if (!collection) InvalidValue();
        ReadCollection(collection);
      } else {
        InvalidValue();
      }
      break;
    }
    case TypeKind::Method: {
      const ValueTag tag = NextValue();
      if (tag == ValueTag::Nil) {
        ReadValue();
        prop.setMethod(*instance, TMethod{});
      } else if (tag == ValueTag::Ident) {
        ReadValue();
        const MethodInfo* method = root_->Class().FindMethod(ReadStr());
        if (!method) InvalidValue();
        // The handler is looked up by name in the root's class and bound to the root, even when
        // the property belongs to a child.
        prop.setMethod(*instance, TMethod{method->code, root_});
      } else {
        InvalidValue();
      }
      break;
    }
  }
}

void TReader::ReadCollection(TCollection* collection) {
  const Nesting nesting(*this);
  // Items without an index follow one another, and an index moves the position. Two plain items,
  // one marked 5 and one plain fill 0, 1, 5 and 6; the gap is filled with added items. Items
  // already present are changed in place.
  int32_t position = 0;
  while (!EndOfList()) {
    const ValueTag tag = NextValue();
    if (tag == ValueTag::Int8 || tag == ValueTag::Int16 || tag == ValueTag::Int32) {
      position = ReadInteger();
      // Limits how many items a single index can cause to be added.
      if (position < 0 || position > 0xFFFF) InvalidValue();
    }
    ReadListBegin();
    while (collection->Count() <= position) collection->Add();
    TPersistent* item = collection->Items(position);
    while (!EndOfList()) ReadPropertyPath(item, ReadStr());
    ReadListEnd();
    ++position;
  }
  ReadListEnd();
}

void TReader::ResolveFixups() {
  for (const Fixup& fixup : fixups_) {
    TComponent* target = nullptr;
    // A plain name is sought in the root; a dotted one such as Main.Button names a component on
    // another global form.
    const size_t dot = fixup.name.find('.');
    if (dot == std::string::npos) {
      target = root_->FindComponent(fixup.name);
    } else {
      const std::string formName = fixup.name.substr(0, dot);
      for (TComponent* form : GlobalComponents())
        if (SameText(form->Name(), formName)) target = form->FindComponent(fixup.name.substr(dot + 1));
    }
    // A name that leads nowhere raises no error: the property keeps the value it had.
    if (target) fixup.prop->setObj(*fixup.instance, target);
  }
  fixups_.clear();
}

// ---------------------------------------------------------------- reading whole components

void ReadComponent(TStream& stream, TComponent* root) {
  // The list is copied out because the reader ends first. Its destructor puts the stream back in
  // place before any Loaded call runs.
  std::vector<TComponent*> loaded;
  {
    TReader reader(stream);
    reader.ReadRootComponent(root);
    loaded = reader.ReadComponents();
  }
  for (TComponent* c : loaded) c->Loaded();
}

void InitInheritedComponent(TComponent* instance, const ClassInfo& stopAt) {
  std::vector<const ClassInfo*> chain;
  for (const ClassInfo* c = &instance->Class(); c && c != &stopAt; c = c->parent) chain.push_back(c);
  std::vector<TComponent*> loaded;
  bool found = false;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    std::string name = (*it)->name;
    for (char& ch : name)
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    const uint8_t* data;
    uint32_t size;
    bool damaged = false;
    if (!os::FindRcData(name, &data, &size, &damaged) && !damaged) continue;
    found = true;
    TResourceStream stream(name);
    TReader reader(stream);
    reader.ReadRootComponent(instance);
    loaded.insert(loaded.end(), reader.ReadComponents().begin(), reader.ReadComponents().end());
  }
  if (!found) throw EResNotFound(Format(msg::kResNotFound, instance->ClassName()));
  for (TComponent* c : loaded) c->Loaded();
}

}  // namespace sfx
