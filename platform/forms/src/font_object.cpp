// Font objects: IFontDisp around a StdFont.
#include "forms/font_object.h"

#include "com/dispatch.h"
#include "com/typeinfo.h"
#include "core/error.h"
#include "forms/qt/control_qt.h"

namespace {

constexpr GUID kFontLibId = MakeGuid("{3A0F7C52-6B1E-4D89-A2C4-7E5B9D0F1A63}");

// These DISPIDs must match in three places: the published type description, the FontDisp getters
// and the reads in FontFromObject.
enum : DISPID { kName = 0, kSize = 2, kBold = 3, kItalic = 4, kUnderline = 5, kStrikethrough = 6 };

// Runs once, while this file's statics are initialised, and publishes the IFontDisp description
// under kFontLibId; the true it returns only gives the lambda a constant to initialise.
const bool kFontPublished = [] {
  using namespace desc;
  TypeLibDesc lib;
  lib.libid = kFontLibId;
  lib.name = "StdFont";
  lib.types = {DispInterface(IFontDisp::iid, "IFontDisp",
                             {PropertyGet("Name", kName, VT_BSTR), PropertyGet("Size", kSize, VT_R4),
                              PropertyGet("Bold", kBold, VT_BOOL), PropertyGet("Italic", kItalic, VT_BOOL),
                              PropertyGet("Underline", kUnderline, VT_BOOL),
                              PropertyGet("Strikethrough", kStrikethrough, VT_BOOL)})};
  PublishTypeLib(lib);
  return true;
}();

class FontDisp : public DispatchObject<IFontDisp> {
 public:
  explicit FontDisp(StdFont f) : DispatchObject(kFontLibId, 1, 0, IFontDisp::iid), font_(std::move(f)) {
    (void)kFontPublished;
    // Each getter reads font_ when it is called, so every property answers from the StdFont copied
    // in at construction.
    Dispatch()
        .Get(kName, [this](DispatchArgs&) { return Variant(font_.Name); })
        .Get(kSize, [this](DispatchArgs&) { return Variant(font_.Size); })
        .Get(kBold, [this](DispatchArgs&) { return Variant(font_.Bold); })
        .Get(kItalic, [this](DispatchArgs&) { return Variant(font_.Italic); })
        .Get(kUnderline, [this](DispatchArgs&) { return Variant(font_.Underline); })
        .Get(kStrikethrough, [this](DispatchArgs&) { return Variant(font_.Strikethrough); });
  }

 private:
  StdFont font_;
};

}  // namespace

ComPtr<IFontDisp> FontObject(const StdFont& font) {
  (void)kFontPublished;
  return MakeComObject<FontDisp>(font);
}

StdFont FontFromObject(IUnknown* object) {
  ComPtr<IDispatch> d;
  // A null object, or one without IDispatch, is a type mismatch rather than a default font.
  if (!object || FAILED(object->QueryInterface(IDispatch::iid, d.put_void())) || !d) {
    Raise(vbErrTypeMismatch, {}, "Font");
  }
  StdFont f;
  // Each property is read on its own: when Invoke fails, that field keeps its StdFont default. For
  // example, an object answering only Name yields that name with the default size and flags.
  auto read = [&](DISPID id, auto apply) {
    DISPPARAMS none{};
    Variant v;
    if (SUCCEEDED(d->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYGET, &none, &v, nullptr, nullptr)))
      apply(v);
  };
  using namespace forms_detail;
  read(kName, [&](const Variant& v) { f.Name = StringOf(v); });
  // DoubleOf accepts any numeric variant; the result is narrowed to the float Size field.
  read(kSize, [&](const Variant& v) { f.Size = static_cast<float>(DoubleOf(v)); });
  read(kBold, [&](const Variant& v) { f.Bold = BoolOf(v); });
  read(kItalic, [&](const Variant& v) { f.Italic = BoolOf(v); });
  read(kUnderline, [&](const Variant& v) { f.Underline = BoolOf(v); });
  read(kStrikethrough, [&](const Variant& v) { f.Strikethrough = BoolOf(v); });
  return f;
}

Variant FontVariant(const StdFont& font) {
  ComPtr<IFontDisp> f = FontObject(font);
  // The Variant holds the IDispatch face of the new font object made by FontObject.
  return Variant(static_cast<IDispatch*>(f.Get()));
}
