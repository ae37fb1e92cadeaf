/*
 * Finds assets, images and vector drawings by name and gives out file contents as shared read-only
 * bytes. A name is first checked for ".." segments. read_asset then asks the installed reader, if
 * there is one, and falls back to files, which resolve_asset looks for in folders named by
 * environment variables before those beside the executable. The image and vector lookups build
 * their folder lists the same way but return a path instead of bytes, and retry a name without its
 * variant suffix. Copies of a MappedBytes share one mapping, which is released with the last of
 * them.
 */
#include "lumo/core/model/assets.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <vector>

#include "lumo/base/utf8.hpp"

namespace lumo::core::assets {
namespace fs = std::filesystem;

// Holds bytes in one of two ways: its own mmap, which the destructor unmaps, or memory kept alive
// through owner. Copying is deleted because two destructors would unmap the same range.
struct MappedBytes::Mapping {
  const void* data = nullptr;
  std::size_t size = 0;
  bool mapped = false;                // `data` is this mapping's own mmap
  std::shared_ptr<const void> owner;  // keeps a reader's bytes alive
  Mapping() = default;
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() {
    if (mapped && data != nullptr) ::munmap(const_cast<void*>(data), size);
  }
};

// The bytes must lie in memory that owner keeps alive; this is not checked. mapped stays false, so
// the destructor only drops the owner.
MappedBytes MappedBytes::from_owner(std::shared_ptr<const void> owner,
                                    std::span<const std::byte> bytes) {
  auto mapping = std::make_shared<Mapping>();
  mapping->data = bytes.data();
  mapping->size = bytes.size();
  mapping->owner = std::move(owner);
  MappedBytes out;
  out.mapping_ = std::move(mapping);
  return out;
}

std::span<const std::byte> MappedBytes::bytes() const {
  // A default object and a mapped empty file both give an empty span. The span does not keep the
  // mapping alive, so a MappedBytes must outlive its use.
  if (!mapping_ || mapping_->data == nullptr) return {};
  return {static_cast<const std::byte*>(mapping_->data), mapping_->size};
}

// The view is not checked for UTF-8 and has no terminating zero to rely on.
std::string_view MappedBytes::text() const {
  const std::span<const std::byte> b = bytes();
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

namespace {

std::optional<fs::path> executable_dir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  // Without a readable link, roots simply leaves out the folders beside the executable.
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

// A variable's value when set and valid UTF-8; an empty value is the working directory.
std::optional<fs::path> env_root(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !utf8::valid(value)) return std::nullopt;
  return value[0] == '\0' ? fs::path(".") : fs::path(value);
}

// Names with a ".." segment would leave their root.
bool stays_inside(std::string_view name) {
  while (true) {
    const std::size_t slash = name.find('/');
    // Whole segments are compared: "a/../b" is refused while "a..b/c" passes. In the last segment
    // slash is npos, and substr then takes the rest of the name.
    if (name.substr(0, slash) == "..") return false;
    if (slash == std::string_view::npos) return true;
    name.remove_prefix(slash + 1);
  }
}

std::vector<fs::path> roots(std::initializer_list<const char*> variables,
                            std::initializer_list<const char*> beside_executable) {
  // The order of this list is the search priority: variables as given, then folders beside the
  // executable. Folders are not tested for existence here.
  std::vector<fs::path> out;
  for (const char* variable : variables) {
    if (auto root = env_root(variable)) out.push_back(*root);
  }
  if (auto dir = executable_dir()) {
    for (const char* relative : beside_executable) out.push_back(*dir / relative);
  }
  return out;
}

bool object_exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link counts even when its target is gone, and so
  // does a directory. is_regular below does follow links.
  return fs::exists(fs::symlink_status(path, ec)) && !ec;
}

bool is_regular(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// The name without a "__light" (else "__bold") suffix, when it is longer than the suffix.
std::optional<std::string_view> without_variant(std::string_view name) {
  for (std::string_view suffix : {std::string_view("__light"), std::string_view("__bold")}) {
    // Only one suffix is removed: "icon__bold__light" becomes "icon__bold".
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> resolve_asset(std::string_view name) {
  if (!stays_inside(name)) return std::nullopt;
  for (const fs::path& root : roots({"LUMO_ASSET_ROOT", "LUMO_PIECE_ASSET_ROOT"},
                                    {"../Resources/assets", "Resources/assets", "assets"})) {
    fs::path candidate = root / fs::path(name);
    if (object_exists(candidate)) return candidate;
  }
  return std::nullopt;
}

namespace {

struct ReaderSlot {
  std::mutex mutex;
  std::shared_ptr<const AssetReader> reader;
};
ReaderSlot& reader_slot() {
  static ReaderSlot slot;
  return slot;
}

}  // namespace

bool install_asset_reader(AssetReader reader) {
  ReaderSlot& slot = reader_slot();
  std::lock_guard lock(slot.mutex);
  // The first reader stays for good; a second one or an empty function is refused. Test and store
  // share one lock, so two threads cannot both succeed.
  if (slot.reader || !reader) return false;
  slot.reader = std::make_shared<const AssetReader>(std::move(reader));
  return true;
}

std::optional<MappedBytes> read_asset(std::string_view name) {
  if (!stays_inside(name)) return std::nullopt;
  std::shared_ptr<const AssetReader> reader;
  {
    // Only the pointer is copied under the lock. The reader runs after it is released, so a slow
    // reader blocks nobody and one that calls read_asset itself does not deadlock.
    ReaderSlot& slot = reader_slot();
    std::lock_guard lock(slot.mutex);
    reader = slot.reader;
  }
  if (reader) {
    // Only nullopt falls through to the files; an empty result from the reader is an answer.
    if (std::optional<MappedBytes> bytes = (*reader)(name)) return bytes;
  }
  const std::optional<fs::path> path = resolve_asset(name);
  if (!path) return std::nullopt;
  return map_file(*path);
}

std::optional<MappedBytes> map_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info{};
  // Folders, pipes and devices are refused, as their size does not describe bytes that can be
  // mapped.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  auto mapping = std::make_shared<MappedBytes::Mapping>();
  mapping->size = static_cast<std::size_t>(info.st_size);
  // mmap rejects a length of zero, so an empty file keeps a null data pointer. The caller still
  // gets a value, which tells an empty file from a failed open.
  if (mapping->size > 0) {
    // The mapping stays valid after the descriptor is closed, so no descriptor is kept with it.
    void* data = ::mmap(nullptr, mapping->size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) {
      ::close(fd);
      return std::nullopt;
    }
    mapping->data = data;
    // Set only after mmap succeeded, so the destructor never unmaps a failed result.
    mapping->mapped = true;
  }
  ::close(fd);
  MappedBytes out;
  out.mapping_ = std::move(mapping);
  return out;
}

std::string asset_path(std::string_view folder, std::string_view name) {
  while (name.starts_with('/')) name.remove_prefix(1);
  // Leading slashes of the name are gone by now, so "icons" and "/a.png" give "icons/a.png".
  std::string out(folder);
  out += '/';
  out += name;
  return out;
}

std::optional<fs::path> resolve_image(std::string_view name) {
  if (!stays_inside(name)) return std::nullopt;
  static constexpr std::array<std::string_view, 8> kExtensions = {"png", "jpg",  "jpeg", "gif",
                                                                  "bmp", "webp", "pdf",  "svg"};
  const std::vector<fs::path> image_roots =
      roots({"LUMO_IMAGE_ROOT", "LUMO_VECTOR_RASTER_ROOT", "LUMO_ASSET_ROOT"},
            {"../Resources/images", "../Resources/vectors/raster", "../Resources/assets", "images",
             "vectors/raster", "assets"});
  // A name with an extension is tried only as written. Any dot part counts, so "v1.2" gets no
  // further extension, while "logo" is tried bare and then with the eight above, in that order, in
  // each folder.
  const bool has_extension = fs::path(name).has_extension();
  std::vector<std::string_view> variants = {name};
  if (auto plain = without_variant(name)) variants.push_back(*plain);
  // Variants form the outer loop: "icon__light" in the last folder wins over "icon" in the first.
  for (std::string_view variant : variants) {
    for (const fs::path& root : image_roots) {
      const fs::path base = root / fs::path(variant);
      if (is_regular(base)) return base;
      if (has_extension) continue;
      for (std::string_view extension : kExtensions) {
        fs::path candidate = base;
        candidate += ".";
        candidate += extension;
        if (is_regular(candidate)) return candidate;
      }
    }
  }
  return std::nullopt;
}

std::optional<fs::path> resolve_vector_svg(std::string_view name) {
  if (!stays_inside(name)) return std::nullopt;
  const std::vector<fs::path> svg_roots =
      roots({"LUMO_VECTOR_SVG_ROOT"}, {"../Resources/vectors/svg", "vectors/svg"});
  std::vector<std::string_view> variants = {name};
  if (auto plain = without_variant(name)) variants.push_back(*plain);
  for (std::string_view variant : variants) {
    for (const fs::path& root : svg_roots) {
      fs::path candidate = root / fs::path(variant);
      // Added to every name, even one that already ends in it: "logo" becomes "logo.svg" and
      // "logo.svg" becomes "logo.svg.svg".
      candidate += ".svg";
      if (is_regular(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace lumo::core::assets
