/*
 * Helpers behind the options screen. It lists registered filters whose names mention video, finds
 * the paint program's executable, and converts setting text into a boolean or a long. It also
 * remembers a list box's text for when no row is selected, and reads and writes properties of the
 * main form's ctrlSourceClip control array through IDispatch. One MainWindowServices value lives
 * in a function-local static: SetMainWindowServices replaces it and MainWindowCalls hands out a
 * reference to it, so it should be set before it is read.
 */
#include "options/modOptions.h"

#include <algorithm>
#include <cctype>

#include "core/error.h"
#include "core/runtime_convert.h"
#include "com/com.h"
#include "core/runtime_strings.h"
#include "dshow/uuids.h"
#include "engine/ObjectCast.h"
#include "forms/form.h"
#include "shell/process.h"

namespace modOptions {

using modGeneral::Cast;

// Replaces graph with a new filter graph manager and filters with its registered-filter
// collection, then refills list. A failure while the collection itself is being fetched leaves
// list untouched; a failure inside the item loop leaves it partly filled.
void RefreshRegFilters(ListBox& list, ComPtr<IMediaControl>& graph, ComPtr<IAMCollection>& filters) {
  ComPtr<IMediaControl> made;
  Check(CoCreateInstance(CLSID_FilgraphManager, nullptr, CLSCTX_INPROC_SERVER, IMediaControl::iid, made.put_void()));
  graph = made;
  // Cleared first, so a missing collection or one that will not cast leaves filters null, and the
  // function then returns with an emptied list.
  filters = nullptr;
  ComPtr<IDispatch> collection;
  Check(graph->get_RegFilterCollection(collection.put()));
  if (collection) filters = Cast<IAMCollection>(collection.Get());
  list.Clear();
  if (!filters) return;
  LONG count = 0;
  Check(filters->get_Count(&count));
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    Check(filters->Item(i, item.put()));
    auto info = Cast<IRegFilterInfo>(item.Get());
    Bstr name;
    Check(info->get_Name(&name));
    const std::string trimmed = Trim(name.Utf8());
    // Matches without regard to case on the trimmed name, so " Sample Video Filter " is listed as
    // "Sample Video Filter".
    if (LCase(trimmed).find("video") != std::string::npos) list.AddItem(trimmed);
  }
}

// Returns the path found for mspaint.exe, cut just after that name. A result whose last '/'
// component is "mspaint" in any case is returned whole; anything else gives "".
std::string GetPaintPath() {
  const std::string found = Trim(FindExecutable("mspaint.exe"));
  const std::string lower = LCase(found);
  const size_t at = lower.find("mspaint.exe");
  // 11 is the length of "mspaint.exe", so "c:/w/mspaint.exe x" gives "c:/w/mspaint.exe".
  if (at != std::string::npos) return found.substr(0, at + 11);
  const size_t slash = lower.find_last_of('/');
  if (lower.substr(slash == std::string::npos ? 0 : slash + 1) == "mspaint") return found;
  return "";
}

// The current value is passed as ValueOr's fallback, so text that cannot be converted leaves the
// global as it was.
void ReadBoolean(const std::string& text, bool& global) { global = ValueOr(global, [&] { return CBool(Variant(text)); }); }

void ReadWhole(const std::string& text, int32_t& global) { global = ValueOr(global, [&] { return CLng(Variant(text)); }); }

// Keeps text so that Get can still return it while the list shows no selected row.
void ListValue::Set(ListBox& list, const std::string& text) {
  kept_ = text;
  list.Text(text);
}

std::string ListValue::Get(ListBox& list) const { return list.ListIndex() >= 0 ? list.List(list.ListIndex()) : kept_; }

// Spaces are dropped and letters upper-cased only to test for the 320 by 240 choice: "320 x 240"
// becomes "320X240", while any other text, such as "Full Screen", is returned exactly as shown.
std::string ActiveWindowValue(const std::string& shown) {
  std::string compact;
  for (char c : shown)
    if (c != ' ') compact += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return compact == "320X240" ? compact : shown;
}

namespace {
// One instance for the process, created on first use.
MainWindowServices& Services() {
  static MainWindowServices services;
  return services;
}

// The element of the main form's ctrlSourceClip array at index; raises object-not-set when the
// element is absent or has no IDispatch.
IDispatch* TileObject(Form& main, int16_t index) {
  Control* c = main.FindControl("ctrlSourceClip", index);
  IDispatch* object = c ? c->DispatchObject() : nullptr;
  if (!object) Raise(vbErrObjectNotSet);
  return object;
}
}  // namespace

void SetMainWindowServices(MainWindowServices services) { Services() = std::move(services); }
const MainWindowServices& MainWindowCalls() { return Services(); }

Variant TileGet(Form& main, int16_t index, DISPID id) {
  DISPPARAMS none{nullptr, nullptr, 0, 0};
  Variant result;
  Check(TileObject(main, index)->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr, nullptr));
  return result;
}

// A property put must name its single argument DISPID_PROPERTYPUT, hence the one named argument;
// value is copied into arg so that DISPPARAMS can point at it.
void TilePut(Form& main, int16_t index, DISPID id, const Variant& value) {
  Variant arg = value;
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{&arg, &named, 1, 1};
  Check(TileObject(main, index)->Invoke(id, GUID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr));
}

}  // namespace modOptions
