// Picture objects: IPictureDisp around a Picture.
#include "forms/picture_object.h"

#include "com/dispatch.h"
#include "com/typeinfo.h"
#include "core/error.h"

namespace {

constexpr GUID kPictureLibId = MakeGuid("{6D6990BB-D172-488F-9E2E-5B1812C66CE3}");

// Hands the Picture back to this library from an object it made.
class IPictureSource : public IUnknown {
 public:
  static constexpr IID iid = MakeGuid("{C9B4BE9C-A6FA-4F70-8AF6-FCEC74E7E5FB}");
  virtual const Picture& Get() const = 0;
};

// These DISPIDs must match the published IPictureDisp description below.
enum : DISPID { kHandle = 0, kHPal = 2, kType = 3, kWidth = 4, kHeight = 5 };

// The library is published once, at static initialisation. The constructor and PictureObject both
// refer to this flag.
const bool kPicturePublished = [] {
  using namespace desc;
  TypeLibDesc lib;
  lib.libid = kPictureLibId;
  lib.name = "StdPicture";
  lib.types = {DispInterface(IPictureDisp::iid, "IPictureDisp",
                             {PropertyGet("Handle", kHandle, VT_I4), PropertyGet("hPal", kHPal, VT_I4),
                              PropertyGet("Type", kType, VT_I2), PropertyGet("Width", kWidth, VT_I4),
                              PropertyGet("Height", kHeight, VT_I4)})};
  PublishTypeLib(lib);
  return true;
}();

class PictureDisp : public DispatchObject<IPictureDisp, IPictureSource> {
 public:
  explicit PictureDisp(Picture p) : DispatchObject(kPictureLibId, 1, 0, IPictureDisp::iid), picture_(std::move(p)) {
    (void)kPicturePublished;
    // The handle is truncated to 32 bits, which matches the keys PictureFromHandle uses. hPal
    // always reads 0.
    Dispatch()
        .Get(kHandle, [this](DispatchArgs&) { return Variant(static_cast<int32_t>(picture_.Handle())); })
        .Get(kHPal, [](DispatchArgs&) { return Variant(int32_t{0}); })
        .Get(kType, [this](DispatchArgs&) { return Variant(picture_.Type()); })
        .Get(kWidth, [this](DispatchArgs&) { return Variant(picture_.Width()); })
        .Get(kHeight, [this](DispatchArgs&) { return Variant(picture_.Height()); });
  }
  // Lets PictureFromObject get back the Picture this object wraps.
  const Picture& Get() const override { return picture_; }

 private:
  Picture picture_;
};

}  // namespace

ComPtr<IPictureDisp> PictureObject(const Picture& picture) {
  // An empty picture has no object and gives null.
  if (picture.IsEmpty()) return nullptr;
  (void)kPicturePublished;
  return MakeComObject<PictureDisp>(picture);
}

// A null object gives an empty picture. An object that does not answer IPictureSource, so was not
// made here, raises an invalid-picture error.
Picture PictureFromObject(IUnknown* object) {
  if (!object) return Picture();
  ComPtr<IPictureSource> source;
  if (FAILED(object->QueryInterface(IPictureSource::iid, source.put_void())) || !source) {
    Raise(vbErrInvalidPicture, {}, "Picture");
  }
  return source->Get();
}

Variant PictureVariant(const Picture& picture) {
  // An empty picture becomes an object variant holding Nothing.
  ComPtr<IPictureDisp> p = PictureObject(picture);
  return Variant(static_cast<IDispatch*>(p.Get()));
}

Picture PictureFromVariant(const Variant& value) {
  Variant v = value.Deref();
  // An empty variant gives an empty picture. Any value that is not an object raises a type
  // mismatch.
  if (v.IsEmpty()) return Picture();
  if (!v.IsObject()) Raise(vbErrTypeMismatch, {}, "Picture");
  return PictureFromObject(v.punk());
}
