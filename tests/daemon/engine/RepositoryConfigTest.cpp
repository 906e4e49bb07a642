#include "daemon/engine/RepositoryConfig.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "daemon/engine/Base32.h"
#include "tests/support/TemporaryFolder.h"

namespace keldane::testing {
namespace {

std::string publicOf(const std::string& location) {
  RepositoryConfig configuration;
  configuration.location = location;
  return configuration.publicLocation();
}

TEST(RepositoryConfigTest, ShowsALocationWithoutUsersAndPasswords) {
  EXPECT_EQ(publicOf("/srv/backup@home"), "/srv/backup@home");
  EXPECT_EQ(publicOf("rest:https://user:pass@host:8000/name/"), "rest:https://host:8000/name/");
  EXPECT_EQ(publicOf("rest:https://user:pa/ss@host/"), "rest:https://host/");
  EXPECT_EQ(publicOf("rest:https://user:p@ss@host/"), "rest:https://host/");
  EXPECT_EQ(publicOf("rest:https://host/"), "rest:https://host/");
  EXPECT_EQ(publicOf("sftp:user@host:/srv"), "sftp:host:/srv");
  EXPECT_EQ(publicOf("sftp://user@host:22//srv"), "sftp://host:22//srv");
  EXPECT_EQ(publicOf("s3:https://host/bucket"), "s3:https://host/bucket");
  EXPECT_EQ(publicOf("rclone:remote:path"), "rclone:remote:path");
  EXPECT_EQ(publicOf("rclone::sftp,user=u,pass=secret:path"), "rclone::sftp:path");
  EXPECT_EQ(publicOf("b2:bucket:path"), "b2:bucket:path");
}

TEST(RepositoryConfigTest, KnowsAFolderFromAService) {
  RepositoryConfig configuration;
  configuration.location = "/srv/backup";
  EXPECT_EQ(configuration.localFolder(), "/srv/backup");
  configuration.location = "local:/srv/backup";
  EXPECT_EQ(configuration.localFolder(), "/srv/backup");
  configuration.location = "sftp:host:/srv";
  EXPECT_EQ(configuration.localFolder(), std::nullopt);
}

class RepositoryFilesTest : public ::testing::Test {
 protected:
  TemporaryFolder folder_;
  RepositoryFiles files_{DataFolder{folder_ / "data"}};
};

TEST_F(RepositoryFilesTest, KeepsAConfiguration) {
  EXPECT_FALSE(files_.configuration());
  RepositoryConfig configuration;
  configuration.location = "rest:http://u:p@h/";
  configuration.repositoryId = "abc";
  configuration.computerNumber = 12;
  configuration.hostName = "höst";
  configuration.formerComputer = 4;
  configuration.formerHighest = 17;
  configuration.fileSystemUuid = "1234";
  configuration.options = {{"sftp.command", "ssh -p 2"}};
  files_.setConfiguration(configuration);
  const std::optional<RepositoryConfig> read = files_.configuration();
  ASSERT_TRUE(read);
  EXPECT_EQ(read->location, configuration.location);
  EXPECT_EQ(read->repositoryId, "abc");
  EXPECT_EQ(read->computerNumber, 12U);
  EXPECT_EQ(read->hostName, "höst");
  EXPECT_EQ(read->formerComputer, 4U);
  EXPECT_EQ(read->formerHighest, 17U);
  EXPECT_EQ(read->fileSystemUuid, "1234");
  EXPECT_EQ(read->options, configuration.options);
}

TEST_F(RepositoryFilesTest, RefusesLocationsThatWouldMeanSomethingElse) {
  for (const char* location :
       {"relative/folder", " /blank", "/blank ", "/line\n", "local:relative", "/\xFF"}) {
    RepositoryConfig configuration;
    configuration.location = location;
    EXPECT_THROW(files_.setConfiguration(configuration), std::runtime_error) << location;
  }
  EXPECT_FALSE(files_.configuration());
}

TEST_F(RepositoryFilesTest, QuotesNothingOfAConfigurationThatItCannotRead) {
  folder_.write("data/repository.json", R"({"location": "rest:http://u:secret)");
  try {
    files_.configuration();
    ADD_FAILURE() << "it was read";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), ::testing::HasSubstr("repository.json"));
    EXPECT_THAT(error.what(), ::testing::Not(::testing::HasSubstr("secret")));
  }
  folder_.write("data/repository.json", R"({"location": 5})");
  EXPECT_THROW(files_.configuration(), std::runtime_error);
}

TEST_F(RepositoryFilesTest, MakesKeysThatCanBeTyped) {
  EXPECT_EQ(files_.key(), "");
  const std::string key = files_.makeKey();
  EXPECT_EQ(files_.key(), key);
  EXPECT_EQ(keyFromTyping(key), key);
  EXPECT_NE(files_.makeKey(), key);
  folder_.write("data/key", key + "\n");
  EXPECT_EQ(files_.key(), key) << "an editor's line end";
  for (const char* bad : {"", " a", "a ", "a\nb"}) {
    EXPECT_THROW(files_.setKey(bad), std::runtime_error);
  }
}

TEST_F(RepositoryFilesTest, KeepsAnEnvironmentOfKnownNames) {
  EXPECT_TRUE(files_.environment().empty());
  const std::map<std::string, std::string> environment = {{"AWS_ACCESS_KEY_ID", "id"},
                                                          {"HTTPS_PROXY", "http://p=1"}};
  files_.setEnvironment(environment);
  EXPECT_EQ(files_.environment(), environment);
  EXPECT_THROW(files_.setEnvironment({{"LD_PRELOAD", "x"}}), std::runtime_error);
  EXPECT_THROW(files_.setEnvironment({{"PATH", "x"}}), std::runtime_error);
  EXPECT_THROW(files_.setEnvironment({{"AWS_X=Y", "x"}}), std::runtime_error);
  EXPECT_THROW(files_.setEnvironment({{"AWS_X", "a\nb"}}), std::runtime_error);
  EXPECT_EQ(files_.environment(), environment);
  folder_.write("data/environment", "# a note\n\nB2_ACCOUNT_KEY=k\n");
  EXPECT_EQ(files_.environment().at("B2_ACCOUNT_KEY"), "k");
  folder_.write("data/environment", "RESTIC_PASSWORD=k\n");
  EXPECT_THROW(files_.environment(), std::runtime_error);
  folder_.write("data/environment", "nonsense\n");
  EXPECT_THROW(files_.environment(), std::runtime_error);
}

}  // namespace
}  // namespace keldane::testing
