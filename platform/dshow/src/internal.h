#pragma once
// Internal helpers shared by the platform's filters and graph.
#include <memory>
#include <string>

#include "com/com.h"
#include "core/bstr.h"
#include "dshow/avbridge.h"
#include "dshow/baseclasses.h"
#include "dshow/filters.h"
#include "dshow/uuids.h"

#include <cstdint>
#include <vector>

extern "C" {
struct AVFormatContext;
struct AVCodecParameters;
}

namespace dshow {

inline std::u16string U16(const std::string& utf8) { return Utf8ToUtf16(utf8); }
inline std::string U8(const std::u16string& s) { return Utf16ToUtf8(s); }

// Registration of the system filters, module by module.
void RegisterSourceFilters();
void RegisterDecoderFilters();
void RegisterMuxFilters();
void RegisterRendererFilters();
void RegisterTeeFilters();
// Adds a system filter's template (only from the Register*Filters functions above).
void AddSystemTemplate(FilterTemplate t);

// The filters upstream of a filter (those whose output reaches it), the filter itself included,
// each by its IUnknown.
std::vector<ComPtr<IUnknown>> UpstreamOf(IBaseFilter* filter);

// The most bytes of packets an "AVI Mux" has held waiting for the other streams at once during
// its current (or last) run; 0 for another filter. For tests of the mux's memory.
size_t MuxPeakWaitingBytes(IBaseFilter* mux);
// The most bytes of packets an "AVI Mux" holds waiting for the first sample of an input that
// streams on another thread than the others.
constexpr size_t kMuxAwaitBytes = size_t{64} << 20;

// Uncompressed video subtypes and their FFmpeg pixel formats.
int PixelFormatOfSubtype(const GUID& subtype, int bitCount);  // AV_PIX_FMT_NONE if compressed
bool IsUncompressedVideo(const AM_MEDIA_TYPE& mt);
bool IsPcmAudio(const AM_MEDIA_TYPE& mt);

// The byte-stream link between a file source and a splitter: the splitter learns the file and
// may take over the source's already opened container.
class FileStreamProvider {
 public:
  virtual std::string FilePath() const = 0;
  // The opened container, handed over once (null afterwards).
  virtual AVFormatContext* TakeOpenedContainer() = 0;

 protected:
  ~FileStreamProvider() = default;
};

// Creates the file source for a path (probing its format): the source's filter name is the path
// and its one output pin "Output" carries MEDIATYPE_Stream with the container's subtype.
HRESULT CreateFileSource(const std::string& path, IBaseFilter** filter);

// Scales a picture with the scaler (its conversion For made last) into a device-independent bitmap of `height` rows of `stride`
// bytes at dst, bottom-up or top-down, writing nothing outside it: the scaler may write past a
// row's end (past the buffer's end for a bottom-up bitmap's top row, or a very narrow picture's
// last row), so such pictures go through the padded `scratch` first. Returns the scaler's row
// count.
int ScaleIntoDib(PictureScaler& scaler, const uint8_t* const src[], const int srcStride[], uint8_t* dst, int stride,
                 int height, bool bottomUp, std::vector<uint8_t>& scratch);


}  // namespace dshow
