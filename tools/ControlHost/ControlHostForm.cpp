// ControlHost's form.
#include "ControlHostForm.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "com/com.h"
#include "com/dispatch.h"
#include "com/propertypages.h"
#include "com/typeinfo.h"
#include "core/error.h"
#include "core/msgbox.h"
#include "core/runtime.h"
#include "core/runtime_format.h"
#include "forms/activex.h"
#include "forms/controls.h"
#include "forms/picture.h"
#include "forms/picture_object.h"
#include "forms/propertyframe.h"
#include "registry/settings.h"
#include "shell/files.h"

namespace {
// Used both as the settings-store application name and as the title of the box that
// StartControlHost shows.
constexpr const char* kApp = "ControlHost";
// Marks settings text that holds a picture; TextValue only decodes text that starts with it.
constexpr const char* kPicturePrefix = "picture:";
// A character's position in this string is its 6-bit value; Base64Encode indexes into it and
// Base64Decode finds positions with strchr.
constexpr const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A property value as settings text; pictures as Base64 BMP.
std::string ValueText(const Variant& v) {
  // Objects are taken as pictures: the picture is saved as BMP to a temporary file, read back as
  // bytes, removed, and stored as the prefix plus Base64. An empty picture is stored as "".
  if (v.IsObject()) {
    Picture p = PictureFromVariant(v);
    if (p.IsEmpty()) return "";
    // The process id in the name keeps two hosts that run at once from writing the same file.
    std::string path = TempFolder() + "ControlHost." + std::to_string(getpid()) + ".bmp";
    SavePicture(p, path);
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    Kill(path);
    return kPicturePrefix + Base64Encode(bytes);
  }
  return CStr(v);
}

// Text without the picture prefix comes back as a string Variant, whatever type the property had
// when it was saved.
Variant TextValue(const std::string& text) {
  if (text.rfind(kPicturePrefix, 0) != 0) return Variant(text);
  std::vector<uint8_t> bytes = Base64Decode(text.substr(std::string(kPicturePrefix).size()));
  std::string path = TempFolder() + "ControlHost." + std::to_string(getpid()) + ".bmp";
  // When the file cannot be created new, whatever is at the path is removed and creation is tried
  // once more.
  if (!CreateNewFile(path)) Kill(path), CreateNewFile(path);
  WriteFileBytes(path, bytes);
  Picture p;
  // A picture that fails to load leaves p empty and the error cleared, so the control gets an
  // empty picture and Design goes on.
  try {
    p = LoadPicture(path);
  } catch (const VBError&) {
    Err().Clear();
  }
  Kill(path);
  return PictureVariant(p);
}
}  // namespace

const char* const kControlHostUsage =
    "Usage: ControlHost [ProgID] [file]\n"
    "  hosts the control (by default WzAnimatedGif.Flickgem) and loads the file into it\n";

// A help switch anywhere wins over everything else: {"a", "b", "c", "-H"} gives help and not
// wrong.
ControlHostCommand ReadControlHostCommand(const std::vector<std::string>& args) {
  ControlHostCommand c;
  for (const std::string& a : args) {
    for (const char* word : {"/?", "-?", "-h", "/h", "--help", "/help"})
      if (strcasecmp(a.c_str(), word) == 0) c.help = true;
  }
  if (c.help) return c;
  if (args.size() > 2) {
    c.wrong = true;
    return c;
  }
  if (args.size() == 2) {
    c.progId = args[0];
    c.file = args[1];
  } else if (args.size() == 1) {
    const std::string& a = args[0];
    CLSID clsid;
    // The file test comes first, so a lone argument that is both an existing file and a registered
    // ProgID is taken as the file.
    const std::string why = WhyNotAFile(a);
    if (why.empty()) {
      c.file = a;
    } else if (SUCCEEDED(CLSIDFromProgID(a, &clsid))) {
      c.progId = a;
    } else {
      c.notLoaded = why;
    }
  }
  return c;
}

std::string WhyNotAFile(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link that points to nothing fails with ENOENT and is reported as not
  // found.
  if (::stat(path.c_str(), &st) != 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return ErrorDescription(53) + ": " + path;  // a link to nothing too
    return path + " cannot be reached: " + std::strerror(error);
  }
  if (S_ISREG(st.st_mode)) return {};
  if (S_ISDIR(st.st_mode)) return path + " is a folder, not a file.";
  // Types that are not regular files or folders get a word for the message; any other type is "no
  // file".
  const char* kind = S_ISFIFO(st.st_mode)                         ? "a named pipe (FIFO)"
                     : S_ISSOCK(st.st_mode)                       ? "a socket"
                     : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device"
                                                                  : "no file";
  return path + " is " + kind + ", not a regular file.";
}

FormPtr<ControlHostForm> StartControlHost(const ControlHostCommand& command) {
  // The box is modal and comes before the form is made, so the user sees the reason before the
  // host appears.
  if (!command.notLoaded.empty()) MsgBox(command.notLoaded, vbExclamation, kApp);
  auto form = MakeForm<ControlHostForm>(command.progId, command.file);
  form->Show();
  return form;
}

// Each group of three bytes is packed into 24 bits and written as four 6-bit indexes, with '=' for
// missing bytes. For {0x4D}, v = 0x4D0000 gives indexes 19 and 16, so the result is "TQ==".
std::string Base64Encode(const std::vector<uint8_t>& b) {
  std::string out;
  for (size_t i = 0; i < b.size(); i += 3) {
    uint32_t v = static_cast<uint32_t>(b[i]) << 16;
    if (i + 1 < b.size()) v |= static_cast<uint32_t>(b[i + 1]) << 8;
    if (i + 2 < b.size()) v |= b[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < b.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += i + 2 < b.size() ? kAlphabet[v & 63] : '=';
  }
  return out;
}

// Each alphabet character adds 6 bits, and a byte is written whenever 8 or more bits are waiting.
// For "TQ==", acc becomes 1232 with 12 bits, and 1232 >> 4 gives 0x4D. Fewer than 8 leftover bits
// are dropped.
std::vector<uint8_t> Base64Decode(const std::string& text) {
  std::vector<uint8_t> out;
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    const char* at = std::strchr(kAlphabet, c);
    // strchr also matches '\0' at the terminator, so the c == 0 test keeps a NUL from counting as
    // value 64. Padding and characters outside the alphabet, such as line breaks, are skipped.
    if (c == '=' || !at || c == 0) continue;
    // High bits shifting out of acc do no harm, because only the lowest bits + 8 bits are ever
    // read.
    acc = (acc << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  return out;
}

ControlHostForm::ControlHostForm(std::string progId, std::string startFile)
    : Form("frmControlHost"), progId_(std::move(progId)), startFile_(std::move(startFile)) {
  On("Form_Load", [this] { LoadStartFile(); });
  On("cmdLoad_Click", [this] {
    // The result is not checked, so a failed LoadFile shows no box here.
    EndQuietly([&] { CallByName(Hosted().DispatchObject(), "LoadFile", DISPATCH_METHOD); });
  });
  On("cmdStart_Click", [this] {
    // Start and Stop report a failure in a box and then clear the error, so the next click starts
    // clean.
    if (!EndQuietly([&] { CallByName(Hosted().DispatchObject(), "StartPlay", DISPATCH_METHOD); })) {
      MsgBox(Err().Description, vbExclamation);
      Err().Clear();
    }
  });
  On("cmdStop_Click", [this] {
    if (!EndQuietly([&] { CallByName(Hosted().DispatchObject(), "StopPlay", DISPATCH_METHOD); })) {
      MsgBox(Err().Description, vbExclamation);
      Err().Clear();
    }
  });
  On("cmdProperties_Click", [this] {
    ComPtr<IUnknown> obj = static_cast<ActiveXHost&>(Hosted()).Object();
    ComPtr<ISpecifyPropertyPages> specify;
    CAUUID pages;
    // The frame is only opened when the control lists at least one property page.
    if (!obj || FAILED(obj->QueryInterface(ISpecifyPropertyPages::iid, specify.put_void())) ||
        FAILED(specify->GetPages(&pages)) || pages.cElems == 0) {
      MsgBox("The control has no property pages.", vbInformation);
      return;
    }
    IUnknown* objects[] = {obj.Get()};
    HRESULT hr = OleCreatePropertyFrame(static_cast<OAHWND>(hWnd()), 0, 0, Utf8ToUtf16(progId_).c_str(), 1, objects,
                                        pages.cElems, pages.pElems, 0x409, 0, nullptr);
    // pElems comes from GetPages and is freed once the frame has returned, whether or not it
    // succeeded.
    CoTaskMemFree(pages.pElems);
    if (FAILED(hr)) {
      try {
        CheckWithInfo(hr);
      } catch (const VBError& e) {
        MsgBox(e.Description(), vbExclamation);
      }
    }
  });
  // Saving on unload lets the next start with the same ProgID restore the control as it was.
  On("Form_Unload", [this](int16_t&) { SaveProperties(); });
  On("Form_Resize", [this] {
    EndQuietly([&] {
      Control& list = *FindControl("lstEvents");
      // The list follows the form's height and keeps 120 below it, but never gets smaller than
      // 600. With ScaleHeight 6000 and Top 4140, the height is 1740.
      list.Height(std::max(600, static_cast<int32_t>(ScaleHeight()) - list.Top() - 120));
    });
  });
}

Control& ControlHostForm::Hosted() {
  Control* c = FindControl("ctlHosted");
  if (!c) ::Raise(340, "Control 'ctlHosted' doesn't exist");
  return *c;
}

void ControlHostForm::LoadFile(const std::string& path) {
  Bstr name(path);
  // The name is passed by reference as a BSTR.
  CallByName(Hosted().DispatchObject(), "LoadFile", DISPATCH_METHOD, {Variant::ByRef(VT_BSTR, &name)});
}

// The file given at the start, else the name the control restored from its stored properties
// (a control without a GifFileName loads nothing). The control reports a file it cannot load.
void ControlHostForm::LoadStartFile() {
  std::string file = startFile_;
  if (file.empty()) {
    // A control without the property, or one that fails to read it, leaves file empty, and the
    // error is cleared.
    if (!EndQuietly([&] { file = CStr(CallByName(Hosted().DispatchObject(), "GifFileName", DISPATCH_PROPERTYGET)); }))
      Err().Clear();
  }
  if (file.empty()) return;
  if (!EndQuietly([&] { LoadFile(file); })) {
    MsgBox(Err().Description, vbExclamation);
    Err().Clear();
  }
}

void ControlHostForm::Design() {
  Caption("ControlHost - " + progId_);
  Size(9600, 6600);
  ControlDef hosted{progId_, "ctlHosted", -1, "", 120, 120, 4800, 3600, ""};
  auto stored = GetAllSettings(kApp, progId_);
  // No stored section means a fresh instance. Otherwise every stored key is handed to the control
  // as an initial property, with pictures decoded.
  if (stored.empty()) {
    hosted.newInstance = true;
  } else {
    for (const auto& [key, text] : stored) hosted.props.emplace_back(key, TextValue(text));
  }
  Add(hosted);
  Place({
      {"CommandButton", "cmdLoad", -1, "", 5100, 120, 1500, 375, "Load..."},
      {"CommandButton", "cmdStart", -1, "", 5100, 600, 1500, 375, "Start"},
      {"CommandButton", "cmdStop", -1, "", 5100, 1080, 1500, 375, "Stop"},
      {"CommandButton", "cmdProperties", -1, "", 5100, 1560, 1500, 375, "Properties..."},
      {"Label", "lblEvents", -1, "", 120, 3840, 4800, 255, "Events:"},
      {"ListBox", "lstEvents", -1, "", 120, 4140, 9240, 1800, ""},
  });
  // Every event of the control's default source is logged with its arguments.
  EndQuietly([&] {
    ComPtr<IUnknown> obj = static_cast<ActiveXHost&>(Hosted()).Object();
    ComPtr<IProvideClassInfo> info;
    ComPtr<ITypeInfo> cls;
    ComPtr<ITypeLib> lib;
    if (!obj || FAILED(obj->QueryInterface(IProvideClassInfo::iid, info.put_void())) ||
        FAILED(info->GetClassInfo(cls.put())) || FAILED(cls->GetContainingTypeLib(lib.put(), nullptr)))
      return;
    auto desc = lib->Description();
    TYPEATTR attr;
    if (FAILED(cls->GetTypeAttr(&attr))) return;
    // Any step that fails here, from class info to the default source, leaves the control's events
    // unlogged without an error.
    const TypeDesc* klass = desc->Find(attr.guid);
    const TypeDesc* source = klass ? desc->Find(klass->DefaultSource()) : nullptr;
    if (!source) return;
    for (const MemberDesc& m : source->members) {
      std::string name = m.name;
      // name is captured by value, so each handler logs its own event name.
      SetHandler("ctlHosted_" + name, [this, name](EventArgs& a) { LogEvent(name, a); });
    }
  });
}

void ControlHostForm::LogEvent(const std::string& name, EventArgs& args) {
  std::string line = name;
  for (size_t i = 0; i < args.size(); ++i) {
    Variant v = args[i].Deref();
    std::string text;
    // Dates show as hh:nn:ss and other values through CStr. A value that cannot be turned into
    // text is logged as "".
    if (!EndQuietly([&] { text = v.vt() == VT_DATE ? Format(v, "hh:nn:ss") : CStr(v); })) Err().Clear();
    // The name is followed by a space and then the arguments separated by commas, as in "Click 1,
    // 2".
    line += (i == 0 ? " " : ", ") + text;
  }
  auto* list = dynamic_cast<ListBox*>(FindControl("lstEvents"));
  if (!list) return;
  list->AddItem(line);
}

void ControlHostForm::SaveProperties() {
  if (!EndQuietly([&] {
        PropertyList bag = static_cast<ActiveXHost&>(Hosted()).SaveProperties();
        // The old section is deleted first so that keys the control no longer saves do not linger.
        // Failing to delete, for example when there is no section yet, is ignored.
        if (!EndQuietly([&] { DeleteSetting(kApp, progId_); })) Err().Clear();
        for (const auto& [key, value] : bag) SaveSetting(kApp, progId_, key, ValueText(value));
      })) {
    // A failed save is cleared so that the form still unloads.
    Err().Clear();
  }
}
