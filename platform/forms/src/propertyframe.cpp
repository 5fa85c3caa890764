// The property frame: a modal dialog with a tab per page and OK, Cancel and Apply.
#include "forms/propertyframe.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>
#include <functional>
#include <mutex>
#include <vector>

#include "com/com.h"
#include "com/object.h"
#include "com/interfaces.h"
#include "core/error.h"
#include "core/msgbox.h"
#include "forms/qt/font_qt.h"
#include "forms/qt/hwnd_qt.h"
#include "forms/qt/modal_qt.h"
#include "forms/qt/propertyframe_qt.h"

namespace {

// Guards the presenter slot. OleCreatePropertyFrame copies the presenter out under the lock and
// runs it unlocked, so the dialog never runs with the lock held.
std::mutex gPresenterLock;
PropertyFramePresenter& FramePresenter() {
  static PropertyFramePresenter presenter;
  return presenter;
}

// A null owner shows the dialog without a parent widget.
bool RunModal(QDialog& dialog, OAHWND owner) {
  return forms_detail::RunModalDialog(dialog, owner ? WidgetFromHwnd(static_cast<HWND>(owner)) : nullptr);
}

// True only when a QApplication exists and the caller is on its thread.
bool CanShowFrame() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && QThread::currentThread() == app->thread();
}

// Site given to every page. Its only effect on the dialog is turning a page's dirty status into a
// call to onDirty.
class FrameSite : public ComObject<IPropertyPageSite> {
 public:
  explicit FrameSite(LCID lcid) : lcid_(lcid) {}
  // Called when a page reports a change (the frame then offers Apply).
  std::function<void()> onDirty;
  // Status flags other than dirty are ignored, and the call always succeeds.
  HRESULT OnStatusChange(DWORD flags) override {
    if ((flags & PROPPAGESTATUS_DIRTY) && onDirty) onDirty();
    return S_OK;
  }
  HRESULT GetLocaleID(LCID* lcid) override {
    if (!lcid) return E_POINTER;
    *lcid = lcid_;
    return S_OK;
  }
  HRESULT GetPageContainer(IUnknown**) override { return E_NOTIMPL; }
  // S_FALSE tells the page the key was not handled.
  HRESULT TranslateAccelerator(void*) override { return S_FALSE; }

 private:
  LCID lcid_;
};

// Applies every changed page; a page that refuses shows the error's description and the frame
// stays open (false). Values applied before the refusal stay applied.
bool ApplyDirty(std::vector<ComPtr<IPropertyPage>>& pages) {
  for (auto& page : pages) {
    // Pages that do not report dirty with S_OK are skipped.
    if (page->IsPageDirty() != S_OK) continue;
    HRESULT hr = page->Apply();
    if (FAILED(hr)) {
      std::string description;
      try {
        // Converts the failure into a VBError only to read its description; if nothing is thrown,
        // the message box shows an empty description.
        CheckWithInfo(hr);
      } catch (const VBError& e) {
        description = e.Description();
      }
      MsgBox(description, vbExclamation);
      return false;
    }
  }
  return true;
}

bool AnyDirty(std::vector<ComPtr<IPropertyPage>>& pages) {
  for (auto& page : pages)
    if (page->IsPageDirty() == S_OK) return true;
  return false;
}

}  // namespace

// Swaps in a new presenter and returns the previous one, so a caller can restore it. An empty
// presenter means the built-in modal run is used.
PropertyFramePresenter SetPropertyFramePresenter(PropertyFramePresenter presenter) {
  std::lock_guard lock(gPresenterLock);
  PropertyFramePresenter previous = std::move(FramePresenter());
  FramePresenter() = std::move(presenter);
  return previous;
}

// Creates and attaches every page, builds a tabbed dialog and activates each page in its tab. It
// then runs the dialog through the presenter or RunModal, and finally detaches every page whatever
// the outcome. The last two parameters are ignored.
HRESULT OleCreatePropertyFrame(OAHWND owner, UINT x, UINT y, const char16_t* caption, ULONG objectCount,
                               IUnknown** objects, ULONG pageCount, const CLSID* pages, LCID lcid,
                               DWORD, void*) {
  // A nonzero count with a null array is rejected; zero counts may come with null arrays.
  if ((objectCount && !objects) || (pageCount && !pages)) return E_POINTER;
  if (!CanShowFrame()) return E_UNEXPECTED;
  // The pages, given the objects.
  auto site = MakeComObject<FrameSite>(lcid);
  std::vector<ComPtr<IPropertyPage>> created;
  // Detaches pages that were already set up when a later page fails.
  auto release = [&] {
    for (auto& p : created) {
      p->SetObjects(0, nullptr);
      p->SetPageSite(nullptr);
    }
  };
  for (ULONG i = 0; i < pageCount; ++i) {
    ComPtr<IPropertyPage> page;
    // If any page cannot be created or attached, that page and all earlier ones are detached, the
    // failing HRESULT is returned, and no dialog is shown.
    HRESULT hr = CoCreateInstance(pages[i], nullptr, CLSCTX_INPROC_SERVER, IPropertyPage::iid, page.put_void());
    if (SUCCEEDED(hr)) hr = page->SetPageSite(site.Get());
    if (SUCCEEDED(hr)) hr = page->SetObjects(objectCount, objects);
    if (FAILED(hr)) {
      if (page) page->SetPageSite(nullptr);
      release();
      return hr;
    }
    created.push_back(page);
  }
  QDialog frame;
  frame.setWindowTitle(caption ? QString::fromUtf16(caption) : QString());
  // Keeps the dialog wide enough to show its whole title.
  frame.setMinimumWidth(forms_detail::TitleBarWidth(frame.windowTitle()));
  frame.move(static_cast<int>(x), static_cast<int>(y));
  auto* layout = new QVBoxLayout(&frame);
  auto* tabs = new QTabWidget(&frame);
  tabs->setObjectName("pages");
  layout->addWidget(tabs);
  HRESULT result = S_OK;
  // Each page is activated inside its own tab's native handle, at the size the page asked for. The
  // info strings are owned by the caller, so they are freed once the title has been used.
  for (auto& page : created) {
    PROPPAGEINFO info;
    page->GetPageInfo(&info);
    auto* tab = new QWidget;
    new QVBoxLayout(tab);
    tabs->addTab(tab, info.pszTitle ? QString::fromUtf16(info.pszTitle) : QString());
    CoTaskMemFree(info.pszTitle);
    CoTaskMemFree(info.pszDocString);
    CoTaskMemFree(info.pszHelpFile);
    RECT area{0, 0, info.size.cx, info.size.cy};
    HRESULT hr = page->Activate(static_cast<OAHWND>(HwndFromWidget(tab)), &area, true);
    // An activation failure is recorded but later pages are still activated. The dialog is then
    // never shown, and the failure is returned after cleanup.
    if (FAILED(hr)) result = hr;
  }
  if (SUCCEEDED(result)) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::Apply);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("ok");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("cancel");
    buttons->button(QDialogButtonBox::Apply)->setObjectName("apply");
    QPushButton* apply = buttons->button(QDialogButtonBox::Apply);
    // Apply starts enabled only when a page is already dirty.
    apply->setEnabled(AnyDirty(created));
    site->onDirty = [apply] { apply->setEnabled(true); };
    // OK closes the dialog only if every dirty page applied without failing.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &frame, [&frame, &created] {
      if (ApplyDirty(created)) frame.accept();
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &frame, &QDialog::reject);
    // After a successful Apply, the button stays enabled only while some page still reports dirty.
    QObject::connect(apply, &QPushButton::clicked, &frame, [&created, apply] {
      if (ApplyDirty(created)) apply->setEnabled(AnyDirty(created));
    });
    layout->addWidget(buttons);
    PropertyFramePresenter presenter;
    {
      std::lock_guard lock(gPresenterLock);
      presenter = FramePresenter();
    }
    // A true result applies whatever is still dirty. Pages that OK already applied are skipped if
    // they no longer report dirty. A cancelled dialog applies nothing here.
    if (presenter ? presenter(frame, owner) : RunModal(frame, owner)) ApplyDirty(created);
  }
  // Cleared so that page status changes after this point do not touch the dialog's button.
  site->onDirty = nullptr;
  for (auto& page : created) {
    page->SetObjects(0, nullptr);  // before Deactivate: a cancelled frame applies nothing
    page->Deactivate();
    page->SetPageSite(nullptr);
  }
  // Cancelling still returns S_OK; only an activation failure is returned.
  return result;
}
