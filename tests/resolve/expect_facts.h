// Compares share facts field by field, so a failure names the field that differs.
#pragma once

#include <gtest/gtest.h>

#include "resolve/share_facts.h"

namespace dorvane::testing {

inline void expect_facts(const ShareFacts& actual, const ShareFacts& expected) {
  EXPECT_EQ(actual.resolver_reply, expected.resolver_reply);
  EXPECT_EQ(actual.file_name, expected.file_name);
  EXPECT_EQ(actual.file_size, expected.file_size);
  EXPECT_EQ(actual.download_url, expected.download_url);
  EXPECT_EQ(actual.file_md5, expected.file_md5);
}

}  // namespace dorvane::testing
