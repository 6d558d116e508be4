// What the component stream's reader and writer share: the value tags, the
// 80-bit float conversion, and TFiler with its two property declarations.
//
// Format, little-endian throughout:
//   "TPF0"                         signature
//   object record:
//     [prefix byte 0xF0..0xFF]     bit 0 inherited, bit 1 child position (an integer value follows)
//     class name, object name      short strings (a length byte, then the characters)
//     property records             property path (short string, parts joined by "."), then a value
//     00                           end of properties
//     child object records
//     00                           end of children
// A value is a tag byte and its payload (ValueTag below).
//
// Writing a timer with its handler and a design position gives
//   06 "TTimer" 06 "Timer1" 07 "OnTimer" 07 0B "Timer1Timer" 04 "Left" 02 20 03 "Top" 02 48 00 00
// and ReadRootComponent / WriteRootComponent turn such records into
// components and back. Failures are the framework's exceptions: EReadError
// for a malformed stream, EClassNotFound, EComponentError for names; an
// error inside a property value is re-raised as EReadError
// "Error reading <object>.<property>: <message>".
#pragma once

#include <cstdint>

#include "platform/classes.h"

namespace sfx {

enum class ValueTag : uint8_t {
  Null = 0,
  List = 1,
  Int8 = 2,
  Int16 = 3,
  Int32 = 4,
  Extended = 5,
  String = 6,
  Ident = 7,
  False = 8,
  True = 9,
  Binary = 10,
  Set = 11,
  LString = 12,
  Nil = 13,
  Collection = 14,
};

// The 80-bit x87 extended format, converted portably.
void DoubleToExtended(double value, uint8_t out[10]);
double ExtendedToDouble(const uint8_t in[10]);

// A callback bound to an object: what a declaration hands the filer.
template <class Arg>
struct FilerProc {
  void* self = nullptr;
  void (*fn)(void*, Arg&) = nullptr;
  void operator()(Arg& arg) const { fn(self, arg); }
  explicit operator bool() const { return fn != nullptr; }
};

namespace detail {
template <auto M, class C, class A>
FilerProc<A> BindFilerProc(C* self, void (C::*)(A&)) {
  return {self, [](void* s, A& a) { (static_cast<C*>(s)->*M)(a); }};
}
}  // namespace detail

// Bind<&TComponent::ReadLeft>(this): a member function taking the reader,
// the writer or the value's stream.
template <auto M, class C>
auto Bind(C* self) {
  return detail::BindFilerProc<M>(static_cast<detail::ClassOf<M>*>(self), M);
}

// What reader and writer share: the stream worked on, the root, and the two
// declarations components make in DeclareExtraProperties.
class TFiler : public TObject {
 public:
  TFiler(TStream& stream) : stream_(stream) {}
  TStream& Stream() const { return stream_; }

  // A value that is one tagged value: read and written with the typed reads
  // and writes.
  virtual void DeclareValueProperty(const char* name, FilerProc<TReader> read, FilerProc<TWriter> write,
                                    bool hasData) = 0;
  // A value that is a block of bytes (tag 10): the read callback is given a
  // stream holding exactly the block, at position 0 (to be read, not written:
  // from a source held in memory it views the bytes where they lie), the
  // write callback an empty stream to fill.
  virtual void DeclareByteBlockProperty(const char* name, FilerProc<TStream> read, FilerProc<TStream> write,
                                        bool hasData) = 0;

 protected:
  TStream& stream_;
  TComponent* root_ = nullptr;
};

}  // namespace sfx
