// The component-stream writer: value encodings, omission rules and the
// byte-block size, as hex tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "platform/classes.h"
#include "platform/filer.h"
#include "platform/streams.h"
#include "platform/writer.h"
#include "tests/support/stream_bytes.h"

namespace sfx {
namespace {

using test::Hex;

// Runs one write against a fresh stream and returns the bytes as hex. The writer buffers, so it
// must be flushed before the stream's memory is read.
std::string Written(const std::function<void(TWriter&)>& write) {
  TMemoryStream stream;
  {
    TWriter writer(stream);
    write(writer);
    writer.FlushBuffer();
  }
  return Hex(stream.Memory(), size_t(stream.DataSize()));
}

TEST(Writer, IntegerWidths) {
  // The narrowest signed width that holds the value is chosen: 02 for one byte, 03 for two, 04 for
  // four, low byte first. So 128 already takes two bytes, and 65535 takes four because two bytes
  // end at 32767.
  const std::pair<int32_t, const char*> cases[] = {
      {127, "02 7F"},         {128, "03 80 00"},    {-128, "02 80"},          {-129, "03 7F FF"},
      {32767, "03 FF 7F"},    {32768, "04 00 80 00 00"}, {-32768, "03 00 80"}, {-32769, "04 FF 7F FF FF"},
      {65535, "04 FF FF 00 00"},
  };
  for (const auto& [value, hex] : cases) EXPECT_EQ(Written([&](TWriter& w) { w.WriteInteger(value); }), hex) << value;
}

TEST(Writer, StringsIdentifiersNamesAndSets) {
  const std::string s255(255, 'a'), s256(256, 'a');
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s255); }).substr(0, 5), "06 FF");
  // A one-byte length ends at 255, so 256 characters switch to another tag with a four-byte
  // length, low byte first.
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(s256); }).substr(0, 14), "0C 00 01 00 00");
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteString(""); }), "06 00");
  // True, false and nil become single bytes in whatever case they are spelled. Other identifiers
  // keep their spelling after a tag and a length byte.
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("TRUE"); }), "09");
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("false"); }), "08");
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("Nil"); }), "0D");
  EXPECT_EQ(Written([](TWriter& w) { w.WriteIdent("bsNone"); }), "07 06 62 73 4E 6F 6E 65");
  const TypeInfo none{TypeKind::Enumeration, "TNone"};
  // With no bit set no element name is written, and the closing zero follows the tag at once.
  EXPECT_EQ(Written([&](TWriter& w) { w.WriteSet(none, 0); }), "0B 00");
  const std::string long300(300, 'n');
  const std::string name = Written([&](TWriter& w) { w.WriteName(long300); });
  // The name is cut to 255 characters. With its length byte that makes 256 bytes, each two digits
  // and a space, less the last space: 767.
  EXPECT_EQ(name.size(), 256u * 3 - 1);
  EXPECT_EQ(name.substr(0, 2), "FF");
}

// A class whose byte block rewinds its stream after writing, and whose
// integer property has no default.
class TRewinder : public TComponent {
  SFX_CLASS(TRewinder)
 public:
  using TComponent::TComponent;
  int32_t Value() const { return value; }
  void SetValue(int32_t v) { value = v; }
  void DeclareExtraProperties(TFiler& filer) override {
    filer.DeclareByteBlockProperty("Data", {}, Bind<&TRewinder::WriteData>(this), true);
  }
  void WriteData(TStream& stream) {
    stream.WriteBuffer("0123456789", 10);
    // After this the position is 0 though ten bytes were written, so a block size taken from the
    // position would come out as 0.
    stream.SetPosition(0);
  }
  int32_t value = 0;
};
// No default is passed here, which is why a value of 0 is still written below.
const PropInfo kRewinderProps[] = {OrdProp("Value", &IntegerType, OrdGet<&TRewinder::Value>, OrdSet<&TRewinder::SetValue>)};
const ClassInfo TRewinder::classInfo{.name = "TRewinder", .parent = &TComponent::classInfo, .props = kRewinderProps};

TEST(Writer, ByteBlockSizeCountsEverythingWrittenAndNoDefaultMarkerIsLeftOut) {
  TRewinder r(nullptr);
  r.SetName("R");
  // INT32_MIN is the value that marks a missing default, so a property holding it is left out.
  r.value = INT32_MIN;
  TMemoryStream stream;
  WriteComponent(stream, &r);
  const std::string hex = Hex(stream.Memory(), size_t(stream.DataSize()));
  EXPECT_EQ(hex.find("05 56 61 6C 75 65"), std::string::npos);  // no "Value" record
  // After the name and the tag 0A comes the size, 0A 00 00 00, which is ten, and then the digits
  // themselves.
  EXPECT_NE(hex.find("04 44 61 74 61 0A 0A 00 00 00 30 31 32"), std::string::npos);
  r.value = 0;
  TMemoryStream again;
  WriteComponent(again, &r);
  EXPECT_NE(Hex(again.Memory(), size_t(again.DataSize())).find("05 56 61 6C 75 65 02 00"), std::string::npos);
}

}  // namespace
}  // namespace sfx
