// Installs a main poster once for the test process: posted jobs go to a queue that tests drain.

#include <gtest/gtest.h>

#include "main_queue.hpp"

namespace {

class MainQueueEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { lumo::http::testing::install_main_queue(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new MainQueueEnvironment);

}  // namespace
