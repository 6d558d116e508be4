// Classes that stand in for the payload's own: named as TFileSource and
// TFrmFiles, so that a stream's class names find them, they change what a
// file source does with its data and leave the rest to the payload's code.
#pragma once

#include <span>

#include "payload/filesrc.h"
#include "payload/frmfiles.h"
#include "platform/typinfo.h"

namespace sfx {

// The class of a file source standing in for TFileSource: made through
// `factory` where a stream names TFileSource (none for one that is only
// written), with `props` in place of TFileSource's own of the same names.
constexpr ClassInfo FileSourceStandIn(TComponent* (*factory)(TComponent* owner) = nullptr,
                                      std::span<const PropInfo> props = {}) {
  return {.name = "TFileSource", .parent = &TFileSource::classInfo, .props = props, .factory = factory};
}

// A TFrmFiles whose file sources, as a payload is read into it, are Source
// (made as Source(owner, context)); Source's Class() is kSourceClass.
template <class Source, class Context>
class TStandInFrmFiles : public TFrmFiles {
  static TComponent* Make(TComponent* owner) {
    return new Source(owner, static_cast<TStandInFrmFiles*>(owner)->context_);
  }

 public:
  explicit TStandInFrmFiles(Context context) : TFrmFiles(nullptr), context_(context) {}
  const ClassInfo& Class() const override { return kFormClass; }

  inline static const ClassInfo kSourceClass = FileSourceStandIn(&Make);

 private:
  inline static const ClassInfo* const kClasses[] = {&kSourceClass};
  inline static const ClassInfo kFormClass{
      .name = "TFrmFiles", .parent = &TFrmFiles::classInfo, .classTable = kClasses};

  Context context_;
};

}  // namespace sfx
