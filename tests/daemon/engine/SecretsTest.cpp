#include "daemon/engine/Secrets.h"

#include <gtest/gtest.h>

namespace keldane::testing {
namespace {

Secrets secretsOf(const std::string& location, const std::map<std::string, std::string>& environment = {}) {
  RepositoryConfig configuration;
  configuration.location = location;
  return {configuration, "THEKEY", environment};
}

TEST(SecretsTest, HidesTheKeyAndThePasswordsInAnyForm) {
  const Secrets secrets = secretsOf("rest:https://user:pa%2Fss@host/");
  EXPECT_EQ(secrets.scrubbed("with THEKEY, pa%2Fss and pa/ss"), "with …, … and …");
  EXPECT_EQ(secrets.scrubbed("Get \"https://user:other@host/x\": refused"),
            "Get \"https://…@host/x\": refused");
  EXPECT_EQ(secrets.scrubbed("https://host/ asks me@home"), "https://host/ asks me@home");
}

TEST(SecretsTest, HidesWhatTheEnvironmentHolds) {
  const Secrets secrets = secretsOf("s3:https://host/b", {{"AWS_SECRET_ACCESS_KEY", "abcdef"},
                                                          {"AWS_DEFAULT_REGION", "eu"},
                                                          {"HTTPS_PROXY", "http://me:word@proxy:1"}});
  EXPECT_EQ(secrets.scrubbed("abcdef in eu by word at proxy"), "… in eu by word at proxy");
  EXPECT_EQ(secrets.scrubbed("me:word"), "…");
}

TEST(SecretsTest, HidesTheSettingsOfAnRcloneRemote) {
  EXPECT_EQ(secretsOf("rclone::sftp,pass=x:path").scrubbed("at rclone::sftp,pass=x:path"),
            "at rclone::sftp…:path");
}

TEST(SecretsTest, MakesOneLineOfIt) { EXPECT_EQ(Secrets().scrubbed("a\nb\tc\x1B"), "a b c "); }

}  // namespace
}  // namespace keldane::testing
