// The encoder's property pages: the statistics page and the five configuration pages (sources,
// output, compression, attributes, summary), on Qt widgets.
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>

#include "com/com.h"
#include "com/interfaces.h"
#include "com/object.h"
#include "com/propertypages.h"
#include "core/error.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/responder.h"
#include "wmenc/wmenc.h"
#include "wmenc_internal.h"

namespace wmenc {

namespace {

// Source name passed with every failure that Apply reports, so the error info names the encoder as
// its origin.
constexpr const char* kPagesSource = "WMEncoder";

// Copies the string with its terminator into task-allocator memory, as PROPPAGEINFO expects, and
// the receiver frees it; a failed allocation yields null, which GetPageInfo turns into
// E_OUTOFMEMORY.
char16_t* TaskText(const std::u16string& s) {
  auto* p = static_cast<char16_t*>(CoTaskMemAlloc((s.size() + 1) * sizeof(char16_t)));
  if (p) std::memcpy(p, s.c_str(), (s.size() + 1) * sizeof(char16_t));
  return p;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(const Bstr& s) { return Q(s.Utf8()); }

// Formats a code as eight upper-case hex digits behind "0x", for example 0x80004005; the 11
// characters with the terminator fit the 16-byte buffer.
std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(hr));
  return buf;
}

// The first source group, added when there is none and `add` is set.
ComPtr<IWMEncSourceGroup> FirstGroup(IWMEncoder* enc, bool add) {
  // Only the group at index 0 is ever used by the pages, so every page reads and writes the same
  // group.
  ComPtr<IWMEncSourceGroupCollection> groups;
  ComPtr<IWMEncSourceGroup> g;
  // The collection itself cannot be had: the empty pointer tells callers there is no group, even
  // when `add` is set.
  if (FAILED(enc->get_SourceGroupCollection(groups.put()))) return g;
  int32_t n = 0;
  // A failed count leaves n at 0, which reads as no group and, with `add`, creates one.
  groups->get_Count(&n);
  if (n > 0) groups->Item(0, g.put());
  else if (add) groups->Add(Bstr("Sources"), g.put());
  return g;
}

// Why an output cannot be used ("" when it can): it names the group's source file, which Start
// refuses.
std::string OutputRefusal(IWMEncSourceGroup* group, const std::string& output) {
  // With no group there is no source to compare, so any name passes here; Start still checks it
  // later.
  if (group && NamesSameFile(GroupSourceFile(group), output))
    return "The output file \"" + output + "\" is the source file. Choose another name.";
  return {};
}

// Why the group's profile cannot encode its source ("" when it can, or when there is no source
// or no profile yet): the profile has no stream of a type the source has.
std::string ProfileMisfit(IWMEncSourceGroup* group) {
  ComPtr<IWMEncProfile> p;
  // No group, a failed read or a null profile all count as nothing to judge yet, so the
  // Compression and Summary pages stay quiet instead of reporting a misfit.
  if (!group || FAILED(group->get_Profile(p.put())) || !p) return {};
  int16_t a = 0, v = 0, pa = 0, pv = 0;
  group->get_SourceCount(WMENC_AUDIO, &a);
  group->get_SourceCount(WMENC_VIDEO, &v);
  p->get_MediaCount(WMENC_AUDIO, &pa);
  p->get_MediaCount(WMENC_VIDEO, &pv);
  // A misfit needs every source stream type to be missing from the profile, and at least one
  // source stream. A sound-only profile (pa=1, pv=0) on a silent movie (a=0, v=1) gives true,
  // true, true and is refused; the same profile on a movie with sound (a=1) fails the first test
  // and passes.
  if ((a == 0 || pa == 0) && (v == 0 || pv == 0) && (a || v)) return "The profile encodes no stream the source has.";
  return {};
}

// The refusal an Output page last gave for an encoder, until the page applies a name or lets go
// of the encoder: the Summary page tells it too, since the encoder itself never holds the name.
class PendingRefusals {
 public:
  // Keyed by the page, so a second Output page on the same encoder keeps its own entry and one
  // page's Clear leaves the other's refusal standing.
  static void Set(const void* owner, IWMEncoder* encoder, const std::string& why) {
    std::lock_guard lock(Lock());
    Map()[owner] = {encoder, why};
  }
  static void Clear(const void* owner) {
    std::lock_guard lock(Lock());
    Map().erase(owner);
  }
  // The refusal standing for the encoder ("" when none).
  static std::string For(IWMEncoder* encoder) {
    // Each of the three entry points takes the same lock before touching the map.
    std::lock_guard lock(Lock());
    // With several pages refusing for one encoder, the first entry in pointer order wins.
    for (const auto& [owner, entry] : Map())
      if (entry.first == encoder) return entry.second;
    return {};
  }

 private:
  // Function-local statics are built on first use, so the map and lock exist whenever any page
  // calls in, whatever the order in which the program starts up.
  static std::mutex& Lock() {
    static std::mutex lock;
    return lock;
  }
  static std::map<const void*, std::pair<IWMEncoder*, std::string>>& Map() {
    static std::map<const void*, std::pair<IWMEncoder*, std::string>> map;
    return map;
  }
};

// What the pages share: the site, the encoder and the panel's life. Apply calls Commit, which
// answers an empty string or the reason it cannot apply (shown on the page).
class EncoderPage : public ComObject<IPropertyPage> {
 public:
  explicit EncoderPage(std::u16string title) : title_(std::move(title)) {}
  // The QPointer reads null once Qt has destroyed the panel with its host, so this delete never
  // reaches a widget that is already gone.
  ~EncoderPage() override { delete panel_.data(); }

  HRESULT SetPageSite(IPropertyPageSite* site) override {
    site_ = site;
    return S_OK;
  }
  // Each activation builds a fresh panel inside the host found from the window handle; a handle
  // with no widget behind it is refused before anything is built.
  HRESULT Activate(OAHWND parent, const RECT*, bool) override {
    QWidget* host = WidgetFromHwnd(static_cast<HWND>(parent));
    if (!host) return E_INVALIDARG;
    // Drops a panel left from an earlier activation so the page never shows two sets of controls.
    delete panel_.data();
    panel_ = new QWidget(host);
    panel_->setObjectName(QString::fromUtf16(title_.c_str()));
    auto* layout = new QVBoxLayout(panel_);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    problem_ = new QLabel(panel_);
    problem_->setObjectName("problem");
    problem_->setWordWrap(true);
    // Build runs between the form and the problem label, so a subclass's rows sit above the line
    // that shows why Apply failed.
    Build(form);
    layout->addWidget(problem_);
    layout->addStretch();
    if (host->layout()) host->layout()->addWidget(panel_);
    // Load may mark the page dirty, as the Sources page does with a preset, but a freshly filled
    // page starts out clean.
    Load();
    dirty_ = false;
    panel_->show();
    return S_OK;
  }
  HRESULT Deactivate() override {
    delete panel_.data();
    return S_OK;
  }
  HRESULT GetPageInfo(PROPPAGEINFO* info) override {
    if (!info) return E_POINTER;
    *info = PROPPAGEINFO{};
    // The caller owns the title memory; the page keeps its own copy.
    info->pszTitle = TaskText(title_);
    info->size = SIZE{400, 240};
    return info->pszTitle ? S_OK : E_OUTOFMEMORY;
  }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    // The old encoder is let go first, so a count of zero leaves the page with none and Apply then
    // fails with E_UNEXPECTED.
    encoder_ = nullptr;
    if (count == 0) return S_OK;
    if (!objects) return E_POINTER;
    // Exactly one non-null object is accepted; several encoders at once are refused.
    if (count != 1 || !objects[0]) return E_INVALIDARG;
    HRESULT hr = objects[0]->QueryInterface(IWMEncoder::iid, encoder_.put_void());
    // Only a page whose panel exists refills its controls; otherwise Activate's Load does it
    // later.
    if (SUCCEEDED(hr) && panel_) Load();
    return hr;
  }
  HRESULT Show(UINT cmdShow) override {
    if (!panel_) return E_UNEXPECTED;
    // Showing the page rereads the encoder, so changes that other pages applied appear here.
    if (cmdShow) Load();
    panel_->setVisible(cmdShow != 0);
    return S_OK;
  }
  HRESULT Move(const RECT* rect) override {
    if (!rect) return E_POINTER;
    if (!panel_) return E_UNEXPECTED;
    panel_->setGeometry(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top);
    return S_OK;
  }
  HRESULT IsPageDirty() override { return dirty_ ? S_OK : S_FALSE; }
  HRESULT Apply() override {
    // Order of checks: no encoder is an error, but no panel means no controls were ever built, so
    // there is nothing to commit and the apply succeeds.
    if (!encoder_) return ReportError(E_UNEXPECTED, "The page has no encoder to apply to.", kPagesSource);
    if (!panel_) return S_OK;
    std::string why = Commit();
    // Setting the text on success too clears a reason left from an earlier failed apply.
    if (problem_) problem_->setText(Q(why));
    if (!why.empty()) return ReportError(E_FAIL, why, kPagesSource);
    // The page stays dirty after a failed commit, so the site keeps offering Apply.
    dirty_ = false;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_CLEAN);
    return S_OK;
  }
  HRESULT Help(const char16_t*) override { return E_NOTIMPL; }
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }

 protected:
  virtual void Build(QFormLayout* form) = 0;
  // Fills the controls from the encoder.
  virtual void Load() {}
  // Returns "" when the controls were written to the encoder, otherwise the sentence to show; the
  // base page commits nothing.
  virtual std::string Commit() { return {}; }
  void Changed() {
    dirty_ = true;
    if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
  }
  QLineEdit* Edit(QFormLayout* form, const char* name, const QString& label) {
    auto* e = new QLineEdit(panel_);
    e->setObjectName(name);
    form->addRow(label, e);
    // textEdited fires only for the user's typing, not for setText, so Load filling the field
    // never marks the page dirty by itself.
    QObject::connect(e, &QLineEdit::textEdited, panel_, [this] { Changed(); });
    return e;
  }
  QPushButton* Button(const char* name, const QString& text, std::function<void()> click) {
    auto* b = new QPushButton(text, panel_);
    b->setObjectName(name);
    // The panel is the connection's context, so the click handler goes away with the panel and
    // never runs against controls that were deleted.
    QObject::connect(b, &QPushButton::clicked, panel_, [click] { click(); });
    return b;
  }

  std::u16string title_;
  ComPtr<IPropertyPageSite> site_;
  ComPtr<IWMEncoder> encoder_;
  QPointer<QWidget> panel_;
  QPointer<QLabel> problem_;
  bool dirty_ = false;
};

class SourcesPage : public EncoderPage {
 public:
  SourcesPage() : EncoderPage(u"Sources") {}

  // The file the program was started with, preset before the page shows.
  static std::string& Preset() {
    static std::string preset;
    return preset;
  }

 protected:
  void Build(QFormLayout* form) override {
    file_ = Edit(form, "file", "Source &file:");
    form->addRow(QString(), Button("browse", "&Browse...", [this] {
      DialogRequest r;
      r.kind = DialogKind::Open;
      r.title = "Source file";
      r.filter = "Media files|*.avi;*.mpg;*.mpeg;*.mov;*.mp4;*.wmv;*.asf;*.wav;*.mp3;*.wma;*.bmp;*.jpg;*.gif|All files|*.*";
      r.flags = 4096;
      DialogAnswer a = CurrentResponder()->Dialog(r);
      if (a.accepted && !a.text.empty()) {
        file_->setText(Q(a.text));
        Changed();
      }
    }));
    found_ = new QLabel(panel_);
    found_->setObjectName("found");
    form->addRow("Sources found:", found_);
  }
  void Load() override {
    if (!encoder_ || !file_) return;
    // The preset fills an empty field only, so a name the user typed is never overwritten on a
    // later Load.
    if (!Preset().empty() && file_->text().isEmpty()) {
      file_->setText(Q(Preset()));
      Changed();
    }
    Describe();
  }
  std::string Commit() override {
    std::string path = file_->text().trimmed().toStdString();
    if (path.empty()) return "Choose the source file.";
    // Commit may create the first group, so this is the page that can give the encoder its group.
    ComPtr<IWMEncSourceGroup> g = FirstGroup(encoder_.Get(), true);
    if (!g) return "The encoder has no source group.";
    // AutoSetFileSource does the reading; any failure, such as a missing file, a folder or an
    // empty path, becomes one sentence naming the path.
    HRESULT hr = g->AutoSetFileSource(Bstr::FromUtf8(path));
    if (FAILED(hr)) return "The file \"" + path + "\" cannot be found or read.";
    // Refreshes the stream counts, which only the encoder knows after it has read the file.
    Describe();
    return {};
  }

 private:
  void Describe() {
    // Only reads: no group shows "0 video, 0 audio" instead of creating one.
    ComPtr<IWMEncSourceGroup> g = FirstGroup(encoder_.Get(), false);
    int16_t audio = 0, video = 0;
    if (g) {
      g->get_SourceCount(WMENC_AUDIO, &audio);
      g->get_SourceCount(WMENC_VIDEO, &video);
    }
    found_->setText(QString("%1 video, %2 audio").arg(video).arg(audio));
  }
  QLineEdit* file_ = nullptr;
  QLabel* found_ = nullptr;
};

class OutputPage : public EncoderPage {
 public:
  OutputPage() : EncoderPage(u"Output") {}
  // Whatever refusal this page left behind must not outlive it, or the Summary page would keep
  // reporting it.
  ~OutputPage() override { PendingRefusals::Clear(this); }
  HRESULT SetObjects(ULONG count, IUnknown** objects) override {
    // A refusal belongs to the encoder it was given for; a new object set starts without one.
    PendingRefusals::Clear(this);
    return EncoderPage::SetObjects(count, objects);
  }

 protected:
  void Build(QFormLayout* form) override {
    file_ = Edit(form, "file", "&Output file:");
    form->addRow(QString(), Button("browse", "&Browse...", [this] {
      DialogRequest r;
      r.kind = DialogKind::Save;
      r.title = "Output file";
      r.filter = "Windows Media video (*.wmv)|*.wmv|Windows Media audio (*.wma)|*.wma|Windows Media (*.asf)|*.asf";
      DialogAnswer a = CurrentResponder()->Dialog(r);
      if (a.accepted && !a.text.empty()) {
        file_->setText(Q(a.text));
        Changed();
      }
    }));
  }
  void Load() override {
    // A dirty page keeps the name being typed instead of reverting to the encoder's on Show.
    if (!encoder_ || !file_ || dirty_) return;
    ComPtr<IWMEncFile> f;
    Bstr name;
    // Either call failing leaves the field as it was.
    if (SUCCEEDED(encoder_->get_File(f.put())) && SUCCEEDED(f->get_LocalFileName(&name))) file_->setText(Q(name));
  }
  std::string Commit() override {
    std::string path = file_->text().trimmed().toStdString();
    if (path.empty()) return "Name the output file.";
    ComPtr<IWMEncFile> f;
    if (FAILED(encoder_->get_File(f.put()))) return "The encoder has no output file.";
    // Start would refuse it; the page says so now, while the name can still be changed.
    ComPtr<IWMEncSourceGroup> g = FirstGroup(encoder_.Get(), false);
    if (std::string refusal = OutputRefusal(g.Get(), path); !refusal.empty()) {
      // The encoder keeps its earlier name, so the refusal is recorded where the Summary page can
      // find it.
      PendingRefusals::Set(this, encoder_.Get(), refusal);
      return refusal;
    }
    // An accepted name replaces any earlier refusal.
    PendingRefusals::Clear(this);
    f->put_LocalFileName(Bstr::FromUtf8(path));
    return {};
  }

 private:
  QLineEdit* file_ = nullptr;
};

// Builds the details text from the description plus one line for video and one for audio, chosen
// by the media counts; a profile with audio only reads "...\nNo video\nAudio: Windows Media Audio
// 2".
std::string ProfileText(IWMEncProfile* p) {
  Bstr name, desc;
  p->get_Name(&name);
  p->get_Description(&desc);
  int16_t a = 0, v = 0;
  p->get_MediaCount(WMENC_AUDIO, &a);
  p->get_MediaCount(WMENC_VIDEO, &v);
  std::string text = desc.Utf8();
  text += v ? "\nVideo: Windows Media Video 8" : "\nNo video";
  text += a ? "\nAudio: Windows Media Audio 2" : "\nNo audio";
  return text;
}

class CompressionPage : public EncoderPage {
 public:
  CompressionPage() : EncoderPage(u"Compression") {}

 protected:
  void Build(QFormLayout* form) override {
    profiles_ = new QComboBox(panel_);
    profiles_->setObjectName("profile");
    form->addRow("&Profile:", profiles_);
    details_ = new QLabel(panel_);
    details_->setObjectName("details");
    form->addRow("Details:", details_);
    // activated fires only for the user's choice, so only that marks the page dirty;
    // currentIndexChanged, which also fires for setCurrentText, only refreshes the details.
    QObject::connect(profiles_, &QComboBox::activated, panel_, [this] { Changed(); });
    QObject::connect(profiles_, &QComboBox::currentIndexChanged, panel_, [this](int i) { Detail(i); });
  }
  void Load() override {
    // The list is filled once per panel; later Loads keep the user's current choice.
    if (!encoder_ || !profiles_ || profiles_->count() > 0) return;
    ComPtr<IWMEncProfileCollection> col;
    if (FAILED(encoder_->get_ProfileCollection(col.put()))) return;
    int32_t n = 0;
    col->get_Count(&n);
    // Blocks the combo's signals while items go in, so adding the first item does not trigger
    // Detail before the list is complete.
    QSignalBlocker block(profiles_);
    for (int32_t i = 0; i < n; ++i) {
      ComPtr<IWMEncProfile> p;
      Bstr name;
      if (SUCCEEDED(col->Item(i, p.put())) && SUCCEEDED(p->get_Name(&name))) profiles_->addItem(Q(name));
    }
    ComPtr<IWMEncSourceGroup> g = FirstGroup(encoder_.Get(), false);
    ComPtr<IWMEncProfile> current;
    if (g && SUCCEEDED(g->get_Profile(current.put())) && current) {
      Bstr name;
      current->get_Name(&name);
      // The group's current profile is selected by name; a name not in the list leaves the first
      // item selected.
      profiles_->setCurrentText(Q(name));
    }
    // Called by hand because the blocked signals never reported the selection.
    Detail(profiles_->currentIndex());
  }
  std::string Commit() override {
    ComPtr<IWMEncProfileCollection> col;
    ComPtr<IWMEncProfile> p;
    // No selection, or an index the collection no longer has, is reported the same way.
    if (profiles_->currentIndex() < 0 || FAILED(encoder_->get_ProfileCollection(col.put())) ||
        FAILED(col->Item(profiles_->currentIndex(), p.put())))
      return "Choose a profile.";
    // Like the Sources page, this may create the first group, so the profile can be set before any
    // source.
    ComPtr<IWMEncSourceGroup> g = FirstGroup(encoder_.Get(), true);
    if (!g) return "The encoder has no source group.";
    if (FAILED(g->put_Profile(Variant(static_cast<IDispatch*>(p.Get()))))) return "The profile cannot be used.";
    // Applied after the sources page: Start would refuse this pair, so the page says so now.
    return ProfileMisfit(g.Get());
  }

 private:
  void Detail(int i) {
    ComPtr<IWMEncProfileCollection> col;
    ComPtr<IWMEncProfile> p;
    // An index of -1 or a failed lookup leaves the earlier details on screen.
    if (i >= 0 && encoder_ && SUCCEEDED(encoder_->get_ProfileCollection(col.put())) && SUCCEEDED(col->Item(i, p.put())))
      details_->setText(Q(ProfileText(p.Get())));
  }
  QComboBox* profiles_ = nullptr;
  QLabel* details_ = nullptr;
};

class AttributesPage : public EncoderPage {
 public:
  AttributesPage() : EncoderPage(u"Attributes") {}

 protected:
  void Build(QFormLayout* form) override {
    const char* names[] = {"title", "author", "copyright", "description"};
    const char* labels[] = {"&Title:", "&Author:", "&Copyright:", "&Description:"};
    // The four fields line up with DisplayInfo indices 0 to 3, so field 0 is the title that the
    // encoder writes into the file header.
    for (int i = 0; i < 4; ++i) fields_[i] = Edit(form, names[i], labels[i]);
  }
  void Load() override {
    // Skipped while the user has unapplied edits, so Show does not discard them.
    if (!encoder_ || !fields_[0] || dirty_) return;
    ComPtr<IWMEncDisplayInfo> info;
    if (FAILED(encoder_->get_DisplayInfo(info.put()))) return;
    for (int i = 0; i < 4; ++i) {
      Bstr t;
      info->get_Field(i, &t);
      fields_[i]->setText(Q(t));
    }
  }
  std::string Commit() override {
    ComPtr<IWMEncDisplayInfo> info;
    if (FAILED(encoder_->get_DisplayInfo(info.put()))) return "The encoder keeps no attributes.";
    // Results are not checked: every field is written, and an empty field writes an empty string.
    for (int i = 0; i < 4; ++i) info->put_Field(i, Bstr::FromUtf8(fields_[i]->text().toStdString()));
    return {};
  }

 private:
  QLineEdit* fields_[4] = {};
};

class SummaryPage : public EncoderPage {
 public:
  SummaryPage() : EncoderPage(u"Summary") {}

 protected:
  void Build(QFormLayout* form) override {
    text_ = new QLabel(panel_);
    text_->setObjectName("summary");
    text_->setWordWrap(true);
    form->addRow(text_);
    // Rereads every 500 ms, so the summary follows what other pages apply; the timer is a child of
    // the panel and stops with it.
    auto* timer = new QTimer(panel_);
    QObject::connect(timer, &QTimer::timeout, panel_, [this] { Load(); });
    timer->start(500);
  }
  void Load() override {
    if (!encoder_ || !text_) return;
    std::string missing, plan;
    ComPtr<IWMEncSourceGroup> g = FirstGroup(encoder_.Get(), false);
    ComPtr<IWMEncProfile> p;
    int16_t a = 0, v = 0, pa = 0, pv = 0;
    if (g) {
      g->get_SourceCount(WMENC_AUDIO, &a);
      g->get_SourceCount(WMENC_VIDEO, &v);
      g->get_Profile(p.put());
    }
    ComPtr<IWMEncFile> f;
    Bstr out;
    if (SUCCEEDED(encoder_->get_File(f.put()))) f->get_LocalFileName(&out);
    // A group with no streams at all counts as no source.
    if (!g || (a == 0 && v == 0)) missing += "No source has been chosen.\n";
    if (!p) missing += "No profile has been chosen.\n";
    // An output that cannot be used keeps Start from running: the page says why, in the Output
    // page's words. Either the Output page refused the name it was given (the encoder keeps
    // its earlier one, or none), or the encoder holds a name that is the source (the source
    // chosen after it, or the name set by a program).
    std::string refusal = PendingRefusals::For(encoder_.Get());
    // The page's recorded refusal comes first; otherwise the encoder's own name is checked against
    // the source, which catches a source chosen after the name.
    if (refusal.empty()) refusal = OutputRefusal(g.Get(), out.Utf8());
    // An empty name is only listed as missing when no refusal already explains the output.
    if (out.Length() == 0 && refusal.empty()) missing += "No output file has been named.\n";
    if (p) {
      p->get_MediaCount(WMENC_AUDIO, &pa);
      p->get_MediaCount(WMENC_VIDEO, &pv);
      if (std::string misfit = ProfileMisfit(g.Get()); !misfit.empty()) missing += misfit + "\n";
    }
    // Here p is never null, since a null profile would have put a line in `missing`.
    if (missing.empty() && refusal.empty()) {
      Bstr name;
      p->get_Name(&name);
      // Names each stream that both the source and the profile have: a movie with sound under a
      // profile with both reads "the video and the audio", and under a video-only profile (pa=0)
      // reads "the video".
      plan = "Start will encode " + std::string(v && pv ? "the video" : "") + (v && pv && a && pa ? " and " : "") +
             std::string(a && pa ? "the audio" : "") + " of the source with the profile \"" + name.Utf8() +
             "\" into \"" + out.Utf8() + "\".";
    }
    // A refusal replaces the plan, so a name that Start would reject is never presented as ready.
    if (!refusal.empty()) plan = refusal;
    // With something missing, the list is shown and the refusal, if any, is appended after it.
    text_->setText(Q(missing.empty() ? plan : "Missing before Start:\n" + missing + refusal));
  }
  // Applied after the other pages: shows what they left.
  std::string Commit() override {
    // Commit only refreshes the text; this page writes nothing to the encoder and never fails an
    // apply.
    Load();
    return {};
  }

 private:
  QLabel* text_ = nullptr;
};

class StatisticsPage : public EncoderPage {
 public:
  StatisticsPage() : EncoderPage(u"Statistics") {}

 protected:
  void Build(QFormLayout* form) override {
    // Six rows in the short shell under the configuration pages: kept close so each is whole.
    form->setVerticalSpacing(2);
    if (panel_->layout()) panel_->layout()->setContentsMargins(9, 2, 9, 2);
    const char* names[] = {"state", "frames", "bitrates", "bytes", "error"};
    const char* labels[] = {"State:", "Frames:", "Bit rates:", "Bytes written:", "Last error:"};
    for (int i = 0; i < 5; ++i) {
      labels_[i] = new QLabel(panel_);
      labels_[i]->setObjectName(names[i]);
      form->addRow(labels[i], labels_[i]);
      // The progress bar goes in right after the first row, so it sits between State and Frames.
      if (i == 0) {
        progress_ = new QProgressBar(panel_);
        progress_->setObjectName("progress");
        // The range is in thousandths of the source's length.
        progress_->setRange(0, 1000);
        form->addRow("Progress:", progress_);
      }
    }
    auto* timer = new QTimer(panel_);
    timer->setObjectName("refresh");
    QObject::connect(timer, &QTimer::timeout, panel_, [this] { Load(); });
    timer->start(500);
  }
  void Load() override {
    if (!encoder_ || !progress_) return;
    int32_t state = 0, error = 0;
    encoder_->get_RunState(&state);
    encoder_->get_ErrorState(&error);
    WMEncStatistics s;
    encoder_->GetStatistics(&s);
    // Index 0 and anything outside 1 to 5 show an empty state; 5 is the stopped state that a new
    // encoder reports.
    static const char* states[] = {"", "Starting", "Running", "Paused", "Stopping", "Stopped"};
    labels_[0]->setText(state >= 1 && state <= 5 ? states[state] : "");
    // Clamped at 1 and scaled to thousandths: 1.0 s encoded of 2.0 s gives 500; a source of 0
    // seconds gives 0 instead of dividing by zero.
    progress_->setValue(s.sourceSeconds > 0 ? static_cast<int>(std::min(1.0, s.encodedSeconds / s.sourceSeconds) * 1000) : 0);
    progress_->setFormat(QString("%1 s of %2 s").arg(s.encodedSeconds, 0, 'f', 1).arg(s.sourceSeconds, 0, 'f', 1));
    labels_[1]->setText(QString("%1 video, %2 audio").arg(s.videoFrames).arg(s.audioFrames));
    // Integer division, so 99999 bit/s shows as 99 kbit/s.
    labels_[2]->setText(QString("%1 kbit/s video, %2 kbit/s audio").arg(s.videoBitrate / 1000).arg(s.audioBitrate / 1000));
    labels_[3]->setText(QString::number(s.bytes));
    // An error state of 0 reads "None"; any other shows as hex.
    labels_[4]->setText(error ? Q(Hex(error)) : QString("None"));
  }

 private:
  QLabel* labels_[5] = {};
  QProgressBar* progress_ = nullptr;
};

// Writes the shared preset that a Sources page then copies into its empty field when it loads; it
// has no effect on a page that already holds a name.
void PresetSourceImpl(const std::string& path) { SourcesPage::Preset() = path; }

template <class Page>
void RegisterPage(REFCLSID clsid) {
  // Each registration installs a factory that makes a fresh page per creation request.
  RegisterPlatformClass(clsid, "", [](IUnknown* outer, REFIID riid, void** ppv) -> HRESULT {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The pages cannot be aggregated.
    if (outer) return CLASS_E_NOAGGREGATION;
    // Decided at compile time per page type: while the flag is set, every configuration page fails
    // to be created but the Statistics page still can.
    if (!std::is_same_v<Page, StatisticsPage> && gConfigurationPagesFail) return REGDB_E_CLASSNOTREG;
    return MakeComObject<Page>()->QueryInterface(riid, ppv);
  });
}

}  // namespace

void PresetSource(const std::string& path) { PresetSourceImpl(path); }

void RegisterPages() {
  // Six pages, each under its own class id; the configuration pages can be made to fail separately
  // from the Statistics page.
  RegisterPage<StatisticsPage>(CLSID_WMEncStatisticsPage);
  RegisterPage<SourcesPage>(CLSID_WMEncSourcesPage);
  RegisterPage<OutputPage>(CLSID_WMEncOutputPage);
  RegisterPage<CompressionPage>(CLSID_WMEncCompressionPage);
  RegisterPage<AttributesPage>(CLSID_WMEncAttributesPage);
  RegisterPage<SummaryPage>(CLSID_WMEncSummaryPage);
}

}  // namespace wmenc

// Entry point outside the namespace; it has to run before the Sources page loads for the file to
// appear there.
void WMEncPresetSourceFile(const std::string& path) { wmenc::PresetSource(path); }

namespace wmenc {

}  // namespace wmenc
