// The component-stream reader: every value kind, prefix bytes, naming, and
// every failure row, over sources that deliver 1, 2, 3, 7 and 4096 bytes at a time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "platform/exceptions.h"
#include "platform/graphics.h"
#include "platform/host/host.h"
#include "platform/reader.h"
#include "tests/support/short_read_stream.h"
#include "tests/support/stream_bytes.h"

namespace sfx {
namespace {

using test::Bytes;
using test::ShortReadStream;

// ---------------------------------------------------------------- the tests' own classes

enum Fruit : int32_t { Apple, Pear, Plum };
// The order must match Fruit, because an ordinal is the index into this table: "Pear" stands at 1,
// which is the value of Pear.
const char* const kFruitNames[] = {"Apple", "Pear", "Plum"};
const TypeInfo FruitType{TypeKind::Enumeration, "TFruit", kFruitNames};
// The element type supplies the member names. Each member sets the bit of its ordinal, so Apple
// gives 1, Pear 2 and Plum 4.
const TypeInfo BasketType{TypeKind::Set, "TBasket", {}, &FruitType};

class TLabelItem : public TCollectionItem {
  SFX_CLASS(TLabelItem)
 public:
  using TCollectionItem::TCollectionItem;
  std::string Label() const { return label; }
  void SetLabel(const std::string& v) { label = v; }
  std::string label;
};
const PropInfo kLabelItemProps[] = {StrProp("Label", StrGet<&TLabelItem::Label>, StrSet<&TLabelItem::SetLabel>)};
const ClassInfo TLabelItem::classInfo{.name = "TLabelItem", .parent = &TCollectionItem::classInfo,
                                      .props = kLabelItemProps};
const TypeInfo LabelsType{TypeKind::Class, "TCollection", {}, nullptr, {}, &TCollection::classInfo};
const TypeInfo ComponentRefType{TypeKind::Class, "TComponent", {}, nullptr, {}, &TComponent::classInfo};

// Holds one plain field for nearly every value kind, with accessors that store what they are
// given, so a test can compare the field directly with the bytes it wrote.
class TThing : public TComponent {
  SFX_CLASS(TThing)
 public:
  // The collection calls this lambda whenever it needs an item, including for gaps it fills. Items
  // are therefore TLabelItem objects, which the tests rely on when they cast them.
  explicit TThing(TComponent* owner)
      : TComponent(owner), labels([](TCollection* c) -> TCollectionItem* { return new TLabelItem(c); }) {}
  int32_t Num() const { return num; }
  void SetNum(int32_t v) { num = v; }
  int32_t Color() const { return color; }
  void SetColor(int32_t v) { color = v; }
  int32_t Ch() const { return ch; }
  void SetCh(int32_t v) { ch = v; }
  int32_t FruitValue() const { return fruit; }
  void SetFruit(int32_t v) { fruit = v; }
  double Ratio() const { return ratio; }
  void SetRatio(double v) { ratio = v; }
  std::string Text() const { return text; }
  void SetText(const std::string& v) { text = v; }
  int32_t Basket() const { return basket; }
  void SetBasket(int32_t v) { basket = v; }
  TComponent* Ref() const { return ref; }
  // The downcast is unchecked. It holds because the property is declared with ComponentRefType, so
  // only components belong here.
  void SetRef(TPersistent* v) { ref = static_cast<TComponent*>(v); }
  // The getter hands out a mutable pointer although it is const, because the reader fills the
  // existing collection in place instead of replacing it.
  TCollection* Labels() const { return const_cast<TCollection*>(&labels); }
  // Does nothing on purpose: items arrive through the pointer from Labels(), and the collection
  // stays a member of this object. SetFont works the same way.
  void SetLabels(TPersistent*) {}
  TFont* Font() const { return const_cast<TFont*>(&font); }
  void SetFont(TPersistent*) {}
  TMethod OnPing() const { return onPing; }
  void SetOnPing(const TMethod& v) { onPing = v; }
  int32_t Fixed() const { return 7; }
  // Blob has no entry in kThingProps; it exists for the reader only through this declaration. The
  // inherited call comes first so that what TComponent declares stays readable too.
  void DeclareExtraProperties(TFiler& filer) override {
    TComponent::DeclareExtraProperties(filer);
    filer.DeclareByteBlockProperty("Blob", Bind<&TThing::ReadBlob>(this), {}, false);
  }
  // Position and held pointer are recorded before ReadBuffer, which would move the position. The
  // size comes from the stream itself, so the callback relies on being handed a stream that covers
  // just its block.
  void ReadBlob(TStream& stream) {
    blobPosition = stream.Position();
    blobHeld = stream.HeldBytes();
    blob.assign(size_t(stream.Size()), '\0');
    stream.ReadBuffer(blob.data(), int32_t(blob.size()));
    // Thrown only after the whole block has been read. The failure table uses it to show that an
    // exception of another class from a callback comes out as EReadError with its message kept.
    if (blob == "fail") throw EWriteError("Stream write error");
  }

  int32_t num = 0, color = 0, ch = 0, fruit = 0, basket = 0;
  double ratio = 0;
  // The starting text differs from an empty string, so a test can tell a callback that read an
  // empty block from one that never ran. The -1 in blobPosition serves the same end.
  std::string text, blob = "<none>";
  int64_t blobPosition = -1;
  const uint8_t* blobHeld = nullptr;  // where the blob's stream held its bytes
  TComponent* ref = nullptr;
  TCollection labels;
  TFont font;
  TMethod onPing;
};
// Two entries are special. Fixed has no setter, which makes it read-only, and Flag shares its
// storage with Num, so a true Flag shows up as num == 1.
const PropInfo kThingProps[] = {
    OrdProp("Num", &IntegerType, OrdGet<&TThing::Num>, OrdSet<&TThing::SetNum>),
    OrdProp("Color", &ColorType, OrdGet<&TThing::Color>, OrdSet<&TThing::SetColor>),
    OrdProp("Ch", &CharType, OrdGet<&TThing::Ch>, OrdSet<&TThing::SetCh>),
    OrdProp("Fruit", &FruitType, OrdGet<&TThing::FruitValue>, OrdSet<&TThing::SetFruit>),
    FloatProp("Ratio", FloatGet<&TThing::Ratio>, FloatSet<&TThing::SetRatio>),
    StrProp("Text", StrGet<&TThing::Text>, StrSet<&TThing::SetText>),
    OrdProp("Basket", &BasketType, OrdGet<&TThing::Basket>, OrdSet<&TThing::SetBasket>),
    ObjProp("Ref", &ComponentRefType, ObjGet<&TThing::Ref>, ObjSet<&TThing::SetRef>),
    ObjProp("Labels", &LabelsType, ObjGet<&TThing::Labels>, ObjSet<&TThing::SetLabels>),
    ObjProp("Font", &FontType, ObjGet<&TThing::Font>, ObjSet<&TThing::SetFont>),
    EventProp("OnPing", MethodGet<&TThing::OnPing>, MethodSet<&TThing::SetOnPing>),
    OrdProp("Fixed", &IntegerType, OrdGet<&TThing::Fixed>, nullptr),
    OrdProp("Flag", &BooleanType, OrdGet<&TThing::Num>, OrdSet<&TThing::SetNum>),
};
// The factory lets the reader create a TThing from nothing more than the class name in the stream.
const ClassInfo TThing::classInfo{.name = "TThing", .parent = &TComponent::classInfo, .props = kThingProps,
                                  .factory = &CreateComponent<TThing>};

// The root of most streams here. It registers itself as a global component so that root names can
// be checked against it, and must unregister on destruction, or later runs would meet the name of
// a dead box.
class TBox : public TComponent {
  SFX_CLASS(TBox)
 public:
  explicit TBox(TComponent* owner = nullptr) : TComponent(owner) { RegisterGlobalComponent(this); }
  ~TBox() override { UnregisterGlobalComponent(this); }
  void Ping(TObject* sender) { pinged = sender; }
  TThing* Thing1 = nullptr;
  TObject* pinged = nullptr;
};
// A child read under the name Thing1 is stored in this field, and its class must fit. A TBox
// called Thing1 is refused with "is not of class TThing".
const FieldInfo kBoxFields[] = {{"Thing1", &TThing::classInfo, FieldGet<&TBox::Thing1>, FieldSet<&TBox::Thing1>}};
// Event values in the stream are method names, looked up here on the root and not on the component
// that has the event.
const MethodInfo kBoxMethods[] = {{"Ping", MethodCode<&TBox::Ping>}};
// The classes that a child record may name. TBox is listed too, so that a TBox child gets past the
// class lookup and fails at the field check instead.
const ClassInfo* const kBoxClasses[] = {&TThing::classInfo, &TBox::classInfo};
const ClassInfo TBox::classInfo{.name = "TBox", .parent = &TComponent::classInfo, .fields = kBoxFields,
                                .methods = kBoxMethods, .classTable = kBoxClasses,
                                .factory = &CreateComponent<TBox>};

// A box with one thing whose property records are `props`.
std::vector<uint8_t> BoxWithThing(const Bytes& props, const std::string& thingName = "Thing1") {
  Bytes b;
  // This End closes the root's property list, which is empty, so what follows is read as its
  // children.
  b.Signature().Object("TBox", "Box").End();
  b.Object("TThing", thingName);
  b.data.insert(b.data.end(), props.data.begin(), props.data.end());
  // From the inside out: the end of the thing's properties, of its children, and of the box's
  // children.
  b.End().End().End();
  return b.data;
}

// Holds copies of the texts, because the exception object is gone once the catch block ends, while
// the check runs after it.
struct ReadFailure {
  std::string className;
  std::string message;
};

// Reads bytes into a fresh box, over every piece size and once from the
// bytes held in memory (as a resource is); returns the box of the last run,
// or the failure that every run must agree on.
template <class Check>
void ForEachPieceSize(const std::vector<uint8_t>& bytes, Check check) {
  // Each run gets a fresh box, so nothing carries over between piece sizes. The check runs while
  // box and stream are both alive, and it runs after failures too, so a test can look at what a
  // failed read left behind.
  auto run = [&](TStream& stream) {
    auto box = std::make_unique<TBox>();
    std::optional<ReadFailure> failure;
    try {
      ReadComponent(stream, box.get());
    } catch (const Exception& e) {
      failure = ReadFailure{e.ClassName(), e.Message()};
    }
    check(*box, failure, stream);
  };
  for (int32_t piece : test::kPieceSizes) {
    SCOPED_TRACE("piece size " + std::to_string(piece));
    ShortReadStream stream(bytes, piece);
    run(stream);
  }
  SCOPED_TRACE("held in memory");
  // This stream serves the vector's own bytes, so the vector must outlive the run.
  TCustomMemoryStream held(bytes.data(), int32_t(bytes.size()));
  run(held);
}

void ExpectReads(const std::vector<uint8_t>& bytes, const std::function<void(TBox&)>& check) {
  ForEachPieceSize(bytes, [&](TBox& box, const std::optional<ReadFailure>& failure, TStream&) {
    // ASSERT leaves only this lambda. A failed read skips its check, which would otherwise touch a
    // missing Thing1, and the remaining piece sizes still run.
    ASSERT_FALSE(failure) << failure->className << ": " << failure->message;
    check(box);
  });
}

void ExpectFailure(const std::vector<uint8_t>& bytes, const std::string& className, const std::string& message) {
  ForEachPieceSize(bytes, [&](TBox&, const std::optional<ReadFailure>& failure, TStream&) {
    // Must be an ASSERT, since the lines below dereference the optional, which is empty after a
    // read that succeeded.
    ASSERT_TRUE(failure) << "the read succeeded";
    EXPECT_EQ(failure->className, className);
    EXPECT_EQ(failure->message, message);
  });
}

// ---------------------------------------------------------------- values

TEST(Reader, IntegersOfEveryWidthSignExtend) {
  // The first byte is the tag and gives the width: 2, 3 and 4 lead one, two and four bytes, low
  // byte first. So 0xF5 is 245 - 256 = -11, and 0x3F, 0x01 is 0x013F = 319. The value 65535 needs
  // four bytes, because 0xFFFF in two would read as -1.
  struct Case {
    Bytes value;
    int32_t expected;
  } cases[] = {
      {Bytes().Raw({2, 0xF5}), -11},
      {Bytes().Raw({3, 0x3F, 0x01}), 319},
      {Bytes().Raw({4, 0xFF, 0xFF, 0x00, 0x00}), 65535},
      {Bytes().Raw({3, 0x00, 0x80}), -32768},
      {Bytes().Raw({4, 0x00, 0x00, 0x00, 0x80}), INT32_MIN},
  };
  for (const Case& c : cases) {
    Bytes props;
    // Prop returns props itself, and the object expression is evaluated before the arguments, so
    // end() already lies behind the name that was just appended.
    props.Prop("Num").data.insert(props.data.end(), c.value.data.begin(), c.value.data.end());
    ExpectReads(BoxWithThing(props), [&](TBox& box) { EXPECT_EQ(box.Thing1->num, c.expected); });
  }
}

TEST(Reader, EveryKindReadsItsAcceptedTags) {
  Bytes props;
  props.Prop("Color").Ident("clBtnFace");
  props.Prop("Ch").String("x");
  props.Prop("Fruit").Ident("pear");  // names match regardless of case
  props.Prop("TEXT").LString("long string form");
  // A set is a run of member names closed by an empty one. Plum is bit 2 and Apple bit 0, so the
  // result is 4 + 1 = 5, whatever the order of the names.
  props.Prop("Basket").Raw({11}).Name("Plum").Name("apple").Name("");
  props.Prop("Flag").Raw({9});
  props.Prop("OnPing").Ident("ping");
  // A dotted path is followed through the object that the getter returns, so the name lands in the
  // thing's own font even though SetFont does nothing.
  props.Prop("Font.Name").String("Arial");
  props.Prop("font.height").Int8(-12);
  // The collection's value starts with 14, and each item with 1. The End here closes the first
  // item's properties, not the collection.
  props.Prop("Labels").Raw({14, 1}).Prop("Label").String("first").End();
  // An integer in front of an item gives its index: 2, 3 is the one-byte integer 3. The first End
  // closes the item, the second the collection.
  props.Raw({2, 3, 1}).Prop("Label").String("fourth").End().End();
  ExpectReads(BoxWithThing(props), [](TBox& box) {
    TThing& t = *box.Thing1;
    EXPECT_EQ(t.color, clBtnFace);
    EXPECT_EQ(t.ch, 'x');
    EXPECT_EQ(t.fruit, Pear);
    EXPECT_EQ(t.text, "long string form");
    EXPECT_EQ(t.basket, (1 << Plum) | (1 << Apple));
    EXPECT_EQ(t.num, 1);  // Flag: true
    // The method's data pointer is the root that declares Ping, while the sender passed in the
    // call below is the thing.
    EXPECT_EQ(t.onPing.data, &box);
    t.onPing(&t);
    EXPECT_EQ(box.pinged, &t);
    EXPECT_EQ(t.font.Name(), "Arial");
    EXPECT_EQ(t.font.Height(), -12);
    ASSERT_EQ(t.labels.Count(), 4);  // the indexed item goes to 3, the gap is filled
    EXPECT_EQ(static_cast<TLabelItem*>(t.labels.Items(0))->label, "first");
    EXPECT_EQ(static_cast<TLabelItem*>(t.labels.Items(3))->label, "fourth");
  });
}

TEST(Reader, ExtendedFloatsConvertPortably) {
  // The last two bytes hold sign and exponent, biased by 16383, and the eight before them a
  // mantissa whose top bit counts 1. For 0.3125 the exponent 0x3FFD gives 2^-2 and the mantissa
  // 0xA0... gives 1.25. For -3.0, 0xC000 is the sign with 2^1, and 0xC0... is 1.5.
  struct Case {
    std::initializer_list<int> bytes;  // 80-bit x87 extended, little-endian
    double expected;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F}, 1.0},
      {{0, 0, 0, 0, 0, 0, 0, 0xC0, 0x00, 0xC0}, -3.0},
      {{0, 0, 0, 0, 0, 0, 0, 0xA0, 0xFD, 0x3F}, 0.3125},
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
  };
  for (const Case& c : cases) {
    Bytes props;
    props.Prop("Ratio").Raw({5}).Raw(c.bytes);
    ExpectReads(BoxWithThing(props), [&](TBox& box) { EXPECT_EQ(box.Thing1->ratio, c.expected); });
  }
  // A float property also takes an integer value and converts it.
  Bytes integer;
  integer.Prop("Ratio").Int16(1000);
  ExpectReads(BoxWithThing(integer), [](TBox& box) { EXPECT_EQ(box.Thing1->ratio, 1000.0); });
  uint8_t bytes[10];
  // Exact equality is right here, because the 64-bit mantissa holds all 53 bits of a double.
  // 1e-310 is subnormal as a double but within the normal exponent range of the extended format,
  // so both directions must shift its mantissa.
  for (double v : {1.0, -2.5, 1e300, 3.141592653589793, 1e-310}) {
    DoubleToExtended(v, bytes);
    EXPECT_EQ(ExtendedToDouble(bytes), v);
  }
}

// Has 34 names, m0 to m33, so the last two have ordinals that do not fit into a 32-bit set.
const char* const kWideNames[] = {"m0",  "m1",  "m2",  "m3",  "m4",  "m5",  "m6",  "m7",  "m8",
                                  "m9",  "m10", "m11", "m12", "m13", "m14", "m15", "m16", "m17",
                                  "m18", "m19", "m20", "m21", "m22", "m23", "m24", "m25", "m26",
                                  "m27", "m28", "m29", "m30", "m31", "m32", "m33"};
const TypeInfo WideType{TypeKind::Enumeration, "TWide", kWideNames};
const TypeInfo WidesType{TypeKind::Set, "TWides", {}, &WideType};
const PropInfo kWideProps[] = {OrdProp("Wide", &WidesType, OrdGet<&TThing::Basket>, OrdSet<&TThing::SetBasket>)};
// The parent is TComponent and not TThing, so none of TThing's published properties are visible
// under this class. The C++ class below still derives from TThing, only to reuse its basket
// accessors.
const ClassInfo kWideClass{.name = "TWideThing", .parent = &TComponent::classInfo, .props = kWideProps};
struct TWideThing : TThing {
  using TThing::TThing;
  const ClassInfo& Class() const override { return kWideClass; }
};

TEST(Reader, SetMembersAbove31AreDropped) {
  Bytes b;
  b.Signature().Object("TWideThing", "W").Prop("Wide");
  b.Raw({11}).Name("m31").Name("m33").Name("m0").Name("").End().End();
  // Written out instead of using ExpectReads, because the root here is a TWideThing and not a
  // TBox.
  for (int32_t piece : test::kPieceSizes) {
    TWideThing thing(nullptr);
    ShortReadStream source(b.data, piece);
    ReadComponent(source, &thing);
    // Compared unsigned, since m31 occupies the sign bit. The expected value is 0x80000001; if m33
    // wrapped around to 33 - 32 = 1, bit 1 would be set as well.
    EXPECT_EQ(uint32_t(thing.basket), (1u << 31) | 1u);
  }
}

TEST(Reader, ByteBlocksArriveWholeAtPositionZero) {
  // The last size is larger than the biggest piece of 4096 bytes, so that block cannot arrive in a
  // single read from the source.
  for (const std::string& block : {std::string(), std::string("abc"), std::string(10000, 'z')}) {
    Bytes props;
    props.Prop("blob").Binary(block);  // the declaration matches regardless of case
    ExpectReads(BoxWithThing(props), [&](TBox& box) {
      EXPECT_EQ(box.Thing1->blob, block);
      EXPECT_EQ(box.Thing1->blobPosition, 0);
    });
  }
}

TEST(Reader, ByteBlocksOfASourceHeldInMemoryAreReadWhereTheyLie) {
  // Blocks inside the reader's first 4096 bytes, across their end and beyond
  // them, each followed by a property that must be read from right after it.
  for (size_t lead : {size_t(0), size_t(4000), size_t(5000)}) {
    for (size_t size : {size_t(0), size_t(3), size_t(200), size_t(10000)}) {
      SCOPED_TRACE("text of " + std::to_string(lead) + ", block of " + std::to_string(size));
      std::string block(size, 'b');
      // Only the last byte differs, so a block that starts one byte too early or too late no
      // longer compares equal.
      if (size) block.back() = 'e';
      Bytes props;
      props.Prop("Text").LString(std::string(lead, 't')).Prop("Blob").Binary(block).Prop("Num").Int8(5);
      const std::vector<uint8_t> bytes = BoxWithThing(props);
      // Finds the offset of the block's first byte. The property records are located in the whole
      // stream, and from their end go back 6 bytes, which are the length byte and three letters of
      // "Num" plus tag and value of the integer, and then the size of the block.
      const size_t at = size_t(std::search(bytes.begin(), bytes.end(), props.data.begin(), props.data.end()) -
                               bytes.begin()) + props.data.size() - 6 - size;  // "Num" and its value follow it
      TCustomMemoryStream source(bytes.data(), int32_t(bytes.size()));
      TBox box;
      ReadComponent(source, &box);
      ASSERT_TRUE(box.Thing1);
      EXPECT_EQ(box.Thing1->blob, block);
      EXPECT_EQ(box.Thing1->blobPosition, 0);
      // Compares addresses, not contents: a copy with equal bytes would fail here.
      EXPECT_EQ(box.Thing1->blobHeld, bytes.data() + at) << "not the source's own bytes";
      EXPECT_EQ(box.Thing1->num, 5);
      // Serving the block in place must not upset the count of consumed bytes; the stream ends
      // exactly where the data does.
      EXPECT_EQ(source.Position(), int64_t(bytes.size()));
    }
  }
}

TEST(Reader, DesignPositionKeepsLow16Bits) {
  Bytes props;
  // 65535 is 0xFFFF, and its low 16 bits read as a signed number are -1. Neither name is in
  // kThingProps, so both properties come from TComponent.
  props.Prop("Left").Int32(65535).Prop("Top").Int16(200);
  ExpectReads(BoxWithThing(props), [](TBox& box) {
    EXPECT_EQ(box.Thing1->DesignLeft(), -1);
    EXPECT_EQ(box.Thing1->DesignTop(), 200);
  });
}

TEST(Reader, ReferencesBindAfterTheWholeStream) {
  Bytes b;
  b.Signature().Object("TBox", "Box").End();
  // When this record is read, no component called Later exists yet, so the name has to be kept
  // until the end.
  b.Object("TThing", "Thing1").Prop("Ref").Ident("Later").End().End();
  b.Object("TThing", "Later").Prop("Ref").Raw({13}).End().End();
  b.End();
  ExpectReads(b.data, [](TBox& box) {
    ASSERT_NE(box.Thing1, nullptr);
    EXPECT_EQ(box.Thing1->ref, box.FindComponent("later"));
  });
}

// ---------------------------------------------------------------- records

TEST(Reader, PrefixBytesGiveChildPositionAndInheritance) {
  Bytes b;
  b.Signature().Object("TBox", "Box").End();
  b.Object("TThing", "A").End().End();
  // The prefix 0xF2 is followed by an integer, the position among the siblings. With 0, B moves in
  // front of A although it was read after it.
  b.Raw({0xF2}).Int8(0).Object("tthing", "B").End().End();  // class names match regardless of case
  b.End();
  ExpectReads(b.data, [](TBox& box) {
    ASSERT_EQ(box.ComponentCount(), 2);
    EXPECT_EQ(box.Components(0)->Name(), "B");
    EXPECT_EQ(box.Components(1)->Name(), "A");
  });

  // An inherited record finds the component the root already owns.
  TBox box;
  auto* existing = new TThing(&box);
  existing->SetName("Thing1");
  Bytes inherited;
  inherited.Signature().Object("TBox", "Box").End();
  // The prefix 0xF1 marks an inherited record: the reader looks the name up, regardless of case,
  // and sets properties on the component it finds. The count stays 1 because nothing is created.
  inherited.Raw({0xF1}).Object("TThing", "thing1").Prop("Num").Int8(9).End().End().End();
  ShortReadStream source(inherited.data, 2);
  ReadComponent(source, &box);
  EXPECT_EQ(box.ComponentCount(), 1);
  EXPECT_EQ(existing->num, 9);
}

TEST(Reader, RootNameIsMadeUniqueAmongOpenForms) {
  // Stays registered under "Box" for the whole test. Each run's own box unregisters when it dies,
  // so every run gets "Box_1" and the number never climbs.
  TBox open;
  open.SetName("Box");
  Bytes b;
  b.Signature().Object("TBox", "Box").End().End();
  ExpectReads(b.data, [](TBox& box) { EXPECT_EQ(box.Name(), "Box_1"); });
  TBox designed;
  // Has to be set before the read. The box had no name, so the empty name it keeps shows that the
  // stream's "Box" was not taken over.
  designed.SetDesigning(true);
  ShortReadStream source(b.data, 4096);
  ReadComponent(source, &designed);
  EXPECT_EQ(designed.Name(), "");  // a root in design mode keeps its name
}

TEST(Reader, ReleasedReaderLeavesSourceAfterLastByteConsumed) {
  Bytes b;
  b.Signature().Object("TBox", "Box").End().End();
  std::vector<uint8_t> bytes = b.data;
  // With large pieces these bytes are fetched along with the component, so the reader has to move
  // the source back when it lets go of it.
  bytes.insert(bytes.end(), {0xDE, 0xAD, 0xBE, 0xEF});  // never read
  ForEachPieceSize(bytes, [&](TBox&, const std::optional<ReadFailure>& failure, TStream& stream) {
    ASSERT_FALSE(failure);
    EXPECT_EQ(stream.Position(), int64_t(b.data.size()));
  });
}

// ---------------------------------------------------------------- failures

TEST(Reader, FailureRows) {
  // Wraps child records in a root, for rows that fail in a record's header; the lambda after it
  // does so for rows that fail in a property.
  auto box = [](const Bytes& children) {
    Bytes b;
    b.Signature().Object("TBox", "Box").End();
    b.data.insert(b.data.end(), children.data.begin(), children.data.end());
    b.End();
    return b.data;
  };
  auto thing = [](const Bytes& props) { return BoxWithThing(props); };
  // A failure tied to a property is wrapped as "Error reading Thing1.<path>: ", while failures of
  // the signature, a class, an ancestor or a name come out bare. "Num.Low" and "Pen.Color" differ
  // because Num exists but is no object, whereas Pen does not exist at all.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* className;
    std::string message;
  } cases[] = {
      {"only the signature", Bytes().Signature().data, "EReadError", "Stream read error"},
      {"another signature", Bytes().Text("TPF1").Object("TBox", "Box").End().End().data, "EReadError",
       "Invalid stream format"},
      {"unknown class", box(Bytes().Object("TWidget", "W").End().End()), "EClassNotFound",
       "Class TWidget not found"},
      {"missing ancestor", box(Bytes().Raw({0xF1}).Object("TThing", "Ghost").End().End()), "EReadError",
       "Ancestor for 'Ghost' not found"},
      {"invalid name", box(Bytes().Object("TThing", "9lives").End().End()), "EComponentError",
       "''9lives'' is not a valid component name"},
      {"duplicate name", box(Bytes().Object("TThing", "Thing1").End().End().Object("TThing", "THING1").End().End()),
       "EComponentError", "A component named THING1 already exists"},
      {"unknown property", thing(Bytes().Prop("Colour").Int8(1)), "EReadError",
       "Error reading Thing1.Colour: Property does not exist"},
      {"path through a non-object", thing(Bytes().Prop("Num.Low").Int8(1)), "EReadError",
       "Error reading Thing1.Num.Low: Invalid property path"},
      {"unknown path part", thing(Bytes().Prop("Pen.Color").Int8(1)), "EReadError",
       "Error reading Thing1.Pen.Color: Property does not exist"},
      {"read-only", thing(Bytes().Prop("Fixed").Int8(1)), "EReadError",
       "Error reading Thing1.Fixed: Property is read-only"},
      {"string into an integer", thing(Bytes().Prop("Num").String("1")), "EReadError",
       "Error reading Thing1.Num: Invalid property value"},
      {"unknown enumeration name", thing(Bytes().Prop("Fruit").Ident("Kiwi")), "EReadError",
       "Error reading Thing1.Fruit: Invalid property value"},
      {"identifier without a name table", thing(Bytes().Prop("Num").Ident("clBtnFace")), "EReadError",
       "Error reading Thing1.Num: Invalid property value"},
      {"unknown set member", thing(Bytes().Prop("Basket").Raw({11}).Name("Kiwi").Name("")), "EReadError",
       "Error reading Thing1.Basket: Invalid property value"},
      {"unknown method", thing(Bytes().Prop("OnPing").Ident("Pong")), "EReadError",
       "Error reading Thing1.OnPing: Invalid property value"},
      {"char of two", thing(Bytes().Prop("Ch").String("xy")), "EReadError",
       "Error reading Thing1.Ch: Invalid property value"},
      {"byte block meets a string", thing(Bytes().Prop("Blob").String("x")), "EReadError",
       "Error reading Thing1.Blob: Invalid property value"},
      {"negative byte block length", thing(Bytes().Prop("Blob").Raw({10}).Le32(-1)), "EReadError",
       "Error reading Thing1.Blob: Invalid property value"},
      {"negative long string length", thing(Bytes().Prop("Text").Raw({12}).Le32(-5)), "EReadError",
       "Error reading Thing1.Text: Invalid property value"},
      {"byte block longer than the stream", thing(Bytes().Prop("Blob").Raw({10}).Le32(0x7FFFFFFF)),
       "EReadError", "Error reading Thing1.Blob: Stream read error"},
      {"read callback fails", thing(Bytes().Prop("Blob").Binary("fail")), "EReadError",
       "Error reading Thing1.Blob: Stream write error"},
      {"tag 15", thing(Bytes().Prop("Text").Raw({15})), "EReadError",
       "Error reading Thing1.Text: Invalid property value"},
      {"a child of another class than its field", box(Bytes().Object("TBox", "Thing1").End().End()), "EReadError",
       "Component Thing1 is not of class TThing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectFailure(c.bytes, c.className, c.message);
  }
  // Children nested deeper than any form are refused before the stack runs out.
  Bytes deep;
  deep.Signature().Object("TBox", "Box").End();
  // Each End closes only a property list, so every object becomes a child of the one before. The
  // child lists are left open, since the read must fail long before it could reach their ends.
  // Empty names keep the duplicate check out of it.
  for (int i = 0; i < 100000; ++i) deep.Object("TThing", "").End();
  ExpectFailure(deep.data, "EReadError", "Component stream nested too deeply");
  // A stream cut inside a value fails wrapped; cut inside a name, unwrapped.
  std::vector<uint8_t> cut = thing(Bytes().Prop("Text").String("abcdef"));
  // Takes off the three closing bytes and "def", so the stream ends after "abc", inside the value.
  cut.resize(cut.size() - 6);
  ExpectFailure(cut, "EReadError", "Error reading Thing1.Text: Stream read error");
  // Of the remaining property this removes "abc", the length, the tag and the last letter of the
  // name. The stream now ends in "Tex", before there is a full name to report.
  cut.resize(cut.size() - 6);
  ExpectFailure(cut, "EReadError", "Stream read error");
}

// The naming rules of the owner's components through renames, removals and
// case: FindComponent and the duplicate check always see the names as they are now.
TEST(ComponentNames, LookupAndDuplicateCheckFollowEveryChange) {
  // The components made with new below belong to this owner and are destroyed with it, so the test
  // deletes only the one whose removal it checks.
  TComponent owner(nullptr);
  auto* a = new TComponent(&owner);
  auto* b = new TComponent(&owner);
  auto* unnamed = new TComponent(&owner);
  a->SetName("Alpha");
  b->SetName("Beta");
  EXPECT_EQ(owner.FindComponent("ALPHA"), a);
  EXPECT_EQ(owner.FindComponent("beta"), b);
  EXPECT_EQ(owner.FindComponent(""), nullptr);
  EXPECT_EQ(owner.FindComponent("Alph"), nullptr);

  struct Rename {
    TComponent* component;
    const char* name;
    const char* error;  // "" when the rename is taken
  };
  // The rows run in order and build on each other: "alpha" is free for b only because the row
  // before renamed a to Gamma.
  const Rename rows[] = {
      {b, "ALPHA", "A component named ALPHA already exists"},
      {b, "9lives", "''9lives'' is not a valid component name"},
      {b, "9alpha", "''9alpha'' is not a valid component name"},  // the name's form is checked first
      {a, "ALPHA", ""},                                           // its own name in other case
      {a, "Gamma", ""},
      {b, "alpha", ""},  // free again once Alpha was renamed
      {unnamed, "GAMMA", "A component named GAMMA already exists"},
      {unnamed, "", ""},
  };
  for (const Rename& row : rows) {
    try {
      row.component->SetName(row.name);
      // Reached only when SetName did not throw, so a row that expects an error fails here, while
      // an unexpected error fails in the catch block below.
      EXPECT_STREQ(row.error, "") << row.name;
    } catch (const EComponentError& e) {
      EXPECT_EQ(e.Message(), row.error) << row.name;
    }
  }
  EXPECT_EQ(a->Name(), "Gamma");
  EXPECT_EQ(b->Name(), "alpha");
  EXPECT_EQ(owner.FindComponent("gamma"), a);
  EXPECT_EQ(owner.FindComponent("Alpha"), b);

  delete a;  // leaves its owner, and its name with it
  EXPECT_EQ(owner.FindComponent("Gamma"), nullptr);
  // Taking the name that the deleted component held shows that the duplicate check has forgotten
  // it as well, not just the lookup.
  unnamed->SetName("Gamma");
  EXPECT_EQ(owner.FindComponent("GAMMA"), unnamed);

  // Components of other owners do not collide.
  TComponent other(nullptr);
  auto* c = new TComponent(&other);
  c->SetName("Gamma");
  EXPECT_EQ(other.FindComponent("gamma"), c);
  EXPECT_EQ(owner.FindComponent("gamma"), unnamed);
}

// The same through many names: the index grows, and keeps finding every name
// after removals and renames have left holes in it; the components keep
// their order.
TEST(ComponentNames, ManyNamesThroughGrowthRemovalsAndRenames) {
  TComponent owner(nullptr);
  std::vector<TComponent*> all;
  // Names are set one by one as the components arrive, so the index has to grow while it is
  // already in use.
  for (int i = 0; i < 3000; ++i) {
    all.push_back(new TComponent(&owner));
    all.back()->SetName("Source" + std::to_string(i));
  }
  std::vector<TComponent*> kept;
  for (int i = 0; i < 3000; ++i) {
    // The remainder decides the fate: 0 is deleted, 1 keeps its name, 2 is renamed. Number 3 goes,
    // Source4 stays and number 5 becomes Renamed5.
    if (i % 3 == 0) {
      delete all[size_t(i)];  // from the front and the middle, not only the end
    } else {
      if (i % 3 == 2) all[size_t(i)]->SetName("Renamed" + std::to_string(i));
      kept.push_back(all[size_t(i)]);
    }
  }
  ASSERT_EQ(owner.ComponentCount(), int(kept.size()));
  for (int i = 0; i < owner.ComponentCount(); ++i) EXPECT_EQ(owner.Components(i), kept[size_t(i)]) << i;
  for (int i = 0; i < 3000; ++i) {
    const std::string first = "SOURCE" + std::to_string(i), second = "renamed" + std::to_string(i);
    // For deleted components the pointers in all are dangling, so they are replaced by nullptr
    // here and never followed.
    TComponent* const expected = i % 3 == 0 ? nullptr : all[size_t(i)];
    // Both the old and the new name are looked up, in other case than they were set: a renamed
    // component must be gone under its first name as well as found under its second.
    EXPECT_EQ(owner.FindComponent(first), i % 3 == 1 ? expected : nullptr) << first;
    EXPECT_EQ(owner.FindComponent(second), i % 3 == 2 ? expected : nullptr) << second;
  }
  // A freed name is free again.
  auto* again = new TComponent(&owner);
  again->SetName("source0");
  EXPECT_EQ(owner.FindComponent("Source0"), again);
  // The first one kept is Source1, and its rename collides with the component that has just taken
  // "source0".
  EXPECT_THROW(kept.front()->SetName("SOURCE0"), EComponentError);
}

namespace {
// Records the order in which components are destroyed.
class TRecorded : public TComponent {
 public:
  TRecorded(TComponent* owner, std::vector<std::string>* log, std::string name)
      : TComponent(owner), log_(log), tag_(std::move(name)) {}
  // Owner() is still valid in this body, since the TComponent part is destroyed after it. "free"
  // means that the owner had already let go of the component.
  ~TRecorded() override { log_->push_back(tag_ + (Owner() ? " owned" : " free")); }

 private:
  // Not owned. The log must outlive the components, so the test declares it outside the block that
  // holds their owner.
  std::vector<std::string>* log_;
  std::string tag_;
};
}  // namespace

// An owner destroys what it owns last first, each one already taken from it;
// an owned component's own components go when its TComponent part does.
TEST(ComponentNames, OwnerDestroysItsComponentsLastFirst) {
  std::vector<std::string> log;
  {
    TComponent owner(nullptr);
    new TRecorded(&owner, &log, "a");
    auto* b = new TRecorded(&owner, &log, "b");
    new TRecorded(b, &log, "b1");
    new TRecorded(b, &log, "b2");
    new TRecorded(&owner, &log, "c");
  }
  // "b free" precedes its children because TRecorded's destructor body logs first, and only then
  // does the TComponent part destroy b2 and b1, again last first. Only after that does the owner
  // reach a.
  const std::vector<std::string> expected = {"c free", "b free", "b2 free", "b1 free", "a free"};
  EXPECT_EQ(log, expected);
}

TEST(Reader, ObjectWithoutNameIsNamedByItsClassInMessages) {
  ExpectFailure(BoxWithThing(Bytes().Prop("Nope").Int8(0), ""), "EReadError",
                "Error reading TThing.Nope: Property does not exist");
}

TEST(Reader, FailingChildIsDestroyedAndEarlierChildrenStay) {
  Bytes b;
  b.Signature().Object("TBox", "Box").End();
  b.Object("TThing", "Thing1").Prop("Num").Int8(1).End().End();
  b.Object("TThing", "Thing2").Prop("Nope").Int8(1).End().End();
  // Never reached, because the failure in Thing2 ends the whole read; the count of 1 below covers
  // this record too.
  b.Object("TThing", "Thing3").End().End();
  b.End();
  ForEachPieceSize(b.data, [](TBox& box, const std::optional<ReadFailure>& failure, TStream&) {
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, "Error reading Thing2.Nope: Property does not exist");
    ASSERT_EQ(box.ComponentCount(), 1);
    EXPECT_EQ(box.Components(0)->Name(), "Thing1");
    // The field of the earlier child stays set after the failure and still points to a living
    // component.
    EXPECT_EQ(box.Thing1, box.Components(0));
  });
}

TEST(Reader, LoadedNotificationClearsLoadingAfterTheWholeRead) {
  Bytes props;
  props.Prop("Num").Int8(3);
  ExpectReads(BoxWithThing(props), [](TBox& box) {
    EXPECT_FALSE(box.HasState(csLoading | csReading));
    EXPECT_FALSE(box.Thing1->HasState(csLoading | csReading));
  });
}

TEST(FormRead, ReadsTheResourceNamedAfterTheClassOrFails) {
  // Clears the host's state first, so that a resource registered by another test cannot make the
  // missing-resource case succeed.
  os::host::Reset();
  TBox box;
  try {
    InitInheritedComponent(&box, TComponent::classInfo);
    // Reached only if nothing was thrown; FAIL also leaves the test.
    FAIL() << "no resource, no failure";
  } catch (const EResNotFound& e) {
    EXPECT_EQ(e.Message(), "Resource TBox not found");
  }
  Bytes b;
  b.Signature().Object("TBox", "Box").End().Object("TThing", "Thing1").Prop("Num").Int8(4).End().End().End();
  os::host::RegisterResource("tbox", b.data);  // resource names compare without regard to case
  // Uses the same box as the failed attempt, which shows that a missing resource leaves it fit for
  // another read.
  InitInheritedComponent(&box, TComponent::classInfo);
  ASSERT_NE(box.Thing1, nullptr);
  EXPECT_EQ(box.Thing1->num, 4);
  EXPECT_FALSE(box.Thing1->HasState(csLoading));
  // Removes the registered resource again, so that it does not reach tests that run later.
  os::host::Reset();
}

}  // namespace
}  // namespace sfx
