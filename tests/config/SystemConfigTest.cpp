#include "config/SystemConfig.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/TemporaryFolder.h"

namespace keldane {
namespace {

std::vector<unsigned> problemLines(const SystemConfig& config) {
  std::vector<unsigned> lines;
  for (const ConfigProblem& problem : config.problems()) {
    lines.push_back(problem.line);
  }
  return lines;
}

std::optional<std::string> textOf(const SystemConfig& config, const char* name) {
  const std::optional<ConfigValue> value = config.value(name);
  return value ? std::optional(value->text) : std::nullopt;
}

TEST(SystemConfig, ReadsDefaultsAndFixedValues) {
  setenv("HOME", "/home/somebody", 1);
  const SystemConfig config = SystemConfig::parse(
      "# a comment\n\n[default]\nkeep-deleted-days = 0180\n  automatic=no\r\ninclude = ${HOME}\n"
      "include = /srv/./data/\nexclude = ${HOME}/Downloads\n[fixed]\nlocation = "
      "sftp:backup@nas:/srv/${HOME}x\n"
      "automatic = yes\nexclude = /srv/scratch\n#automatic = no\n");
  EXPECT_TRUE(config.problems().empty()) << config.problems().front().sentence;
  EXPECT_EQ(textOf(config, "keep-deleted-days"), "180");
  EXPECT_FALSE(config.isFixed("keep-deleted-days"));
  EXPECT_EQ(textOf(config, "automatic"), "1") << "what is fixed counts";
  EXPECT_TRUE(config.isFixed("automatic"));
  EXPECT_EQ(textOf(config, "location"), "sftp:backup@nas:/srv//home/somebodyx");
  EXPECT_EQ(textOf(config, "low-priority"), std::nullopt);
  EXPECT_EQ(config.list("include", false), (std::vector<std::string>{"/home/somebody", "/srv/data"}));
  EXPECT_EQ(config.list("exclude", false), std::vector<std::string>{"/home/somebody/Downloads"});
  EXPECT_EQ(config.list("exclude", true), std::vector<std::string>{"/srv/scratch"});
}

TEST(SystemConfig, PutsInTheComputersAndTheUsersName) {
  char host[256] = "";
  gethostname(host, sizeof(host) - 1);
  const SystemConfig config = SystemConfig::parse("[default]\nlocation = /backup/${HOST}/${USER}");
  const std::optional<std::string> location = textOf(config, "location");
  ASSERT_TRUE(location);
  EXPECT_TRUE(location->starts_with(std::string("/backup/") + host + "/")) << *location;
  EXPECT_EQ(location->find('$'), std::string::npos);
}

TEST(SystemConfig, LeavesOutWhatItDoesNotUnderstandAndSaysWhere) {
  const SystemConfig config = SystemConfig::parse(
      "alert-days = 2\n"                            // 1: no section
      "[defaults]\n"                                // 2: no such section
      "alert-days = 2\n"                            // 3: in none
      "[default]\n"                                 // 4
      "alert-days = 0\n"                            // 5: too small
      "alert-days = 2 days\n"                       // 6
      "alert-days\n"                                // 7
      "no-such-name = 1\n"                          // 8
      "automatic = on\n"                            // 9
      "include = Documents\n"                       // 10
      "include = /home/${NOBODY}\n"                 // 11
      "exclude = /home/${HOME\n"                    // 12
      "location = somewhere\n"                      // 13
      "location = rest:https://me:secret@host/x\n"  // 14
      "quota-mb = 5\n"                              // 15: good
      "quota-mb = 6\n"                              // 16: twice
      "exclude = /\xff\n"                           // 17
      "[fixed]\n"                                   // 18
      "include = /home\n"                           // 19: a default only
      "alert-days = 4");                            // 20: good
  EXPECT_EQ(problemLines(config),
            (std::vector<unsigned>{1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19}));
  for (const ConfigProblem& problem : config.problems()) {
    EXPECT_TRUE(problem.sentence.ends_with('.')) << problem.sentence;
    EXPECT_EQ(problem.sentence.find("secret"), std::string::npos);
  }
  EXPECT_EQ(textOf(config, "quota-mb"), "5");
  EXPECT_EQ(textOf(config, "alert-days"), "4");
  EXPECT_TRUE(config.list("include", true).empty());
}

TEST(SystemConfig, AFileThatIsNotThereHasNoValues) {
  const testing::TemporaryFolder folder;
  EXPECT_TRUE(SystemConfig::read(folder / "none").problems().empty());
  EXPECT_EQ(SystemConfig::read(folder.path().string()).problems().size(), 1U) << "a folder is no file";
  const SystemConfig config = SystemConfig::read(folder.write("file", "[fixed]\nlow-priority = no\n"));
  EXPECT_EQ(textOf(config, "low-priority"), "0");
}

}  // namespace
}  // namespace keldane
