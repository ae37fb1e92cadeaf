// A bounded, deterministic stand-in for libFuzzer where it is not available (the g++ sanitizer
// build): runs every seed, then a fixed number of pseudo-random mutations of the seeds from a fixed
// PRNG seed, so a run is reproducible and takes a few seconds.
//
//   step_reader_fuzz_driver <seed file, one input per line> [iterations]

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

int run(const std::string& input) {
  return LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

// Interesting fragments spliced into inputs: structure, numbers at type edges, escapes.
const char* const kTokens[] = {
    "{",
    "}",
    "[",
    "]",
    ",",
    ":",
    "\"",
    "\\",
    "\\u",
    "\\ud83d\\ude00",
    "\\ud800",
    "null",
    "true",
    "false",
    "-",
    "0",
    "-1",
    "1.5",
    "1e400",
    "1e-400",
    "4294967296",
    "18446744073709551616",
    "-9223372036854775809",
    "\"op\"",
    "\"op\":",
    "\"id\":",
    "\"tap\"",
    "\"undo\"",
    "%",
    "%2F",
    "%C3%A9",
    ":",
    "::",
    "KiB",
    "\xC3\xA9",
    "\xFF",
    "\xE2\x80\xA8",
    "\n",
    "\r",
    "\t",
    "[[[[[[[[",
};

std::string mutate(std::string input, const std::vector<std::string>& seeds, std::mt19937_64& rng) {
  auto pick = [&](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng() % n); };
  int edits = 1 + static_cast<int>(rng() % 4);
  for (int e = 0; e < edits; ++e) {
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!input.empty()) input[pick(input.size())] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:  // delete a range
        if (!input.empty()) {
          std::size_t at = pick(input.size());
          input.erase(at, 1 + pick(8));
        }
        break;
      case 2:  // insert a token
        input.insert(pick(input.size() + 1), kTokens[pick(std::size(kTokens))]);
        break;
      case 3:  // duplicate a range
        if (!input.empty()) {
          std::size_t at = pick(input.size());
          input.insert(pick(input.size() + 1), input.substr(at, 1 + pick(16)));
        }
        break;
      case 4:  // random byte
        input.insert(pick(input.size() + 1), 1, static_cast<char>(rng() & 0xFF));
        break;
      default: {  // splice with another seed
        const auto& other = seeds[pick(seeds.size())];
        std::size_t cut = pick(input.size() + 1);
        input = input.substr(0, cut) + other.substr(pick(other.size() + 1));
        break;
      }
    }
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seed file> [iterations]\n", argv[0]);
    return 2;
  }
  std::vector<std::string> seeds;
  std::ifstream file(argv[1]);
  for (std::string line; std::getline(file, line);) seeds.push_back(line);
  if (seeds.empty()) {
    std::fprintf(stderr, "no seeds in %s\n", argv[1]);
    return 2;
  }
  long iterations = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 200000;
  for (const auto& seed : seeds) run(seed);
  std::mt19937_64 rng(0x5eed1e55u);
  for (long i = 0; i < iterations; ++i) {
    const std::string& seed = seeds[static_cast<std::size_t>(rng() % seeds.size())];
    run(mutate(seed, seeds, rng));
  }
  std::printf("ran %zu seeds and %ld mutations\n", seeds.size(), iterations);
  return 0;
}
