// TWriter: components into component streams.
#include "platform/writer.h"

#include <cstring>

#include "platform/little_endian.h"
#include "platform/streams.h"

namespace sfx {

// bufferSize must be positive: with 0, Write would flush and copy nothing for ever.
TWriter::TWriter(TStream& stream, int32_t bufferSize)
    : TFiler(stream), buffer_(new uint8_t[size_t(bufferSize)]), bufferSize_(bufferSize) {}

TWriter::~TWriter() {
  try {
    FlushBuffer();
  } catch (...) {
    // Released after a failure: the target holds a partial stream either way.
  }
}

void TWriter::FlushBuffer() {
  const int32_t n = bufferPos_;
  // Reset before the write, so that if WriteBuffer throws, the flush in the destructor does not
  // send the same bytes again.
  bufferPos_ = 0;
  stream_.WriteBuffer(buffer_.get(), n);
}

void TWriter::Write(const void* data, int32_t count) {
  const auto* in = static_cast<const uint8_t*>(data);
  while (count > 0) {
    // A full buffer is flushed only when more bytes come. With the default 4096, writing 5000
    // bytes into an empty buffer copies 4096, flushes, and leaves 904 waiting.
    if (bufferPos_ == bufferSize_) FlushBuffer();
    const int32_t n = std::min(count, bufferSize_ - bufferPos_);
    std::memcpy(buffer_.get() + bufferPos_, in, size_t(n));
    bufferPos_ += n;
    in += n;
    count -= n;
  }
}

// ---------------------------------------------------------------- typed writes

void TWriter::WriteValue(ValueTag tag) {
  const uint8_t byte = uint8_t(tag);
  Write(&byte, 1);
}

void TWriter::WriteSignature() { Write("TPF0", 4); }

void TWriter::WriteInteger(int32_t value) {
  uint8_t bytes[5];
  // The smallest form that holds the value is chosen: 127 takes 2 bytes with its tag, 128 takes 3,
  // and 40000 takes 5.
  if (value >= -128 && value <= 127) {
    bytes[0] = uint8_t(ValueTag::Int8);
    bytes[1] = uint8_t(value);
    Write(bytes, 2);
  } else if (value >= -32768 && value <= 32767) {
    bytes[0] = uint8_t(ValueTag::Int16);
    // The cast keeps the two's complement bits: -200 becomes 0xFF38 and is stored as 38 FF.
    WriteLE16(bytes + 1, uint16_t(value));
    Write(bytes, 3);
  } else {
    bytes[0] = uint8_t(ValueTag::Int32);
    WriteLE32(bytes + 1, uint32_t(value));
    Write(bytes, 5);
  }
}

void TWriter::WriteString(const std::string& value) {
  // The short form has a one-byte length, so 255 bytes is its limit; from 256 on the length takes
  // four bytes.
  if (value.size() < 256) {
    WriteValue(ValueTag::String);
    const uint8_t length = uint8_t(value.size());
    Write(&length, 1);
  } else {
    WriteValue(ValueTag::LString);
    uint8_t length[4];
    WriteLE32(length, uint32_t(value.size()));
    Write(length, 4);
  }
  Write(value.data(), int32_t(value.size()));
}

void TWriter::WriteName(const std::string& name) {
  const uint8_t length = uint8_t(std::min<size_t>(name.size(), 255));
  Write(&length, 1);
  Write(name.data(), length);
}

void TWriter::WriteIdent(const std::string& ident) {
  // These three words have tags of their own and are written as that single byte, without text.
  // Enumeration values pass through here too, so one named True becomes the tag.
  if (SameText(ident, "False")) {
    WriteValue(ValueTag::False);
  } else if (SameText(ident, "True")) {
    WriteValue(ValueTag::True);
  } else if (SameText(ident, "nil")) {
    WriteValue(ValueTag::Nil);
  } else {
    WriteValue(ValueTag::Ident);
    WriteName(ident);
  }
}

void TWriter::WriteFloat(double value) {
  uint8_t bytes[10];
  DoubleToExtended(value, bytes);
  WriteValue(ValueTag::Extended);
  Write(bytes, 10);
}

void TWriter::WriteChar(char value) {
  // A character has no tag of its own: it is written as a string of length 1.
  const uint8_t bytes[3] = {uint8_t(ValueTag::String), 1, uint8_t(value)};
  Write(bytes, 3);
}

void TWriter::WriteListBegin() { WriteValue(ValueTag::List); }
void TWriter::WriteListEnd() { WriteValue(ValueTag::Null); }

void TWriter::WriteSet(const TypeInfo& elementType, uint32_t mask) {
  WriteValue(ValueTag::Set);
  // Bit i stands for the element with ordinal i, so mask 5 writes the names of elements 0 and 2. A
  // bit whose ordinal has no name is dropped.
  for (int i = 0; i < 32; ++i)
    if (mask & (1u << i))
      if (const char* name = EnumName(elementType, i)) WriteName(name);
  // No count is written, so an empty name, a single zero length byte, ends the set.
  WriteName("");
}

void TWriter::WriteBinaryHead(int32_t count) {
  uint8_t head[5] = {uint8_t(ValueTag::Binary)};
  WriteLE32(head + 1, uint32_t(count));
  Write(head, sizeof head);
}

void TWriter::WriteBinary(const void* data, int32_t count) {
  WriteBinaryHead(count);
  Write(data, count);
}

// ---------------------------------------------------------------- declarations

void TWriter::WritePropertyName(const char* name) { WriteName(pathPrefix_ + name); }

void TWriter::DeclareValueProperty(const char* name, FilerProc<TReader>, FilerProc<TWriter> write, bool hasData) {
  // Tested before the name goes out, because a name without a value would put a reader out of
  // step. The write callback must therefore write a value.
  if (!hasData || !write) return;
  WritePropertyName(name);
  write(*this);
}

void TWriter::DeclareByteBlockProperty(const char* name, FilerProc<TStream>, FilerProc<TStream> write,
                                       bool hasData) {
  if (!hasData || !write) return;
  WritePropertyName(name);
  // The length precedes the bytes in the stream, so the block is gathered in memory first to learn
  // its size.
  TMemoryStream block;
  write(block);
  WriteBinary(block.Memory(), block.DataSize());
}

// ---------------------------------------------------------------- components

void TWriter::WriteRootComponent(TComponent* root) {
  // Set before anything is written: GetChildren, ReferenceText and the method lookup in
  // WriteProperty all work relative to the root.
  root_ = root;
  WriteSignature();
  WriteComponent(root);
  // Flushed here so that a write error reaches the caller; the destructor would swallow it.
  FlushBuffer();
}

void TWriter::WriteComponent(TComponent* component) {
  component->SetState(csWriting);
  // Clears the state on every way out, including an exception from a property or a child.
  struct ClearWriting {
    TComponent* c;
    ~ClearWriting() { c->ClearState(csWriting); }
  } clear{component};
  WriteName(component->ClassName());
  WriteName(component->Name());
  WriteProperties(component);
  // Closes the property list; the second end below closes the children. A component without
  // children thus ends with two in a row.
  WriteListEnd();
  std::vector<TComponent*> children;
  component->GetChildren(children, root_);
  for (TComponent* child : children) WriteComponent(child);
  WriteListEnd();
}

void TWriter::WriteProperties(TPersistent* instance) {
  // A property without a setter is left out, since it could not be assigned on reading.
  for (const PropInfo* prop : instance->Class().Properties())
    if (prop->HasSetter() && prop->IsStored(*instance)) WriteProperty(instance, *prop);
  instance->DeclareExtraProperties(*this);
}

std::string TWriter::ReferenceText(TComponent* component) const {
  TComponent* owner = component->Owner();
  if (!owner) return "";
  // A component owned by the root goes by its name alone, such as Button1; one owned by another,
  // Form2, becomes Form2.Button1. Without an owner the text is empty and WriteProperty skips the
  // reference.
  if (owner == root_) return component->Name();
  return owner->Name() + "." + component->Name();
}

// Each case settles whether there is anything to write before it writes the name, so that no name
// is left without a value. Values equal to the default, zero or empty are omitted.
void TWriter::WriteProperty(TPersistent* instance, const PropInfo& prop) {
  const TypeInfo& type = *prop.type;
  switch (type.kind) {
    case TypeKind::Integer: {
      const int32_t value = prop.getOrd(*instance);
      if (value == prop.defaultValue) return;
      WritePropertyName(prop.name);
      if (const char* ident = IntToIdent(type, value))
        WriteIdent(ident);
      else
        WriteInteger(value);
      return;
    }
    case TypeKind::Char: {
      const int32_t value = prop.getOrd(*instance);
      if (value == prop.defaultValue) return;
      WritePropertyName(prop.name);
      WriteChar(char(value));
      return;
    }
    case TypeKind::Enumeration: {
      const int32_t value = prop.getOrd(*instance);
      if (value == prop.defaultValue) return;
      const char* name = EnumName(type, value);
      if (!name) return;
      WritePropertyName(prop.name);
      WriteIdent(name);
      return;
    }
    case TypeKind::Set: {
      const int32_t value = prop.getOrd(*instance);
      if (value == prop.defaultValue) return;
      WritePropertyName(prop.name);
      WriteSet(*type.element, uint32_t(value));
      return;
    }
    case TypeKind::Float: {
      const double value = prop.getFloat(*instance);
      if (value == 0) return;
      WritePropertyName(prop.name);
      WriteFloat(value);
      return;
    }
    case TypeKind::String: {
      const std::string value = prop.getStr(*instance);
      if (value.empty()) return;
      WritePropertyName(prop.name);
      WriteString(value);
      return;
    }
    case TypeKind::Class: {
      TPersistent* object = prop.getObj(*instance);
      // The declared type decides, not the object's own class. A component is written as a
      // reference by name, never with its contents.
      if (type.classType && type.classType->InheritsFrom(TComponent::classInfo)) {
        if (!object) return;
        const std::string text = ReferenceText(static_cast<TComponent*>(object));
        if (text.empty()) return;
        WritePropertyName(prop.name);
        WriteIdent(text);
      } else if (object && type.classType && type.classType->InheritsFrom(TCollection::classInfo)) {
        WritePropertyName(prop.name);
        WriteCollection(static_cast<TCollection*>(object));
      } else if (object) {
        // Other objects get no value of their own: their properties join the current list under
        // dotted names. For a property Font holding Size, the name written is Font.Size. The guard
        // restores the prefix even if a write throws, and nesting extends it further.
        const std::string saved = pathPrefix_;
        pathPrefix_ += std::string(prop.name) + ".";
        struct Restore {
          std::string& prefix;
          const std::string& saved;
          ~Restore() { prefix = saved; }
        } restore{pathPrefix_, saved};
        WriteProperties(object);
      }
      return;
    }
    case TypeKind::Method: {
      const TMethod handler = prop.getMethod(*instance);
      if (!handler || !root_) return;
      // A handler is stored as a method name, found by its code address in the root's class; one
      // that is not found there is left out.
      const MethodInfo* method = root_->Class().FindMethodByCode(handler.code);
      if (!method) return;
      WritePropertyName(prop.name);
      WriteIdent(method->name);
      return;
    }
  }
}

void TWriter::WriteCollection(TCollection* collection) {
  WriteValue(ValueTag::Collection);
  const std::string saved = pathPrefix_;
  // Each item has a property list of its own, so its names start afresh without the path that led
  // to the collection.
  pathPrefix_.clear();
  for (int i = 0; i < collection->Count(); ++i) {
    WriteListBegin();
    WriteProperties(collection->Items(i));
    WriteListEnd();
  }
  pathPrefix_ = saved;
  // Ends the collection itself, after the end of each item; an empty collection is just its tag
  // and this end.
  WriteListEnd();
}

void WriteComponent(TStream& stream, TComponent* root) {
  TWriter writer(stream);
  writer.WriteRootComponent(root);
}

}  // namespace sfx
