/*
 * Checks MessageRefCounter, which hands out two-digit hex message references from 01 to FF and
 * writes each one back as the integer MessageRef under kKey. A stored value between 1 and 254 is
 * followed by the next number, and anything else restarts at 1. With no value a random start is
 * chosen and stored, while a value of another type is left untouched. A failed write-back is
 * reported once and counting goes on in memory.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <filesystem>
#include <set>

#include "platform/registry.h"
#include "server/modem/message_ref.h"
#include "tests/support/captured_stderr.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kKey = "\\SOFTWARE\\Trelm\\SMSConfig";

class MessageRefTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string file = dir.File("registry.reg");
  MessageRefCounter counter{file};

  // OpenKey creates the key when it is missing, so Store also works on a file that does not exist
  // yet.
  void Store(std::int32_t value) {
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteInteger("MessageRef", value);
  }
  // Gives nullopt when the key is missing or the value is not an integer, so a string value never
  // reads as a count.
  std::optional<std::int32_t> Stored() const {
    TRegistry reg(file);
    if (!reg.OpenKeyReadOnly(kKey) || reg.GetDataType("MessageRef") != RegDataType::Integer) return std::nullopt;
    return reg.ReadInteger("MessageRef");
  }
};

// Parses the reference as hex, e.g. "FF" gives 255 and "0A" gives 10.
int RefValue(const std::string& ref) {
  EXPECT_EQ(ref.size(), 2u);
  return std::stoi(ref, nullptr, 16);
}

TEST_F(MessageRefTest, CountsOnFromTheStoredValue) {
  const struct {
    std::int32_t stored;
    std::string ref;
  } cases[] = {{255, "01"}, {-3, "01"}, {7, "08"}, {0, "01"}, {254, "FF"}, {9, "0A"}};
  for (const auto& c : cases) {
    Store(c.stored);
    EXPECT_EQ(counter.NextMessageRef(), c.ref) << c.stored;
    EXPECT_EQ(Stored(), RefValue(c.ref)) << c.stored;
  }
  // The last case stored 10 ("0A"), so the next reference is 11.
  EXPECT_EQ(counter.NextMessageRef(), "0B");
  EXPECT_EQ(Stored(), 11);
}

TEST_F(MessageRefTest, WithoutAStoredValueStartsAtRandomAndStoresIt) {
  const int ref = RefValue(counter.NextMessageRef());  // no file, no key
  EXPECT_GE(ref, 2);
  EXPECT_LE(ref, 253);
  EXPECT_EQ(Stored(), ref);
}

// A string value is neither read nor overwritten; the reference is random in 1..252.
TEST_F(MessageRefTest, AValueOfAnotherTypeIsLeftAlone) {
  {
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("MessageRef", "seven");
  }
  const int ref = RefValue(counter.NextMessageRef());
  EXPECT_GE(ref, 1);
  EXPECT_LE(ref, 252);
  TRegistry reg(file);
  ASSERT_TRUE(reg.OpenKeyReadOnly(kKey));
  EXPECT_EQ(reg.ReadString("MessageRef"), "seven");
}

TEST_F(MessageRefTest, AWriteBackThatFailsStillGivesEveryMessageItsOwnReference) {
  Store(1);
  // A directory at the .tmp path makes the registry write fail.
  std::filesystem::create_directory(file + ".tmp");  // no file can be written aside
  testing::internal::CaptureStderr();
  const int first = RefValue(counter.NextMessageRef());
  EXPECT_EQ(RefValue(counter.NextMessageRef()), first + 1);
  EXPECT_EQ(RefValue(counter.NextMessageRef()), first + 2);
  const std::string said = CapturedStderr();
  EXPECT_EQ(said.find("cannot save MessageRef"), said.rfind("cannot save MessageRef")) << said;
  EXPECT_NE(said.find("cannot save MessageRef"), std::string::npos) << said;

  // Once it can be written again the count goes on from the last one given.
  std::filesystem::remove(file + ".tmp");
  EXPECT_EQ(RefValue(counter.NextMessageRef()), first + 3);
  EXPECT_EQ(Stored(), first + 3);
}

TEST_F(MessageRefTest, AValueOfAnotherTypeStillCountsOnWithinARun) {
  {
    TRegistry reg(file);
    ASSERT_TRUE(reg.OpenKey(kKey, true));
    reg.WriteString("MessageRef", "seven");
  }
  std::set<int> refs;
  // Five distinct references show that counting continues in memory even though the stored value
  // is unusable.
  for (int i = 0; i < 5; ++i) refs.insert(RefValue(counter.NextMessageRef()));
  EXPECT_EQ(refs.size(), 5u);
}

TEST_F(MessageRefTest, AnUnusableRegistryStillGivesAReference) {
  // A path under missing folders still yields a reference in 1..252.
  const int ref = RefValue(MessageRefCounter(dir.File("missing/folder/registry.reg")).NextMessageRef());
  EXPECT_GE(ref, 1);
  EXPECT_LE(ref, 252);
}

}  // namespace
