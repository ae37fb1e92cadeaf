// Makes the two kinds of sanitizer report the symbolizer test reads: "leak" leaves a block unfreed
// (a leak report at exit), anything else reads one element past a heap block (an error report).
// The block comes from a static function the compiler inlines into its caller, and the read goes
// through a function kept out of line, so that the stacks hold both kinds of frame.
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

int* make_block() {
  auto* block = static_cast<int*>(std::malloc(4 * sizeof(int)));
  if (block != nullptr) std::memset(block, 0, 4 * sizeof(int));
  return block;
}

[[gnu::noinline]] int read_at(const int* block, int index) {
  return block[index];
}

[[gnu::noinline]] void* leak_block() {
  void* block = std::malloc(48);
  if (block != nullptr) std::memset(block, 7, 48);
  return block;
}

}  // namespace

void* volatile kept_block = nullptr;

int main(int argc, char** argv) {
#if !defined(__SANITIZE_ADDRESS__)
  // Without the sanitizer there is no report to make: the test is skipped.
  (void)argc;
  (void)argv;
  return 77;
#else
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "leak") {
    kept_block = leak_block();
    kept_block = nullptr;
    return 0;
  }
  int* block = make_block();
  const int value = read_at(block, argc + 2);  // one past the end with one argument
  std::free(block);
  return value;
#endif
}
