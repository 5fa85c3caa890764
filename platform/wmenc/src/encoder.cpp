// The encoder object and its collections, described for late-bound callers.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "com/com.h"
#include "com/interfaces.h"
#include "com/connection.h"
#include "com/dispatch.h"
#include "com/typeinfo.h"
#include "core/error.h"
#include "engine.h"
#include "forms/end_requests.h"
#include "forms/hwnd.h"
#include "shell/files.h"
#include "wmenc/wmenc.h"
#include "wmenc_internal.h"

namespace wmenc {

namespace {

// Entries with zero picture fields carry sound only, and the picture-only entry has zero sound
// fields.
const WMEncProfileSpec kBuiltIn[] = {
    {"WM8 Video for LAN Delivery (100Kbps, 240x180, 15fps)",
     "Video for LAN delivery: 240 x 180 at 15 frames per second, mono sound", 240, 180, 15, 76000, 24000,
     22050, 1},
    {"Wz Movie Tools 320X240", "Movie at 320 x 240, 25 frames per second, stereo sound", 320, 240, 25, 400000,
     64000, 44100, 2},
    {"Wz Movie Tools 640X480", "Movie at 640 x 480, 25 frames per second, stereo sound", 640, 480, 25, 1200000,
     128000, 44100, 2},
    {"Wz Video Only 320X240", "Picture only at 320 x 240, 25 frames per second", 320, 240, 25, 400000, 0, 0, 0},
    {"Wz Audio 64Kbps (44 kHz, stereo)", "Sound only: 64 kbit/s, 44.1 kHz, stereo", 0, 0, 0, 0, 64000, 44100, 2},
    {"Wz Audio 32Kbps (22 kHz, mono)", "Sound only: 32 kbit/s, 22.05 kHz, mono", 0, 0, 0, 0, 32000, 22050, 1},
};

// Guards gTable. ProfileCollection's constructor reads it and SetWMEncProfilesForTesting replaces
// it.
std::mutex gTableLock;
// Each ProfileCollection copies this table when it is built. Replacing the table later does not
// change collections that already exist.
std::vector<WMEncProfileSpec> gTable(std::begin(kBuiltIn), std::end(kBuiltIn));
// When set, the class factory refuses every creation with REGDB_E_CLASSNOTREG.
std::atomic<bool> gCreationFails{false};

constexpr const char* kSource = "WMEncoder";

// The same ids are used in both Library() and each object's Dispatch() table, so the two must
// agree. kStart through kDisplayInfo are 1 to 9; kCount starts at 20, so kField is 30.
enum DispIds : DISPID {
  kStart = 1, kStop, kAutoStop, kGroups, kProfiles, kFile, kRunState, kErrorState, kDisplayInfo,
  kCount = 20, kItem, kAdd, kName, kDescription, kMediaCount, kAutoSetFileSource, kSourceCount, kProfile,
  kLocalFileName, kField,
};

constexpr IID DIID_IWMEncProfile = IWMEncProfile::iid;

// Each interface's member list mirrors the Dispatch() registrations of the object that implements
// it. A member added to one place needs the other too.
TypeLibDesc Library() {
  using namespace desc;
  // Builds a property get that takes one input plus a return value, for example SourceCount(Type)
  // returning an I2.
  auto getWithArg = [](const char* name, DISPID id, VARTYPE arg, VARTYPE result) {
    MemberDesc m;
    m.name = name;
    m.id = id;
    m.kind = INVOKE_PROPERTYGET;
    m.params = {In("Type", arg), Retval(result)};
    return m;
  };
  TypeLibDesc lib;
  lib.libid = LIBID_WMEncoderLib;
  lib.name = "WMEncoderLib";
  lib.helpString = "Media encoder";
  lib.types = {
      DualInterface(IWMEncoder::iid, "IWMEncoder",
                    {Method("Start", kStart), Method("Stop", kStop), PropertyGet("AutoStop", kAutoStop, VT_BOOL),
                     PropertyPut("AutoStop", kAutoStop, VT_BOOL),
                     PropertyGet("SourceGroupCollection", kGroups, VT_DISPATCH),
                     PropertyGet("ProfileCollection", kProfiles, VT_DISPATCH), PropertyGet("File", kFile, VT_DISPATCH),
                     PropertyGet("RunState", kRunState, VT_I4), PropertyGet("ErrorState", kErrorState, VT_I4),
                     PropertyGet("DisplayInfo", kDisplayInfo, VT_DISPATCH)},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DualInterface(IWMEncSourceGroupCollection::iid, "IWMEncSourceGroupCollection",
                    {PropertyGet("Count", kCount, VT_I4),
                     Method("Item", kItem, {In("Index", VT_I4), Retval(VT_DISPATCH)}),
                     Method("Add", kAdd, {In("Name", VT_BSTR), Retval(VT_DISPATCH)})},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DualInterface(IWMEncSourceGroup::iid, "IWMEncSourceGroup",
                    {PropertyGet("Name", kName, VT_BSTR),
                     Method("AutoSetFileSource", kAutoSetFileSource, {In("FileName", VT_BSTR)}),
                     getWithArg("SourceCount", kSourceCount, VT_I2, VT_I2),
                     PropertyPut("Profile", kProfile, VT_VARIANT), PropertyGet("Profile", kProfile, VT_DISPATCH)},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DualInterface(IWMEncProfileCollection::iid, "IWMEncProfileCollection",
                    {PropertyGet("Count", kCount, VT_I4),
                     Method("Item", kItem, {In("Index", VT_I4), Retval(VT_DISPATCH)})},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DualInterface(DIID_IWMEncProfile, "IWMEncProfile",
                    {PropertyGet("Name", kName, VT_BSTR), PropertyGet("Description", kDescription, VT_BSTR),
                     getWithArg("MediaCount", kMediaCount, VT_I2, VT_I2)},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DualInterface(IWMEncFile::iid, "IWMEncFile",
                    {PropertyGet("LocalFileName", kLocalFileName, VT_BSTR),
                     PropertyPut("LocalFileName", kLocalFileName, VT_BSTR)},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DualInterface(IWMEncDisplayInfo::iid, "IWMEncDisplayInfo",
                    {getWithArg("Field", kField, VT_I4, VT_BSTR),
                     [] {
                       // The put takes the field index first and the text second, matching
                       // put_Field(a.Long(0), a.BString(1)).
                       MemberDesc m;
                       m.name = "Field";
                       m.id = kField;
                       m.kind = INVOKE_PROPERTYPUT;
                       m.params = {desc::In("Type", VT_I4), desc::In("Value", VT_BSTR)};
                       return m;
                     }()},
                    {}, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION),
      DispInterface(DIID__IWMEncoderEvents, "_IWMEncoderEvents",
                    {Method("OnError", DISPID_WMENC_ONERROR, {In("hResult", VT_I4)})}),
      CoClass(CLSID_WMEncoder, "WMEncoder",
              {ImplType{IWMEncoder::iid, IMPLTYPEFLAG_FDEFAULT},
               ImplType{DIID__IWMEncoderEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}}),
  };
  return lib;
}

// Exposes a collection member through its IDispatch base. A null pointer, such as get_Profile with
// no profile set, becomes a null IDispatch*.
template <class T>
Variant ObjectVariant(const ComPtr<T>& p) {
  return Variant(static_cast<IDispatch*>(p.Get()));
}

// An unchanging copy of one table row. SourceGroup reads it back through Data().
class ProfileObject final : public DispatchObject<IWMEncProfile> {
 public:
  explicit ProfileObject(Profile p) : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncProfile::iid), p_(std::move(p)) {
    // Late-bound MediaCount goes through get_MediaCount, so both kinds of caller share its type
    // check.
    Dispatch()
        .Get(kName, [this](DispatchArgs&) { return Variant(p_.name); })
        .Get(kDescription, [this](DispatchArgs&) { return Variant(p_.description); })
        .Get(kMediaCount, [this](DispatchArgs& a) {
          int16_t n = 0;
          CheckWithInfo(get_MediaCount(a.Integer(0), &n));
          return Variant(n);
        });
  }
  HRESULT get_Name(Bstr* name) override { return name ? (*name = Bstr::FromUtf8(p_.name), S_OK) : E_POINTER; }
  HRESULT get_Description(Bstr* text) override {
    return text ? (*text = Bstr::FromUtf8(p_.description), S_OK) : E_POINTER;
  }
  // Only WMENC_AUDIO and WMENC_VIDEO are accepted. The answer is 1 when the profile carries that
  // medium and 0 otherwise.
  HRESULT get_MediaCount(int16_t type, int16_t* count) override {
    if (!count) return E_POINTER;
    if (type == WMENC_AUDIO) *count = p_.HasAudio() ? 1 : 0;
    else if (type == WMENC_VIDEO) *count = p_.HasVideo() ? 1 : 0;
    else return ReportError(E_INVALIDARG, "The source type must be 1 (audio) or 2 (video).", kSource);
    return S_OK;
  }
  const Profile& Data() const { return p_; }

 private:
  Profile p_;
};

class ProfileCollection final : public DispatchObject<IWMEncProfileCollection> {
 public:
  // The table is copied once under the lock. items_ is never written after construction, so Count
  // and Item read it without a lock.
  ProfileCollection() : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncProfileCollection::iid) {
    std::lock_guard lock(gTableLock);
    for (const auto& s : gTable) {
      Profile p;
      p.name = s.name;
      p.description = s.description;
      p.width = s.width;
      p.height = s.height;
      p.fps = s.fps;
      p.videoBitrate = s.videoBitrate;
      p.audioBitrate = s.audioBitrate;
      p.sampleRate = s.sampleRate;
      p.channels = s.channels;
      items_.push_back(MakeComObject<ProfileObject>(std::move(p)));
    }
    Dispatch()
        .Get(kCount, [this](DispatchArgs&) { return Variant(static_cast<int32_t>(items_.size())); })
        .Method(kItem, [this](DispatchArgs& a) {
          ComPtr<IWMEncProfile> p;
          CheckWithInfo(Item(a.Long(0), p.put()));
          return ObjectVariant(p);
        });
  }
  HRESULT get_Count(int32_t* count) override {
    return count ? (*count = static_cast<int32_t>(items_.size()), S_OK) : E_POINTER;
  }
  // The index is zero-based. With the six built-in rows, index 6 fails with E_INVALIDARG. *out is
  // nulled first, so every failure leaves it null.
  HRESULT Item(int32_t index, IWMEncProfile** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
      return ReportError(E_INVALIDARG, "There is no profile at index " + std::to_string(index) + ".", kSource);
    return items_[index]->QueryInterface(IWMEncProfile::iid, reinterpret_cast<void**>(out));
  }

 private:
  std::vector<ComPtr<ProfileObject>> items_;
};

// Holds the source path, what InspectSource found in it, and the chosen profile. All three are
// guarded by m_ because Start reads them through Snapshot.
class SourceGroup final : public DispatchObject<IWMEncSourceGroup> {
 public:
  explicit SourceGroup(std::string name)
      : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncSourceGroup::iid), name_(std::move(name)) {
    Dispatch()
        .Get(kName, [this](DispatchArgs&) { return Variant(name_); })
        .Method(kAutoSetFileSource, [this](DispatchArgs& a) {
          CheckWithInfo(AutoSetFileSource(a.BString(0)));
          return Variant();
        })
        .Get(kSourceCount, [this](DispatchArgs& a) {
          int16_t n = 0;
          CheckWithInfo(get_SourceCount(a.Integer(0), &n));
          return Variant(n);
        })
        .Put(kProfile, [this](DispatchArgs& a) {
          CheckWithInfo(put_Profile(a[0]));
          return Variant();
        })
        .Get(kProfile, [this](DispatchArgs&) {
          ComPtr<IWMEncProfile> p;
          CheckWithInfo(get_Profile(p.put()));
          return ObjectVariant(p);
        });
  }
  HRESULT get_Name(Bstr* name) override { return name ? (*name = Bstr::FromUtf8(name_), S_OK) : E_POINTER; }
  // stat of an empty path fails, so an empty name is always refused. The file is inspected before
  // the lock is taken. On failure, the previous path and info stay in place.
  HRESULT AutoSetFileSource(const Bstr& path) override {
    std::string p = path.Utf8();
    SourceInfo info = p.empty() ? SourceInfo{} : InspectSource(p);
    struct stat st {};
    if (!info.readable || stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
      return ReportError(WMENC_E_SOURCE_NOT_FOUND, "The source file \"" + p + "\" cannot be found or read.", kSource);
    std::lock_guard lock(m_);
    path_ = p;
    info_ = info;
    return S_OK;
  }
  // Reports the counts from the last accepted AutoSetFileSource.
  HRESULT get_SourceCount(int16_t type, int16_t* count) override {
    if (!count) return E_POINTER;
    std::lock_guard lock(m_);
    if (type == WMENC_AUDIO) *count = static_cast<int16_t>(info_.audio);
    else if (type == WMENC_VIDEO) *count = static_cast<int16_t>(info_.video);
    else return ReportError(E_INVALIDARG, "The source type must be 1 (audio) or 2 (video).", kSource);
    return S_OK;
  }
  // Deref unwraps a by-reference argument. Only a ProfileObject from this module is accepted; any
  // other IWMEncProfile, a non-object or a null gets DISP_E_TYPEMISMATCH.
  HRESULT put_Profile(const Variant& v) override {
    Variant value = v.Deref();
    ComPtr<IWMEncProfile> p;
    if (value.IsObject() && value.punk()) value.punk()->QueryInterface(IWMEncProfile::iid, p.put_void());
    auto* data = dynamic_cast<ProfileObject*>(p.Get());
    if (!data) return ReportError(DISP_E_TYPEMISMATCH, "The profile must be a profile of ProfileCollection.", kSource);
    std::lock_guard lock(m_);
    profile_ = p;
    return S_OK;
  }
  // Returns S_OK with a null pointer when no profile is set. AddRef hands the caller its own
  // reference.
  HRESULT get_Profile(IWMEncProfile** out) override {
    if (!out) return E_POINTER;
    std::lock_guard lock(m_);
    *out = profile_.Get();
    if (*out) (*out)->AddRef();
    return S_OK;
  }
  // The file AutoSetFileSource took, empty when none.
  std::string Path() {
    std::lock_guard lock(m_);
    return path_;
  }
  // The state Start needs.
  bool Snapshot(std::string* path, SourceInfo* info, Profile* profile, bool* hasProfile) {
    std::lock_guard lock(m_);
    *path = path_;
    *info = info_;
    *hasProfile = static_cast<bool>(profile_);
    // The static_cast relies on put_Profile storing only ProfileObjects.
    if (profile_) *profile = static_cast<ProfileObject*>(profile_.Get())->Data();
    return !path_.empty();
  }

 private:
  std::mutex m_;
  std::string name_, path_;
  SourceInfo info_;
  ComPtr<IWMEncProfile> profile_;
};

class GroupCollection final : public DispatchObject<IWMEncSourceGroupCollection> {
 public:
  GroupCollection() : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncSourceGroupCollection::iid) {
    Dispatch()
        .Get(kCount, [this](DispatchArgs&) {
          // The result is ignored because get_Count fails only on a null pointer.
          int32_t n = 0;
          get_Count(&n);
          return Variant(n);
        })
        .Method(kItem, [this](DispatchArgs& a) {
          ComPtr<IWMEncSourceGroup> g;
          CheckWithInfo(Item(a.Long(0), g.put()));
          return ObjectVariant(g);
        })
        .Method(kAdd, [this](DispatchArgs& a) {
          ComPtr<IWMEncSourceGroup> g;
          CheckWithInfo(Add(a.BString(0), g.put()));
          return ObjectVariant(g);
        });
  }
  HRESULT get_Count(int32_t* count) override {
    if (!count) return E_POINTER;
    std::lock_guard lock(m_);
    *count = static_cast<int32_t>(items_.size());
    return S_OK;
  }
  HRESULT Item(int32_t index, IWMEncSourceGroup** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    std::lock_guard lock(m_);
    if (index < 0 || static_cast<size_t>(index) >= items_.size())
      return ReportError(E_INVALIDARG, "There is no source group at index " + std::to_string(index) + ".", kSource);
    return items_[index]->QueryInterface(IWMEncSourceGroup::iid, reinterpret_cast<void**>(out));
  }
  // The group is built before the lock is taken. Duplicate names are allowed, and each group is
  // appended. Start encodes only the first one.
  HRESULT Add(const Bstr& name, IWMEncSourceGroup** out) override {
    if (!out) return E_POINTER;
    auto g = MakeComObject<SourceGroup>(name.Utf8());
    std::lock_guard lock(m_);
    items_.push_back(g);
    return g->QueryInterface(IWMEncSourceGroup::iid, reinterpret_cast<void**>(out));
  }
  // The group Start encodes; null while none has been added.
  ComPtr<SourceGroup> First() {
    std::lock_guard lock(m_);
    return items_.empty() ? nullptr : items_.front();
  }

 private:
  std::mutex m_;
  std::vector<ComPtr<SourceGroup>> items_;
};

class FileObject final : public DispatchObject<IWMEncFile> {
 public:
  FileObject() : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncFile::iid) {
    Dispatch()
        .Get(kLocalFileName, [this](DispatchArgs&) { return Variant(Name()); })
        .Put(kLocalFileName, [this](DispatchArgs& a) {
          put_LocalFileName(a.BString(0));
          return Variant();
        });
  }
  HRESULT get_LocalFileName(Bstr* path) override {
    return path ? (*path = Bstr::FromUtf8(Name()), S_OK) : E_POINTER;
  }
  // Accepts any name, including an empty one; Start is what rejects an empty name.
  HRESULT put_LocalFileName(const Bstr& path) override {
    std::lock_guard lock(m_);
    name_ = path.Utf8();
    return S_OK;
  }
  std::string Name() {
    std::lock_guard lock(m_);
    return name_;
  }

 private:
  std::mutex m_;
  std::string name_;
};

class DisplayInfo final : public DispatchObject<IWMEncDisplayInfo> {
 public:
  DisplayInfo() : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncDisplayInfo::iid) {
    Dispatch()
        .Get(kField, [this](DispatchArgs& a) {
          Bstr t;
          CheckWithInfo(get_Field(a.Long(0), &t));
          return Variant(t);
        })
        .Put(kField, [this](DispatchArgs& a) {
          CheckWithInfo(put_Field(a.Long(0), a.BString(1)));
          return Variant();
        });
  }
  HRESULT get_Field(int32_t field, Bstr* text) override {
    if (!text) return E_POINTER;
    if (field < 0 || field > 3) return ReportError(E_INVALIDARG, "The field must be 0 to 3.", kSource);
    std::lock_guard lock(m_);
    *text = Bstr::FromUtf8(fields_[field]);
    return S_OK;
  }
  HRESULT put_Field(int32_t field, const Bstr& text) override {
    if (field < 0 || field > 3) return ReportError(E_INVALIDARG, "The field must be 0 to 3.", kSource);
    std::lock_guard lock(m_);
    fields_[field] = text.Utf8();
    return S_OK;
  }
  // Does no range check; its only caller, Start, passes 0 to 3.
  std::string Get(int i) {
    std::lock_guard lock(m_);
    return fields_[i];
  }

 private:
  std::mutex m_;
  std::string fields_[4];
};

// For example, "a/b/c.wmv" gives "a/b", "/c.wmv" gives "/" and "c.wmv" gives ".".
std::string Folder(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The path with its folder's links resolved (the file itself need not exist).
std::string Resolved(const std::string& path) {
  char buf[PATH_MAX];
  if (realpath(path.c_str(), buf)) return buf;
  if (realpath(Folder(path).c_str(), buf)) {
    size_t slash = path.rfind('/');
    return std::string(buf) + "/" + (slash == std::string::npos ? path : path.substr(slash + 1));
  }
  return path;
}

}  // namespace

// An empty name never matches. Paths that resolve alike, or two existing files with the same
// device and inode (hard links), count as the same file. A target that does not exist yet can only
// match by path.
bool NamesSameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  return Resolved(a) == Resolved(b) ||
         (stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino);
}

// Empty for a group not made by this module, or one with no source set.
std::string GroupSourceFile(IWMEncSourceGroup* group) {
  auto* g = dynamic_cast<SourceGroup*>(group);
  return g ? g->Path() : std::string();
}

// Set by SetWMEncConfigurationPagesFailForTesting below.
std::atomic<bool> gConfigurationPagesFail{false};

namespace {

// Posted to the encoder's window with an HRESULT in lParam. The handler acts only on failures, so
// posts with 0 change nothing.
constexpr UINT kStateMessage = WM_USER + 0x71;

// Shared between the object, its run and its message window.
struct EncoderShared {
  // Goes STOPPED to RUNNING in Start and RUNNING to STOPPING in Stop. On completion it becomes
  // STOPPED on success; on failure it becomes STOPPING, then STOPPED once OnError has been fired
  // on the window's thread.
  std::atomic<int32_t> runState{WMENC_ENCODER_STOPPED};
  // Reset to 0 by each Start and set to the failing HRESULT when a run fails.
  std::atomic<int32_t> errorState{0};
  HWND window = 0;
};

class Encoder final : public DispatchObject<IWMEncoder, ConnectionPointContainerImpl> {
 public:
  Encoder()
      : DispatchObject(LIBID_WMEncoderLib, 1, 0, IWMEncoder::iid),
        shared_(std::make_shared<EncoderShared>()),
        groups_(MakeComObject<GroupCollection>()),
        profiles_(MakeComObject<ProfileCollection>()),
        file_(MakeComObject<FileObject>()),
        info_(MakeComObject<DisplayInfo>()) {
    // The connection point belongs to the container, so this pointer does not own it.
    events_ = &AddConnectionPoint(Unknown(), DIID__IWMEncoderEvents);
    // A failure reaches the creating thread here: OnError first, then the stopped state.
    shared_->window = CreateMessageWindow([this](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
      // A success code in lParam is ignored, because the completion callback has already set
      // STOPPED.
      if (msg != kStateMessage) return 0;
      HRESULT hr = static_cast<HRESULT>(lParam);
      if (FAILED(hr)) {
        shared_->errorState = hr;
        ComPtr<IUnknown> keep(Unknown());  // a handler may drop the last reference
        events_->FireDispatch(DISPID_WMENC_ONERROR, {Variant(static_cast<int32_t>(hr))});
        // STOPPED is set only after OnError returns. A handler that calls Start from OnError
        // therefore still sees STOPPING and gets WMENC_E_RUNNING.
        shared_->runState = WMENC_ENCODER_STOPPED;
      }
      return 0;
    });
    // Late-bound calls go through the same Start and Stop as early-bound ones, so both share the
    // checks and the state changes.
    Dispatch()
        .Method(kStart, [this](DispatchArgs&) { CheckWithInfo(Start()); return Variant(); })
        .Method(kStop, [this](DispatchArgs&) { CheckWithInfo(Stop()); return Variant(); })
        .Get(kAutoStop, [this](DispatchArgs&) { return Variant(autoStop_.load()); })
        .Put(kAutoStop, [this](DispatchArgs& a) { autoStop_ = a.Bool(0); return Variant(); })
        .Get(kGroups, [this](DispatchArgs&) { return ObjectVariant(groups_); })
        .Get(kProfiles, [this](DispatchArgs&) { return ObjectVariant(profiles_); })
        .Get(kFile, [this](DispatchArgs&) { return ObjectVariant(file_); })
        .Get(kDisplayInfo, [this](DispatchArgs&) { return ObjectVariant(info_); })
        .Get(kRunState, [this](DispatchArgs&) { return Variant(shared_->runState.load()); })
        .Get(kErrorState, [this](DispatchArgs&) { return Variant(shared_->errorState.load()); });
  }
  ~Encoder() override {
    // The window goes first, so no state message reaches a handler whose object is being
    // destroyed.
    DestroyWindow(shared_->window);
    // Runs before the reset, so a run ended by a termination request drops its file instead of
    // completing it.
    DiscardIfEnding();
    run_.reset();  // stops and joins
  }

  // Checks in order: not running, a group exists, it has a source, the source is a readable
  // regular file, a profile is set, profile and source share a medium, an output is named, its
  // folder is writable, and the output is not the source. Each failure gets its own WMENC_E code,
  // and nothing changes before all checks pass.
  HRESULT Start() override {
    // STOPPING is refused too: a failure still waiting for OnError, or a stop still completing the
    // file.
    int32_t state = shared_->runState;
    if (state != WMENC_ENCODER_STOPPED)
      return ReportError(WMENC_E_RUNNING, "The encoder is already running.", kSource);
    ComPtr<SourceGroup> group = groups_->First();
    if (!group) return ReportError(WMENC_E_NO_GROUP, "There is no source group to encode.", kSource);
    Job job;
    SourceInfo info;
    bool hasProfile = false;
    if (!group->Snapshot(&job.source, &info, &job.profile, &hasProfile))
      return ReportError(WMENC_E_NO_SOURCE, "The source group has no source.", kSource);
    struct stat st {};
    if (stat(job.source.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || access(job.source.c_str(), R_OK) != 0)
      return ReportError(WMENC_E_SOURCE_NOT_FOUND,
                         "The source file \"" + job.source + "\" cannot be found or read.", kSource);
    if (!hasProfile) return ReportError(WMENC_E_NO_PROFILE, "The source group has no profile.", kSource);
    // For example, the "Wz Audio 64Kbps" profile with a source that has video but no audio sets
    // both flags false and fails below.
    job.useVideo = job.profile.HasVideo() && info.video > 0;
    job.useAudio = job.profile.HasAudio() && info.audio > 0;
    if (!job.useVideo && !job.useAudio)
      return ReportError(WMENC_E_NO_MATCHING_STREAM,
                         "The source has no stream that the profile \"" + job.profile.name + "\" encodes.", kSource);
    job.target = file_->Name();
    if (job.target.empty()) return ReportError(WMENC_E_NO_OUTPUT, "No output file has been named.", kSource);
    // A bare name such as "out.wmv" gives ".", so the current directory is checked.
    const std::string folder = Folder(job.target);
    struct stat fst {};
    // The folder needs both write and search permission. An existing directory under the target
    // name is refused, while an existing regular file is accepted.
    if (stat(folder.c_str(), &fst) != 0 || !S_ISDIR(fst.st_mode) || access(folder.c_str(), W_OK | X_OK) != 0 ||
        (stat(job.target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
      return ReportError(WMENC_E_OUTPUT_FOLDER, "The output file \"" + job.target + "\" cannot be written in its folder.",
                         kSource);
    if (NamesSameFile(job.source, job.target))
      return ReportError(WMENC_E_OUTPUT_IS_SOURCE, "The output file \"" + job.target + "\" is the source file.", kSource);
    // The temporary file, hidden in the target folder, keeps the name until the file is whole.
    std::string base = job.target.substr(job.target.rfind('/') == std::string::npos ? 0 : job.target.rfind('/') + 1);
    // Named with this process's id, so that one left by a killed run is removed by the next.
    std::string temp;
    try {
      // Owner-only while it is written; its permissions are set as it takes the target's name.
      temp = NewSideFile(folder + "/." + base + ".encoding-");
    } catch (const VBError&) {
      if (!temp.empty()) std::remove(temp.c_str());
      return ReportError(WMENC_E_OUTPUT_FOLDER, "The output file \"" + job.target + "\" cannot be written in its folder.",
                         kSource);
    }
    job.temp = temp;
    job.title = info_->Get(0);
    job.author = info_->Get(1);
    job.copyright = info_->Get(2);
    job.description = info_->Get(3);
    // Joins any earlier run before its replacement is built.
    run_.reset();
    // Both are set before the run starts, so a run that fails at once cannot have its STOPPING
    // state overwritten by RUNNING.
    shared_->errorState = 0;
    shared_->runState = WMENC_ENCODER_RUNNING;
    // The callback keeps no strong reference, so once the encoder is gone the completion is
    // dropped.
    std::weak_ptr<EncoderShared> weak = shared_;
    run_ = std::make_unique<Run>(std::move(job), [weak](HRESULT hr) {
      auto s = weak.lock();
      if (!s) return;
      // A success is complete at once; a failure waits for OnError on the creating thread.
      s->runState = SUCCEEDED(hr) ? WMENC_ENCODER_STOPPED : WMENC_ENCODER_STOPPING;
      PostMessage(s->window, kStateMessage, 0, static_cast<LPARAM>(hr));
    });
    run_->Start();
    PostMessage(shared_->window, kStateMessage, 0, 0);
    return S_OK;
  }
  // Only the RUNNING to STOPPING compare-exchange requests a stop, so concurrent Stops request it
  // once. A stopped or stopping encoder returns S_OK with no effect. STOPPED comes later, from the
  // completion callback.
  HRESULT Stop() override {
    DiscardIfEnding();  // also when a stop asked before is still completing the file
    int32_t expected = WMENC_ENCODER_RUNNING;
    if (shared_->runState.compare_exchange_strong(expected, WMENC_ENCODER_STOPPING) && run_) {
      run_->RequestStop();
      PostMessage(shared_->window, kStateMessage, 0, 0);
    }
    return S_OK;
  }
  HRESULT get_AutoStop(VARIANT_BOOL* on) override {
    return on ? (*on = autoStop_ ? VARIANT_TRUE : VARIANT_FALSE, S_OK) : E_POINTER;
  }
  HRESULT put_AutoStop(VARIANT_BOOL on) override {
    autoStop_ = on != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_SourceGroupCollection(IWMEncSourceGroupCollection** out) override { return Give(groups_, out); }
  HRESULT get_ProfileCollection(IWMEncProfileCollection** out) override { return Give(profiles_, out); }
  HRESULT get_File(IWMEncFile** out) override { return Give(file_, out); }
  HRESULT get_DisplayInfo(IWMEncDisplayInfo** out) override { return Give(info_, out); }
  HRESULT get_RunState(int32_t* state) override { return state ? (*state = shared_->runState, S_OK) : E_POINTER; }
  HRESULT get_ErrorState(int32_t* hr) override { return hr ? (*hr = shared_->errorState, S_OK) : E_POINTER; }
  // Zeros before the first Start. Afterwards it reports the latest run until the next Start
  // replaces it.
  HRESULT GetStatistics(WMEncStatistics* stats) override {
    if (!stats) return E_POINTER;
    *stats = run_ ? run_->Statistics() : WMEncStatistics{};
    return S_OK;
  }

 private:
  // A run stopped because the program ends on a termination request leaves no unfinished movie
  // under the output's name: its file is removed, as every job's that such a request stops.
  void DiscardIfEnding() {
    if (run_ && TerminationRequested()) run_->Discard();
  }
  // Each call hands out a new reference through QueryInterface.
  template <class T, class I>
  static HRESULT Give(const ComPtr<T>& p, I** out) {
    if (!out) return E_POINTER;
    return p->QueryInterface(I::iid, reinterpret_cast<void**>(out));
  }
  std::shared_ptr<EncoderShared> shared_;
  ComPtr<GroupCollection> groups_;
  ComPtr<ProfileCollection> profiles_;
  ComPtr<FileObject> file_;
  ComPtr<DisplayInfo> info_;
  ConnectionPoint* events_ = nullptr;
  // autoStop_ starts true.
  std::atomic<bool> autoStop_{true};
  // Null until the first Start, then replaced by each Start.
  std::unique_ptr<Run> run_;
};

}  // namespace

// call_once publishes the type library only once, however many threads call.
void PublishLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { PublishTypeLib(Library()); });
}

}  // namespace wmenc

// A null pointer restores the built-in rows; a non-null pointer with count 0 leaves the table
// empty. Only collections built afterwards, that is, encoders created later, see the change.
void SetWMEncProfilesForTesting(const WMEncProfileSpec* profiles, size_t count) {
  std::lock_guard lock(wmenc::gTableLock);
  if (profiles) wmenc::gTable.assign(profiles, profiles + count);
  else wmenc::gTable.assign(std::begin(wmenc::kBuiltIn), std::end(wmenc::kBuiltIn));
}

void SetWMEncCreationFailsForTesting(bool fails) { wmenc::gCreationFails = fails; }

void SetWMEncConfigurationPagesFailForTesting(bool fails) { wmenc::gConfigurationPagesFail = fails; }

void RegisterWMEncClasses() {
  static std::once_flag once;
  // The library is published before the class is registered, then the pages are registered.
  // call_once makes every later call do nothing.
  std::call_once(once, [] {
    wmenc::PublishLibrary();
    // A null ppv gives E_POINTER and aggregation is refused. While the testing flag is set,
    // creation reports REGDB_E_CLASSNOTREG. Exceptions from construction become E_OUTOFMEMORY or
    // E_FAIL rather than leaving the factory.
    RegisterPlatformClass(CLSID_WMEncoder, "WMEncEng.WMEncoder", [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
      if (!ppv) return E_POINTER;
      *ppv = nullptr;
      if (outer) return CLASS_E_NOAGGREGATION;
      if (wmenc::gCreationFails) return REGDB_E_CLASSNOTREG;
      try {
        return MakeComObject<wmenc::Encoder>()->QueryInterface(riid, ppv);
      } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
      } catch (const std::exception&) {
        return E_FAIL;
      }
    });
    wmenc::RegisterPages();
  });
}

// Runs the registration while this file's static objects are initialised.
extern const bool wmenc_detail::kClassesRegistered = (RegisterWMEncClasses(), true);
