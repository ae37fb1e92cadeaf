/*
 * Gives a test a folder of its own under the system's temporary directory, made by the constructor
 * and deleted with its contents by the destructor. Names given to write and read are resolved
 * against that folder. A folder that cannot be created is recorded as a test failure and then
 * thrown.
 */
#include "lumo/testing/temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

namespace lumo::testing {

namespace fs = std::filesystem;

TempDir::TempDir(std::string_view tag) {
  std::string pattern =
      (fs::temp_directory_path() / ("lumo-" + std::string(tag) + "-XXXXXX")).string();
  // mkdtemp replaces the six X's in place, so on success pattern holds the real folder name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "could not create a temporary folder from " << pattern;
    throw std::runtime_error("mkdtemp failed");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests make folders read-only to provoke write failures; give the owner access back first.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) {
      // This must precede the increment, which opens the folder and needs read access to it.
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

fs::path TempDir::write(std::string_view name, std::string_view contents) const {
  fs::path file = path_ / name;
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  if (!out) ADD_FAILURE() << "could not write " << file;
  return file;
}

std::string TempDir::read(std::string_view name) const {
  std::ifstream in(path_ / name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace lumo::testing
