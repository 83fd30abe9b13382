/*
 * Checks the pattern search through its one function: matches anywhere in a text, Cyrillic letters
 * as single characters, damaged UTF-8, a faulty pattern and calls from several threads.
 */
#include "platform/regex/regex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using rovlak::regex::ExecRegExpr;

TEST(RegexTest, SearchesAnywhereInTheText) {
  struct Case { const char* pattern; const char* text; bool expected; };
  // An empty text has no character that a negated class could match, so it gives false.
  for (const Case& c : {
           Case{"[^0-9]", "12-3", true},
           Case{"[^0-9]", "123", false},
           Case{"[^0-9]", "", false},
           Case{"[^-0-9() ]", "8 (495) 123-45-67", false},
           Case{"[^-0-9() ]", "8-495-l23", true},
           Case{"ab", "xaby", true},
           Case{"^ab$", "xab", false},
           Case{"^ab$", "ab", true},
       }) {
    EXPECT_EQ(ExecRegExpr(c.pattern, c.text), c.expected) << c.pattern << " / " << c.text;
  }
}

TEST(RegexTest, CyrillicIsOneCharacter) {
  EXPECT_TRUE(ExecRegExpr("[А-Яа-яЁё]", "abc ё"));
  EXPECT_FALSE(ExecRegExpr("[А-Яа-яЁё]", "abc 123"));
  EXPECT_TRUE(ExecRegExpr("^[А-Я]{3}$", "ПФР"));
  // "Ё" takes two bytes in UTF-8, so this fails if the dot matches bytes.
  EXPECT_TRUE(ExecRegExpr("^.$", "Ё"));
  EXPECT_TRUE(ExecRegExpr("[^0-9]", "12Ж"));
}

TEST(RegexTest, BrokenUtf8TextIsSearchedNotRejected) {
  // The literal is split because "\xFFb" would be read as one longer hex escape.
  EXPECT_TRUE(ExecRegExpr("b", "a\xFF" "b"));
  EXPECT_FALSE(ExecRegExpr("c", "a\xFF" "b"));
}

TEST(RegexTest, InvalidPatternThrowsWithTheEngineMessage) {
  for (int attempt = 0; attempt < 2; ++attempt) {  // a failed pattern is not cached as valid
    try {
      ExecRegExpr("([0-9]", "1");
      FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find("missing closing parenthesis"), std::string::npos) << e.what();
    }
  }
}

TEST(RegexTest, ManyPatternsAndThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 400; ++i) {
        // Neighbouring threads use overlapping numbers, from 0 to 402 in all, so the same pattern
        // can be requested by several threads.
        const std::string digits = std::to_string(i + t);
        ASSERT_TRUE(ExecRegExpr("^" + digits + "$", digits));
        ASSERT_FALSE(ExecRegExpr("[^0-9]", digits));
      }
    });
  }
  for (auto& th : threads) th.join();
}
