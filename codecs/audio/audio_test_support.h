// The fixture of the audio file tests: a private folder for the files a
// test writes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/testing/test_support.h"

class AudioFileTest : public ::testing::Test {
protected:
  void SetUp() override { m_folder = movra_testing::MakeRunFolder("movra-audio"); }
  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  std::string m_folder;
};
