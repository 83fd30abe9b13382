// A test suite that shares one private copy of the reference database, built once; each test
// attaches a reference-data module of its own to it.
#pragma once
#include <gtest/gtest.h>

#include <memory>

#include "engine/core/ReferenceData.h"
#include "tests/support/refdb.h"
#include "tests/support/tempdir.h"

namespace rovlak::test {

class ReferenceDbTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new TempDir();
    BuildFreshReferenceDb(app_->File("db"));
  }
  static void TearDownTestSuite() {
    delete app_;
    app_ = nullptr;
  }
  void SetUp() override {
    dm_ = std::make_unique<TfmDM>(app_->Path());
    ASSERT_TRUE(dm_->Connected());
  }

  // The library folder that holds the database.
  static const TempDir& App() { return *app_; }

  std::unique_ptr<TfmDM> dm_;

 private:
  static inline TempDir* app_ = nullptr;
};

}  // namespace rovlak::test
