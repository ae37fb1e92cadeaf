#pragma once
// Reading PDF documents back in tests: the text with compressed streams inflated, the page count
// and the media boxes.

#include <gio/gio.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace lumo::gtk::testing {

// All text of a PDF with its Flate streams inflated, so that the objects cairo packs into
// compressed object streams can be read.
inline std::string inflated_pdf_text(const std::string& pdf) {
  std::string out = pdf;
  for (auto at = pdf.find("stream\n"); at != std::string::npos; at = pdf.find("stream\n", at + 1)) {
    if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
    const auto begin = at + 7;
    const auto end = pdf.find("endstream", begin);
    if (end == std::string::npos) break;
    GZlibDecompressor* z = g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB);
    std::string inflated(1 << 20, '\0');
    gsize read = 0, written = 0;
    const auto result =
        g_converter_convert(G_CONVERTER(z), pdf.data() + begin, end - begin, inflated.data(),
                            inflated.size(), G_CONVERTER_INPUT_AT_END, &read, &written, nullptr);
    if (result != G_CONVERTER_ERROR) out += "\n" + inflated.substr(0, written);
    g_object_unref(z);
  }
  return out;
}

// The page count of the document's page tree, and each page's media box.
struct PdfShape {
  int count = -1;
  std::vector<std::string> boxes;
};
inline PdfShape read_pdf(const std::vector<std::uint8_t>& pdf) {
  const std::string text = inflated_pdf_text(std::string(pdf.begin(), pdf.end()));
  PdfShape shape;
  // The page tree's root: the dictionary with "/Type /Pages", whose "/Count" is the page count.
  if (const auto pages = text.find("/Type /Pages"); pages != std::string::npos) {
    const auto open = text.rfind("<<", pages);
    const auto close = text.find(">>", pages);
    const auto count = text.find("/Count", open);
    if (count != std::string::npos && count < close) {
      shape.count = std::atoi(text.c_str() + count + 6);
    }
  }
  for (auto at = text.find("/MediaBox"); at != std::string::npos;
       at = text.find("/MediaBox", at + 1)) {
    const auto open = text.find('[', at);
    const auto close = text.find(']', open);
    std::istringstream numbers(text.substr(open + 1, close - open - 1));
    std::string box, word;
    while (numbers >> word) box += (box.empty() ? "" : " ") + word;
    shape.boxes.push_back(box);
  }
  return shape;
}

}  // namespace lumo::gtk::testing
