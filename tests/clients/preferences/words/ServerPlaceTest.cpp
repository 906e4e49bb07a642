#include "clients/preferences/words/ServerPlace.h"

#include <gtest/gtest.h>

namespace keldane {
namespace {

std::string locationOf(std::size_t kind, const std::vector<std::string>& fields,
                       const std::string& secret = {}) {
  std::string problem;
  const ServerPlace place = serverPlace(kind, fields, secret, problem);
  return problem.empty() ? place.location : problem;
}

const std::string kIncomplete = "Please fill in all that the server needs.";

TEST(ServerPlace, IsWhatTheStorageProgramTakes) {
  EXPECT_EQ(locationOf(0, {"user@host", "backup"}), "sftp:user@host:backup");
  EXPECT_EQ(locationOf(1, {"https://host:8000/a", ""}), "rest:https://host:8000/a");
  EXPECT_EQ(locationOf(1, {"host/a", "user"}, "p@ss"), "rest:https://user:p%40ss@host/a");
  EXPECT_EQ(locationOf(1, {"rest:http://host/a", ""}), "rest:http://host/a");
  EXPECT_EQ(locationOf(3, {"b2:bucket:path", ""}), "b2:bucket:path");
}

TEST(ServerPlace, KeepsTheSecretsOfS3OutOfTheLocation) {
  std::string problem;
  const ServerPlace place = serverPlace(2, {"host/bucket", "id"}, "secret", problem);
  EXPECT_EQ(place.location, "s3:host/bucket");
  const PropertyList environment = PropertyList::dictionary(place.environment);
  EXPECT_EQ(environment["AWS_ACCESS_KEY_ID"].string(), "id");
  EXPECT_EQ(environment["AWS_SECRET_ACCESS_KEY"].string(), "secret");
}

TEST(ServerPlace, SaysWhatIsMissing) {
  EXPECT_EQ(locationOf(0, {"host", ""}), kIncomplete);
  EXPECT_EQ(locationOf(1, {"", ""}), kIncomplete);
  EXPECT_EQ(locationOf(2, {"host/bucket", "id"}), kIncomplete);
  EXPECT_EQ(locationOf(3, {"/a/folder", ""}).substr(0, 28), "This is no place on a server");
}

}  // namespace
}  // namespace keldane
